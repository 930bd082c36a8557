// UXFirewallQuestionWindowController: the floating window that asks whether
// a program may make a network connection that no firewall rule decides.
//
//   controller.showQuestionForApplication(exePath, source, destination, divert,
//       [weak](bool allow, bool always) { ... answer, maybe remember ...; return true; });
//
// It names the program the daemon reported, from the raw executable path
// (a login item inside another application shows as itself; a program in a
// folder that has none of its own as itself; never "All Applications"),
// shows the destination and its port, and offers "Allways" and "Once";
// only an administrator may choose "Allways", anybody else answers once.
// Allow or Deny calls the block once and hides the window; with "Allways"
// the block may keep the question (the right to change the rules is asked
// for, or was refused), and then the question stays; a line under the
// destination says what it waits for or why it stayed (setStatus()), and
// while it waits its answers take no press. The window (UXQuestionWindow) waits for its answer
// and takes only a deliberate press: no close button, no closing, Escape
// and Return answer nothing, each question opens with nothing focused and
// refuses clicks and keys for a moment (Tab to a button and Space presses
// it). While a modal window of the program blocks the window, its answers
// are greyed and a line says what to close first. The program's name and
// path are shown isolated from the sentence around them (UX::isolatedName).
// One question at a time: a new one replaces the block of the one shown.
// A question the daemon no longer asks is over (showNoLongerAsked()): the
// line says so, the answers are greyed, and the window closes on its own
// after kNoLongerAskedDelay on the scheduler's clock, or at once when the
// user closes it (the window system's close, Escape). Main thread.
#pragma once

#include "base/KRSignal.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXPopUpButton.h"
#include "UX/shared/UXQuestionIconView.h"
#include "UX/shared/UXQuestionOver.h"
#include "UX/shared/UXQuestionWindow.h"
#include "UX/toolkit/UXLabel.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class UXButton;
class UXControl;
class UXLabel;
class UXPopUpButton;
namespace vk {
class IPSocket;
}

class UXFirewallQuestionWindowController
{
public:
    // allow: Allow was pressed; always: "Allways" was selected. Returns
    // whether the question is answered (false keeps it on screen).
    using ProcessingBlock = std::function<bool(bool allow, bool always)>;
    // Who may choose "Allways" (the administrators' group by default).
    using AdministratorCheck = std::function<bool()>;

    static constexpr const char *kApplicationNamePlaceholder = "%{APP_NAME}%";
    enum DecisionPeriod { UXDecisionPeriodAlways = 0, UXDecisionPeriodOnce = 1 };

    explicit UXFirewallQuestionWindowController(AdministratorCheck isAdministrator = {});
    ~UXFirewallQuestionWindowController();
    UXFirewallQuestionWindowController(const UXFirewallQuestionWindowController &) = delete;
    UXFirewallQuestionWindowController &operator=(const UXFirewallQuestionWindowController &) = delete;

    static bool currentUserIsAdministrator();

    UXQuestionWindow *window() const { return m_Window; }
    UXQuestionIconView *applicationIconView() const { return m_ApplicationIconView; }
    UXLabel *messageLabel() const { return m_MessageLabel; }
    UXLabel *destinationLabel() const { return m_DestinationLabel; }
    UXLabel *portLabel() const { return m_PortLabel; }
    UXPopUpButton *descitionPeriodPopUpButton() const { return m_DescitionPeriodPopUpButton; }
    UXButton *allowButton() const { return m_AllowButton; }
    UXButton *denyButton() const { return m_DenyButton; }
    const QString &localizedMessageTemplate() const { return m_LocalizedMessageTemplate; }
    // The message label's tool tip.
    QString messageToolTip() const;
    // A question is on screen and not yet answered.
    bool hasQuestion() const { return static_cast<bool>(m_Block); }
    // The line under the destination (none: hidden); waiting, the answers
    // take no press. A question shown anew clears it.
    void setStatus(const QString &line, bool waiting);
    UXLabel *statusLabel() const { return m_StatusLabel; }
    bool isWaiting() const { return m_Waiting; }

    // source and divert are not shown.
    void showQuestionForApplication(const QString &executablePath, const std::optional<vk::IPSocket> &source,
                                    const vk::IPSocket &destination, int divert, ProcessingBlock block);
    // Allow or Deny (any other sender counts as Deny).
    void buttonPressed(UXControl &sender);
    void periodChanged() {}
    // Hides the window without answering (the question is void).
    void dismiss();

    // How long a question no longer asked stays on screen, in seconds.
    static constexpr double kNoLongerAskedDelay = UXQuestionOver::kDelay;
    // What the window says then.
    static QString noLongerAskedLine();
    // The question shown is over: says so, takes no answer, and closes on
    // its own or when the user closes it; closed runs once it has closed
    // (not when another question or dismiss() comes first).
    void showNoLongerAsked(std::function<void()> closed);
    bool isNoLongerAsked() const { return m_Over.isOver(); }

private:
    void answer(bool allow);
    // Enabled as far as the question can be answered now.
    void updateAnswerControls();

    AdministratorCheck m_IsAdministrator;
    QPointer<UXQuestionWindow> m_Window;
    QPointer<UXQuestionIconView> m_ApplicationIconView;
    QPointer<UXLabel> m_MessageLabel;
    QPointer<UXLabel> m_DestinationLabel;
    QPointer<UXLabel> m_PortLabel;
    QPointer<UXLabel> m_StatusLabel;
    QPointer<UXPopUpButton> m_DescitionPeriodPopUpButton;
    QPointer<UXButton> m_AllowButton;
    QPointer<UXButton> m_DenyButton;
    ProcessingBlock m_Block;
    bool m_Waiting = false;
    UXQuestionOver m_Over;
    QString m_LocalizedMessageTemplate;
    bool m_Administrator = false;
    KRSubscriptions m_Subscriptions;
};
