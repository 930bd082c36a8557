/*
 * Takes the media monitor's questions from the daemon and sends back a verdict for each one it can
 * decide. handleQuestion() passes at once what needs no user and queues the rest in m_Asked, which
 * calls askUserAQuestion() when a question's turn comes. The window's block leads to answered(),
 * which hands the answer to m_Answers, and that sends it through sendVerdict(). "Allow Always"
 * without the right makes a detour through obtainRights() and rightsAnswered(), which calls
 * answered() a second time. Waiting calls may come back late, so they check m_Terminated or
 * isShown() first.
 */
#include "UX/privacy/UXPrivacyProtectionManager.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "UX/shared/UXFRApplicationPath.h"
#include "UX/settings/UXRightsDiscardTimer.h"
#include "UX/text/UXErrorText.h"
#include "UX/text/UXLocalizedString.h"
#include "platform/KRAuthority.h"
#include "platform/KRProcessExecutables.h"
#include "base/KRScheduler.h"

#include "schema/application.pb.h"
#include "schema/mediamonitor_config.pb.h"
#include "schema/question.pb.h"
#include "schema/rules.pb.h"

// Construction and start() are separate steps because weak_from_this() is empty until a shared_ptr
// owns the object, and start() hands out weak references.
std::shared_ptr<UXPrivacyProtectionManager> UXPrivacyProtectionManager::create(Services services)
{
    auto manager = std::make_shared<UXPrivacyProtectionManager>(Private(), std::move(services));
    manager->start();
    return manager;
}

// The members are initialised in the order the class declares them: m_Answers reads
// m_Services.configD, and m_Asked is given m_Answers, so that order must stay. The parameter
// services has been moved from by then, hence m_Services. The callbacks may capture this plainly
// because they are held by the manager's own members.
UXPrivacyProtectionManager::UXPrivacyProtectionManager(Private, Services services)
    : m_Services(std::move(services)),
      m_Answers(QStringLiteral("Privacy protection question"), m_Services.configD,
                [this](const vk::Question &question, bool allow) { sendVerdict(allow, question); }),
      m_Asked(QStringLiteral("Privacy protection question"), m_Answers,
              [this](const std::shared_ptr<vk::Question> &question) { noLongerAsked(question); }),
      m_Questions(vk::APP_MAC_MEDIA_MONITOR)
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(KRLogUUID("UXPrivacyProtectionManager", this)));
}

UXPrivacyProtectionManager::~UXPrivacyProtectionManager()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(KRLogUUID("UXPrivacyProtectionManager", this)));
}

UXMediaMonitorQuestionController *UXPrivacyProtectionManager::questionWindow()
{
    // Made for the first question (its window, image and texts).
    if (!m_QuestionWindow && m_Services.isSupported)
        m_QuestionWindow = std::make_unique<UXMediaMonitorQuestionController>();
    return m_QuestionWindow.get();
}

void UXPrivacyProtectionManager::start()
{
    // Set before the early return, so the queue knows its owner even when nothing is subscribed.
    m_Asked.setOwner(weak_from_this());
    if (!m_Services.isSupported || !m_Services.configD)
        return;
    m_Subscriptions += m_Services.configD->waitForReady(KR::whileAlive(this, &UXPrivacyProtectionManager::subscribeToQuestion));
    m_Subscriptions += m_Services.configD->waitForDisconnect(KR::whileAlive(this, &UXPrivacyProtectionManager::disconnected));
}

void UXPrivacyProtectionManager::terminate()
{
    // Set first, so that a callback set off by the steps below finds the manager terminated and
    // returns. Nothing resets it: a terminated manager does not start again.
    m_Terminated = true;
    m_Subscriptions.clear();
    m_Questions.stop(); // also a registration made again after an error
    m_Answers.clear();
    if (m_Asked.clear() && m_QuestionWindow)
        m_QuestionWindow->dismiss();
}

void UXPrivacyProtectionManager::disconnected()
{
    // Its questions stay, asked on an earlier channel from now on.
    m_Questions.end();
    m_Answers.channelLost();
}

void UXPrivacyProtectionManager::subscribeToQuestion()
{
    // Readiness can be reported again for a new channel; the check keeps one registration at a
    // time. disconnected() ends the old one so that the next channel can register.
    if (m_Terminated || m_Questions.isRegistered())
        return;
    const std::weak_ptr<UXPrivacyProtectionManager> weak = weak_from_this();
    m_Questions.subscribe(m_Services.configD, weak, KR::whileAlive(this, [](const auto &self,
                                                                            const vk::Question &question) {
        self->handleQuestion(question);
    }));
    // The registration may not have come about; without one there are no repeated questions to
    // wait for.
    if (!m_Questions.isRegistered())
        return;
    // What the daemon still asks comes before it has caught up.
    m_Answers.whenCaughtUp(weak, KR::whileAlive(this, &UXPrivacyProtectionManager::caughtUp));
}

// From here the queue can tell which of its questions the daemon did not ask again, and ends them.
void UXPrivacyProtectionManager::caughtUp()
{
    if (!m_Terminated)
        m_Asked.caughtUp();
}

void UXPrivacyProtectionManager::noLongerAsked(const std::shared_ptr<vk::Question> &question)
{
    // Without a window nothing can show the closing line, so the question is reported closed at
    // once. The member is read directly because questionWindow() would make a window just for
    // this. Otherwise the report waits until the window has closed.
    if (!m_QuestionWindow) {
        m_Asked.overClosed(question);
        return;
    }
    m_QuestionWindow->showNoLongerAsked(KR::whileAlive(this, [question](const auto &self) {
        self->m_Asked.overClosed(question);
    }));
}

std::optional<QString> UXPrivacyProtectionManager::getExePathFromPID(qint64 pid) const
{
    KRProcessExecutables &processes =
        m_Services.processes ? *m_Services.processes : KRProcessExecutables::systemProcesses();
    return processes.executablePathForPid(pid);
}

void UXPrivacyProtectionManager::handleQuestion(const vk::Question &question)
{
    if (m_Terminated || !m_Services.isSupported)
        return;
    // Comes before the enabled check, so a question already held stays with the queue even if
    // notifications were switched off since, and is not queued twice.
    if (m_Asked.askedAgain(question))
        return;
    // Notifications off: the user is not asked.
    if (!m_Enabled) {
        sendVerdict(true, question);
        return;
    }
    // No verdict is sent for a question without a device, nor below for one whose process cannot
    // be found.
    if (!question.has_mediadevice())
        return;
    const vk::MediaDeviceInfo &device = question.mediadevice();
    KR_LOG_DEBUG(QStringLiteral("DEBUG QUESTION MESSAGE: handle with pid= %1").arg(device.pid()));
    // One reading of the process decides and names the question.
    const std::optional<QString> path = getExePathFromPID(device.pid());
    const auto application = path ? UXFRApplicationPath::createForReportedProgram(*path) : nullptr;
    if (!application) {
        KR_LOG_DEBUG(QStringLiteral("Privacy protection question %1: process %2 not found")
                         .arg(question.serial())
                         .arg(device.pid()));
        return;
    }
    // A pass goes straight to the daemon, past the queue and m_Answers.
    if (!needUserDecisionForApp(application.get(), &device)) {
        sendVerdict(true, question);
        return;
    }
    // The application read above travels with the queued question. The process id is not looked up
    // again when its turn comes, by which time it might belong to another process.
    m_Asked.add(question, KR::whileAlive(this, [application](const auto &self,
                                                             const std::shared_ptr<vk::Question> &question) {
        self->askUserAQuestion(question, application);
    }));
}

// False makes handleQuestion() answer pass. It is also the result when an argument is null or
// there is no client or configuration to consult.
bool UXPrivacyProtectionManager::needUserDecisionForApp(const UXFRApplicationPath *application,
                                                        const vk::MediaDeviceInfo *device) const
{
    if (!application || !device || !m_Services.configD)
        return false;
    const auto &monitor = m_Services.configD->macMediaMonitor();
    const vk::MacMediaMonitorConfig *config = monitor ? monitor->appConfig() : nullptr;
    if (!config)
        return false;
    bool protection = false;
    const vk::PathList *whitelist = nullptr;
    switch (device->mediatype()) {
    case vk::MediaDeviceInfo::AUDIO:
        protection = config->microphone_access_protection();
        whitelist = &config->microphone_access_application_whitelist();
        break;
    case vk::MediaDeviceInfo::VIDEO:
        protection = config->camera_access_protection();
        whitelist = &config->camera_access_application_whitelist();
        break;
    default:
        return false;
    }
    if (!protection)
        return false;
    const QString executable = application->executablePath();
    const QString bundle = application->isBundle() ? application->bundlePath() : QString();
    // Entries are compared as whole strings, case included. For a program at
    // /Applications/A.app/Contents/MacOS/A, that path or /Applications/A.app matches, while
    // /Applications does not. The test for an empty bundle keeps an empty entry from matching a
    // program that has no bundle.
    for (const std::string &entry : whitelist->path()) {
        const QString text = QString::fromStdString(entry);
        if (text == executable || (!bundle.isEmpty() && text == bundle))
            return false;
    }
    return true;
}

void UXPrivacyProtectionManager::askUserAQuestion(const std::shared_ptr<vk::Question> &question,
                                                  const std::shared_ptr<UXFRApplicationPath> &application)
{
    // questionWindow() makes the window here if this is the first question shown.
    if (m_Terminated || !questionWindow())
        return;
    KR_LOG_DEBUG(QStringLiteral("Privacy protection question for %1").arg(application->executablePath()));
    // The manager owns the window and the window holds the block, so a strong reference in the
    // block would keep the manager alive through itself. The question and the application are held
    // strongly, since the answer needs them.
    const std::weak_ptr<UXPrivacyProtectionManager> weak = weak_from_this();
    m_QuestionWindow->showQuestionForDevice(int(question->mediadevice().mediatype()), application->applicationName(),
                                            application->applicationImage(QSizeF(64, 64)),
                                            [weak, question, application](bool allow, bool always) {
                                                const auto self = weak.lock();
                                                return self ? self->answered(question, application, allow, always)
                                                            : true;
                                            });
}

// Expects answer.failure to hold a value. It is static and works from copies of the callback and
// the program's name, so it needs no living manager when the answer's fate becomes known.
void UXPrivacyProtectionManager::tellExclusionNotKept(const std::function<void(const ExclusionNotKept &)> &tell,
                                                      const QString &program, const UXHeldAnswers::Answer &answer)
{
    const bool noLongerAsked = answer.delivery == UXHeldAnswers::Answer::Delivery::Dropped;
    KR_LOG_INFO(QStringLiteral("Privacy protection question %1: the exclusion was not kept: %2%3")
                    .arg(answer.question->serial())
                    .arg(*answer.failure, noLongerAsked ? QStringLiteral(" (no longer asked)") : QString()));
    if (tell)
        tell({program, int(answer.question->mediadevice().mediatype()), *answer.failure, noLongerAsked});
}

// Returns whether the window may close. "Allow Always" without the right comes through twice: the
// first call starts obtainRights() and returns false, the second comes from rightsAnswered() once
// the right is granted and goes on to the verdict.
bool UXPrivacyProtectionManager::answered(const std::shared_ptr<vk::Question> &question,
                                          const std::shared_ptr<UXFRApplicationPath> &application, bool allow,
                                          bool always, const std::optional<QString> &exclusionFailure)
{
    if (!isShown(question))
        return true; // void since (no longer asked)
    const bool remember = allow && always;
    if (remember) {
        const auto &rights = m_Services.adminRights;
        if (!rights || !m_Services.configD)
            return false; // nobody to ask: the question stays
        if (!rights->isObtained()) {
            obtainRights(question, application);
            return false;
        }
    }
    // Shared because the completion of addRuleForExePath() may add a failure after this method has
    // returned.
    auto answer = std::make_shared<UXHeldAnswers::Answer>();
    answer->question = question;
    answer->allow = allow;
    // Read before m_Asked.answered() below, after which this question is no longer the one shown.
    answer->channel = m_Asked.shownChannel();
    answer->failure = exclusionFailure;
    answer->tellFailure = [tell = m_Services.exclusionNotKept,
                           program = application->applicationName()](const UXHeldAnswers::Answer &answer) {
        tellExclusionNotKept(tell, program, answer);
    };
    const QString path = application->executablePath();
    m_Answers.give(weak_from_this(), answer);
    m_Asked.answered(question);
    // The verdict is already on its way, so the program does not wait for the whitelist. An error
    // from the configuration is attached to the same answer and told from there. The result is not
    // checked because the right's provider and the client were tested above.
    if (remember) {
        addRuleForExePath(path, int(question->mediadevice().mediatype()), [answer](const KRErrorOpt &error) {
            if (error)
                UXHeldAnswers::setFailure(answer, UX::localizedConfigurationErrorWords(*error));
        });
    }
    return true;
}

void UXPrivacyProtectionManager::obtainRights(const std::shared_ptr<vk::Question> &question,
                                              const std::shared_ptr<UXFRApplicationPath> &application)
{
    // Kept for this answer only (and the ones of the next 30 s). The
    // question stays while the authority is asked, and takes no answer.
    if (m_QuestionWindow)
        m_QuestionWindow->setStatus(UX::localizedString("Waiting for permission…"), true);
    UXRightsDiscardTimer::obtainForOneOperation(
        m_Services.adminRights,
        KR::whileAlive(this, [question, application](const auto &self, int status,
                                                     const std::shared_ptr<UXRightsDiscardTimer> &) {
            self->rightsAnswered(question, application, status);
        }));
}

void UXPrivacyProtectionManager::rightsAnswered(const std::shared_ptr<vk::Question> &question,
                                                const std::shared_ptr<UXFRApplicationPath> &application, int status)
{
    // Logged before the check below, so a refusal leaves a trace even when the question has ended
    // meanwhile.
    if (status != KRAuthoritySuccess)
        KR_LOG_INFO(QStringLiteral("Privacy protection question %1: the administrator right was not obtained: %2")
                        .arg(question->serial())
                        .arg(KRAuthorityStatusText(status)));
    // The question may have ended while the user was looking at the permission dialog; a late
    // result must not touch the window, which may show another question by then.
    if (!isShown(question) || !m_QuestionWindow)
        return; // void since (no longer asked)
    switch (status) {
    case KRAuthoritySuccess:
        // Dismissed before answered(), which may let the queue show its next question in the same
        // window; dismissing afterwards would hide that one.
        m_QuestionWindow->dismiss();
        answered(question, application, true, true);
        return;
    case KRAuthorityCanceled:
        m_QuestionWindow->setStatus(QString(), false); // the user's own no: the question stays
        return;
    // In this case and the default one the answers take presses again, so the user can still
    // choose "Allow Once" or "Block", or try "Allow Always" again.
    case KRAuthorityDenied:
    case KRAuthorityInteractionNotAllowed:
        m_QuestionWindow->setStatus(UX::localizedString("The required permission was not given"), false);
        return;
    case KRAuthorityUnavailable:
        break;
    default:
        m_QuestionWindow->setStatus(UX::localizedString("The permission could not be checked."), false);
        return;
    }
    // The agent did not answer: the program still gets its answer, this once.
    m_QuestionWindow->dismiss();
    // Passing always as false skips the right and the whitelist. The failure text goes in with the
    // answer, so the user still learns that the exclusion was not kept.
    answered(question, application, true, false, UX::agentSilenceWords(UXSilence::AgentNotAnswering));
}

void UXPrivacyProtectionManager::sendVerdict(bool allow, const vk::Question &question)
{
    // The action's kind is chosen by which submessage is present: calling its mutable accessor is
    // enough to set it, even with nothing filled in.
    vk::RuleAction action;
    if (allow)
        action.mutable_pass();
    else
        action.mutable_block_as_match();
    if (m_Services.configD)
        m_Services.configD->answer(action, question);
}

// True means that the request was started, not that the path was added; the outcome arrives
// through done.
bool UXPrivacyProtectionManager::addRuleForExePath(const QString &path, int mediaType, KRCompletion done)
{
    // Wraps done so that the paths below can call it without testing for an empty function.
    const KRCompletion finished = [done = std::move(done)](const KRErrorOpt &error) {
        if (done)
            done(error);
    };
    // Held weakly, so that a request waiting for the administrator right does not keep the client
    // alive.
    const std::weak_ptr<KRConfigD> weakClient = m_Services.configD;
    return _getRightsIfNeededAndExecute(
        KR::whileAlive(weakClient, [path, mediaType, finished](const auto &client) {
            // Makes the completion for one device. Its name is captured as a bare pointer, which
            // holds because the callers pass string literals.
            const auto added = [path, finished](const char *device) {
                return [path, finished, device](const KRErrorOpt &error) {
                    if (error)
                        KR_LOG_DEBUG(QStringLiteral("MediaMonitor config wasn't changed: The path %1 didn't add to "
                                                    "%2 whitelist (%3)")
                                         .arg(path, QLatin1String(device), error->description()));
                    finished(error);
                };
            };
            if (mediaType == vk::MediaDeviceInfo::VIDEO) {
                client->addToCameraWhitelistAppPath(path, added("camera"));
            } else if (mediaType == vk::MediaDeviceInfo::AUDIO) {
                client->addToMicrophoneWhitelistAppPath(path, added("microphone"));
            } else {
                // Another media type adds nothing and ends without an error.
                // needUserDecisionForApp() returns false for such types, so the user is not asked
                // about them.
                finished(std::nullopt);
            }
        }),
        finished);
}

// Works in two stages: first the right is obtained, then the client is given it through
// withAdministratorRights(), and block runs after both succeed. A failure in either stage goes to
// failed instead. As with addRuleForExePath(), true says only that the request was started.
bool UXPrivacyProtectionManager::_getRightsIfNeededAndExecute(std::function<void()> block, KRCompletion failed)
{
    const auto &rights = m_Services.adminRights;
    const auto &client = m_Services.configD;
    if (!rights || !client)
        return false;
    // Kept for this operation only (and the ones of the next 30 s).
    UXRightsDiscardTimer::obtainForOneOperation(
        rights, KR::whileAlive(this, [block = std::move(block), failed = std::move(failed)](
                                         const auto &self, int status, const std::shared_ptr<UXRightsDiscardTimer> &) {
            const auto &client = self->m_Services.configD;
            if (!client)
                return;
            // A refused right arrives as a status, not as an error, so one is made here for
            // failed.
            if (status != KRAuthoritySuccess) {
                if (failed)
                    failed(KRError::posix(KRErrorRightNotObtained));
                return;
            }
            client->withAdministratorRights([block, failed](const KRErrorOpt &error) {
                if (error) {
                    KR_LOG_DEBUG(QStringLiteral("UXrPrivacyProtectionManager error : %1").arg(error->description()));
                    if (failed)
                        failed(error);
                    return;
                }
                block();
            });
        }));
    return true;
}
