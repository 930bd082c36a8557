// The look of an own notification window: the geometry of its parts as
// tables (both directions), the cut texts, and pixels of the drawing.
#include "UX/notifications/UXUserNotification.h"
#include "UX/notifications/UXVKUNCWindow.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/UXRenderProbe.h"

#include <gtest/gtest.h>

namespace {

// Both optionals stay unset by default, which gives a window with the close button alone. The
// tests below often dereference the returned temporary pointer, so a view must not count on its
// caller to keep the record.
UXUserNotificationPtr record(std::optional<QString> action = std::nullopt, std::optional<QString> close = std::nullopt)
{
    return UXUserNotification::userNotificationWithTitle(QStringLiteral("Security threats detected"),
                                                         QStringLiteral("Trojan.Test\n/home/u/a"), action, close);
}

TEST(UXVKUNCWindow, ButtonColumnWidthAndFramesInBothDirections)
{
    KRFakeScheduler clock;
    struct Case
    {
        UXUserInterfaceLayoutDirection direction;
        std::optional<QString> action;
        QRectF close;
        QRectF other;
    };
    // The view is 340 wide and the column 80, so the column starts at 340 - 80 = 260 from left to
    // right, and at 0 when mirrored. A lone close button takes the full height of 74. With an
    // action each gets 37, and as y grows upwards the close button at y 0 is the lower one.
    const QList<Case> cases{
        {UXUserInterfaceLayoutDirectionLeftToRight, std::nullopt, {260, 0, 80, 74}, {}},
        {UXUserInterfaceLayoutDirectionLeftToRight, QStringLiteral("Go"), {260, 0, 80, 37}, {260, 37, 80, 37}},
        {UXUserInterfaceLayoutDirectionRightToLeft, std::nullopt, {0, 0, 80, 74}, {}},
        {UXUserInterfaceLayoutDirectionRightToLeft, QStringLiteral("Go"), {0, 0, 80, 37}, {0, 37, 80, 37}},
    };
    for (const Case &c : cases) {
        // Set before the view is built and kept for the whole iteration, so construction and the
        // frame queries see the same direction.
        UXLayoutDirectionScope direction(c.direction);
        UXVKUNCWindowView view(QSizeF(340, 74), *record(c.action));
        // "Go" needs less than the minimum width, so the column stays at 80 with and without an
        // action.
        EXPECT_EQ(view.buttonColumnWidth(), 80);
        EXPECT_EQ(view.buttonView().closeFrame(view, 80), c.close);
        EXPECT_TRUE(view.buttonView().closeButton().isVisible()) << "always, as \"Close\"";
        EXPECT_EQ(view.buttonView().closeButton().title(), QStringLiteral("Close"));
        if (c.action)
            EXPECT_EQ(view.buttonView().otherFrame(view, 80), c.other);
        else
            EXPECT_FALSE(view.buttonView().otherButton().isVisible());
    }

    // Preferred widths are kept between 80 and 160. A title that needs more is held at the upper
    // bound, and a button with no title still reports the lower one.
    const _UXVKUNCButton longTitle(0, QStringLiteral("A very long title for a close button indeed"));
    EXPECT_EQ(longTitle.preferredWidth(), 160) << "at most 160";
    const _UXVKUNCButton invisible(1, std::nullopt);
    EXPECT_EQ(invisible.preferredWidth(), 80);
    // The exact width depends on the font of the machine, so only the range is checked: this title
    // must not reach the upper bound.
    const _UXVKUNCButton medium(1, QStringLiteral("Neutralize"));
    EXPECT_GE(medium.preferredWidth(), 80);
    EXPECT_LT(medium.preferredWidth(), 160);
}

TEST(UXVKUNCWindow, IconAndTextAreasAndWhereTheTwoTextsGo)
{
    KRFakeScheduler clock;
    {
        UXVKUNCWindowView view(QSizeF(340, 74), *record());
        // The 260 passed here is the width left beside the button column. The icon sits 8 from the
        // edge and is centred in the height: (74 - 48) / 2 = 13.
        EXPECT_EQ(UXVKUNCContentView::_imageRectForView(view, 260), QRectF(8, 13, 48, 48));
        // The text starts 8 after the icon, 8 + 48 + 8 = 64, and ends 8 before the column: 260 -
        // 64 - 8 = 188. With 16 kept free above and below, 74 - 32 = 42 remain.
        EXPECT_EQ(UXVKUNCContentView::_contentRectForView(view, 260), QRectF(64, 16, 188, 42));
    }
    {
        UXLayoutDirectionScope direction(UXUserInterfaceLayoutDirectionRightToLeft);
        UXVKUNCWindowView view(QSizeF(340, 74), *record());
        // Mirrored, the area runs from 80 to 340. The icon keeps its 8 from the outer edge, 340 -
        // 8 - 48 = 284, and the text begins 8 after the column, at 88.
        EXPECT_EQ(UXVKUNCContentView::_imageRectForView(view, 260), QRectF(284, 13, 48, 48));
        EXPECT_EQ(UXVKUNCContentView::_contentRectForView(view, 260), QRectF(88, 16, 188, 42));
    }

    struct Case
    {
        // The measured heights of the title and of the informative text. The table feeds them in
        // directly, so these cases don't depend on fonts.
        double t, i;
        QRectF title, text;
    };
    const QRectF area(64, 16, 188, 42);
    // The area's upper edge is at 16 + 42 = 58, so a title of 14 starts at 44. Two texts of 28
    // with the gap of 2 need 58, which is 16 too many: the block starts 8 lower, at 8, is raised
    // to 9, and the title follows at 9 + 28 + 2 = 39.
    const QList<Case> cases{
        {14, 14, {64, 44, 188, 14}, {64, 16, 188, 14}},   // both fit: top and bottom
        {14, 26, {64, 44, 188, 14}, {64, 16, 188, 26}},   // 14 + 26 + 2 = 42 still fits
        {28, 28, {64, 39, 188, 28}, {64, 9, 188, 28}},    // centred as a block, raised by 1
        {14, 0, {64, 44, 188, 14}, {64, 16, 188, 0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UXVKUNCContentView::_titleRect(area, c.t, c.i), c.title) << c.t << " " << c.i;
        EXPECT_EQ(UXVKUNCContentView::_informativeTextRect(area, c.t, c.i), c.text) << c.t << " " << c.i;
    }

    const UXVKUNCContentView content(QStringLiteral("One two three four five six seven eight nine ten eleven twelve "
                                                    "thirteen fourteen fifteen sixteen seventeen eighteen nineteen"),
                                     QStringLiteral("short"));
    // The cut title comes back with its line breaks written in, so counting them gives the number
    // of lines. At a width of 188 this title needs more than two, hence the ellipsis at the end.
    const QString cut = content._cutTitle(188);
    EXPECT_EQ(cut.count(u'\n') + 1 <= 2, true) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    EXPECT_EQ(content._cutInformativeText(188), QStringLiteral("short"));
    // The height must follow the lines of the cut text, so callers have to measure after cutting.
    EXPECT_GT(UXVKUNCContentView::_titleHeight(cut), UXVKUNCContentView::_titleHeight(QStringLiteral("short")));
    // An empty text takes no height at all, which is the case with 0 in the table above.
    EXPECT_EQ(UXVKUNCContentView::_informativeTextHeight(QString()), 0);
}

TEST(UXVKUNCWindow, ABlockedDownloadKeepsTheThreatsNameUnderALongAddress)
{
    KRFakeScheduler clock;
    const UXVKUNCContentView download(
        QStringLiteral("Download blocked"),
        QStringLiteral("Source: https://downloads.example.com/releases/2024/installer/setup-full-x86_64.zip\n"
                       "Threat: EICAR-Test-File"));
    // The text has two lines of its own, so each may take one line of the window. If the address
    // were allowed to wrap, it would use up both and push out the threat's name.
    const QString cut = download._cutInformativeText(188);
    const QStringList lines = cut.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << cut.toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("Source: https://"))) << cut.toStdString();
    EXPECT_TRUE(lines.at(0).endsWith(QChar(0x2026))) << "the address is cut, not the name";
    // Dropping the ellipsis must leave an exact beginning of the original line. A break inside the
    // address must not put a blank or any other character into it.
    EXPECT_TRUE(QStringLiteral("Source: https://downloads.example.com/releases/2024/installer/setup-full-x86_64.zip")
                    .startsWith(lines.at(0).chopped(1)))
        << "as written, without a blank where it wrapped: " << lines.at(0).toStdString();
    EXPECT_EQ(lines.at(1), QStringLiteral("Threat: EICAR-Test-File"));

    // "two" would fit by itself; its ellipsis tells the reader that a further line was dropped.
    const UXVKUNCContentView three(QStringLiteral("T"), QStringLiteral("one\ntwo\nthree"));
    EXPECT_EQ(three._cutInformativeText(188), QStringLiteral("one\ntwo\u2026")) << "lines past the second go";
    // The opposite case: with no line break of its own, one text may wrap and use both lines.
    const UXVKUNCContentView wrapped(QStringLiteral("T"),
                                     QStringLiteral("A single text long enough to wrap onto a second line of the "
                                                    "window and further onto a third one that is cut"));
    EXPECT_EQ(wrapped._cutInformativeText(188).count(QLatin1Char('\n')), 1) << "one text still takes two lines";
}

TEST(UXVKUNCWindow, AThreatAlertCarriesItsImageOthersTheProgramsIcon)
{
    KRFakeScheduler clock;
    auto alert = record(QStringLiteral("Neutralize"));
    alert->setImageName(QStringLiteral("notifications_error"));
    UXVKUNCWindowView alertView(QSizeF(340, 74), *alert);
    UXVKUNCWindowView plainView(QSizeF(340, 74), *record());
    // Drawn at two pixels to the point, while positions are still given in points. The sampled
    // point (20, 37) lies inside the icon's frame, which spans 8 to 56 across and 13 to 61 in
    // height.
    const UXTest::Picture alertPicture = UXTest::Picture::render(alertView, QSizeF(340, 74), 2.0);
    const UXTest::Picture plainPicture = UXTest::Picture::render(plainView, QSizeF(340, 74), 2.0);
    // The middle of the icon: the alert's red disc, the program's green shield.
    const QColor alertColor = alertPicture.pixel({20, 37});
    const QColor plainColor = plainPicture.pixel({20, 37});
    // The colours are compared by their channels and not by exact values, so small differences in
    // scaling or smoothing don't matter.
    EXPECT_GT(alertColor.red(), alertColor.green() + 60) << alertColor.name().toStdString();
    EXPECT_GT(plainColor.green(), plainColor.red()) << plainColor.name().toStdString();

    auto missing = record();
    missing->setImageName(QStringLiteral("no-such-image"));
    EXPECT_FALSE(UXVKUNCWindowView(QSizeF(340, 74), *missing).contentView().image().isNull())
        << "an unknown name falls back to the program's icon";
}

TEST(UXVKUNCWindow, DrawsAPaleRoundedCardWithItsButtonColumn)
{
    KRFakeScheduler clock;
    UXVKUNCWindowView view(QSizeF(340, 74), *record(QStringLiteral("Neutralize")));
    const UXTest::Picture picture = UXTest::Picture::render(view, QSizeF(340, 74), 2.0);
    // At y 5.5 the sample is below the text area, which starts at 16, so it meets the card's
    // background and no letters.
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({200, 5.5}), QColor(236, 236, 236)));
    EXPECT_EQ(picture.pixel({0.25, 0.25}).alpha(), 0) << "rounded corner";
    // The column's edge is a thin line at x 260. At double scale the pixel from 260 to 260.5 has
    // its centre at 260.25, and the wider tolerance allows for blending.
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({260.25, 20.5}), QColor(207, 207, 207), 12)) << "the column's edge";
    // The close button ends at y 37, so its top line is sampled in the half point just below, from
    // 36.5 to 37.
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({300.5, 36.75}), QColor(207, 207, 207), 12)) << "the close button's top";

    // The action button fills the upper half of the column. Both samples are 3.5 inside the
    // column's edge to keep clear of the titles: y 70.5 meets the action button, y 5.5 the close
    // button.
    view.buttonView().otherButton().setPressed(true);
    const UXTest::Picture pressed = UXTest::Picture::render(view, QSizeF(340, 74), 2.0);
    EXPECT_TRUE(UXTest::colorNear(pressed.pixel({263.5, 70.5}), QColor(0, 0, 255)));
    EXPECT_TRUE(UXTest::colorNear(pressed.pixel({263.5, 5.5}), QColor(236, 236, 236))) << "only the pressed one";

    UXLayoutDirectionScope direction(UXUserInterfaceLayoutDirectionRightToLeft);
    UXVKUNCWindowView mirrored(QSizeF(340, 74), *record(QStringLiteral("Neutralize")));
    mirrored.buttonView().otherButton().setPressed(true);
    const UXTest::Picture rtl = UXTest::Picture::render(mirrored, QSizeF(340, 74), 2.0);
    // The mirror image of the sample above: the column now spans 0 to 80, and 3.5 inside its inner
    // edge is 76.5.
    EXPECT_TRUE(UXTest::colorNear(rtl.pixel({76.5, 70.5}), QColor(0, 0, 255))) << "the column on the left";
}

} // namespace
