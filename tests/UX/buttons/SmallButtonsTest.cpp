// The combo button's parts, the padlock and the disclosure button.
#include "UX/buttons/UXComboButton.h"
#include "UX/buttons/UXFRDiscloseButton.h"
#include "UX/buttons/UXRightsButon.h"
#include "UX/text/UXLocale.h"
#include "UX/toolkit/NSBitmapImageRep+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "tests/UX/buttons/ButtonTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCursor>
#include <gtest/gtest.h>

using UXButtonTest::rectNear;
using UXButtonTest::widgetPoint;

namespace {

// Tests three small buttons: the combo button made of two parts, the padlock, and the disclosure
// button. The combo is checked by its layout and size alone. The padlock and the disclosure button
// also get real mouse events in a shown window, with a Target counting the actions that reach it.
// The two differ in who owns the state: a click leaves the padlock's state to its owner, while the
// disclosure button flips its own.
class Target : public QObject
{
public:
    int clicks = 0;
    // Passed to setTarget as a pointer to member, so the class works without the Q_OBJECT macro.
    void clicked() { ++clicks; }
};

} // namespace

// The menu part is 22.5 wide and the action part takes the rest plus 1, so the two share a point:
// in 120 the action part ends at 98.5 and the menu part starts at 97.5. Right to left they change
// places.
TEST(ComboButton, PartsOverlapByAPointAtTheFarEnd)
{
    for (const bool rtl : {false, true}) {
        const UXLayoutDirectionScope direction(rtl ? UXUserInterfaceLayoutDirectionRightToLeft
                                                   : UXUserInterfaceLayoutDirectionLeftToRight);
        UXComboButton combo(QRectF(10, 10, 120, 24));
        const QRectF action = rtl ? QRectF(21.5, 0, 98.5, 24) : QRectF(0, 0, 98.5, 24);
        const QRectF menu = rtl ? QRectF(0, 0, 22.5, 24) : QRectF(97.5, 0, 22.5, 24);
        EXPECT_TRUE(rectNear(combo.button()->frame(), action));
        EXPECT_TRUE(rectNear(combo.menuButton()->frame(), menu));
        // The bezels' borders coincide where the parts meet.
        const double join = rtl ? combo.menuButton()->frame().x() + combo.menuButton()->bezelRect().right()
                                : combo.button()->frame().x() + combo.button()->bezelRect().right();
        const double other = rtl ? combo.button()->frame().x() + combo.button()->bezelRect().x()
                                 : combo.menuButton()->frame().x() + combo.menuButton()->bezelRect().x();
        EXPECT_DOUBLE_EQ(join, other);
        EXPECT_FALSE(combo.menuButton()->image().isNull());
        EXPECT_TRUE(combo.menuButton()->title().isNull());

        // A resize lays the parts out again: the menu part keeps its width and moves to 200 - 22.5
        // = 177.5, and the height follows the combo.
        combo.setFrame(QRectF(0, 0, 200, 30));
        EXPECT_TRUE(rectNear(combo.menuButton()->frame(),
                             rtl ? QRectF(0, 0, 22.5, 30) : QRectF(177.5, 0, 22.5, 30)));
    }
}

TEST(ComboButton, IntrinsicSizeHasAFloor)
{
    UXComboButton combo(QRectF(0, 0, 50, 50));
    combo.button()->setTitle(QStringLiteral("Go"));
    // The short title falls under the smallest width, 103. The 50 × 50 frame plays no part in the
    // result.
    EXPECT_EQ(combo.intrinsicContentSize(), QSizeF(103, 24));
    combo.button()->setTitle(QStringLiteral("Move every selected object to the quarantine"));
    // Measured with the button's own layout manager and font, so the expected width holds whatever
    // font the machine has.
    const QRectF bounding = combo.button()->layoutManager()->boundingRectWithImage(
        QImage(), combo.button()->title(), combo.button()->font());
    // The combo adds the menu part less the shared point to the measured title: 22.5 - 1 = 21.5.
    EXPECT_DOUBLE_EQ(combo.intrinsicContentSize().width(), bounding.width() + 21.5);
    combo.sizeToFit();
    EXPECT_DOUBLE_EQ(combo.frame().width(), bounding.width() + 21.5);
    EXPECT_DOUBLE_EQ(combo.frame().height(), 24);
}

TEST(Padlock, DefaultsFollowTheStateAndTheLocalisation)
{
    UXLocale::setPreferredLanguages({QStringLiteral("ru")});
    UXRightsButon lock(QRectF(0, 0, 300, 24));
    EXPECT_EQ(lock.stateTitle(), QStringLiteral("Нажмите на замок, чтобы внести изменения"));
    UXLocale::reset();

    UXLocale::setPreferredLanguages({QStringLiteral("en")});
    // It is the same padlock as above, so the default title is looked up by language when read and
    // not fixed when the button is made.
    EXPECT_EQ(lock.stateTitle(), QStringLiteral("Click the lock to make changes"));
    // Equal cache keys mean the very same shared image data, which is stricter than equal pixels.
    EXPECT_EQ(lock.stateImage().cacheKey(), UX::imageNamed(QStringLiteral("lock_locked")).cacheKey());
    EXPECT_EQ(lock.font().pixelSize(), 13);
    const double lockedWidth = lock.intrinsicContentSize().width();

    lock.setState(1);
    EXPECT_EQ(lock.stateTitle(), QStringLiteral("Click the lock to prevent further changes"));
    EXPECT_EQ(lock.stateImage().cacheKey(), UX::imageNamed(QStringLiteral("lock_unlocked")).cacheKey());
    // The width follows the title of the current state, and this one is longer.
    EXPECT_GT(lock.intrinsicContentSize().width(), lockedWidth);

    lock.setAlternateTitle(QStringLiteral("Locked"));
    EXPECT_EQ(lock.stateTitle(), QStringLiteral("Locked"));
    // A null title does not blank the button: it brings the default back.
    lock.setAlternateTitle(QString());
    EXPECT_EQ(lock.alternateTitle(), QStringLiteral("Click the lock to prevent further changes"));

    // Geometry: the image 2 in, the title 10 past the image, the highlight around the image.
    const QSizeF image = UX::imageSize(lock.stateImage());
    EXPECT_TRUE(rectNear(lock.imageRect(), QRectF(QPointF(2, 2), image)));
    // Rounded first, then moved by 1: an image 14 wide would put the title at 25.
    EXPECT_DOUBLE_EQ(lock.titleRect().x(), std::round(image.width() + 10) + 1);
    EXPECT_DOUBLE_EQ(lock.intrinsicContentSize().height(), image.height() + 4);
    // The highlight is 2 larger than the image on each side and centred in the height of 24: an
    // image 16 high would give y = (24 - 16 - 4) / 2 = 2.
    EXPECT_TRUE(rectNear(lock.highlightRect(),
                         QRectF(0, std::round((24 - image.height() - 4) / 2), image.width() + 4, image.height() + 4)));
    // The languages are shared by the whole process, so they are reset for the tests that follow.
    UXLocale::reset();
}

TEST(Padlock, AClickSendsTheActionOnlyWhenReleasedInsideAndNotDuringASheet)
{
    UXButtonTest::ShownWindow shown;
    auto *lock = new UXRightsButon(QRectF(10, 10, 260, 24));
    shown.content().addSubview(lock);
    auto *target = new Target;
    lock->setTarget(target, &Target::clicked);
    const QPoint inside = widgetPoint(*lock, QPointF(8, 12));
    // The padlock is 260 wide, so x 400 is well outside it.
    const QPoint outside = widgetPoint(*lock, QPointF(400, 12));

    QTest::mouseMove(&shown.window, lock->mapTo(&shown.window, inside));
    EXPECT_TRUE(lock->isMouseInside());
    QTest::mouseClick(lock, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(target->clicks, 1);
    EXPECT_EQ(lock->state(), 0); // the owner changes it
    // The pointer has not moved away, so it is the click itself that ended the hover.
    EXPECT_FALSE(lock->isMouseInside());
    EXPECT_FALSE(lock->isClicked());

    // Pressed, dragged out, released: nothing.
    QTest::mousePress(lock, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseMove(lock, outside);
    QTest::mouseRelease(lock, Qt::LeftButton, Qt::NoModifier, outside);
    EXPECT_EQ(target->clicks, 1);
    EXPECT_FALSE(lock->isClicked());

    // During a sheet: no hover, no action; the press stays until a later release.
    QTest::mouseMove(&shown.window, QPoint(290, 110));
    lock->setDisabledByModalSession(true);
    QTest::mouseMove(&shown.window, lock->mapTo(&shown.window, inside));
    EXPECT_FALSE(lock->isMouseInside());
    QTest::mouseClick(lock, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(target->clicks, 1);
    EXPECT_TRUE(lock->isClicked());
    lock->setDisabledByModalSession(false);
    // After the sheet a complete press and release works again and sends one action, not a second
    // one for the click held back.
    QTest::mousePress(lock, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseRelease(lock, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(target->clicks, 2);
    delete target;
}

TEST(DiscloseButton, AClickFlipsTheStateAndSendsTheActionOnce)
{
    UXButtonTest::ShownWindow shown;
    auto *disclose = new UXFRDiscloseButton(QRectF(10, 10, 20, 20));
    shown.content().addSubview(disclose);
    auto *target = new Target;
    disclose->setTarget(target, &Target::clicked);
    EXPECT_EQ(disclose->intrinsicContentSize(), QSizeF(12, 12));
    EXPECT_TRUE(rectNear(disclose->imageRect(), QRectF(4, 4, 12, 12)));
    // Kept for its cache key, to show after the click that the new state has an image of its own.
    const QImage collapsed = disclose->effectiveImage();

    const QPoint inside = widgetPoint(*disclose, QPointF(10, 10));
    QTest::mouseClick(disclose, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(disclose->state(), 1);
    EXPECT_EQ(target->clicks, 1);
    EXPECT_NE(disclose->effectiveImage().cacheKey(), collapsed.cacheKey());
    EXPECT_FALSE(disclose->isHighlighted());

    // Released outside: nothing.
    QTest::mousePress(disclose, Qt::LeftButton, Qt::NoModifier, inside);
    // The button is 20 wide, so x 60 is outside it at the release.
    QTest::mouseMove(disclose, widgetPoint(*disclose, QPointF(60, 10)));
    QTest::mouseRelease(disclose, Qt::LeftButton, Qt::NoModifier, widgetPoint(*disclose, QPointF(60, 10)));
    EXPECT_EQ(disclose->state(), 1);

    disclose->setState(0); // silently
    EXPECT_EQ(target->clicks, 1);
    // The accessibility press does all that a click does, flipping the state and sending the
    // action, and returns true because it was carried out.
    EXPECT_TRUE(disclose->accessibilityPerformPress());
    EXPECT_EQ(disclose->state(), 1);
    EXPECT_EQ(target->clicks, 2);

    disclose->setEnabled(false);
    QTest::mouseClick(disclose, Qt::LeftButton, Qt::NoModifier, inside);
    // When disabled it returns false, and neither the state nor the count changes.
    EXPECT_FALSE(disclose->accessibilityPerformPress());
    EXPECT_EQ(disclose->state(), 1);
    EXPECT_EQ(target->clicks, 2);

    // The target is held weakly: gone, a click does nothing more.
    disclose->setEnabled(true);
    delete target;
    // The button still flips its own state from 1 to 0, though nobody is left to receive the
    // action.
    disclose->performClick();
    EXPECT_EQ(disclose->state(), 0);
}
