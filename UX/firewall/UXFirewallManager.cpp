/*
 * Takes the daemon's firewall questions, shows them in a window and returns the user's answers,
 * writing a rule when an answer is to hold for good. A question goes through m_Asked to
 * showQuestion, and the user's choice comes back through answered to m_Answers, which sends it
 * with _sendAction. A lasting answer without the needed rights first goes through
 * obtainConfigRights and rightsAnswered, which calls answered again. A lost channel ends the
 * registration but keeps the questions, whereas terminate drops everything for good. Replies can
 * come late, so the handlers check m_Terminated or isShown before they act.
 */
#include "UX/firewall/UXFirewallManager.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "UX/shared/UXFRApplicationPath.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXRightsDiscardTimer.h"
#include "UX/text/UXErrorText.h"
#include "UX/text/UXLocalizedString.h"
#include "base/KRScheduler.h"

#include "schema/application.pb.h"
#include "schema/connection_match.pb.h"
#include "schema/question.pb.h"
#include "schema/rules.pb.h"
#include "schema/socket.pb.h"

std::shared_ptr<UXFirewallManager> UXFirewallManager::create(Services services)
{
    // Starting is a separate step because weak_from_this gives an empty pointer until the
    // constructor has finished and the shared pointer exists.
    auto manager = std::make_shared<UXFirewallManager>(Private(), std::move(services));
    manager->start();
    return manager;
}

// Members are initialised in the order of their declaration: m_Services has to come before the
// window and m_Answers, which read it after the parameter was moved from, and m_Answers before
// m_Asked, which is given it.
UXFirewallManager::UXFirewallManager(Private, Services services)
    : m_Services(std::move(services)), m_QuestionWindow(m_Services.isAdministrator),
      m_Answers(QStringLiteral("Firewall question"), m_Services.configD,
                [this](const vk::Question &question, bool allow) {
                    // Calling the mutable accessor is enough to mark that action as set; the
                    // message it returns needs no content.
                    vk::RuleAction action;
                    if (allow)
                        action.mutable_pass();
                    else
                        action.mutable_block_as_blacklist();
                    _sendAction(action, question);
                }),
      m_Asked(QStringLiteral("Firewall question"), m_Answers,
              [this](const std::shared_ptr<vk::Question> &question) { noLongerAsked(question); }),
      m_Questions(vk::APP_MAC_FIREWALL)
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(KRLogUUID("UXFirewallManager", this)));
}

UXFirewallManager::~UXFirewallManager()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(KRLogUUID("UXFirewallManager", this)));
}

void UXFirewallManager::start()
{
    // Set before the subscriptions, so the owner is known by the time a question can arrive, and
    // also when there is no daemon connection.
    m_Asked.setOwner(weak_from_this());
    if (!m_Services.configD)
        return;
    m_Subscriptions += m_Services.configD->waitForReady(KR::whileAlive(this, &UXFirewallManager::_subscribeToQuestion));
    m_Subscriptions += m_Services.configD->waitForDisconnect(KR::whileAlive(this, &UXFirewallManager::disconnected));
}

void UXFirewallManager::terminate()
{
    // Set first, so that a callback arriving during or after the clean-up returns without
    // subscribing or showing anything.
    m_Terminated = true;
    m_Subscriptions.clear();
    m_Questions.stop(); // also a registration made again after an error
    m_Answers.clear();
    if (m_Asked.clear())
        m_QuestionWindow.dismiss();
}

// The registration must count as gone after this. If isRegistered still held, _subscribeToQuestion
// would return early on the next connection and no more questions would arrive.
void UXFirewallManager::disconnected()
{
    // The channel's registration went with it; its questions stay, asked on
    // an earlier channel from now on.
    m_Questions.end();
    m_Answers.channelLost();
}

void UXFirewallManager::_subscribeToQuestion()
{
    // A repeated call does nothing while a registration stands, so the questions are not
    // subscribed to twice.
    if (m_Terminated || m_Questions.isRegistered())
        return;
    const std::weak_ptr<UXFirewallManager> weak = weak_from_this();
    m_Questions.subscribe(m_Services.configD, weak, KR::whileAlive(this, [](const auto &self,
                                                                            const vk::Question &question) {
        self->_handleQuestion(question);
    }));
    // If the registration failed, caughtUp must not be reported, since the questions still open at
    // the daemon were not received.
    if (!m_Questions.isRegistered())
        return;
    // What the daemon still asks comes before it has caught up.
    m_Answers.whenCaughtUp(weak, KR::whileAlive(this, &UXFirewallManager::caughtUp));
}

void UXFirewallManager::caughtUp()
{
    if (!m_Terminated)
        m_Asked.caughtUp();
}

void UXFirewallManager::noLongerAsked(const std::shared_ptr<vk::Question> &question)
{
    // m_Asked is told through the window's callback, not here, so the question is held by the
    // shared pointer in the meantime.
    m_QuestionWindow.showNoLongerAsked(KR::whileAlive(this, [question](const auto &self) {
        self->m_Asked.overClosed(question);
    }));
}

void UXFirewallManager::_handleQuestion(const vk::Question &question)
{
    // A question without a connection, a program path or a destination is left out and gets no
    // answer from here. A missing source address is accepted.
    if (m_Terminated || !question.has_connection())
        return;
    const vk::ConnectionInfo &connection = question.connection();
    if (!connection.has_exe_path() || !connection.has_dst_address())
        return;
    // A question that m_Asked recognises is not added a second time.
    if (m_Asked.askedAgain(question))
        return;
    m_Asked.add(question, KR::whileAlive(this, [](const auto &self, const std::shared_ptr<vk::Question> &question) {
        self->showQuestion(question);
    }));
}

void UXFirewallManager::showQuestion(const std::shared_ptr<vk::Question> &question)
{
    if (m_Terminated)
        return;
    const vk::ConnectionInfo &connection = question->connection();
    // Stays empty when the daemon gave no source, so the window can tell that from an address with
    // empty fields.
    std::optional<vk::IPSocket> source;
    if (connection.has_src_address())
        source = connection.src_address();
    m_QuestionWindow.showQuestionForApplication(QString::fromStdString(connection.exe_path()), source,
                                                connection.dst_address(), int(connection.divert()),
                                                KR::whileAlive(this, [question](const auto &self, bool allow,
                                                                                bool always) {
                                                    // The result tells the window whether the answer was
                                                    // accepted. With false the question stays up, as it
                                                    // must while the rights are being obtained.
                                                    return self->answered(question, allow, always);
                                                }));
}

void UXFirewallManager::obtainConfigRights(const std::shared_ptr<vk::Question> &question, bool allow)
{
    // Kept for this answer only (and the ones of the next 30 s). The
    // question stays while the authority is asked, and takes no answer.
    m_QuestionWindow.setStatus(UX::localizedString("Waiting for permission…"), true);
    UXRightsDiscardTimer::obtainForOneOperation(
        m_Services.configRights,
        KR::whileAlive(this, [question, allow](const auto &self, int status,
                                               const std::shared_ptr<UXRightsDiscardTimer> &) {
            self->rightsAnswered(question, allow, status);
        }));
}

void UXFirewallManager::rightsAnswered(const std::shared_ptr<vk::Question> &question, bool allow, int status)
{
    // Logged before the check below, so a refusal is on record even when the question has gone in
    // the meantime.
    if (status != KRAuthoritySuccess)
        KR_LOG_INFO(QStringLiteral("Firewall question %1: the right to change the rules was not obtained: %2")
                        .arg(question->serial())
                        .arg(KRAuthorityStatusText(status)));
    // The authority can take its time, and the window may show another question by then; without
    // this check the status or the dismissal would hit the wrong one.
    if (!isShown(question))
        return; // void since (no longer asked)
    switch (status) {
    case KRAuthoritySuccess:
        // The window did not make this call to answered and does not see its result, so it has to
        // be closed here. Closing it afterwards could hit a question shown next.
        m_QuestionWindow.dismiss();
        // The answer is a lasting one, since obtainConfigRights is reached only when that was
        // asked for.
        answered(question, allow, true);
        return;
    case KRAuthorityCanceled:
        m_QuestionWindow.setStatus(QString(), false); // the user's own no: the question stays
        return;
    case KRAuthorityDenied:
    case KRAuthorityInteractionNotAllowed:
        // The question stays open, so the user can try again or answer for this once.
        m_QuestionWindow.setStatus(UX::localizedString("The required permission was not given"), false);
        return;
    case KRAuthorityUnavailable:
        // The only status that leaves the switch and reaches the answer below.
        break;
    default:
        m_QuestionWindow.setStatus(UX::localizedString("The permission could not be checked."), false);
        return;
    }
    // The agent did not answer: the connection still gets its answer, this once.
    m_QuestionWindow.dismiss();
    // With false for a lasting answer, the rights check and the rule are both skipped; the words
    // passed along become the answer's failure, so the user can be told why no rule was kept.
    answered(question, allow, false, UX::agentSilenceWords(UXSilence::AgentNotAnswering));
}

// The answer must carry a question and a failure text, as both are read without a test.
void UXFirewallManager::tellRuleNotKept(const UXHeldAnswers::Answer &answer)
{
    const vk::Question &question = *answer.question;
    const vk::ConnectionInfo &connection = question.connection();
    // A dropped answer is one whose question the daemon had stopped asking; the flag goes into the
    // log and to the receiver, so that both can say so.
    const bool noLongerAsked = answer.delivery == UXHeldAnswers::Answer::Delivery::Dropped;
    KR_LOG_INFO(QStringLiteral("Firewall question %1: the rule was not kept: %2%3")
                    .arg(question.serial())
                    .arg(*answer.failure, noLongerAsked ? QStringLiteral(" (no longer asked)") : QString()));
    if (!m_Services.ruleNotKept)
        return;
    RuleNotKept rule;
    const auto application = UXFRApplicationPath::createForReportedProgram(QString::fromStdString(connection.exe_path()), true);
    rule.program = application ? application->applicationName() : QString();
    // Covers both a program that could not be resolved and one without a name.
    if (rule.program.isEmpty())
        rule.program = UX::localizedString("Unknown Application");
    rule.address = QString::fromStdString(connection.dst_address().address());
    rule.port = connection.dst_address().port();
    rule.allow = answer.allow;
    rule.why = *answer.failure;
    rule.noLongerAsked = noLongerAsked;
    m_Services.ruleNotKept(rule);
}

// Returns true when the question is finished with, and false when it has to stay in the window. It
// runs a second time for the same question once the rights have been obtained.
bool UXFirewallManager::answered(const std::shared_ptr<vk::Question> &question, bool allow, bool always,
                                 const std::optional<QString> &ruleFailure)
{
    if (!isShown(question))
        return true; // void since (no longer asked)
    if (always) {
        const auto &rights = m_Services.configRights;
        // Without a rights service no rule can be made, so the lasting answer is refused; an
        // answer for this once does not get here.
        if (!rights)
            return false;
        if (!rights->isObtained()) {
            obtainConfigRights(question, allow);
            return false;
        }
    }
    // Shared because the rule's result can come after this method has returned; the completion
    // below keeps the answer alive until then.
    auto answer = std::make_shared<UXHeldAnswers::Answer>();
    answer->question = question;
    answer->allow = allow;
    // Read while the question is still the shown one, before m_Asked.answered lets go of it.
    answer->channel = m_Asked.shownChannel();
    answer->failure = ruleFailure;
    answer->tellFailure = KR::whileAlive(this, &UXFirewallManager::tellRuleNotKept);
    // The answer is handed over before the rule is written, so the connection does not depend on
    // the write succeeding; a failed write is only added to the answer as its failure.
    m_Answers.give(weak_from_this(), answer);
    if (always) {
        const vk::ConnectionInfo &connection = question->connection();
        std::optional<vk::IPSocket> source;
        if (connection.has_src_address())
            source = connection.src_address();
        _createRule(allow, QString::fromStdString(connection.exe_path()), source, connection.dst_address(),
                    [answer](const KRErrorOpt &error) {
                        if (error)
                            UXHeldAnswers::setFailure(answer, UX::localizedConfigurationErrorWords(*error));
                    });
    }
    m_Asked.answered(question);
    return true;
}

void UXFirewallManager::_sendAction(const vk::RuleAction &action, const vk::Question &question)
{
    // Without a connection to the daemon the action is dropped.
    if (m_Services.configD)
        m_Services.configD->answer(action, question);
}

void UXFirewallManager::_createRule(bool allow, const QString &executablePath,
                                    const std::optional<vk::IPSocket> &source, const vk::IPSocket &destination,
                                    KRCompletion done)
{
    // The program the daemon reported; the marker of "All Applications" is
    // never a path to write.
    const auto application = UXFRApplicationPath::createForReportedProgram(executablePath);
    if (!application || application->isGlobalApplication() || application->executablePath().isEmpty()) {
        KR_LOG_DEBUG(QStringLiteral("Failed to create rule %1:%2 -> %3:%4 for unknown application.")
                         .arg(source ? QString::fromStdString(source->address()) : QString())
                         .arg(source ? source->port() : 0)
                         .arg(QString::fromStdString(destination.address()))
                         .arg(destination.port()));
        return;
    }
    // Without a configuration nothing is written.
    if (!m_Services.config)
        return;
    // The rule holds the program, the destination address and the port. The source is used only in
    // the log line above: a connection from port 50123 to port 443 gives a rule with 443 and
    // without 50123.
    vk::ConnectionMatch match;
    // The path comes from the resolved application, not directly from the text that the daemon
    // reported.
    match.set_exe_path(application->executablePath().toStdString());
    match.set_address(destination.address());
    match.set_port(destination.port());
    if (allow)
        m_Services.config->addToAllowList(match, std::move(done));
    else
        m_Services.config->addToDenyList(match, std::move(done));
}
