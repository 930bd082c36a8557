#include "app/VelkaLaunch.h"

#include "app/AppDelegate.h"
#include "KR/agent/KRAdminRights.h"
#include "base/KRScheduler.h"
#include "base/KRWhileAlive.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/popover/UXStatusBar.h"
#include "platform/KRFreeMemory.h"
#include "platform/KRUserDefaults.h"

#include <QCoreApplication>
#include <QEvent>

std::shared_ptr<VelkaLaunch> VelkaLaunch::start(Steps steps)
{
    auto launch = std::make_shared<VelkaLaunch>(Private(), std::move(steps));
    launch->begin();
    return launch;
}

VelkaLaunch::VelkaLaunch(Private, Steps steps) : m_Steps(std::move(steps))
{
    Q_ASSERT_X(m_Steps.statusBar && m_Steps.environment, "VelkaLaunch", "a launch needs a status bar and an environment");
}

VelkaLaunch::~VelkaLaunch()
{
    terminate();
}

void VelkaLaunch::begin()
{
    m_StatusItem = UXPopoverIconControllerPro::create(m_Steps.statusBar);
    m_StatusItem->setPopoverMaker(KR::whileAlive(weak_from_this(), [](const auto &self) { self->finish(); }));
    // The item's subscription comes first: when the panel is known the
    // item is made (and sent to it), or the window wanted, before this runs.
    m_StatusItem->setVisible(true);
    m_Availability += m_Steps.statusBar->availabilityDidChange.subscribe(
        KR::whileAlive(weak_from_this(), [](const auto &self) {
            if (self->m_Steps.statusBar->availability() != UXStatusBarAvailability::Unknown)
                self->itemSent();
        }));
    if (m_Steps.statusBar->availability() != UXStatusBarAvailability::Unknown) {
        itemSent();
        return;
    }
    // A bus that does not answer holds nothing else up for long.
    const quint64 round = m_Round;
    KRScheduler::current().post(kItemWait, KR::whileAlive(weak_from_this(), [round](const auto &self) {
        if (round == self->m_Round && self->m_Step == Step::WaitingForItem)
            self->itemSent();
    }));
}

void VelkaLaunch::itemSent()
{
    m_Availability.clear();
    if (m_Step != Step::WaitingForItem || m_Terminated)
        return;
    m_Step = Step::Prepare;
    scheduleNextStep();
}

void VelkaLaunch::scheduleNextStep()
{
    const quint64 round = m_Round;
    KRScheduler::current().post(0, KR::whileAlive(weak_from_this(), [round](const auto &self) {
        if (round != self->m_Round || self->m_Terminated || self->isFinished())
            return;
        self->runStep();
        if (!self->isFinished())
            self->scheduleNextStep();
    }));
}

void VelkaLaunch::runStep()
{
    m_InStep = true;
    runStepNow();
    m_InStep = false;
}

void VelkaLaunch::runStepNow()
{
    switch (m_Step) {
    case Step::WaitingForItem:
    case Step::Prepare:
        m_Step = Step::Environment;
        if (m_Steps.prepare)
            m_Steps.prepare();
        return;
    case Step::Environment: {
        m_Step = Step::Desktop;
        VelkaDesktop::Environment environment = m_Steps.environment(m_Steps.statusBar);
        environment.statusBar = m_Steps.statusBar;
        environment.statusItem = m_StatusItem;
        m_Rights = {environment.deploy.rights, environment.deploy.core.adminRights,
                    environment.deploy.core.configRights};
        m_Environment = std::move(environment);
        return;
    }
    case Step::Desktop:
        m_Step = Step::Start;
        m_Desktop = VelkaDesktop::create(std::move(*m_Environment));
        m_Environment.reset();
        return;
    case Step::Start: {
        m_Step = Step::Finished;
        m_Desktop->start();
        if (m_Steps.started)
            m_Steps.started(m_Desktop);
        // What start-up allocated and freed goes back once its burst is over.
        KRScheduler::current().post(kBurstSeconds, KR::whileAlive(weak_from_this(), [](const auto &self) {
            if (!self->m_Terminated)
                KR::releaseFreeMemory();
        }));
        return;
    }
    case Step::Finished:
        return;
    }
}

void VelkaLaunch::finish()
{
    // Inside a step (the desktop being made) the rest follows it.
    if (m_Terminated || m_InStep)
        return;
    ++m_Round;
    m_Availability.clear();
    while (!isFinished())
        runStep();
}

void VelkaLaunch::terminate()
{
    if (m_Terminated)
        return;
    m_Terminated = true;
    ++m_Round;
    m_Availability.clear();
    if (m_Desktop) {
        m_Desktop->terminate();
        return;
    }
    // The item shown before the desktop goes with the launch.
    if (m_StatusItem) {
        m_StatusItem->setPopoverMaker(nullptr);
        m_StatusItem->setVisible(false);
        m_StatusItem->terminate();
    }
}

bool VelkaLaunch::shouldEnd(UXTerminationRequest request) const
{
    return !m_Desktop || m_Desktop->delegate()->applicationShouldTerminate(request) == UXTerminateNow;
}

void VelkaLaunch::end(std::shared_ptr<VelkaLaunch> launch)
{
    std::function<void()> ended;
    std::vector<std::shared_ptr<KRAdminRights>> rights;
    if (launch) {
        if (launch->m_Desktop)
            ended = std::move(launch->m_Steps.ended);
        rights = std::move(launch->m_Rights);
        launch->terminate();
        launch.reset();
    }
    if (ended)
        ended();
    // What the program was granted goes back to the agent: one short wait
    // for all of it, whatever the agent does.
    KRAdminRights::giveBackAtEnd(rights);
    // A save that waits for the settings file to settle is not dropped with
    // the rest: it is made now, or given up after a short wait.
    KRUserDefaults::synchronizeStandardAtEnd();
    // What waits for a later turn may hold the last reference to a window
    // (the deploy tool's check holds the popover): it goes now. Destroying
    // a task may end an object with deleteLater, and deleting one may post.
    for (int round = 0; round < 2; ++round) {
        KRScheduler::current().dropPendingTasks();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
