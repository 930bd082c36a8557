// The status item: showing and hiding it, its image as one table, the
// animation on the test clock, the popover's transient and modal-session
// rules, and drops to scan.
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopover.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/popover/UXStatusBarDropView.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXModalSession.h"
#include "UX/toolkit/UXView.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRNotificationCenter.h"
#include "tests/UX/popover/PopoverTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QMimeData>
#include <gtest/gtest.h>

using PopoverTest::FakeCore;

namespace {

// Pushes one event at a time into the pro icon controller and reads the result from the fake
// status bar, the popover's window or the controller itself. The fixture joins controller, popover
// and bar; a test then makes the icon visible, since the status item exists only while it is.
// Image and popover rules are driven through setters and signals of the fake bar, scans and drops
// through a fake core whose changes are waited for. Time moves only when a test advances the
// clock. The modal tests post a run's start and end by hand, with a panel whose one variable
// answer is whether it takes a window level.
class Panel : public UXModalPanel
{
public:
    explicit Panel(bool takesLevel) : m_TakesLevel(takesLevel) {}
    // The completion is dropped because no modal run takes place here; the tests post its start
    // and its end themselves.
    void beginModal(Completion) override {}
    QWidget *panelWindow() const override { return nullptr; }
    bool respondsToSetLevel() const override { return m_TakesLevel; }

private:
    bool m_TakesLevel;
};

// The panel travels as the notification's object, which is how its answer about the level can
// reach the controller.
void postWillRun(QObject *panel)
{
    KRNotificationCenter::defaultCenter()->post(UXModalSessionWillRunNotification, panel);
}

// Pairs with postWillRun() for the same panel. A popover closed by the start comes back at this
// end, so a test that leaves it out leaves the icon disabled.
void postDidStop(QObject *panel)
{
    KRNotificationCenter::defaultCenter()->post(UXModalSessionDidStopNotification, panel);
}

// Members are made in the order they stand here and destroyed in reverse. The clock comes first,
// so it exists before the popover and the controller and outlives both, though it is not passed to
// either.
class IconControllerTest : public ::testing::Test
{
protected:
    IconControllerTest()
    {
        popover->setContentView(new UXView(QRectF(0, 0, 100, 80)));
        // A fixed area of 1280 by 800 makes the popover's placement independent of the screen the
        // tests run on.
        popover->setVisibleFrameOverride(QRectF(0, 0, 1280, 800));
        icon->setPopover(popover);
    }
    // Detaches the popover while both objects still exist; the members go after this body, the
    // controller before the popover.
    ~IconControllerTest() override { icon->setPopover(nullptr); }

    KRFakeScheduler clock;
    std::shared_ptr<UXFakeStatusBar> panel = std::make_shared<UXFakeStatusBar>();
    std::shared_ptr<UXPopover> popover = std::make_shared<UXPopover>();
    std::shared_ptr<UXPopoverIconControllerPro> icon = UXPopoverIconControllerPro::create(panel);
};


TEST_F(IconControllerTest, ShowsOneItemAtATimeNamedForTheProduct)
{
    icon->setVisible(true);
    // Showing an icon that is already shown must change nothing: the count of items made stays 1.
    icon->setVisible(true);
    EXPECT_EQ(panel->itemsMade(), 1);
    ASSERT_TRUE(panel->item());
    EXPECT_FALSE(panel->item()->title().isEmpty());
    EXPECT_EQ(panel->item()->title(), panel->item()->accessibilityLabel());
    // Before a core: the "off" image and no drop target.
    EXPECT_EQ(panel->item()->image(), UX::imageNamed(QStringLiteral("black_off")));
    EXPECT_FALSE(panel->item()->dropView());

    icon->setVisible(false);
    EXPECT_FALSE(icon->isVisible());
    // Hiding gives the item up instead of keeping it invisible, so showing the icon again makes a
    // second one.
    EXPECT_FALSE(panel->item());
    icon->setVisible(true);
    EXPECT_EQ(panel->itemsMade(), 2);
}

// Three rules make up the table: a scan wins over guard and gate, either of these two gives the
// "on" image, and dark appearance swaps the black set for the white one.
TEST_F(IconControllerTest, ImageTable)
{
    EXPECT_EQ(UXPopoverIconController::loadAnimationWithPrefix(QStringLiteral("black_frame")).size(), 8);
    EXPECT_EQ(UXPopoverIconController::loadAnimationWithPrefix(QStringLiteral("white_frame")).size(), 8);
    // An unknown prefix gives an empty list, not a list of null images.
    EXPECT_TRUE(UXPopoverIconController::loadAnimationWithPrefix(QStringLiteral("no_such_frame")).isEmpty());

    icon->setVisible(true);
    struct Case
    {
        bool dark;
        bool scanning;
        bool guard;
        bool gate;
        QString image; // "frame": the current frame
    } cases[] = {
        {false, false, false, false, QStringLiteral("black_off")},
        {false, false, true, false, QStringLiteral("black_on")},
        {false, false, false, true, QStringLiteral("black_on")},
        {false, false, true, true, QStringLiteral("black_on")},
        {false, true, false, false, QStringLiteral("black_frame")},
        {false, true, true, true, QStringLiteral("black_frame")},
        {true, false, false, false, QStringLiteral("white_off")},
        {true, false, true, false, QStringLiteral("white_on")},
        {true, false, false, true, QStringLiteral("white_on")},
        {true, true, true, false, QStringLiteral("white_frame")},
    };
    for (const Case &c : cases) {
        panel->setDarkAppearance(c.dark); // the theme change re-picks at once
        icon->setSentraGuardEnabled(c.guard);
        icon->setSentraGateEnabled(c.gate);
        icon->setScanning(c.scanning);
        QImage expected;
        if (c.image.endsWith(QStringLiteral("frame"))) {
            // The frame counter keeps growing, so the image is the counter modulo the number of
            // frames: with 8 frames, counter 10 shows frame 2.
            const auto frames = UXPopoverIconController::loadAnimationWithPrefix(c.image);
            expected = frames.at(qsizetype(icon->frameNumber() % quint64(frames.size())));
        } else {
            expected = UX::imageNamed(c.image);
        }
        // Two null images compare equal, so without this check an image that could not be loaded
        // would pass the comparison below.
        EXPECT_FALSE(expected.isNull()) << c.image.toStdString();
        EXPECT_EQ(panel->item()->image(), expected) << c.image.toStdString() << " dark " << c.dark;
        EXPECT_EQ(icon->icon(), panel->item()->image());
        // Two scanning rows follow each other; ending the scan here makes the next one a fresh
        // start and not a repeated value.
        icon->setScanning(false);
    }
}

TEST_F(IconControllerTest, ScanOfAboutOneSecondGivesTenFrameChanges)
{
    icon->setVisible(true);
    const auto core = FakeCore::create();
    icon->setCore(core);
    core->fakeScanner()->setBusyAndTell(true);
    // The scanner's news arrives through the event loop, so the state is waited for and not read
    // at once.
    ASSERT_TRUE(KRTest::waitFor([&] { return icon->isScanning(); }));
    EXPECT_TRUE(icon->isAnimating());

    int changes = 0;
    QImage last = panel->item()->image();
    // The clock goes in steps of 0.01, 105 of them for 1.05 seconds. A single large step would
    // show just the last image and count one change at most.
    for (int step = 0; step < 105; ++step) {
        clock.advance(0.01);
        if (panel->item()->image() != last) {
            ++changes;
            last = panel->item()->image();
        }
    }
    // A frame lasts about a tenth of a second, which gives ten changes; the bounds leave room for
    // where the first one falls.
    EXPECT_GE(changes, 9);
    EXPECT_LE(changes, 12);

    // The end: the still image, and the counter goes on from where it was.
    const quint64 frame = icon->frameNumber();
    core->fakeScanner()->setBusyAndTell(false);
    ASSERT_TRUE(KRTest::waitFor([&] { return !icon->isScanning(); }));
    EXPECT_FALSE(icon->isAnimating());
    EXPECT_EQ(panel->item()->image(), UX::imageNamed(QStringLiteral("black_off")));
    clock.advance(1);
    // A timer still running would have moved the counter by about ten in that second.
    EXPECT_EQ(icon->frameNumber(), frame);
    core->fakeScanner()->setBusyAndTell(true);
    ASSERT_TRUE(KRTest::waitFor([&] { return icon->isScanning(); }));
    // 0.15 seconds hold the tick at about 0.1 but not the one at 0.2, so the counter moves by
    // exactly one and shows that it was not reset.
    clock.advance(0.15);
    EXPECT_EQ(icon->frameNumber(), frame + 1);
}

TEST_F(IconControllerTest, TransientPopoverClosesOnClicksElsewhere)
{
    icon->setVisible(true);
    // The button spans y 778 to 800, the top of the visible area. Since y grows upwards, "under
    // the button" means that the popover's upper edge is at most 778.
    panel->item()->setButtonFrame(QRectF(700, 778, 22, 22));
    panel->item()->performClick();
    ASSERT_TRUE(icon->isPopoverShown());
    EXPECT_TRUE(icon->hasEventMonitor());
    // Opens under the button.
    EXPECT_LE(UX::maxY(popover->window()->frame()), 778.0 + 1e-9);
    panel->otherApplicationMouseDown.fire();
    EXPECT_FALSE(icon->isPopoverShown());
    // The monitor lives just as long as a transient popover is open, so it has to go on every way
    // of closing.
    EXPECT_FALSE(icon->hasEventMonitor());

    // Not transient: it stays; turning transient on while open monitors at once.
    icon->setTransient(false);
    icon->setPopoverShown(true);
    EXPECT_FALSE(icon->hasEventMonitor());
    panel->otherApplicationMouseDown.fire();
    EXPECT_TRUE(icon->isPopoverShown());
    icon->setTransient(true);
    EXPECT_TRUE(icon->hasEventMonitor());
    panel->item()->performClick(); // toggles closed
    EXPECT_FALSE(icon->isPopoverShown());
    EXPECT_FALSE(icon->hasEventMonitor());

    // A workspace change closes it.
    icon->setPopoverShown(true);
    panel->activeSpaceDidChange.fire();
    EXPECT_FALSE(icon->isPopoverShown());
}

TEST_F(IconControllerTest, AlertClosesThePopoverUntilItEndsPanelsWithALevelLeaveItOpen)
{
    icon->setVisible(true);
    icon->setPopoverShown(true);
    Panel alert(false);
    postWillRun(&alert);
    EXPECT_TRUE(icon->isDisabledByModalPanel());
    EXPECT_FALSE(icon->isPopoverShown());
    postDidStop(&alert);
    EXPECT_FALSE(icon->isDisabledByModalPanel());
    // It was open when the run began, and that is remembered for the end of the run.
    EXPECT_TRUE(icon->isPopoverShown());

    Panel openPanel(true);
    postWillRun(&openPanel);
    EXPECT_TRUE(icon->isPopoverShown());
    postDidStop(&openPanel);
    EXPECT_TRUE(icon->isPopoverShown());

    // Closed before the run: stays closed after it.
    icon->setPopoverShown(false);
    postWillRun(&alert);
    postDidStop(&alert);
    EXPECT_FALSE(icon->isPopoverShown());
}

TEST_F(IconControllerTest, DroppedFilesScanUnlessAScanRunsOrNoCoreExists)
{
    icon->setVisible(true);
    const auto core = FakeCore::create();
    icon->setCore(core);
    auto item = panel->item();
    ASSERT_TRUE(item->dropView());

    // Anything but file names is refused.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(item->dropData(text));

    EXPECT_TRUE(item->dropFiles({QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")}));
    ASSERT_TRUE(KRTest::waitFor([&] { return core->fakeScanner()->startedPaths.size() == 1; }));
    // One scan start adds one set of paths, so both dropped files belong to a single scan and
    // their order does not count.
    EXPECT_EQ(core->fakeScanner()->startedPaths.first(), (QSet<QString>{QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")}));

    // While a scan runs: refused with a line in the log.
    core->fakeScanner()->setBusyAndTell(true);
    ASSERT_TRUE(KRTest::waitFor([&] { return icon->isDropFilesDisabled(); }));
    KRTest::LogCapture log;
    item->dropFiles({QStringLiteral("/tmp/c")});
    // A scan starts through the event loop, so the loop must run before the unchanged count means
    // anything.
    KRTest::drainEvents();
    EXPECT_EQ(core->fakeScanner()->startedPaths.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("a scan is running")));

    // No core: no drop target at all.
    icon->setCore(nullptr);
    EXPECT_FALSE(panel->item()->dropView());
}

} // namespace
