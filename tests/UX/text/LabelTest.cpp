// Labels: placement and measuring of the plain label, the link label's
// image, hover and press, and the attributed label's links, cursor and
// opening.
#include "TextTestSupport.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/NSString+UX.h"
#include "UX/toolkit/UXAttributedLabel.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXLinkLabel.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXFakeWorkspace.h"
#include "tests/support/UXRenderProbe.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// A shown window (offscreen) whose content view holds the views under test.
struct ShownWindow
{
    // The window member is built before this body runs, at its default 320 by 120, and then takes
    // the requested size here. The wait for exposure comes last, so a test starts with a window
    // that is really on show and can take pointer events.
    explicit ShownWindow(QSizeF size = QSizeF(320, 120))
    {
        // The origin is not (0, 0), so global and window coordinates differ and at() has to map
        // between them.
        window.setFrame(QRectF(QPointF(100, 100), size));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    UXView &content() { return *window.contentView(); }
    // A point of a view in the window's Qt coordinates (pointer moves go to
    // the window, presses to the view: QTest hands them to the widget given).
    QPoint at(const UXView &view, const QPointF &point) const
    {
        // Goes by way of global coordinates because the view and the window each have their own
        // system; toPoint() then rounds to whole pixels, which is all QTest accepts.
        return window.mapFromGlobal(view.convertPointToGlobal(point)).toPoint();
    }
    static QPoint in(const UXView &view, const QPointF &point) { return view.convertPointToWidget(point).toPoint(); }
    UXBaseWindow window{QRectF(0, 0, 320, 120), UXWindowStyleMaskBorderless};
};

// The leftmost and rightmost x (points) where the picture has any ink.
std::pair<double, double> inkExtent(const UXTest::Picture &picture)
{
    // Scans every pixel and widens the range as it finds ink. The starting values are the far
    // ends, so a picture without ink gives its full width as the left and 0 as the right.
    const QImage &image = picture.image();
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Alpha runs from 0 to 255; pixels at 40 or below, such as the faint fringe of
            // smoothed glyphs, do not count as ink.
            if (qAlpha(image.pixel(x, y)) > 40) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    // Pixels become points by dividing by the scale. The 1 added gives the right edge of the last
    // inked pixel: at scale 2, ink in pixels 10 to 19 gives 5 to 10 points.
    return {left / picture.scale(), (right + 1) / picture.scale()};
}

// Qt shows only the top of its override cursor stack, so the depth has to be found by emptying it.
// The stack is as before on return, so tests may call this between any two steps.
int overrideCursorDepth()
{
    // Pops everything, counting, then pushes the same shapes back.
    QList<QCursor> stack;
    while (QGuiApplication::overrideCursor()) {
        // The cursor is copied before the pop, which destroys the one pointed to. Prepending
        // leaves the oldest first, so pushing the list back in order puts the same shape on top
        // again.
        stack.prepend(*QGuiApplication::overrideCursor());
        QGuiApplication::restoreOverrideCursor();
    }
    for (const QCursor &cursor : std::as_const(stack))
        QGuiApplication::setOverrideCursor(cursor);
    return int(stack.size());
}

} // namespace

// The text block is narrower than the 100 point label, so its position shows which rule was
// applied. Centring wins over any alignment; without it, left and right swap in a right-to-left
// interface, natural follows the direction, and centre alignment alone sits at the left.
TEST(UXLabel, TitleRectFollowsCentringAlignmentAndDirection)
{
    struct Case
    {
        const char *name;
        bool hcenter;
        UXTextAlignment alignment;
        UXUserInterfaceLayoutDirection direction;
        const char *edge; // where the text block sits: "centre", "left" or "right"
    };
    const Case cases[] = {
        {"centred", true, UXTextAlignmentLeft, UXUserInterfaceLayoutDirectionLeftToRight, "centre"},
        {"centred, right to left", true, UXTextAlignmentRight, UXUserInterfaceLayoutDirectionRightToLeft, "centre"},
        {"left", false, UXTextAlignmentLeft, UXUserInterfaceLayoutDirectionLeftToRight, "left"},
        {"right", false, UXTextAlignmentRight, UXUserInterfaceLayoutDirectionLeftToRight, "right"},
        {"centre alignment, not centred", false, UXTextAlignmentCenter, UXUserInterfaceLayoutDirectionLeftToRight,
         "left"},
        {"left, right to left", false, UXTextAlignmentLeft, UXUserInterfaceLayoutDirectionRightToLeft, "right"},
        {"right, right to left", false, UXTextAlignmentRight, UXUserInterfaceLayoutDirectionRightToLeft, "left"},
        {"natural", false, UXTextAlignmentNatural, UXUserInterfaceLayoutDirectionLeftToRight, "left"},
        {"natural, right to left", false, UXTextAlignmentNatural, UXUserInterfaceLayoutDirectionRightToLeft, "right"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the label, so the direction holds from the label's construction until
        // after its destruction and is then given back before the next case.
        const UXLayoutDirectionScope direction(c.direction);
        UXLabel label(QRectF(0, 0, 100, 20));
        label.setTitle(QStringLiteral("Scan"));
        label.setHcenterAlignment(c.hcenter);
        label.setAlignment(c.alignment);
        // Measured within the label's own 100 by 20, the same limits the label has, so the sizes
        // can be compared exactly and not within a tolerance.
        const QSizeF measured = UX::boundingRectWithSize(label.attributedTitle(), QSizeF(100, 20)).size();
        const QRectF rect = label.titleRect();
        EXPECT_DOUBLE_EQ(rect.width(), measured.width());
        EXPECT_DOUBLE_EQ(rect.height(), measured.height());
        // Centred vertically, one point up (the view is not flipped).
        EXPECT_DOUBLE_EQ(UX::midY(rect), 10 + 1);
        const QString edge = QString::fromLatin1(c.edge);
        if (edge == QStringLiteral("centre"))
            EXPECT_DOUBLE_EQ(UX::midX(rect), 50);
        else if (edge == QStringLiteral("left"))
            EXPECT_DOUBLE_EQ(UX::minX(rect), 0);
        else
            EXPECT_DOUBLE_EQ(UX::maxX(rect), 100);
    }
}

// Three sizes are told apart here: the exact measured size that sizeToFit() uses, the rounded
// intrinsic size with one point of extra width, and the wrapped size under a preferred maximum
// width.
TEST(UXLabel, MeasuresWithoutRoundingAndRoundsTheIntrinsicSize)
{
    UXLabel label(QRectF(0, 0, 60, 10));
    // Even without text the extra point of width is there, while the height is 0; sizeToFit()
    // below adds nothing and gives an empty frame.
    EXPECT_EQ(label.intrinsicContentSize(), QSizeF(1, 0));
    label.sizeToFit();
    EXPECT_EQ(label.frame().size(), QSizeF(0, 0));

    const QString text = QStringLiteral("Objects scanned in the last week");
    label.setTitle(text);
    // The limits of a million points are far beyond the text, so nothing wraps and this is its
    // one-line size.
    const QSizeF natural = UX::boundingRectWithSize(label.attributedTitle(), QSizeF(1e6, 1e6)).size();
    // The point is added before rounding: a text 180.5 wide gives 181.5 and so 182.
    EXPECT_EQ(label.intrinsicContentSize(),
              QSizeF(UX::roundHalfAway(natural.width() + 1), UX::roundHalfAway(natural.height())));

    // A wrap width makes it taller, and narrower than the text.
    label.setPreferredMaxLayoutWidth(80);
    // The width may reach 81, the 80 allowed plus the extra point. The height must come to at
    // least two lines, less one point for rounding: lines of 15.6 make 31.2, which rounds to 31
    // and still passes the bound of 30.2.
    const QSizeF wrapped = label.intrinsicContentSize();
    EXPECT_LE(wrapped.width(), 81);
    EXPECT_GE(wrapped.height(), 2 * natural.height() - 1);

    EXPECT_FALSE(label.isContentFit()); // 60 wide wraps it beyond 10 high
    label.sizeToFitForCurrentHeight();
    EXPECT_EQ(label.frame().topLeft(), QPointF(0, 0));
    EXPECT_LE(label.frame().width(), 60);
    EXPECT_TRUE(label.isContentFit());
    // The preferred width of 80 is still set, yet the frame takes the unwrapped size: sizeToFit()
    // does not heed that width.
    label.sizeToFit();
    EXPECT_EQ(label.frame().size(), natural);
}

// Compares the drawn pixels with titleRect(), so the rectangle the label reports and the place it
// paints cannot drift apart unnoticed.
TEST(UXLabel, DrawsItsTextWhereTheRectSays)
{
    for (auto direction : {UXUserInterfaceLayoutDirectionLeftToRight, UXUserInterfaceLayoutDirectionRightToLeft}) {
        const UXLayoutDirectionScope scope(direction);
        UXLabel label(QRectF(0, 0, 200, 24));
        label.setHcenterAlignment(false);
        label.setTitle(QStringLiteral("Quarantine"));
        label.setColor(QColor(200, 0, 0));
        const auto [left, right] = inkExtent(UXTest::Picture::render(label, QSizeF(200, 24), 2.0));
        const QRectF rect = label.titleRect();
        // Glyphs seldom fill their advance widths to the edge and smoothing blurs them, so the ink
        // may lie up to 2.5 points off the rectangle.
        EXPECT_NEAR(left, UX::minX(rect), 2.5);
        EXPECT_NEAR(right, UX::maxX(rect), 2.5);
        // Checked against the middle of the 200 point label as well, since a rectangle and a
        // drawing that both ignored the direction would still agree with each other.
        if (direction == UXUserInterfaceLayoutDirectionRightToLeft)
            EXPECT_GT(left, 100);
        else
            EXPECT_LT(right, 100);
    }
    // No ink leaves the last inked pixel at -1, which inkExtent() turns into a right edge of 0.
    UXLabel empty(QRectF(0, 0, 50, 20));
    EXPECT_EQ(inkExtent(UXTest::Picture::render(empty, QSizeF(50, 20))).second, 0);
}

// The label acts on the press and not on the release, so the count is read between the two and
// once more after the release, which must not add a second action.
TEST(UXLabel, SendsItsActionOnPressAndPassesClicksOnWithoutOne)
{
    ShownWindow shown;
    auto *label = new UXLabel(QRectF(10, 10, 120, 20));
    label->setTitle(QStringLiteral("Details"));
    shown.content().addSubview(label);
    int actions = 0;
    label->setAction([&](UXControl &) { ++actions; });
    QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, ShownWindow::in(*label, QPointF(20, 10)));
    EXPECT_EQ(actions, 1); // before the release
    QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, ShownWindow::in(*label, QPointF(20, 10)));
    EXPECT_EQ(actions, 1);

    // Without an action the press goes on to the superview.
    auto *plain = new UXLabel(QRectF(10, 40, 120, 20));
    plain->setTitle(QStringLiteral("Status"));
    shown.content().addSubview(plain);
    // Built and sent by hand because the answer is in the event itself: its accepted flag, read
    // after delivery, tells whether the label kept the press.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(ShownWindow::in(*plain, QPointF(20, 10))),
                      plain->mapToGlobal(QPointF(ShownWindow::in(*plain, QPointF(20, 10)))), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(plain, &press);
    EXPECT_FALSE(press.isAccepted());
}

// The image is 13 by 12 with a gap of 4 to the text, so it adds 17 to the width and makes the
// height at least 12. In a left-to-right interface it follows the title, otherwise it stands to
// its left.
TEST(UXLinkLabel, ImageGeometryAndIntrinsicSize)
{
    for (auto direction : {UXUserInterfaceLayoutDirectionLeftToRight, UXUserInterfaceLayoutDirectionRightToLeft}) {
        const UXLayoutDirectionScope scope(direction);
        UXLinkLabel label(QRectF(0, 0, 150, 20));
        EXPECT_FALSE(label.hcenterAlignment());
        label.setTitle(QStringLiteral("Learn more"));
        // Taken before the image is set, as the base the image's 17 points are added to.
        const QSizeF plain = label.intrinsicContentSize();
        label.setLinkImage(UX::imageNamed(QStringLiteral("follow_link_freestanding")));
        EXPECT_EQ(label.intrinsicContentSize(), QSizeF(plain.width() + 17, std::max(plain.height(), 12.0)));

        const QRectF image = label.linkImageRect();
        EXPECT_EQ(image.size(), QSizeF(13, 12));
        // Centred in the height of 20: (20 - 12) / 2 is 4.
        EXPECT_DOUBLE_EQ(image.y(), 4);
        // With a title 60 wide, the image starts at 64 from left to right. From right to left the
        // title fills 90 to 150, the gap 86 to 90 and the image 73 to 86.
        const double titleWidth = label.titleRect().width();
        if (direction == UXUserInterfaceLayoutDirectionLeftToRight)
            EXPECT_DOUBLE_EQ(image.x(), titleWidth + 4);
        else
            EXPECT_DOUBLE_EQ(image.x(), 150 - titleWidth - 4 - 13);
    }
    // A tiny text: the image's 12 points set the height.
    UXLinkLabel tiny;
    tiny.setFont(UX::systemFontOfSize(6));
    tiny.setTitle(QStringLiteral("x"));
    tiny.setLinkImage(UX::imageNamed(QStringLiteral("follow_link_freestanding")));
    EXPECT_EQ(tiny.intrinsicContentSize().height(), 12);
}

TEST(UXLinkLabel, HoverPalesTheColourAndAPressActsAndClearsIt)
{
    ShownWindow shown;
    auto *label = new UXLinkLabel(QRectF(10, 10, 120, 20));
    label->setTitle(QStringLiteral("Learn more"));
    label->setColor(UX::velkaLinkColor());
    shown.content().addSubview(label);
    label->updateTrackingAreas();
    int actions = 0;
    label->setAction([&](UXControl &) { ++actions; });

    // Starts outside the 120 by 20 label, so the next move crosses its edge and counts as
    // entering.
    QTest::mouseMove(&shown.window, shown.at(*label, QPointF(200, 40)));
    QTest::mouseMove(&shown.window, shown.at(*label, QPointF(20, 10)));
    EXPECT_TRUE(label->isMouseHover());
    EXPECT_EQ(label->color(), UX::mixLighterAmount(UX::velkaLinkColor(), 0.25));

    QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, ShownWindow::in(*label, QPointF(20, 10)));
    EXPECT_EQ(actions, 1);
    // The pointer has not moved since the press; the press alone ends the hover and brings the
    // plain colour back.
    EXPECT_FALSE(label->isMouseHover());
    EXPECT_EQ(label->color(), UX::velkaLinkColor());
    QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, ShownWindow::in(*label, QPointF(20, 10)));

    // Disabled: no hover, no action.
    QTest::mouseMove(&shown.window, shown.at(*label, QPointF(200, 40)));
    // Disabled while the pointer is outside, so the next move is a fresh entry, the very step that
    // set the hover above.
    label->setEnabled(false);
    QTest::mouseMove(&shown.window, shown.at(*label, QPointF(20, 10)));
    EXPECT_FALSE(label->isMouseHover());
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, ShownWindow::in(*label, QPointF(20, 10)));
    EXPECT_EQ(actions, 1);
}

namespace {

// An attributed label in a window with one link, and where that link is.
struct LinkFixture
{
    // The title reads "Read the help first.", with the link on characters 5 to 12. That is why the
    // tests ask for the underline at index 5 for the link and at index 0 for plain text.
    LinkFixture()
    {
        label = new UXAttributedLabel(QRectF(10, 10, 300, 40));
        label->setTitle(UX::attributedStringWithPreprocessedURLs(
            QStringLiteral("Read {$LINK URL='https://example.org/help'$}the help{$LINK END$} first.")));
        label->setAction([this](UXControl &) { ++actions; });
        shown.content().addSubview(label);
        label->updateTrackingAreas();
        // Finds the link's area by laying out a string object of its own in the label's title
        // rectangle, which leaves the label's current holder alone.
        UXAttributedLabelURLHolder::enumerateIn(std::make_shared<UXAttributedString>(label->title()),
                                                label->titleRect(), false,
                                                [&](const auto &holder, bool *) { link = holder->path().boundingRect(); });
        QTest::mouseMove(&shown.window, QPoint(5, 5)); // away from the label
    }
    // Runs while the window still exists and goes through the window only, since a test may
    // already have deleted the label. The pointer is left off the label for the next fixture.
    ~LinkFixture() { QTest::mouseMove(&shown.window, QPoint(5, 5)); }

    // In the label's widget: presses, drags and releases go to it.
    QPoint onLink() const { return ShownWindow::in(*label, link.center()); }
    // Same height as the link but 30 points past its right edge, so only the horizontal distance
    // takes the pointer off it.
    QPoint offLink() const { return ShownWindow::in(*label, QPointF(UX::maxX(link) + 30, link.center().y())); }
    // The same points for pointer moves, in the window.
    QPoint hoverOnLink() const { return shown.at(*label, link.center()); }
    QPoint hoverOffLink() const { return shown.at(*label, QPointF(UX::maxX(link) + 30, link.center().y())); }
    bool underlined(qsizetype index) const
    {
        // A character without the attribute gives an invalid value, which reads as 0 and so as not
        // underlined.
        return label->title().attributeAtIndex(NSUnderlineStyleAttributeName, index).toInt() != 0;
    }

    // The order of these members matters: the scope refers to the workspace and so comes after it,
    // and the window comes last of the three, so its label is destroyed while the fake workspace
    // is still installed.
    UXFakeWorkspace workspace;
    UXWorkspaceScope installed{workspace};
    ShownWindow shown;
    UXAttributedLabel *label = nullptr;
    QRectF link;
    int actions = 0;
};

} // namespace

// The underline follows the pointer while the button is down, and the place of the release decides
// whether the link opens. The label's own action is separate: it counts once for each press and
// release, link or no link.
TEST(UXAttributedLabel, OpensALinkOnlyWhenReleasedOnIt)
{
    LinkFixture f;
    ASSERT_FALSE(f.link.isEmpty());
    const QList<QUrl> help{QUrl(QStringLiteral("https://example.org/help"))};

    // Press on the link, drag off, release: nothing opens.
    QTest::mousePress(f.label, Qt::LeftButton, Qt::NoModifier, f.onLink());
    EXPECT_TRUE(f.underlined(5));
    QTest::mouseMove(f.label, f.offLink());
    EXPECT_FALSE(f.underlined(5));
    QTest::mouseRelease(f.label, Qt::LeftButton, Qt::NoModifier, f.offLink());
    EXPECT_TRUE(f.workspace.openedURLs.isEmpty());
    EXPECT_EQ(f.actions, 1);
    EXPECT_EQ(f.label->currentHolder(), nullptr);

    // Off and back on: it opens, once.
    QTest::mousePress(f.label, Qt::LeftButton, Qt::NoModifier, f.onLink());
    QTest::mouseMove(f.label, f.offLink());
    QTest::mouseMove(f.label, f.onLink());
    QTest::mouseRelease(f.label, Qt::LeftButton, Qt::NoModifier, f.onLink());
    // Comparing the whole list also shows that the link opened a single time, although the pointer
    // came onto it twice.
    EXPECT_EQ(f.workspace.openedURLs, help);
    EXPECT_EQ(f.actions, 2);

    // A click off every link sends the action and opens nothing.
    QTest::mouseClick(f.label, Qt::LeftButton, Qt::NoModifier, f.offLink());
    EXPECT_EQ(f.workspace.openedURLs, help);
    EXPECT_EQ(f.actions, 3);
}

TEST(UXAttributedLabel, HoverUnderlinesAndTheCursorStackIsLeftAsItWas)
{
    LinkFixture f;
    // The later depths are compared with this one, so the test holds whatever was on the stack
    // before.
    const int before = overrideCursorDepth();
    QTest::mouseMove(&f.shown.window, f.hoverOnLink());
    ASSERT_NE(f.label->currentHolder(), nullptr);
    EXPECT_TRUE(f.underlined(5));
    EXPECT_FALSE(f.underlined(0));
    EXPECT_EQ(overrideCursorDepth(), before + 1);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    QTest::mouseMove(&f.shown.window, f.hoverOffLink());
    EXPECT_FALSE(f.underlined(5));
    EXPECT_EQ(overrideCursorDepth(), before);
    // This time the pointer leaves the label straight from the link, without first crossing plain
    // text, so leaving the label has to clear the holder and the cursor too.
    QTest::mouseMove(&f.shown.window, f.hoverOnLink());
    QTest::mouseMove(&f.shown.window, QPoint(5, 5)); // out of the label
    EXPECT_EQ(f.label->currentHolder(), nullptr);
    EXPECT_EQ(overrideCursorDepth(), before);
}

// Each block has its own fixture and ends the hover in another way without a move off the link. A
// cursor left pushed would show over the whole program, so the depth must fall back to 0 by
// itself.
TEST(UXAttributedLabel, RebuildingOrRemovingItUnderThePointerLeavesNoCursor)
{
    {
        LinkFixture f;
        QTest::mouseMove(&f.shown.window, f.hoverOnLink());
        ASSERT_EQ(overrideCursorDepth(), 1);
        // The new title has no links. No pointer event follows, so setting the title must itself
        // drop the old holder and its cursor.
        f.label->setTitle(UX::attributedStringWithPreprocessedURLs(QStringLiteral("Nothing to click here")));
        EXPECT_EQ(overrideCursorDepth(), 0);
        EXPECT_EQ(f.label->currentHolder(), nullptr);
    }
    {
        LinkFixture f;
        QTest::mouseMove(&f.shown.window, f.hoverOnLink());
        ASSERT_EQ(overrideCursorDepth(), 1);
        delete f.label; // a tile rebuilt under the pointer
        EXPECT_EQ(overrideCursorDepth(), 0);
    }
    {
        LinkFixture f;
        QTest::mouseMove(&f.shown.window, f.hoverOnLink());
        ASSERT_EQ(overrideCursorDepth(), 1);
        f.label->setHidden(true);
        EXPECT_EQ(overrideCursorDepth(), 0);
    }
    {
        // Released outside the label after pressing a link: nothing stays pushed.
        LinkFixture f;
        QTest::mousePress(f.label, Qt::LeftButton, Qt::NoModifier, f.onLink());
        QTest::mouseMove(f.label, QPoint(-5, 100));
        QTest::mouseRelease(f.label, Qt::LeftButton, Qt::NoModifier, QPoint(-5, 100));
        EXPECT_EQ(overrideCursorDepth(), 0);
    }
    // Checked once the last fixture is gone, so its destruction must not leave a cursor either.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(UXAttributedLabelURLHolder, UnderlinesOnlyStyledCharactersAndStillPushesTheCursor)
{
    auto text = std::make_shared<UXAttributedString>(QStringLiteral("ab"));
    // The link spans both characters although their other attributes differ; it must still come
    // out as one holder with the range 0 to 2, not as one for each run.
    text->addAttribute(NSLinkAttributeName, QUrl(QStringLiteral("https://example.org/")), UXRange{0, 2});
    text->addAttribute(NSUnderlineStyleAttributeName, 0, UXRange{0, 1}); // only "a" carries a style
    std::shared_ptr<UXAttributedLabelURLHolder> holder;
    UXAttributedLabelURLHolder::enumerateIn(text, QRectF(10, 20, 200, 50), false,
                                            [&](const auto &h, bool *) { holder = h; });
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->range(), (UXRange{0, 2}));
    // The holder works on the string it was given and not on a copy, so the changes made through
    // it below can be read from the text here.
    EXPECT_EQ(holder->content(), text);
    // The hit area is in the frame's coordinates.
    EXPECT_DOUBLE_EQ(holder->path().boundingRect().x(), 10);
    EXPECT_DOUBLE_EQ(holder->path().boundingRect().y(), 20);

    holder->setUnderlined(true);
    // Underlining changes the style only where one is already set, so "a" goes from 0 to 1 and "b"
    // stays without the attribute. The cursor is pushed once for the holder, whatever its
    // characters carry.
    EXPECT_EQ(text->attributeAtIndex(NSUnderlineStyleAttributeName, 0).toInt(), 1);
    EXPECT_FALSE(text->attributeAtIndex(NSUnderlineStyleAttributeName, 1).isValid());
    EXPECT_EQ(overrideCursorDepth(), 1);
    holder->setUnderlined(true); // no change, no second push
    EXPECT_EQ(overrideCursorDepth(), 1);
    holder.reset(); // ends underlined: its push is popped
    EXPECT_EQ(overrideCursorDepth(), 0);
}

// An address has three possible ends: the browser, the program's handler, or refusal. The scheme
// decides, in upper or lower case, and a web address also needs a host.
TEST(UXWorkspace, OpensWebLinksInTheBrowserAndProgramLinksInTheProgram)
{
    UXFakeWorkspace workspace;
    QList<QUrl> handled;
    // Without a handler even the program's own address is refused, and the call reports that it
    // opened nothing.
    EXPECT_FALSE(workspace.openURL(QUrl(QStringLiteral("velka://threats")))); // no handler yet
    workspace.setProgramURLHandler([&](const QUrl &url) { handled.append(url); });
    const struct
    {
        const char *url;
        bool opened;
        bool browser;
    } cases[] = {
        {"https://example.org/a", true, true}, {"HTTP://example.org/", true, true},
        {"velka://threats", true, false},      {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false}, {"https:///nohost", false, false},
        {"", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        // Both lists grow from case to case, so each case looks at the difference: one entry more
        // in the right list, none in the other, and none in either when refused.
        const qsizetype browsed = workspace.openedURLs.size();
        const qsizetype inProgram = handled.size();
        EXPECT_EQ(workspace.openURL(QUrl(QString::fromLatin1(c.url))), c.opened);
        EXPECT_EQ(workspace.openedURLs.size() - browsed, c.browser ? 1 : 0);
        EXPECT_EQ(handled.size() - inProgram, c.opened && !c.browser ? 1 : 0);
    }
}
