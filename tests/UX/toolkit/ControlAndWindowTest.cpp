// Target and action, the window base with its sheets, view controllers,
// menus, and the animation clock on the fake scheduler.
#include "UX/toolkit/NSMenu+UX.h"
#include "UX/toolkit/UXAnimation.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXControl.h"
#include "UX/toolkit/UXSheetSession.h"
#include "UX/toolkit/UXStepper.h"
#include "UX/toolkit/UXViewController.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QResizeEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Checks the toolkit's controls, windows, view controllers, menus and animations, mostly without
// waiting for real time. Where work is delayed, a KRFakeScheduler is created first and only
// advance() moves its clock. Sheets share one pattern: beginSheet attaches a sheet or queues it
// behind the current one, endSheet takes it off at once and shows the next, and the completion
// follows after a delay. Animations run on one shared clock, which has to be left idle and in its
// normal mode for the next test.
class Target : public QObject
{
public:
    int clicks = 0;
    UXControl *sender = nullptr;
    void clicked(UXControl &control)
    {
        ++clicks;
        sender = &control;
    }
    void plain() { ++clicks; }
};

// Not a QObject, so a control can learn of its end only through the shared_ptr it was set with.
struct SharedTarget
{
    int clicks = 0;
    void clicked() { ++clicks; }
};

class PositionedWindow : public UXBaseWindow
{
public:
    using UXBaseWindow::UXBaseWindow;
    // Moves the line from which sheets hang to 30 below the top of the content. With y running up,
    // that is y 270 in a content 300 high.
    QRectF sheetPositioningRectForRect(const QRectF &rect) const override
    {
        return QRectF(rect.x(), contentView()->bounds().height() - 30, rect.width(), rect.height());
    }
};

} // namespace

TEST(Control, TargetAndActionAreGuarded)
{
    UXControl control(QRectF(0, 0, 10, 10));
    // With no action set there is nothing to send, and the result says so.
    EXPECT_FALSE(control.sendAction());

    // Made on the heap so that it can be destroyed while the control still refers to it.
    auto *target = new Target;
    control.setTarget(target, &Target::clicked);
    EXPECT_EQ(control.target(), target);
    EXPECT_TRUE(control.sendAction());
    EXPECT_EQ(target->clicks, 1);
    EXPECT_EQ(target->sender, &control);
    delete target;
    EXPECT_EQ(control.target(), nullptr);
    // The result tells that an action is set, not that it reached anybody.
    EXPECT_TRUE(control.sendAction()); // nothing happens: the target is gone

    auto shared = std::make_shared<SharedTarget>();
    control.setTarget(shared, &SharedTarget::clicked);
    control.sendAction();
    EXPECT_EQ(shared->clicks, 1);
    // Drops the test's reference. The control must not call into the object after its end, so the
    // next send has only to return quietly.
    shared.reset();
    control.sendAction();

    int calls = 0;
    control.setAction([&](UXControl &) { ++calls; });
    control.sendAction();
    EXPECT_EQ(calls, 1);
    // An action may replace itself while it runs.
    control.setAction([&](UXControl &sender) {
        ++calls;
        // Replaces the very function that is running, so the control has to keep that function
        // alive until it returns.
        sender.setAction(nullptr);
    });
    control.sendAction();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(control.hasAction());
}

TEST(Control, EnabledIsTheControlsOwnFlag)
{
    UXControl control(QRectF(0, 0, 10, 10));
    EXPECT_TRUE(control.isEnabled());
    control.setEnabled(false);
    EXPECT_FALSE(control.isEnabled());
    EXPECT_TRUE(control.QWidget::isEnabled()); // Qt still delivers events
}

TEST(BaseWindow, FramesAreInScreenPointsWithYUp)
{
    UXBaseWindow window(QRectF(100, 200, 300, 150), UXWindowStyleMaskBorderless);
    EXPECT_EQ(window.frame(), QRectF(100, 200, 300, 150));
    // Global y 0 is the top of the screen, so an empty rectangle there, turned to y up, has the
    // screen's height as its y.
    const double screenHeight = UX::screenRectFromGlobal(QRectF(0, 0, 0, 0)).y();
    // Qt counts from the top to the window's upper edge: on a screen 1080 high, 1080 - 200 - 150 =
    // 730.
    EXPECT_EQ(window.geometry(), QRect(100, int(screenHeight) - 200 - 150, 300, 150));
    EXPECT_EQ(window.contentView()->frame(), QRectF(0, 0, 300, 150));

    window.setContentSize(QSizeF(300, 100)); // the top edge stays
    // The top edge was at 200 + 150 = 350. With the height down to 100, y has to rise to 250 to
    // keep it there.
    EXPECT_EQ(window.frame(), QRectF(100, 250, 300, 100));
    EXPECT_EQ(window.contentView()->frame().size(), QSizeF(300, 100));

    auto *content = new UXView(QRectF(0, 0, 10, 10));
    window.setContentView(content);
    // A new content view is stretched to fill the window, whatever frame it came with.
    EXPECT_EQ(content->frame(), QRectF(0, 0, 300, 100));
    EXPECT_EQ(UXBaseWindow::windowOf(content), &window);

    window.setLevel(UXStatusWindowLevel);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    window.setLevel(UXNormalWindowLevel);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
}

// A titled window has the system's close button only when it is closable,
// whatever its level.
TEST(BaseWindow, ATitledWindowHasACloseButtonOnlyWhenClosable)
{
    UXBaseWindow closable(QRectF(0, 0, 200, 100), UXWindowStyleMaskTitled | UXWindowStyleMaskClosable);
    UXBaseWindow fixed(QRectF(0, 0, 200, 100), UXWindowStyleMaskTitled);
    // Changing the level rewrites the window flags, so the close button is checked on the way up
    // and again on the way back.
    for (const int level : {int(UXNormalWindowLevel), int(UXStatusWindowLevel), int(UXNormalWindowLevel)}) {
        SCOPED_TRACE(level);
        closable.setLevel(level);
        fixed.setLevel(level);
        EXPECT_TRUE(closable.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(fixed.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(fixed.windowFlags() & Qt::WindowTitleHint);
        // Leaving out the close button must not cost the window its title bar or frame.
        EXPECT_FALSE(fixed.windowFlags() & Qt::FramelessWindowHint);
    }
    // A change of style reaches the flags of an existing window too.
    fixed.setStyleMask(UXWindowStyleMaskTitled | UXWindowStyleMaskClosable);
    EXPECT_TRUE(fixed.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST(BaseWindow, SheetHangsBelowThePositioningRectAndCompletesLater)
{
    KRFakeScheduler clock;
    PositionedWindow window(QRectF(0, 0, 400, 300), UXWindowStyleMaskBorderless);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    UXBaseWindow sheet(QRectF(0, 0, 200, 100), UXWindowStyleMaskBorderless);
    UXBaseWindow second(QRectF(0, 0, 100, 50), UXWindowStyleMaskBorderless);

    QList<long> codes;
    window.beginSheet(&sheet, [&](long code) { codes << code; });
    // Multiplies by ten so that a code shows which of the two completions delivered it.
    window.beginSheet(&second, [&](long code) { codes << code * 10; }); // waits
    EXPECT_EQ(window.attachedSheet(), &sheet);
    EXPECT_EQ(sheet.sheetParent(), &window);
    // Centred, its top edge 30 below the content's top.
    UXView *content = sheet.contentView();
    // While attached, the sheet's content view lives inside the parent window, and the sheet's own
    // window stays hidden.
    EXPECT_EQ(UXBaseWindow::windowOf(content), &window);
    // x is (400 - 200) / 2 = 100. Geometry counts downwards, so the 30 below the top appears
    // directly as y.
    EXPECT_EQ(content->geometry(), QRect(100, 30, 200, 100));
    // Grown while attached: still hanging from the same top edge, and the
    // window hears of each change of size (to make room for it).
    QList<UXBaseWindow *> resized;
    KRSubscriptions subscriptions;
    subscriptions += window.attachedSheetDidResize.subscribe([&](UXBaseWindow *grown) { resized << grown; });
    sheet.setContentSize(QSizeF(240, 150));
    // Centred anew at (400 - 240) / 2 = 80; the extra height goes downwards.
    EXPECT_EQ(content->geometry(), QRect(80, 30, 240, 150));
    sheet.setContentSize(QSizeF(240, 150));
    EXPECT_EQ(resized, QList<UXBaseWindow *>{&sheet}) << "once per change";
    // A resize event of the sheet's own (hidden) window leaves it in place.
    QResizeEvent event(QSize(240, 150), QSize(200, 100));
    QApplication::sendEvent(&sheet, &event);
    EXPECT_EQ(content->geometry(), QRect(80, 30, 240, 150));
    sheet.setContentSize(QSizeF(200, 100));
    subscriptions.clear();

    // The window under the sheet gets no clicks.
    int clicks = 0;
    auto *button = new UXControl(QRectF(0, 0, 400, 300));
    window.contentView()->addSubview(button);
    button->setAction([&](UXControl &) { ++clicks; });
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // The point lies well outside the sheet, whose x runs from 100 to 300, so what keeps clicks
    // from the button has to cover the whole window.
    EXPECT_EQ(window.childAt(QPoint(10, 10)) == button, false);

    window.endSheet(&sheet, 1);
    // The content view returns to its own window at once, and the waiting sheet takes its place
    // within the same call. Only the completion is late.
    EXPECT_EQ(UXBaseWindow::windowOf(content), &sheet);
    EXPECT_EQ(window.attachedSheet(), &second); // the next one is shown
    EXPECT_TRUE(codes.isEmpty());
    // The delay is 0.25 s: nothing after 0.24, the code after 0.01 more.
    clock.advance(0.24);
    EXPECT_TRUE(codes.isEmpty());
    clock.advance(0.01);
    EXPECT_EQ(codes, QList<long>{1});

    window.endSheet(&sheet, 5); // not attached: ignored
    window.endSheet(&second, -1001);
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    // The ignored call with 5 left no trace, and the second sheet's -1001 arrives as -10010.
    EXPECT_EQ(codes, (QList<long>{1, -10010}));
    EXPECT_EQ(window.attachedSheet(), nullptr);
    EXPECT_EQ(window.childAt(QPoint(10, 10)), button);
}

TEST(BaseWindow, SheetSignalsFollowEachSheetInTurn)
{
    KRFakeScheduler clock;
    UXBaseWindow window(QRectF(0, 0, 400, 300), UXWindowStyleMaskBorderless);
    UXBaseWindow sheet(QRectF(0, 0, 200, 100), UXWindowStyleMaskBorderless);
    UXBaseWindow second(QRectF(0, 0, 100, 50), UXWindowStyleMaskBorderless);
    QStringList events;
    KRSubscriptions subscriptions;
    // Both observers note hasSheets() as it stands during the signal, so the order of the window's
    // own bookkeeping is tested too.
    subscriptions += window.willBeginSheet.subscribe([&](UXBaseWindow *begun) {
        events << QStringLiteral("begin %1 %2").arg(begun == &sheet ? "first" : "second").arg(window.hasSheets());
    });
    subscriptions += window.didEndSheet.subscribe([&](UXBaseWindow *ended) {
        events << QStringLiteral("end %1 %2").arg(ended == &sheet ? "first" : "second").arg(window.hasSheets());
    });
    EXPECT_FALSE(window.hasSheets());
    window.beginSheet(&sheet, nullptr);
    window.beginSheet(&second, nullptr); // waits: no signal yet
    EXPECT_EQ(events, QStringList{"begin first 1"});
    // The end of the first sheet is signalled before the second begins.
    window.endSheet(&sheet, 1);
    // The waiting sheet still counts when the first one has ended.
    EXPECT_EQ(events, (QStringList{"begin first 1", "end first 1", "begin second 1"}));
    window.endSheet(&second, 0);
    EXPECT_EQ(events.last(), QStringLiteral("end second 0"));
    EXPECT_FALSE(window.hasSheets());

    // A waiting sheet ended before its turn never shows.
    QList<long> waited;
    events.clear();
    window.beginSheet(&sheet, nullptr);
    window.beginSheet(&second, [&](long code) { waited << code; });
    // A sheet that is still waiting is just taken out of the queue: no signals, but its completion
    // is owed and comes after the usual delay. The first sheet then ends with hasSheets() already
    // false.
    window.endSheet(&second, -1001);
    window.endSheet(&sheet, 0);
    EXPECT_FALSE(window.hasSheets());
    EXPECT_EQ(events, (QStringList{"begin first 1", "end first 0"}));
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    EXPECT_EQ(waited, QList<long>{-1001});

    // An observer may end every sheet from inside the signal.
    subscriptions.clear();
    // Here endSheet runs while beginSheet is still at work on the same sheet. Afterwards nothing
    // may be attached, and the completion still has to come once.
    subscriptions += window.willBeginSheet.subscribe([&](UXBaseWindow *begun) { window.endSheet(begun, -1001); });
    QList<long> codes;
    window.beginSheet(&sheet, [&](long code) { codes << code; });
    EXPECT_EQ(window.attachedSheet(), nullptr);
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    EXPECT_EQ(codes, QList<long>{-1001});
}

TEST(SheetSession, EveryRunEndsOnceHoweverItEnds)
{
    KRFakeScheduler clock;
    // Made on the heap because the last part deletes it with a sheet attached.
    auto *window = new UXBaseWindow(QRectF(0, 0, 400, 300), UXWindowStyleMaskBorderless);
    UXBaseWindow other(QRectF(0, 0, 100, 50), UXWindowStyleMaskBorderless);
    UXBaseWindow sheet(QRectF(0, 0, 200, 100), UXWindowStyleMaskBorderless);
    int ended = 0;
    bool openWhenEnded = true;
    UXSheetSession session([&] {
        ++ended;
        // By the time the callback runs, the session must already count as closed.
        openWhenEnded = session.isOpen();
    });
    QList<long> codes;
    auto record = [&](long code) { codes << code; };

    // Taken off by the window (a button of the sheet, or whoever ends it there).
    session.begin(window, &sheet, record);
    EXPECT_TRUE(session.isAttached());
    EXPECT_EQ(session.parentWindow(), window);
    // The sheet is ended behind the session's back, and the session still has to notice and report
    // it.
    window->endSheet(&sheet, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(openWhenEnded);
    session.end(2); // nothing open: nothing happens
    EXPECT_EQ(ended, 1);

    // Ended while it waits for its turn behind another sheet: unseen.
    window->beginSheet(&other, nullptr);
    session.begin(window, &sheet, record);
    // Open covers the whole run, waiting included; attached means that the sheet is really on the
    // window.
    EXPECT_TRUE(session.isOpen());
    EXPECT_FALSE(session.isAttached());
    session.end(-1001);
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(window->attachedSheet(), &other);
    window->endSheet(&other, 0);

    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    // Each run gave one code; the session.end(2) made with nothing open gave none.
    EXPECT_EQ(codes, (QList<long>{1, -1001}));

    // The window goes away with the sheet on it.
    session.begin(window, &sheet, record);
    delete window;
    // The session reports the end during the deletion itself, with no time passing on the clock.
    EXPECT_EQ(ended, 3);
    EXPECT_FALSE(session.isOpen());
    // The sheet belongs to the test, not to the window, so it survives and must hold no pointer to
    // its former parent.
    EXPECT_EQ(sheet.sheetParent(), nullptr);
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    EXPECT_EQ(codes.size(), 2); // a window gone calls no completion
}

TEST(BaseWindow, ActiveWithAKeySheet)
{
    UXBaseWindow window(QRectF(0, 0, 200, 100), UXWindowStyleMaskBorderless);
    UXBaseWindow sheet(QRectF(0, 0, 100, 50), UXWindowStyleMaskBorderless);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(window.isActiveWindow());
    window.beginSheet(&sheet, nullptr);
    EXPECT_TRUE(sheet.isKeyWindow());
    // The sheet is shown inside the window, so becoming key does not take activation away from the
    // parent.
    EXPECT_TRUE(window.isActiveWindow());
    window.endSheet(&sheet, 0);
    EXPECT_FALSE(sheet.isKeyWindow());
}

TEST(ViewController, LoadsItsViewOnceAndNamesItself)
{
    // Counts the two hooks, to show that view() loads on first use and then returns the same view.
    struct Page : UXViewController
    {
        Page() : UXViewController(QStringLiteral("ScanPage"), QStringLiteral("Velka")) {}
        int loads = 0;
        int didLoads = 0;
        UXView *loadView() override
        {
            ++loads;
            return new UXView(QRectF(0, 0, 30, 40));
        }
        void viewDidLoad() override { ++didLoads; }
    };
    Page page;
    EXPECT_FALSE(page.isViewLoaded());
    UXView *view = page.view();
    EXPECT_EQ(page.view(), view);
    EXPECT_EQ(page.loads, 1);
    EXPECT_EQ(page.didLoads, 1);
    EXPECT_EQ(view->frame().size(), QSizeF(30, 40));
    // The uid puts the constructor's second argument first: "Velka", a dot, then "ScanPage".
    EXPECT_EQ(page.uid(), QStringLiteral("Velka.ScanPage"));

    // A view in a superview outlives its controller.
    UXView root(QRectF(0, 0, 100, 100));
    {
        Page other;
        root.addSubview(other.view());
    }
    EXPECT_EQ(root.subviews().size(), 1);
}

TEST(Menu, OwnerItemsAndHiding)
{
    QMenu menu;
    int chosen = 0;
    QAction *scan = UX::addItemWithTitle(menu, QStringLiteral("Scan"), nullptr, [&] { ++chosen; });
    menu.addSeparator();
    QAction *off = UX::addItemWithTitle(menu, QStringLiteral("Off"), nullptr, [&] { chosen += 10; });
    // Disabled before the hiding call below, which goes by the enabled state of the items.
    off->setEnabled(false);
    EXPECT_TRUE(scan->shortcut().isEmpty());
    scan->trigger();
    EXPECT_EQ(chosen, 1);

    UX::setAllDisabledItemsHidden(menu, true);
    EXPECT_FALSE(off->isVisible());
    EXPECT_TRUE(scan->isVisible());
    UX::setAllSeparatorItemsHidden(menu, true);
    // The separator is the second of the three actions, between Scan and Off.
    EXPECT_FALSE(menu.actions()[1]->isVisible());
    UX::setAllSeparatorItemsHidden(menu, false);
    EXPECT_TRUE(menu.actions()[1]->isVisible());

    EXPECT_EQ(UX::owner<int>(menu), nullptr);
    auto owner = std::make_shared<int>(42);
    UX::setOwner(menu, owner);
    EXPECT_EQ(UX::owner<int>(menu), owner);
    // The stored type is checked, so a wrong guess gives a null pointer and not a misread object.
    EXPECT_EQ(UX::owner<double>(menu), nullptr); // another type: none
    std::weak_ptr<int> weak = owner;
    // The test gives up its own reference, so only the menu's can keep the object alive.
    owner.reset();
    EXPECT_FALSE(weak.expired()); // the menu keeps it
}

TEST(Animation, StepsOnTheSchedulersClock)
{
    KRFakeScheduler clock;
    QList<double> steps;
    QList<bool> ends;
    auto animation = UXAnimation::start(
        0.1, UXAnimationCurveLinear, [&](double t) { steps << t; }, [&](bool finished) { ends << finished; });
    EXPECT_TRUE(animation->isRunning());
    // Nothing is called from inside start(); the first step waits for the clock.
    EXPECT_TRUE(steps.isEmpty());
    clock.advance(0.05);
    ASSERT_FALSE(steps.isEmpty());
    // Steps come at the clock's ticks, so the last one may lie somewhat before the half; hence the
    // wide tolerance.
    EXPECT_NEAR(steps.last(), 0.5, 0.2);
    EXPECT_TRUE(ends.isEmpty());
    // The total of 0.11 s runs past the end, yet the last step must be exactly 1.0 and not beyond
    // it.
    clock.advance(0.06);
    EXPECT_EQ(steps.last(), 1.0);
    EXPECT_EQ(ends, QList<bool>{true});
    EXPECT_FALSE(animation->isRunning());
    // With no animation left the shared clock gives up its own timer.
    EXPECT_EQ(clock.pendingCount(), 0);

    // Stopped: no more steps, the completion says so.
    steps.clear();
    auto stopped = UXAnimation::start(
        1.0, UXAnimationCurveEaseInEaseOut, [&](double t) { steps << t; }, [&](bool finished) { ends << finished; });
    clock.advance(0.1);
    const qsizetype before = steps.size();
    stopped->stop();
    clock.advance(2);
    EXPECT_EQ(steps.size(), before);
    // The first entry is from the animation that ran to its end, the second from the one that was
    // stopped.
    EXPECT_EQ(ends, (QList<bool>{true, false}));
    EXPECT_EQ(UXAnimationClock::shared().runningCount(), 0);
}

TEST(Animation, InstantAnimationsEndOnTheNextTurn)
{
    // A switch on the shared clock, so it is turned off again below for the tests that follow.
    UXAnimationClock::shared().setAnimationsInstant(true);
    QList<double> steps;
    bool ended = false;
    // The returned handle is dropped at once, and the animation still completes without it.
    UXAnimation::start(5, UXAnimationCurveDefault, [&](double t) { steps << t; }, [&](bool) { ended = true; });
    EXPECT_FALSE(ended); // never inside start()
    EXPECT_TRUE(KRTest::waitFor([&] { return ended; }));
    // The whole 5 s shrink to a single step at the final value, so the end state is still applied.
    EXPECT_EQ(steps, QList<double>{1.0});
    UXAnimationClock::shared().setAnimationsInstant(false);
}

TEST(Animation, Curves)
{
    for (auto curve : {UXAnimationCurveLinear, UXAnimationCurveEaseIn, UXAnimationCurveEaseOut,
                       UXAnimationCurveEaseInEaseOut, UXAnimationCurveDefault}) {
        EXPECT_NEAR(UXAnimation::curveValue(curve, 0), 0, 1e-6);
        EXPECT_NEAR(UXAnimation::curveValue(curve, 1), 1, 1e-6);
    }
    EXPECT_NEAR(UXAnimation::curveValue(UXAnimationCurveLinear, 0.3), 0.3, 1e-9);
    // At the same moment ease-in lags behind linear and ease-out is ahead of it.
    EXPECT_LT(UXAnimation::curveValue(UXAnimationCurveEaseIn, 0.3), 0.3);
    EXPECT_GT(UXAnimation::curveValue(UXAnimationCurveEaseOut, 0.3), 0.3);
    EXPECT_NEAR(UXAnimation::curveValue(UXAnimationCurveEaseInEaseOut, 0.5), 0.5, 1e-6);
}

TEST(UXStepper, StepsWithinItsBoundsAndTheUpperHalfGoesUp)
{
    UXStepper stepper(QRectF(0, 0, 15, 22));
    // The view's y runs up, so the upper half starts at 11.
    EXPECT_EQ(UXStepper::upRectForBounds(stepper.bounds()), QRectF(0, 11, 15, 11));
    EXPECT_EQ(UXStepper::downRectForBounds(stepper.bounds()), QRectF(0, 0, 15, 11));
    stepper.setMinValue(1);
    stepper.setMaxValue(3);
    stepper.setIntValue(99);
    EXPECT_EQ(stepper.intValue(), 3);
    std::vector<int> sent;
    stepper.setAction([&](UXControl &sender) { sent.push_back(static_cast<UXStepper &>(sender).intValue()); });
    stepper.stepUp();
    stepper.stepDown();
    stepper.stepDown();
    stepper.stepDown();
    // The value starts at 3, clamped from 99. The action is sent for every step, even one that a
    // bound stops: up stays at 3, then come 2, 1 and 1 again.
    EXPECT_EQ(sent, (std::vector<int>{3, 2, 1, 1}));

    // Clicks: widget coordinates run downwards, so y 4 is the upper half.
    stepper.show();
    QTest::mouseClick(&stepper, Qt::LeftButton, Qt::NoModifier, QPoint(7, 4));
    QTest::mouseClick(&stepper, Qt::LeftButton, Qt::NoModifier, QPoint(7, 4));
    // The steps above ended at 1, so two clicks bring it to 3.
    EXPECT_EQ(stepper.intValue(), 3);
    // In the view's own coordinates this is 22 - 18 = 4, inside the lower half.
    QTest::mouseClick(&stepper, Qt::LeftButton, Qt::NoModifier, QPoint(7, 18));
    EXPECT_EQ(stepper.intValue(), 2);
    // The flag is the control's own and Qt still delivers the click, so the stepper itself has to
    // ignore it.
    stepper.setEnabled(false);
    QTest::mouseClick(&stepper, Qt::LeftButton, Qt::NoModifier, QPoint(7, 18));
    EXPECT_EQ(stepper.intValue(), 2);
}
