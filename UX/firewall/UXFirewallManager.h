// UXFirewallManager: answers the application firewall's questions (question
// notifications of application 103): one question window at a time, the
// answer carrying the question's serial, and with "Allways" a rule in the
// firewall's allow or deny list for the program and the destination.
//
//   m_Firewall = UXFirewallManager::create({suite->configD, config, {}, suite->configRights});
//   ...
//   m_Firewall->terminate();
//
// Questions wait in a queue on the main thread and are shown in the order
// they came; no thread waits for the user. A question without a
// connection, an executable path or a destination is neither shown nor
// answered. The window's answer (Allow or Deny) is sent, and the next
// question shows on a later turn. "Allways" first takes the right to
// change the firewall's rules (asked for when not held, discarded 30 s
// after it was obtained; the window says it waits meanwhile and takes no
// answer): granted, the answer is sent and the rule added for the program
// the daemon reported (never "All Applications"); refused, nothing is sent
// and the question stays on screen, saying so (a cancelled dialog says
// nothing). When the right cannot be had because the privileged agent does
// not answer, or the rule does not reach the firewall's configuration (the
// agent's token or the configuration service's answer missing, a refusal),
// the answer goes for this connection only and the user is told that the
// rule was not kept, and why (Services::ruleNotKept).
//
// It follows the configuration-daemon client: at every readiness it
// registers one question block on the new channel; the channel's loss ends
// that registration. A registration ended by an error is made again, on a
// later turn, while the channel is still up, so there is exactly one per
// live channel.
//
// A new channel loses nothing the user sees or did. The questions waiting
// and the one on screen stay, marked as asked on an earlier channel; the
// daemon asks again on the new channel what it still waits for, and a
// question the manager holds (on screen, waiting, or answered and not yet
// delivered) asked again is taken as that one when it asks the same: its
// origin, serial, program and connection (UXQuestionIdentity); never shown
// twice, and an answer held for it goes now. A firewall or suite started
// again numbers its questions afresh: a question that reuses a number held
// for another connection or program is a new question, shown in its turn,
// and the one it displaces is over. Once the daemon has caught up on the
// new channel (KRConfigD::whenCaughtUp()), a question it did not ask again
// is over too. Over, a waiting one goes, the one on screen says so in its
// window, takes no answer and closes on its own a few seconds later (or
// when the user closes it), and an answer held for one is dropped: an
// answer reaches only the question whose window the user answered.
//
// At most UXQuestionQueue::kBound (200) questions wait behind the one on
// screen; one past the bound is neither shown nor answered (the firewall
// still holds it and asks it again on a later channel), logged once per
// burst.
//
// The answer has no reply: it counts as delivered once the daemon has
// caught up after it was sent; the daemon silent meanwhile on the same
// channel, it is sent again there. Its channel lost first, or no channel
// open when the user answers, it is held until the daemon asks the
// question again. A rule not kept is told once the answer's fate is known: allowed
// or denied this time only once delivered; otherwise that the firewall no
// longer asks and nothing was decided. Main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "UX/shared/UXFirewallQuestionWindowController.h"
#include "UX/settings/UXHeldAnswers.h"
#include "UX/settings/UXQuestionQueue.h"
#include "UX/settings/UXQuestionRegistration.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class KRAdminRights;
class KRConfigD;
class UXConfigPro;
namespace vk {
class IPSocket;
class Question;
class RuleAction;
} // namespace vk

class UXFirewallManager : public std::enable_shared_from_this<UXFirewallManager>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    // A rule asked for with "Allways" that was not kept: the answer went
    // for this connection only.
    struct RuleNotKept
    {
        QString program;     // the program's name as the question showed it
        QString address;     // the destination
        quint32 port = 0;
        bool allow = false;  // the answer given
        QString why;         // who did not answer, or what failed, in words
        // The firewall no longer asked the question before the answer
        // reached it: nothing was decided, not even this time.
        bool noLongerAsked = false;
    };

    struct Services
    {
        std::shared_ptr<KRConfigD> configD;
        std::shared_ptr<UXConfigPro> config;
        // Who may answer "Allways"; the administrators' group when empty.
        UXFirewallQuestionWindowController::AdministratorCheck isAdministrator;
        // The right the rules are changed under (the client's configuration
        // right); without it "Allways" is refused.
        std::shared_ptr<KRAdminRights> configRights;
        // Tells the user of a rule not kept (a notification).
        std::function<void(const RuleNotKept &rule)> ruleNotKept;
    };

    static std::shared_ptr<UXFirewallManager> create(Services services);
    UXFirewallManager(Private, Services services);
    ~UXFirewallManager();
    UXFirewallManager(const UXFirewallManager &) = delete;
    UXFirewallManager &operator=(const UXFirewallManager &) = delete;

    // Stops following the client; the window is hidden and nothing waiting
    // is answered.
    void terminate();

    UXFirewallQuestionWindowController &questionWindow() { return m_QuestionWindow; }
    // A registration is live now.
    bool isRegistered() const { return m_Questions.isRegistered(); }
    // Registrations made so far (one per channel, plus one per error).
    int registrationCount() const { return m_Questions.count(); }
    // Questions waiting behind the one on screen.
    std::size_t queuedQuestionCount() const { return m_Asked.size(); }
    // The serial of the question on screen (also one no longer asked).
    std::optional<quint32> shownSerial() const { return m_Asked.shownSerial(); }
    // Answers given and not yet delivered.
    std::size_t heldAnswerCount() const { return m_Answers.size(); }

    // Queues a question (shown when its turn comes).
    void _handleQuestion(const vk::Question &question);
    void _sendAction(const vk::RuleAction &action, const vk::Question &question);
    // Appends {executable of the application, destination address, port}
    // to the allow or deny list; done (when given) gets how the send ended.
    void _createRule(bool allow, const QString &executablePath, const std::optional<vk::IPSocket> &source,
                     const vk::IPSocket &destination, KRCompletion done = {});

private:
    void start();
    void disconnected();
    void _subscribeToQuestion();
    // The daemon has caught up on the open channel.
    void caughtUp();
    void showQuestion(const std::shared_ptr<vk::Question> &question);
    // The question on screen is over: its window says so.
    void noLongerAsked(const std::shared_ptr<vk::Question> &question);
    // False when the question stays (the right to remember the answer is
    // not held yet: it is being asked for).
    bool answered(const std::shared_ptr<vk::Question> &question, bool allow, bool always,
                  const std::optional<QString> &ruleFailure = std::nullopt);
    // Obtains the configuration right without holding the loop; once held,
    // the question still shown is answered and its window hidden.
    void obtainConfigRights(const std::shared_ptr<vk::Question> &question, bool allow);
    void rightsAnswered(const std::shared_ptr<vk::Question> &question, bool allow, int status);
    // Tells of a rule not kept, the answer's fate known.
    void tellRuleNotKept(const UXHeldAnswers::Answer &answer);
    bool isShown(const std::shared_ptr<vk::Question> &question) const { return m_Asked.isShown(question); }

    Services m_Services;
    UXFirewallQuestionWindowController m_QuestionWindow;
    UXHeldAnswers m_Answers;
    UXQuestionQueue m_Asked; // waiting and on screen
    UXQuestionRegistration m_Questions;
    KRSubscriptions m_Subscriptions; // readiness and loss of the channel
    bool m_Terminated = false;
};
