// Windows where a user expects them: placing on a screen's visible frame as
// tables (moved in, made smaller, title bar kept on screen), centred and
// top-right frames, and resizing a custom window by its edges, never below
// its minimum size.
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXScreen.h"
#include "UX/toolkit/UXWindow.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Covers x from 0 to 1280 and y from 40 to 800, so a frame at y = 0 is partly under the panel.
const QRectF kArea(0, 40, 1280, 760); // y up: a panel of 40 along the bottom
// In the order top, left, bottom, right. These decorations lie outside the frame that is passed
// in, so the frame itself has to stay that much further inside the area.
const UXEdgeInsets kTitleBar{30, 2, 2, 2};

} // namespace

TEST(ScreenPlacement, AFrameIsMovedTheLeastOntoTheArea)
{
    struct Case
    {
        const char *name;
        QRectF frame;
        UXEdgeInsets decoration;
        QSizeF minimum;
        QRectF expected;
    };
    // At the right edge x becomes 1280 − 400 = 880, and under a title bar the highest y is 800 −
    // 30 − 300 = 470. A frame that is too large shrinks to the area less its decorations: 1280 − 4
    // = 1276 by 760 − 32 = 728. It stops at its minimum: 1300 × 800 keeps x = 0 and its top at
    // 800, so the surplus hangs over at the right and the bottom.
    const Case cases[] = {
        {"inside stays", QRectF(100, 100, 400, 300), {}, {}, QRectF(100, 100, 400, 300)},
        {"flush against the bottom-left corner of the screen", QRectF(0, 0, 400, 300), {}, {}, QRectF(0, 40, 400, 300)},
        {"off the right edge", QRectF(1100, 100, 400, 300), {}, {}, QRectF(880, 100, 400, 300)},
        {"off the top", QRectF(100, 600, 400, 300), {}, {}, QRectF(100, 500, 400, 300)},
        {"the title bar off the top", QRectF(100, 480, 400, 300), kTitleBar, {}, QRectF(100, 470, 400, 300)},
        {"the border off the left", QRectF(0, 100, 400, 300), kTitleBar, {}, QRectF(2, 100, 400, 300)},
        {"larger than the area: made smaller", QRectF(-50, -50, 1400, 900), {}, QSizeF(560, 420),
         QRectF(0, 40, 1280, 760)},
        {"larger, with its decorations", QRectF(0, 0, 1400, 900), kTitleBar, {}, QRectF(2, 42, 1276, 728)},
        {"larger than the area even at its minimum: the top-left stays on it", QRectF(0, 0, 1400, 900), {},
         QSizeF(1300, 800), QRectF(0, 0, 1300, 800)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UX::constrainFrameRect(c.frame, kArea, c.decoration, c.minimum), c.expected) << c.name;
    EXPECT_EQ(UX::constrainFrameRect(QRectF(5, 5, 10, 10), QRectF()), QRectF(5, 5, 10, 10)) << "no screen: unchanged";
}

TEST(ScreenPlacement, CentredAndTopRightFramesKeepTheirDecorationsOnTheArea)
{
    // y is 40 + (760 − 300) / 2 = 270. With the title bar the whole height is 332, which leaves
    // 214 below it; add the area's 40 and the bottom border's 2 and the frame starts at 256.
    EXPECT_EQ(UX::frameCenteredInRect(QSizeF(400, 300), kArea), QRectF(440, 270, 400, 300));
    // The title bar counts: the whole window is centred.
    EXPECT_EQ(UX::frameCenteredInRect(QSizeF(400, 300), kArea, kTitleBar), QRectF(440, 256, 400, 300));
    EXPECT_EQ(UX::frameAtTopRightOfRect(QSizeF(340, 460), kArea), QRectF(940, 340, 340, 460));
    // The decorations push the frame inwards: x = 1280 − 2 − 340 = 938 and y = 800 − 30 − 460 =
    // 310.
    EXPECT_EQ(UX::frameAtTopRightOfRect(QSizeF(340, 460), kArea, kTitleBar), QRectF(938, 310, 340, 460));
    // Too large: on the area, top-left first.
    EXPECT_EQ(UX::frameCenteredInRect(QSizeF(1400, 900), kArea), QRectF(0, 40, 1280, 760));
}

TEST(ScreenPlacement, WindowsAreCentredOrMovedOntoTheScreen)
{
    // Taken from the screen the test runs on, and the frames expected below are worked out from
    // it, so no particular screen size is needed.
    const QRectF area = UXScreen::mainVisibleFrame();
    ASSERT_FALSE(area.isEmpty());
    EXPECT_EQ(UXScreen::visibleFrameForRect(QRectF(-5000, -5000, 10, 10)), area) << "the nearest screen";
    const double height = QGuiApplication::primaryScreen()->geometry().height();
    // Native points count y downwards from the top. On a screen 800 high, y = 40 becomes 760,
    // while x stays as it is.
    EXPECT_EQ(UXScreen::pointFromNativePoint(QPoint(30, 40)), QPointF(30, height - 40)) << "y up, one place";

    UXWindow window(QRectF(0, 0, 300, 200));
    window.center();
    EXPECT_EQ(window.frame(), UX::frameCenteredInRect(QSizeF(300, 200), area));

    window.setMinimumSize(200, 150);
    // Sticks out by 200 at the right and lies 120 too low, but would fit. It is therefore only
    // moved, flush into the bottom-right corner, and keeps its size.
    window.setFrame(QRectF(UX::maxX(area) - 100, UX::minY(area) - 120, 300, 200));
    window.constrainToVisibleScreen();
    EXPECT_EQ(window.frame(), QRectF(UX::maxX(area) - 300, UX::minY(area), 300, 200));

    // Larger than the area in both directions. As the minimum of 200 × 150 is far smaller, the
    // frame can shrink until it is the area itself.
    window.setFrame(QRectF(0, 0, area.width() + 500, area.height() + 400));
    window.constrainToVisibleScreen();
    EXPECT_EQ(window.frame(), area) << "made as large as the screen allows";
}

TEST(WindowResize, TheDraggedEdgesMoveWithinTheMinimumAndMaximum)
{
    const QRect start(100, 100, 600, 450); // Qt's global coordinates, y down
    const QSize minimum(560, 420);
    // Qt's own upper limit for a widget's size, which leaves the cases in the table bounded by the
    // minimum alone.
    const QSize maximum(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    struct Case
    {
        const char *name;
        Qt::Edges edges;
        QPoint delta;
        QRect expected;
    };
    // The edge that is not dragged stays put. For the top-left corner the right edge is at 700 and
    // the bottom at 550; 600 − 200 = 400 is raised to 560 and 450 − 200 = 250 to 420, so the
    // corner stops at (700 − 560, 550 − 420) = (140, 130).
    const Case cases[] = {
        {"right edge out (the other axis stays)", Qt::RightEdge, QPoint(50, 30), QRect(100, 100, 650, 450)},
        {"left edge out", Qt::LeftEdge, QPoint(-30, 0), QRect(70, 100, 630, 450)},
        {"bottom edge in, stops at the minimum", Qt::BottomEdge, QPoint(0, -100), QRect(100, 100, 600, 420)},
        {"top edge up", Qt::TopEdge, QPoint(0, -40), QRect(100, 60, 600, 490)},
        {"top-left corner in, stops at the minimum", Qt::TopEdge | Qt::LeftEdge, QPoint(200, 200),
         QRect(140, 130, 560, 420)},
        {"bottom-right corner out", Qt::BottomEdge | Qt::RightEdge, QPoint(10, 20), QRect(100, 100, 610, 470)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UXWindow::resizedGeometry(start, c.edges, c.delta, minimum, maximum), c.expected) << c.name;
    EXPECT_EQ(UXWindow::resizedGeometry(start, Qt::RightEdge, QPoint(500, 0), minimum, QSize(700, 700)),
              QRect(100, 100, 700, 450))
        << "not beyond the maximum";
}

TEST(WindowResize, AResizableWindowIsResizedByItsCornerAndAFixedOneHasNoGrips)
{
    // The style names only a title and a close button, and without the resizable style no grips
    // are made.
    UXWindow fixed(QRectF(0, 0, 300, 200), UXWindowStyleMaskTitled | UXWindowStyleMaskClosable);
    EXPECT_TRUE(fixed.resizeGrips().isEmpty());

    UXWindow window(QRectF(100, 100, 600, 450));
    window.setMinimumSize(560, 420);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QList<QWidget *> grips = window.resizeGrips();
    ASSERT_EQ(grips.size(), 8) << "four edges and four corners";
    // The bottom-right corner is the widget at that corner, above the content.
    const QPoint corner(window.width() - 2, window.height() - 2);
    QWidget *grip = window.childAt(corner);
    // Has to stop the test on failure: childAt() returns null where there is no child, and the
    // grip is dereferenced from here on.
    ASSERT_TRUE(grips.contains(grip));
    EXPECT_EQ(grip->cursor().shape(), Qt::SizeFDiagCursor);

    const QRect before = window.geometry();
    // Takes global points and works out the local one anew for each event, because the grip moves
    // along with the corner while the window is being resized.
    auto send = [&](QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons) {
        const QPoint local = grip->mapFromGlobal(global);
        QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(grip, &event);
    };
    const QPoint start = grip->mapToGlobal(QPoint(2, 2));
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(40, 25), Qt::LeftButton);
    EXPECT_EQ(window.geometry(), QRect(before.topLeft(), before.size() + QSize(40, 25)));
    // Would leave 400 × 250 of the original 600 × 450, so both directions stop at the minimum at
    // the same time.
    send(QEvent::MouseMove, start + QPoint(-200, -200), Qt::LeftButton);
    EXPECT_EQ(window.geometry().size(), QSize(560, 420)) << "never below the minimum";
    EXPECT_EQ(window.geometry().topLeft(), before.topLeft()) << "the opposite corner stays";
    send(QEvent::MouseButtonRelease, start + QPoint(-200, -200), Qt::NoButton);
    // A move without a pressed button after the release. If the grip still held its drag, the
    // window would grow again here.
    send(QEvent::MouseMove, start + QPoint(100, 100), Qt::NoButton);
    EXPECT_EQ(window.geometry().size(), QSize(560, 420)) << "the drag ended";

    // The grips follow the new size.
    EXPECT_EQ(window.childAt(QPoint(window.width() - 2, window.height() - 2)), grip);
}

TEST(ScreenPlacement, AShownWindowThatReservesItsAreaIsAReservedFrame)
{
    UXBaseWindow window(QRectF(300, 300, 200, 100), UXWindowStyleMaskBorderless);
    int changes = 0;
    KRSubscriptions subscriptions;
    // The handler captures the counter by reference, so the subscriptions are declared after it
    // and are destroyed before it.
    subscriptions += UXScreen::reservedFramesDidChange().subscribe([&] { ++changes; });
    window.setReservesScreenArea(true);
    EXPECT_TRUE(UXScreen::reservedFrames().isEmpty()) << "not while hidden";
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(UXScreen::reservedFrames(), QList<QRectF>{window.frame()});
    EXPECT_GE(changes, 1);
    // Showing may be told more than once, so the count is kept here and the move is checked
    // against it rather than against a fixed number.
    const int shown = changes;
    window.setFrameOrigin(QPointF(320, 310));
    EXPECT_GT(changes, shown) << "a move is told";
    EXPECT_EQ(UXScreen::reservedFrames(), QList<QRectF>{window.frame()});
    window.hide();
    EXPECT_TRUE(UXScreen::reservedFrames().isEmpty());
}
