// Modal sessions: every alert or open panel the program runs modally goes
// through the functions here, which keep a process-wide flag and the time the
// last run ended, and post two notifications around each run on the default
// notification centre, with the panel as object. Drawn buttons refuse presses
// meanwhile; the status item closes its popover; the popover drops files
// handed to it during a run or just after one.
//
//   auto panel = UXOpenPanel::openPanel(options);
//   UXOpenPanelRunModalWithLevelAndNotify(panel, UXPopUpMenuWindowLevel,
//       KR::whileAlive(this, [](const auto &self, long response) {
//           ...                                    // a later turn, after did-stop
//       }));
//
// Nothing blocks: a run shows the panel (an application-modal window) and
// returns; the completion runs when the panel ends, never inside the call.
// Meanwhile, in order: the flag is set, "UXModalSessionWillRunNotification"
// is posted, the panel is shown; when it ends the flag is cleared, the end
// time noted, "UXModalSessionDidStopNotification" posted and the completion
// called with the panel's response. The flag is a plain boolean, not a count:
// a run started inside another clears it when it ends. A run keeps its panel
// alive until the completion has run. Main thread.
//
// Whatever refuses input during a run watches through UXObserveModalSessions
// (or UXDisableDuringModalSessions for a plain flag):
//
//   UXDisableDuringModalSessions(m_Subscriptions, m_DisabledByModalPanel, this);
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class KRSubscriptions;

inline const QString UXModalSessionWillRunNotification = QStringLiteral("UXModalSessionWillRunNotification");
inline const QString UXModalSessionDidStopNotification = QStringLiteral("UXModalSessionDidStopNotification");

// Responses of panels (alerts answer with their button's return code).
enum UXModalResponse : long {
    UXModalResponseCancel = 0,
    UXModalResponseOK = 1,
};

// Something run modally: an alert or a panel. The notifications carry it.
class UXModalPanel : public QObject
{
public:
    using Completion = std::function<void(long response)>;

    // Shows the panel; done runs once when it ends.
    virtual void beginModal(Completion done) = 0;
    // The window the panel shows while it runs (null when not shown). Drawn
    // buttons inside it keep working during its own run.
    virtual QWidget *panelWindow() const = 0;
    // Whether the panel can be kept at a window level (a panel window can;
    // an alert cannot).
    virtual bool respondsToSetLevel() const { return false; }
    virtual void setLevel(int level) { Q_UNUSED(level); }
};

// YES while a run goes on.
bool UXIsModalSessionActive();
// Seconds since the last run ended (the scheduler's clock); the largest
// single-precision float when none has ended, or when the end was told by
// another scheduler's clock that was ahead of this one.
double UXTimeIntervalFromLastModalSessionEnd();
// Whether the object (a notification's panel) answers setLevel.
bool UXIsOpenPanelSupportLevelChanging(const QObject *panel);

// A bookkept run of any panel.
void UXRunModalAndNotify(const std::shared_ptr<UXModalPanel> &panel, UXModalPanel::Completion completion);
// The same, keeping the panel at the level while it runs: the level is set
// now and again whenever any window becomes the focus window. A panel that
// does not answer setLevel makes a plain run.
void UXRunModalWithLevelAndNotify(const std::shared_ptr<UXModalPanel> &panel, int level,
                                  UXModalPanel::Completion completion);

// Calls willRun with the panel as each run starts and didStop as it ends,
// until the subscriptions are cleared.
void UXObserveModalSessions(KRSubscriptions &subscriptions, std::function<void(QObject *panel)> willRun,
                            std::function<void()> didStop);
// Sets disabled as each run starts and clears it as it ends. With control
// given, a run of a panel whose window holds the control leaves it as it is.
// The flag must live as long as the subscriptions.
void UXDisableDuringModalSessions(KRSubscriptions &subscriptions, bool &disabled, const QWidget *control = nullptr);
// Whether the widget is inside the window of the panel (a notification's object).
bool UXIsWidgetInModalPanel(const QWidget *widget, const QObject *panel);
