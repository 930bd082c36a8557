// VelkaLaunch: the program's start, its status item first. The item needs
// its panel (one round trip on the session bus), its images and its title;
// the rest of the program (the interface font, the core's services, the
// popover with its pages, the deploy tool's road to a core) is made after
// the item has gone to the panel, one step a turn of the event loop, so
// that the panel is answered in between. When the bus does not answer
// within kItemWait seconds the steps start anyway (the item follows when
// it answers). Whatever the user reaches before the rest is made makes it
// at once: a click on the item, the window in a missing panel's place.
// Later starts of the program are handed over once the intake listens,
// which it does from the step that makes the desktop (as before the item
// came first, a start before then runs on its own). kBurstSeconds after the last step, when the
// core has come and start-up's allocations are over, the heap's free pages
// go back to the system (KR::releaseFreeMemory).
//
//   VelkaLaunch::Steps steps;
//   steps.statusBar = UXSystemStatusBar::create();
//   steps.environment = [](const auto &statusBar) { return VelkaDesktop::Environment::shared({}, statusBar); };
//   steps.started = [](const std::shared_ptr<VelkaDesktop> &desktop) { ... };
//   auto launch = VelkaLaunch::start(std::move(steps));
//   ...
//   const int result = app.exec();
//   VelkaLaunch::end(std::move(launch));      // before the application object goes
//
// The end: whatever moment the loop stopped at (a signal before its first
// turn, between two steps, while the deploy tool's check waits for its
// turn), end() ends the desktop and the steps, lets go of them and then of
// everything the loop still holds for later (the scheduler's tasks and
// timers, objects ended with deleteLater), all while the application object
// exists; the rights of the environment are given back first, within a few
// seconds however many are held and whatever the agent does
// (KRAdminRights::giveBackAtEnd), and a save of the settings that waits for
// its file is made (KRUserDefaults::synchronizeStandardAtEnd). Nothing of
// the program is left to the application object's teardown, which destroys
// what its queue holds with the queue's lock held: a window destroyed there
// would wait for that lock for ever.
//
// Main thread only.
#pragma once

#include "app/VelkaDesktop.h"
#include "UX/application/UXPopoverController.h"
#include "base/KRSignal.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KRAdminRights;
class UXPopoverIconControllerPro;
class UXStatusBar;

class VelkaLaunch : public std::enable_shared_from_this<VelkaLaunch>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    static constexpr double kItemWait = 1.0;
    static constexpr double kBurstSeconds = 20.0;

    struct Steps
    {
        std::shared_ptr<UXStatusBar> statusBar;
        // The first step after the item (may be null): what the interface
        // needs before any view is made (its font).
        std::function<void()> prepare;
        // The program's environment on that status bar; the launch puts the
        // item made before it in.
        std::function<VelkaDesktop::Environment(const std::shared_ptr<UXStatusBar> &statusBar)> environment;
        // After the desktop has started (may be null).
        std::function<void(const std::shared_ptr<VelkaDesktop> &desktop)> started;
        // At the end, once the desktop (when it was made) has ended: what
        // its clients need to close while the loop's queues exist (may be
        // null).
        std::function<void()> ended;
    };

    static std::shared_ptr<VelkaLaunch> start(Steps steps);
    VelkaLaunch(Private, Steps steps);
    ~VelkaLaunch();

    // The status item, shown from the start (the popover's controller owns
    // it once the desktop is made).
    const std::shared_ptr<UXPopoverIconControllerPro> &statusItem() const { return m_StatusItem; }
    // Null until the desktop is made.
    const std::shared_ptr<VelkaDesktop> &desktop() const { return m_Desktop; }
    // Every step has run.
    bool isFinished() const { return m_Step == Step::Finished; }
    // The steps left, now.
    void finish();
    // Ends the desktop (when made) and every step still to come.
    void terminate();
    // Whether a request to end the program is granted now: the desktop's
    // delegate answers (the user's quit may be refused); before the desktop
    // is made, always.
    bool shouldEnd(UXTerminationRequest request) const;

    // The program's end, once its loop has returned (a null launch: only
    // what the loop holds). Afterwards no task of the scheduler waits and
    // no object of the launch lives on.
    static void end(std::shared_ptr<VelkaLaunch> launch);

private:
    enum class Step { WaitingForItem, Prepare, Environment, Desktop, Start, Finished };

    void begin();
    void itemSent();
    void scheduleNextStep();
    void runStep();
    void runStepNow();

    Steps m_Steps;
    Step m_Step = Step::WaitingForItem;
    bool m_Terminated = false;
    bool m_InStep = false;
    quint64 m_Round = 0; // a step posted before finish() does nothing
    std::shared_ptr<UXPopoverIconControllerPro> m_StatusItem;
    std::optional<VelkaDesktop::Environment> m_Environment;
    // The environment's rights: service management, administrator, configuration.
    std::vector<std::shared_ptr<KRAdminRights>> m_Rights;
    std::shared_ptr<VelkaDesktop> m_Desktop;
    KRSubscriptions m_Availability;
};
