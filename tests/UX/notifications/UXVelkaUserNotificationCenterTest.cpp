// The own notification windows: the slot grid, slot reuse, the queue, the
// screen changes, and how each window ends (timer, clicks, discard).
#include "UX/notifications/UXVKUNCWindow.h"
#include "UX/notifications/UXVelkaUserNotificationCenter.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each test gets a centre on a fixed screen and a fake clock, so fades and lifetimes pass only
// when a test advances the clock. How windows end is read from a list that the records' blocks
// fill.
class OwnWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests change the frame through this object while the centre is running, so the
        // fixture and the centre share it.
        screen = std::make_shared<UXFixedNotificationScreen>(QRectF(0, 0, 1440, 900));
        center = std::make_shared<UXVelkaUserNotificationCenter>(screen);
        // Replaces the real release of memory with a counter, so that a test can tell when and how
        // often it is asked for.
        center->setMemoryRelease([this] { ++releases; });
    }

    // The block is set on the record itself, so the tests can deliver it without one. It notes the
    // title and the activation as a number: 0 for none, 1 for a click on the contents, 2 for the
    // action button.
    UXUserNotificationPtr record(const QString &title, std::optional<QString> action = std::nullopt)
    {
        auto notification = UXUserNotification::userNotificationWithTitle(title, QStringLiteral("text"), action);
        notification->setActivationBlock([this](UXUserNotification &ended, UXUserNotificationActivationType type) {
            endings.append({ended.title(), int(type)});
        });
        return notification;
    }

    // Empty when the record has no slot. This can be so while its window still exists, since a
    // window that lost its place keeps fading out without one.
    std::optional<unsigned> slotOf(const UXUserNotificationPtr &notification)
    {
        return center->layoutManager().slotOfWindow(center->windowForNotification(notification));
    }

    // Fade-out and close.
    void fadeOut() { clock.advance(UXVKUNCWindow::kFadeDuration + 0.05); }

    // Declared first and so destroyed last: the centre and its windows go while the clock they run
    // on is still there.
    KRFakeScheduler clock;
    std::shared_ptr<UXFixedNotificationScreen> screen;
    std::shared_ptr<UXVelkaUserNotificationCenter> center;
    // Destroyed before the centre, as members go in reverse order. The blocks write to this list,
    // so the fixture relies on a centre that ends without calling them, which a test below checks.
    QList<std::pair<QString, int>> endings;
    int releases = 0;
};

TEST(UXVKUNCLayoutManager, SlotsFillTheRightColumnDownwardsThenTheNextToTheLeft)
{
    QList<std::pair<unsigned, QRectF>> slots;
    // The size is the screen's 1440 × 900 less the margin of 30 at the right and at the top. The
    // left and bottom sides get no margin here, as the last slots at x 5 and y 84 show.
    UXVKUNCLayoutManager::_enumerateScreenRects(QSizeF(1410, 870), [&](unsigned index, const QRectF &rect) {
        slots.append({index, rect});
    });
    ASSERT_EQ(slots.size(), 36); // 4 columns of 9 rows
    // Columns are 340 + 15 = 355 apart and rows 74 + 15 = 89. From 1070 that gives 715, 360 and 5;
    // from 796 the ninth row is at 84, and a tenth would be at -5. The index is column × 9 + row,
    // so 27 is the top of the fourth column.
    const QList<std::pair<unsigned, QPointF>> expected{
        {0, {1070, 796}}, {1, {1070, 707}}, {8, {1070, 84}}, {9, {715, 796}}, {27, {5, 796}}, {35, {5, 84}},
    };
    for (const auto &[index, origin] : expected) {
        EXPECT_EQ(slots.at(index).first, index);
        EXPECT_EQ(slots.at(index).second, QRectF(origin, QSizeF(340, 74))) << index;
    }

    int none = 0;
    // The area has exactly the size of one window, which would put it at (0, 0). Positions must be
    // greater than 0, so the smallest area with a slot is a little larger than a window.
    UXVKUNCLayoutManager::_enumerateScreenRects(QSizeF(340, 74), [&](unsigned, const QRectF &) { ++none; });
    EXPECT_EQ(none, 0) << "a position of 0 is no slot";
}

TEST_F(OwnWindowsTest, TheFirstThreeSitTopRightAndAFreedSlotIsReusedFirst)
{
    QList<UXUserNotificationPtr> records;
    for (const char *title : {"first", "second", "third"}) {
        records << record(title);
        center->deliver(records.last());
    }
    for (int i = 0; i < 3; ++i) {
        UXVKUNCWindow *window = center->windowForNotification(records.at(i));
        ASSERT_TRUE(window);
        EXPECT_EQ(window->frame(), QRectF(1070, 796 - 89 * i, 340, 74)) << i;
    }
    // Slot 0's top-right corner is 30 points from the screen's right and top edges.
    EXPECT_EQ(center->windowForNotification(records.at(0))->frame().topRight() + QPointF(30, 0), QPointF(1440, 796));
    // QRectF takes y as growing downwards, but here it grows upwards. Its bottom(), y + height, is
    // therefore the window's upper edge: 796 + 74 + 30 = 900.
    EXPECT_EQ(center->windowForNotification(records.at(0))->frame().bottom() + 30, 900);

    // Ending the middle window leaves a gap between two busy slots. The slot is free once the fade
    // is over, so the clock has to move before the next delivery.
    center->windowForNotification(records.at(1))->windowViewDidActivate(UXUserNotificationActivationTypeNone);
    fadeOut();
    EXPECT_EQ(endings, (QList<std::pair<QString, int>>{{"second", 0}}));
    auto fourth = record(QStringLiteral("fourth"));
    center->deliver(fourth);
    EXPECT_EQ(slotOf(fourth), 1u) << "slot 1, not slot 3";
    EXPECT_EQ(center->windowForNotification(fourth)->frame(), QRectF(1070, 707, 340, 74));
}

TEST_F(OwnWindowsTest, WindowsArePlacedOnTheScreensOwnOrigin)
{
    // The slots are worked out from the size alone and then moved by the screen's origin. Without
    // that step the window would appear on the screen at (0, 0) and not on this one.
    screen->setFrame(QRectF(1440, 200, 1280, 800));
    auto notification = record(QStringLiteral("n"));
    center->deliver(notification);
    EXPECT_EQ(center->windowForNotification(notification)->frame(),
              QRectF(1440 + 1280 - 30 - 340, 200 + 800 - 30 - 74, 340, 74));
}

TEST_F(OwnWindowsTest, AWindowFadesInLivesTenSecondsAndFadesOut)
{
    auto notification = record(QStringLiteral("n"));
    center->deliver(notification);
    UXVKUNCWindow *window = center->windowForNotification(notification);
    ASSERT_TRUE(window);
    // The window is already on screen when the fade begins, so it counts as visible although
    // nothing can be seen of it yet.
    EXPECT_EQ(window->alpha(), 0.0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->level(), 24);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowDoesNotAcceptFocus) << "never takes the keyboard";
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    // The clock stands at half of the fade-in here. The tolerance leaves room for the steps in
    // which the opacity is set.
    clock.advance(0.125);
    EXPECT_NEAR(window->alpha(), 0.5, 0.1);
    clock.advance(0.2);
    EXPECT_EQ(window->alpha(), 1.0);

    // The ten seconds count from delivery and include the fade-in: 0.125 + 0.2 + 9.6 = 9.925. The
    // next 0.1 passes the limit and starts the fade-out.
    clock.advance(9.6); // 9.925 s after delivery
    EXPECT_TRUE(endings.isEmpty());
    EXPECT_FALSE(window->isEnding());
    clock.advance(0.1);
    EXPECT_TRUE(window->isEnding());
    EXPECT_TRUE(endings.isEmpty()) << "the block runs once the window has faded out";
    fadeOut();
    EXPECT_EQ(endings, (QList<std::pair<QString, int>>{{"n", 0}}));
    // The centre has let the window go, so the pointer taken above must not be used from here on.
    EXPECT_FALSE(center->windowForNotification(notification));
    EXPECT_EQ(center->layoutManager().windows().size(), 0);
    // Long enough for any timer left behind to fire; the block must not run a second time.
    clock.advance(20);
    EXPECT_EQ(endings.size(), 1);
}

TEST_F(OwnWindowsTest, AFullScreenQueuesAndAQueuedDiscardEndsWithZero)
{
    // 400 × 200: one column of two slots.
    screen->setFrame(QRectF(0, 0, 400, 200));
    // Less the margins, 370 × 170 remain. Across there is room at 370 - 340 = 30 only, and in
    // height at 96 and 7, as the next row would be at -82.
    ASSERT_EQ(center->layoutManager().slotCount(), 2);
    auto first = record(QStringLiteral("first"));
    auto second = record(QStringLiteral("second"));
    auto waiting = record(QStringLiteral("waiting"));
    auto later = record(QStringLiteral("later"));
    for (const auto &notification : {first, second, waiting, later})
        center->deliver(notification);
    center->deliver(waiting); // queued once
    EXPECT_EQ(center->queue(), (QList<UXUserNotificationPtr>{waiting, later}));

    // A queued record has no window to fade out, so its block runs within this call and the clock
    // isn't advanced.
    center->discard(waiting);
    EXPECT_EQ(endings, (QList<std::pair<QString, int>>{{"waiting", 0}})) << "its producer learns it ended";
    EXPECT_EQ(center->queue(), QList<UXUserNotificationPtr>{later});

    // The freed slot goes to the head of the queue once the fade is over, without a new delivery.
    center->windowForNotification(first)->windowViewDidActivate(UXUserNotificationActivationTypeContentsClicked);
    fadeOut();
    EXPECT_EQ(endings.last(), (std::pair<QString, int>{"first", 1}));
    EXPECT_EQ(slotOf(later), 0u);
    EXPECT_TRUE(center->queue().isEmpty());
    center->discard(first); // ended already: nothing
    EXPECT_EQ(endings.size(), 2);
}

TEST_F(OwnWindowsTest, ScreenChangesRepackTheWindowsAndEndThoseWithoutRoom)
{
    QList<UXUserNotificationPtr> records;
    for (int i = 0; i < 4; ++i) {
        records << record(QStringLiteral("n%1").arg(i));
        center->deliver(records.last());
    }
    center->windowForNotification(records.at(0))->windowViewDidActivate(UXUserNotificationActivationTypeNone);
    fadeOut();
    // Slots 1, 2, 3 are busy; a new screen packs them into 0, 1 and drops the last.
    screen->setFrame(QRectF(0, 0, 400, 200));
    EXPECT_EQ(slotOf(records.at(1)), 0u);
    EXPECT_EQ(slotOf(records.at(2)), 1u);
    EXPECT_EQ(center->windowForNotification(records.at(1))->frame(), QRectF(30, 96, 340, 74));
    // The slot is lost at once, while the block waits for the fade-out as with any other ending
    // window.
    ASSERT_FALSE(slotOf(records.at(3)));
    fadeOut();
    EXPECT_EQ(endings.last(), (std::pair<QString, int>{"n3", 0}));

    // No screen at all: everything waits until one appears.
    screen->setFrame(std::nullopt);
    fadeOut();
    // The first and the last had ended before; losing the screen ends the two that still showed.
    EXPECT_EQ(endings.size(), 4);
    auto waiting = record(QStringLiteral("waiting"));
    center->deliver(waiting);
    EXPECT_EQ(center->queue().size(), 1);
    // The queue is served as soon as the screen has a frame again, so the clock needn't move.
    screen->setFrame(QRectF(0, 0, 1440, 900));
    EXPECT_EQ(slotOf(waiting), 0u);
}

TEST_F(OwnWindowsTest, ClicksEndTheWindowWithTheirActivation)
{
    struct Case
    {
        const char *what;
        std::optional<QString> action;
        QPointF press;   // in the view, y up
        QPointF release;
        int expected;    // -1: nothing happens
    };
    // The column is at the right, so x 300 hits a button and x 100 the body, also if the title
    // makes the column wider than 80. With an action the column is split at y 37: 60 meets the
    // action button and 15 the close button below it.
    const QList<Case> cases{
        {"body", std::nullopt, {100, 37}, {100, 37}, UXUserNotificationActivationTypeContentsClicked},
        {"close alone", std::nullopt, {300, 37}, {300, 37}, UXUserNotificationActivationTypeNone},
        {"action", QStringLiteral("Neutralize"), {300, 60}, {300, 60}, UXUserNotificationActivationTypeActionButtonClicked},
        {"close under it", QStringLiteral("Neutralize"), {300, 15}, {300, 15}, UXUserNotificationActivationTypeNone},
        {"released outside", QStringLiteral("Neutralize"), {300, 60}, {100, 60}, -1},
    };
    for (const Case &c : cases) {
        endings.clear();
        auto notification = record(QString::fromUtf8(c.what), c.action);
        center->deliver(notification);
        UXVKUNCWindow *window = center->windowForNotification(notification);
        ASSERT_TRUE(window);
        // Lets the fade-in finish first, so that the click meets a window that is fully shown.
        clock.advance(0.3);
        UXVKUNCWindowView *view = window->windowView();
        // The table counts y upwards and Qt's mouse events count it downwards, so each point is
        // converted to the widget's own coordinates.
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, view->convertPointToWidget(c.press).toPoint());
        QTest::mouseMove(view, view->convertPointToWidget(c.release).toPoint());
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, view->convertPointToWidget(c.release).toPoint());
        fadeOut();
        // A press that leaves its button before the release is dropped. It must not count as a
        // click on the body either, although it is released there.
        if (c.expected < 0) {
            EXPECT_TRUE(endings.isEmpty()) << c.what;
            EXPECT_FALSE(window->isEnding()) << c.what;
            // More than 0.3 seconds of the window's life have passed, so ten more reach beyond
            // both its timer and the fade-out that follows.
            clock.advance(10); // its timer still runs
            EXPECT_EQ(endings, (QList<std::pair<QString, int>>{{c.what, 0}})) << c.what;
        } else {
            EXPECT_EQ(endings, (QList<std::pair<QString, int>>{{c.what, c.expected}})) << c.what;
        }
    }
}

TEST_F(OwnWindowsTest, AClickDuringTheFadeOutReplacesTheActivation)
{
    auto notification = record(QStringLiteral("n"), QStringLiteral("Go"));
    center->deliver(notification);
    UXVKUNCWindow *window = center->windowForNotification(notification);
    clock.advance(0.3);
    // Starts the fade-out with no activation, which would report 0. The window still takes clicks
    // until it is gone, and the last one decides, so the block gets 2.
    window->discard();
    clock.advance(0.1);
    EXPECT_GT(window->alpha(), 0.0);
    window->windowViewDidActivate(UXUserNotificationActivationTypeActionButtonClicked);
    fadeOut();
    EXPECT_EQ(endings, (QList<std::pair<QString, int>>{{"n", 2}}));
}

TEST_F(OwnWindowsTest, ACentreThatEndsTakesItsWindowsWithoutCallingBlocks)
{
    center->deliver(record(QStringLiteral("n")));
    // The fixture holds the centre's shared pointer, so this ends it with its window still open.
    // Advancing past the window's life then shows that no timer was left to call the block.
    center.reset();
    clock.advance(20);
    EXPECT_TRUE(endings.isEmpty());
}

} // namespace

namespace {

// The first usable slot and whether any usable slot meets a frame kept clear.
struct KeptClearCase
{
    const char *name;
    QList<QRectF> keptClear;
    // Slots keep the numbers they have on an empty screen, so a blocked slot leaves a hole in the
    // numbering and the others don't move up.
    unsigned firstSlot;
    QRectF firstRect;
};

TEST(UXVKUNCLayoutManager, SlotsThatWouldCoverAFrameKeptClearAreNotUsed)
{
    const QRectF screen(0, 0, 1440, 900);
    // The popover's window at the top right (title bar included), as a
    // window and as a popover under a panel at the top.
    const QRectF popoverWindow(1098, 400, 342, 500);
    const QRectF narrowPopover(1200, 700, 240, 200);
    // A slot needs the gap of 15 as well. Below the popover at y 400, slot 5 reaches 351 + 74 + 15
    // = 440 and fails, while slot 6 reaches 351. For the one at 700, slot 2 ends at 692, clear of
    // it but too near. The frame from x 1000 also meets the second column, which ends at 1055, so
    // the first free slot is 18.
    const KeptClearCase cases[] = {
        {"nothing kept clear: the top-right slot", {}, 0, QRectF(1070, 796, 340, 74)},
        {"the popover window: the first slot below it", {popoverWindow}, 6, QRectF(1070, 262, 340, 74)},
        {"a popover in the corner: below it too", {narrowPopover}, 3, QRectF(1070, 529, 340, 74)},
        {"a frame over the whole right column: the next column", {QRectF(1000, 0, 440, 900)}, 18,
         QRectF(360, 796, 340, 74)},
        {"an empty frame keeps nothing clear", {QRectF()}, 0, QRectF(1070, 796, 340, 74)},
    };
    for (const KeptClearCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the whole screen and not the size less the margins. The map is ordered by slot
        // number, so its first entry is the slot that the next window would get.
        const std::map<unsigned, QRectF> slots = UXVKUNCLayoutManager::usableSlots(screen, c.keptClear);
        ASSERT_FALSE(slots.empty());
        EXPECT_EQ(slots.begin()->first, c.firstSlot);
        EXPECT_EQ(slots.begin()->second, c.firstRect);
        // Checks the rest of the slots too, each grown by the gap on its four sides. The case with
        // an empty frame passes here at once, as such a rectangle meets nothing.
        for (const auto &[index, rect] : slots) {
            for (const QRectF &clear : c.keptClear)
                EXPECT_FALSE(rect.adjusted(-UXVKUNCLayoutManager::kGap, -UXVKUNCLayoutManager::kGap,
                                           UXVKUNCLayoutManager::kGap, UXVKUNCLayoutManager::kGap)
                                 .intersects(clear))
                    << index;
        }
    }
}

TEST_F(OwnWindowsTest, WindowsShownWhenTheFrameKeptClearAppearsMoveOutOfIt)
{
    QList<UXUserNotificationPtr> records;
    for (const char *title : {"first", "second"}) {
        records << record(title);
        center->deliver(records.last());
    }
    EXPECT_EQ(slotOf(records.at(0)), 0u);
    // The popover shows at the top right: both windows go below it, in order.
    const QRectF popover(1098, 400, 342, 500);
    // Moves the open windows within this call. Slot 6 is the first one below the popover, and the
    // second window follows in 7, so their order is kept.
    screen->setKeptClearFrames({popover});
    EXPECT_EQ(slotOf(records.at(0)), 6u);
    EXPECT_EQ(slotOf(records.at(1)), 7u);
    for (const auto &notification : records)
        EXPECT_FALSE(center->windowForNotification(notification)->frame().intersects(popover));
    auto third = record(QStringLiteral("third"));
    // New windows obey the same frames as those that were moved, so a delivery while the popover
    // shows must not fall back to a top slot.
    center->deliver(third);
    EXPECT_FALSE(center->windowForNotification(third)->frame().intersects(popover));
    EXPECT_TRUE(endings.isEmpty()) << "none had to end";

    // It goes: they take the top slots again.
    screen->setKeptClearFrames({});
    EXPECT_EQ(slotOf(records.at(0)), 0u);
    EXPECT_EQ(slotOf(third), 2u);
}

TEST_F(OwnWindowsTest, TheHeapsFreePagesGoBackOnceTheLastWindowHasClosed)
{
    auto first = record(QStringLiteral("first"));
    auto second = record(QStringLiteral("second"));
    center->deliver(first);
    center->deliver(second);
    // One of two windows ends. Even after the whole delay nothing may be released, as the
    // condition is that no window is left and not that one has closed.
    center->windowForNotification(first)->discard();
    fadeOut();
    clock.advance(UXVelkaUserNotificationCenter::kReleaseDelay);
    EXPECT_EQ(releases, 0) << "a window still shows";

    center->windowForNotification(second)->discard();
    fadeOut();
    // Another comes before the delay is up: the release waits for its end.
    auto third = record(QStringLiteral("third"));
    // Delivered after the last window closed but within the delay, so a release that was due must
    // not happen while this window shows.
    center->deliver(third);
    clock.advance(UXVelkaUserNotificationCenter::kReleaseDelay);
    EXPECT_EQ(releases, 0);

    center->windowForNotification(third)->discard();
    fadeOut();
    KRTest::drainEvents(); // the windows are deleted
    EXPECT_EQ(releases, 0) << "not before the delay";
    // The delay starts afresh when the last window has closed. The count goes to 1 here and stays
    // there for the next minute, so the release doesn't repeat while nothing new is shown.
    clock.advance(UXVelkaUserNotificationCenter::kReleaseDelay);
    EXPECT_EQ(releases, 1);
    clock.advance(60);
    EXPECT_EQ(releases, 1) << "once";

    // A centre that ends before the delay releases nothing.
    auto fourth = record(QStringLiteral("fourth"));
    center->deliver(fourth);
    center->windowForNotification(fourth)->discard();
    fadeOut();
    // Ends the centre while a release is still due. The counter belongs to the fixture, and a
    // pending call must not reach it through a centre that is gone.
    center.reset();
    clock.advance(UXVelkaUserNotificationCenter::kReleaseDelay);
    EXPECT_EQ(releases, 1);
}

} // namespace
