/*
 * Runs modal panels and tells observers when a session starts and stops. Both run functions end in
 * run(), which marks the session active, posts the start notification, begins the panel and leaves
 * the ending to one closure. That closure cleans up, records the end time, posts the stop
 * notification and calls the completion. The query functions for activity and elapsed time read
 * the shared state; the observing helpers turn the two notifications into callbacks.
 */
#include "UX/toolkit/UXModalSession.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "KR/core/NSNotificationCenter+KR.h"
#include "platform/KRNotificationCenter.h"
#include "base/KRScheduler.h"

#include <QGuiApplication>
#include <QWindow>
#include <QPointer>

#include <limits>
#include <optional>

namespace {

struct ModalState
{
    bool active = false;
    // On the scheduler's clock; empty until a first session has ended.
    std::optional<double> lastEnd;
};

ModalState &state()
{
    static ModalState s;
    return s;
}

void run(const std::shared_ptr<UXModalPanel> &panel, std::function<void()> cleanup,
         UXModalPanel::Completion completion)
{
    Q_ASSERT_X(panel, "UXRunModalAndNotify", "no panel");
    // Set before the post, so that observers of the start already find the session active.
    state().active = true;
    KRNotificationCenter::defaultCenter()->post(UXModalSessionWillRunNotification, panel.get());

    // The run holds the panel until it ends; the panel holds its completion
    // only until it calls it.
    auto finished = std::make_shared<bool>(false);
    // Copies of this closure share the finished flag, so a second response does nothing. The state
    // is settled before the stop notification, and the completion comes last because it may start
    // another session, whose active flag a later reset would clear.
    auto finish = [panel, cleanup = std::move(cleanup), completion = std::move(completion),
                   finished](long response) {
        if (*finished)
            return;
        *finished = true;
        if (cleanup)
            cleanup();
        state().active = false;
        state().lastEnd = KRScheduler::current().now();
        KRNotificationCenter::defaultCenter()->post(UXModalSessionDidStopNotification, panel.get());
        if (completion)
            completion(response);
    };
    auto inside = std::make_shared<bool>(true);
    panel->beginModal([finish, inside](long response) {
        if (*inside) { // never from inside the call that started the run
            performAfterDelay(0, KRRunLoopCommonModes(), [finish, response] { finish(response); });
            return;
        }
        finish(response);
    });
    *inside = false;
}

} // namespace

bool UXIsModalSessionActive()
{
    return state().active;
}

double UXTimeIntervalFromLastModalSessionEnd()
{
    // An end at 10 read at 12.5 gives 2.5; with no end yet, or an end at 10 and a clock at 3, the
    // result is the largest float.
    const double since = state().lastEnd ? KRScheduler::current().now() - *state().lastEnd : -1;
    // An end told by a clock ahead of this one (another scheduler) is none.
    return since >= 0 ? since : double(std::numeric_limits<float>::max());
}

bool UXIsOpenPanelSupportLevelChanging(const QObject *panel)
{
    const auto *modal = dynamic_cast<const UXModalPanel *>(panel);
    return modal && modal->respondsToSetLevel();
}

void UXRunModalAndNotify(const std::shared_ptr<UXModalPanel> &panel, UXModalPanel::Completion completion)
{
    run(panel, nullptr, std::move(completion));
}

void UXRunModalWithLevelAndNotify(const std::shared_ptr<UXModalPanel> &panel, int level,
                                  UXModalPanel::Completion completion)
{
    if (!panel || !panel->respondsToSetLevel()) {
        run(panel, nullptr, std::move(completion));
        return;
    }
    panel->setLevel(level);
    // Any window becoming the focus window puts the panel back at its level.
    auto connection = std::make_shared<QMetaObject::Connection>();
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        *connection = QObject::connect(app, &QGuiApplication::focusWindowChanged, panel.get(),
                                       KR::whileAlive(QPointer<UXModalPanel>(panel.get()),
                                                      [level](UXModalPanel *self) { self->setLevel(level); }));
    }
    // The cleanup disconnects before the stop notification, so focus changes after the session no
    // longer set the panel's level.
    run(panel, [connection] { QObject::disconnect(*connection); }, std::move(completion));
}

void UXObserveModalSessions(KRSubscriptions &subscriptions, std::function<void(QObject *panel)> willRun,
                            std::function<void()> didStop)
{
    const auto &center = KRNotificationCenter::defaultCenter();
    subscriptions += KR::observeForName(center, UXModalSessionWillRunNotification, nullptr,
                                        [willRun = std::move(willRun)](const KRNotification &notification) {
                                            willRun(notification.object);
                                        });
    subscriptions += KR::observeForName(center, UXModalSessionDidStopNotification, nullptr,
                                        [didStop = std::move(didStop)](const KRNotification &) { didStop(); });
}

// The callbacks keep the reference and the pointer, so the flag and the control must outlive the
// subscriptions. With a null control, each session start sets the flag.
void UXDisableDuringModalSessions(KRSubscriptions &subscriptions, bool &disabled, const QWidget *control)
{
    UXObserveModalSessions(
        subscriptions,
        [&disabled, control](QObject *panel) {
            if (!control || !UXIsWidgetInModalPanel(control, panel))
                disabled = true;
        },
        [&disabled] { disabled = false; });
}

bool UXIsWidgetInModalPanel(const QWidget *widget, const QObject *panel)
{
    const auto *modal = dynamic_cast<const UXModalPanel *>(panel);
    const QWidget *window = modal ? modal->panelWindow() : nullptr;
    // The ancestor test matters when the panel's window is a widget embedded in a larger window,
    // where window() returns the outer one. The widget must not be null once a window is found.
    return window && (widget->window() == window || window->isAncestorOf(widget));
}
