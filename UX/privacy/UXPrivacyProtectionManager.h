// UXPrivacyProtectionManager: answers the camera and microphone monitor's
// questions (question notifications of application 104).
//
//   m_Privacy = UXPrivacyProtectionManager::create({suite->configD, suite->adminRights});
//   m_Privacy->setEnabled(config->notificationsEnabled());
//   ...
//   m_Privacy->terminate();
//
// While the manager is not enabled (the user switched notifications off)
// every question is answered pass at once, without asking. Otherwise each
// question is decided on the main thread from one reading of the asking
// process (its executable through KRProcessExecutables): a question
// without device information, or whose process is gone, is not answered;
// with the device's protection off, another media type, or the program
// (its executable or its application folder) on the device's whitelist, it
// is answered pass at once; otherwise it waits in a queue and is asked in
// the question window, one at a time, in order. "Allow Once" answers pass,
// "Block" (or closing the window) answers block; "Allow Always" takes the
// administrator right (asked for when not held, discarded 30 s after it was
// obtained; the window says it waits meanwhile and takes no answer),
// answers pass and adds the executable to the device's whitelist with the
// right's token. A refused right leaves the question on screen, saying so
// (a cancelled dialog says nothing). When the right cannot be had because
// the privileged agent does not answer, or the whitelist does not reach
// the monitor's configuration (the agent's token or the configuration
// service's answer missing, a refusal), the answer goes for this time only
// and the user is told that the exclusion was not kept, and why
// (Services::exclusionNotKept).
//
// The enabled flag follows the notifications setting; it is read when a
// question arrives (questions already waiting stay). Where the platform offers no camera and microphone protection
// (Services::isSupported false) the manager stays inert.
//
// Registration and new channels as UXFirewallManager: one question block
// per live channel; a new channel keeps the questions waiting and the one
// on screen, takes a question asked again as the one it holds when it asks
// the same (origin, serial, device and process: UXQuestionIdentity; an
// answer held for it goes then), takes one that reuses a number held for
// another device or process as a new question (the one it displaces is
// over), and once the daemon has caught up ends those it no longer asks.
// Over, the window says so, takes no answer and closes on its own, and an
// answer held goes nowhere. At most UXQuestionQueue::kBound (200) questions
// wait; one past the bound is neither shown nor answered, logged once per
// burst. The user's answer counts as delivered once the daemon has caught
// up after it (sent again on the same channel when the daemon was silent
// meanwhile); an exclusion not kept is told once that is known: allowed
// this time only when delivered, else that the monitor no longer asks and
// nothing was decided. Main thread only.
#pragma once

#include "UX/settings/UXHeldAnswers.h"
#include "UX/settings/UXQuestionQueue.h"
#include "UX/settings/UXQuestionRegistration.h"

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "UX/privacy/UXMediaMonitorQuestionController.h"

#include <functional>
#include <memory>
#include <optional>

class KRAdminRights;
class KRConfigD;
class KRProcessExecutables;
class UXFRApplicationPath;
namespace vk {
class MediaDeviceInfo;
class Question;
} // namespace vk

class UXPrivacyProtectionManager : public std::enable_shared_from_this<UXPrivacyProtectionManager>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    // A program allowed "Always" whose place on the device's whitelist was
    // not kept: it was allowed this time only.
    struct ExclusionNotKept
    {
        QString program;   // the program's name as the question showed it
        int mediaType = 0; // vk::MediaDeviceInfo: 1 the microphone, 2 the camera
        QString why;       // who did not answer, or what failed, in words
        // The monitor no longer asked the question before the answer reached
        // it: nothing was decided, not even this time.
        bool noLongerAsked = false;
    };

    struct Services
    {
        std::shared_ptr<KRConfigD> configD;
        std::shared_ptr<KRAdminRights> adminRights; // "Allow Always"
        KRProcessExecutables *processes = nullptr;  // null: the system's
        bool isSupported = true;                    // camera and microphone protection exists here
        // Tells the user of an exclusion not kept (a notification).
        std::function<void(const ExclusionNotKept &exclusion)> exclusionNotKept = {};
    };

    static std::shared_ptr<UXPrivacyProtectionManager> create(Services services);
    UXPrivacyProtectionManager(Private, Services services);
    ~UXPrivacyProtectionManager();
    UXPrivacyProtectionManager(const UXPrivacyProtectionManager &) = delete;
    UXPrivacyProtectionManager &operator=(const UXPrivacyProtectionManager &) = delete;

    void terminate();
    bool isEnabled() const { return m_Enabled; }
    void setEnabled(bool enabled) { m_Enabled = enabled; }

    // Null where the manager is inert.
    // Made when first asked for (null where unsupported).
    UXMediaMonitorQuestionController *questionWindow();
    bool isRegistered() const { return m_Questions.isRegistered(); }
    int registrationCount() const { return m_Questions.count(); }
    std::size_t queuedQuestionCount() const { return m_Asked.size(); }
    // The serial of the question on screen (also one no longer asked).
    std::optional<quint32> shownSerial() const { return m_Asked.shownSerial(); }
    // Answers given and not yet delivered.
    std::size_t heldAnswerCount() const { return m_Answers.size(); }

    void handleQuestion(const vk::Question &question);
    std::optional<QString> getExePathFromPID(qint64 pid) const;
    // Whether the user is asked: protection of the device on and the
    // program on none of its whitelist's entries.
    bool needUserDecisionForApp(const UXFRApplicationPath *application, const vk::MediaDeviceInfo *device) const;
    void sendVerdict(bool allow, const vk::Question &question);
    // Adds the rule once the administrator right is held (obtained without
    // holding the loop when it is not); false when there is no right or
    // daemon to ask. done (when given) gets how it ended: the right or its
    // token not had, or the configuration's answer.
    bool addRuleForExePath(const QString &path, int mediaType, KRCompletion done = {});
    // Runs block with the right held and its token at the client; failed
    // gets why not.
    bool _getRightsIfNeededAndExecute(std::function<void()> block, KRCompletion failed = {});

private:
    void start();
    void disconnected();
    void subscribeToQuestion();
    void caughtUp();
    void askUserAQuestion(const std::shared_ptr<vk::Question> &question,
                          const std::shared_ptr<UXFRApplicationPath> &application);
    void noLongerAsked(const std::shared_ptr<vk::Question> &question);
    bool isShown(const std::shared_ptr<vk::Question> &question) const { return m_Asked.isShown(question); }
    bool answered(const std::shared_ptr<vk::Question> &question,
                  const std::shared_ptr<UXFRApplicationPath> &application, bool allow, bool always,
                  const std::optional<QString> &exclusionFailure = std::nullopt);
    // Tells of an exclusion not kept, the answer's fate known.
    static void tellExclusionNotKept(const std::function<void(const ExclusionNotKept &)> &tell,
                                     const QString &program, const UXHeldAnswers::Answer &answer);
    // Obtains the right without holding the loop; the question waits.
    void obtainRights(const std::shared_ptr<vk::Question> &question,
                      const std::shared_ptr<UXFRApplicationPath> &application);
    void rightsAnswered(const std::shared_ptr<vk::Question> &question,
                        const std::shared_ptr<UXFRApplicationPath> &application, int status);

    Services m_Services;
    std::unique_ptr<UXMediaMonitorQuestionController> m_QuestionWindow;
    UXHeldAnswers m_Answers;
    UXQuestionQueue m_Asked; // waiting and on screen
    UXQuestionRegistration m_Questions;
    KRSubscriptions m_Subscriptions;
    bool m_Enabled = false;
    bool m_Terminated = false;
};
