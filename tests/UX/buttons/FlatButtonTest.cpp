// Flat buttons and their group: the row layout in both directions, the
// selection and its action, replacing a tag, hover, and the look.
#include "UX/buttons/UXFlatButton.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "tests/UX/buttons/ButtonTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXRenderProbe.h"

#include <QCursor>
#include <gtest/gtest.h>

using UXButtonTest::rectNear;
using UXButtonTest::widgetPoint;

namespace {

// A flat button of a fixed intrinsic size.
class SizedFlatButton : public UXFlatButton
{
public:
    // The 104 by 22 frame is only a starting value. The group resizes each button to its intrinsic
    // size, which is why the tests expect widths such as 60 and 80.
    SizedFlatButton(double width, double height) : UXFlatButton(QRectF(0, 0, 104, 22)), m_Size(width, height) {}
    // Overridden so that the row arithmetic doesn't depend on the title's font metrics.
    QSizeF intrinsicContentSize() const override { return m_Size; }

private:
    QSizeF m_Size;
};

} // namespace

TEST(FlatButtonGroup, CentresTheRowAndMirrorsItInRightToLeft)
{
    // The x values follow the order of adding, not the order on screen: in right-to-left the first
    // button has the larger x. The buttons take 60 + 5 + 80 = 145, so in a 300 wide group the row
    // starts at (300 - 145) / 2 = 77.5. Mirrored, the second button is there and the first at 77.5
    // + 80 + 5 = 162.5. In the 120 by 30 group centring would give -12.5 and 4, and the fixed
    // margins 20 and 10 apply instead.
    struct Case
    {
        bool rtl;
        QSizeF group;
        double first, second, y;
    } cases[] = {
        {false, QSizeF(300, 44), 77.5, 142.5, 11},
        {true, QSizeF(300, 44), 162.5, 77.5, 11},
        // Narrower than the row (165 × 42): from 20, and 10 up.
        {false, QSizeF(120, 30), 20, 85, 10},
    };
    for (const Case &c : cases) {
        // The direction has to be in force before the group is made and filled, and it ends with
        // each pass of the loop.
        const UXLayoutDirectionScope direction(c.rtl ? UXUserInterfaceLayoutDirectionRightToLeft
                                                     : UXUserInterfaceLayoutDirectionLeftToRight);
        UXFlatButtonGroup group(QRectF(QPointF(0, 0), c.group));
        auto *a = new SizedFlatButton(60, 22);
        auto *b = new SizedFlatButton(80, 22);
        group.addButton(a, QStringLiteral("Dashboard"), 0);
        group.addButton(b, QStringLiteral("Notifications"), 1);
        // The row plus 20 in each dimension: 145 + 20 = 165 and 22 + 20 = 42. The result is the
        // same in a group too small for it.
        EXPECT_EQ(group.intrinsicContentSize(), QSizeF(165, 42));
        EXPECT_TRUE(rectNear(a->frame(), QRectF(c.first, c.y, 60, 22)));
        EXPECT_TRUE(rectNear(b->frame(), QRectF(c.second, c.y, 80, 22)));
    }
}

TEST(FlatButtonGroup, SelectionAndTheAction)
{
    UXFlatButtonGroup group(QRectF(0, 0, 300, 44));
    UXFlatButton *dashboard = group.addItemWithTag(0, QStringLiteral("Dashboard"));
    UXFlatButton *news = group.addItemWithTag(1, QStringLiteral("Notifications"));
    EXPECT_EQ(dashboard->title(), QStringLiteral("Dashboard"));
    QList<long> sent;
    // Reads the tag from inside the action, so it also proves that the selection is updated before
    // the action is sent.
    group.setAction([&](UXControl &sender) { sent << static_cast<UXFlatButtonGroup &>(sender).selectedTag(); });

    group.selectItemWithTag(0); // silently
    EXPECT_EQ(dashboard->state(), 1);
    EXPECT_EQ(news->state(), 0);
    EXPECT_TRUE(sent.isEmpty());

    // A click on the selected button neither turns it off nor repeats the action, as in a radio
    // group.
    dashboard->performClick(); // already on: nothing
    EXPECT_TRUE(sent.isEmpty());
    news->performClick();
    EXPECT_EQ(sent, QList<long>{1});
    EXPECT_EQ(dashboard->state(), 0);
    EXPECT_EQ(news->state(), 1);

    group.selectItemWithTag(0);
    dashboard->performClick(); // selected silently, then clicked: nothing
    // Still the single entry from the click on the other button; neither the silent selection nor
    // the click after it added one.
    EXPECT_EQ(sent, QList<long>{1});

    // A tag without a button only changes the stored tag.
    group.selectItemWithTag(7);
    EXPECT_EQ(group.selectedTag(), 7);
    // The earlier button is turned off even though no other one takes over, so a group can have
    // every button off.
    EXPECT_EQ(dashboard->state(), 0);
    EXPECT_EQ(group.itemForTag(7), nullptr);
}

TEST(FlatButtonGroup, AddingUnderAUsedTagReplacesTheButtonAtTheEnd)
{
    UXFlatButtonGroup group(QRectF(0, 0, 300, 44));
    // The guarded pointer becomes null when the button is destroyed, which shows below that
    // replacing deletes the old button at once and doesn't merely detach it.
    QPointer<UXFlatButton> old = new SizedFlatButton(60, 22);
    group.addButton(old, QStringLiteral("A"), 0);
    auto *second = new SizedFlatButton(80, 22);
    group.addButton(second, QStringLiteral("B"), 1);
    auto *replacement = new SizedFlatButton(40, 22);
    group.addButton(replacement, QStringLiteral("C"), 0);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(group.itemForTag(0), replacement);
    EXPECT_EQ(group.subviews().size(), 2);
    EXPECT_EQ(group.subviews().last(), replacement);
    // Laid out again: B first, then C.
    EXPECT_DOUBLE_EQ(second->frame().x(), (300 - 125) / 2.0);
    // The new row is 80 + 5 + 40 = 125 wide and starts at 87.5; the replacement follows after 80 +
    // 5 = 85, at 172.5.
    EXPECT_DOUBLE_EQ(replacement->frame().x(), (300 - 125) / 2.0 + 85);

    group.removeItemWithTag(1);
    EXPECT_EQ(group.subviews().size(), 1);
    // Removing doesn't lay the row out again. Centred alone, the 40 wide button would be at 130
    // instead of 172.5.
    EXPECT_DOUBLE_EQ(replacement->frame().x(), (300 - 125) / 2.0 + 85); // not moved
    group.selectItemWithTag(0);
    group.removeAllItems();
    EXPECT_TRUE(group.subviews().isEmpty());
    EXPECT_EQ(group.selectedTag(), 0);
}

TEST(FlatButton, LookOffOnAndHovered)
{
    UXFlatButton button(QRectF(0, 0, 100, 30));
    button.setTitle(QStringLiteral("Dashboard"));
    EXPECT_EQ(button.titleColor(), UX::velkaInactiveFlatButtonTitleColor());
    EXPECT_EQ(button.bezelColor().alpha(), 0);
    UXTest::Picture off = UXTest::Picture::render(button, 2.0);
    // The point is at the left edge at mid height, where a bezel would show. Zero alpha there
    // means that an unselected button paints no background.
    EXPECT_EQ(off.pixel({4, 15}).alpha(), 0); // only the title

    button.setState(1);
    EXPECT_EQ(button.titleColor(), UX::velkaActiveFlatButtonTitleColor());
    UXTest::Picture on = UXTest::Picture::render(button, 2.0);
    // The same area is now filled, so the state alone brings in the bezel.
    EXPECT_TRUE(UXTest::colorNear(on.pixel({8, 15}), QColor(124, 195, 76)));
    EXPECT_GE(button.intrinsicContentSize().height(), 22);
}

TEST(FlatButton, HoverLightensTheTitleUnlessPressesAreRefused)
{
    UXButtonTest::ShownWindow shown;
    auto *button = new UXFlatButton(QRectF(20, 20, 120, 30));
    button->setTitle(QStringLiteral("Dashboard"));
    shown.content().addSubview(button);
    const QPoint away = shown.window.mapToGlobal(QPoint(280, 10));
    // The point goes from the view's own coordinates to its widget's, then to global ones, and is
    // mapped back into the window for each move, because the events are sent to the window.
    const QPoint over = button->mapToGlobal(widgetPoint(*button, QPointF(60, 15)));
    // The real cursor is parked off the button and pending events are drained, so that no leftover
    // enter event can set the hover before the first move.
    QCursor::setPos(away);
    KRTest::drainEvents();

    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(over));
    EXPECT_TRUE(button->isMouseHover());
    EXPECT_EQ(button->titleColor(), UX::mixLighterAmount(UX::velkaInactiveFlatButtonTitleColor(), 0.25));
    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(away));
    EXPECT_FALSE(button->isMouseHover());

    // Pressing clears the hover.
    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(over));
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, widgetPoint(*button, QPointF(60, 15)));
    EXPECT_FALSE(button->isMouseHover());
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, widgetPoint(*button, QPointF(60, 15)));
    // Leaving first makes the next move a fresh entry, so the disabled button is tested on
    // entering and not on a hover state left from before.
    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(away));

    button->setEnabled(false);
    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(over));
    EXPECT_FALSE(button->isMouseHover());
    // Moved away before enabling again, for the same reason: the modal case needs its own entry.
    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(away));
    button->setEnabled(true);
    UXButtonTest::postWillRun();
    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(over));
    EXPECT_FALSE(button->isMouseHover());
    UXButtonTest::postDidStop();
}
