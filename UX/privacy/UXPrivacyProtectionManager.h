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
// obtained), adds the executable to the device's whitelist and answers
// pass; a refused right leaves the question on screen.
//
// The enabled flag follows the notifications setting; it is read when a
// question arrives (questions already waiting stay). Where the platform offers no camera and microphone protection
// (Services::isSupported false) the manager stays inert.
//
// Registration: as UXFirewallManager, one question block per live channel;
// a channel's loss drops the questions waiting and the one on screen.
// Main thread only.
#pragma once

#include "UX/settings/UXQuestionRegistration.h"

#include "base/KRSignal.h"
#include "UX/privacy/UXMediaMonitorQuestionController.h"

#include <deque>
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
    struct Services
    {
        std::shared_ptr<KRConfigD> configD;
        std::shared_ptr<KRAdminRights> adminRights; // "Allow Always"
        KRProcessExecutables *processes = nullptr;  // null: the system's
        bool isSupported = true;                    // camera and microphone protection exists here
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
    std::size_t queuedQuestionCount() const { return m_Queue.size(); }
    std::optional<quint32> shownSerial() const;

    void handleQuestion(const vk::Question &question);
    std::optional<QString> getExePathFromPID(qint64 pid) const;
    // Whether the user is asked: protection of the device on and the
    // program on none of its whitelist's entries.
    bool needUserDecisionForApp(const UXFRApplicationPath *application, const vk::MediaDeviceInfo *device) const;
    void sendVerdict(bool allow, const vk::Question &question);
    // Adds the rule once the administrator right is held (obtained without
    // holding the loop when it is not); false when there is no right or
    // daemon to ask.
    bool addRuleForExePath(const QString &path, int mediaType);
    bool _getRightsIfNeededAndExecute(std::function<void()> block);

private:
    struct Pending
    {
        std::shared_ptr<vk::Question> question;
        std::shared_ptr<UXFRApplicationPath> application;
    };

    void start();
    void disconnected();
    void subscribeToQuestion();
    void scheduleNextQuestion();
    void askUserAQuestion();
    bool answered(const std::shared_ptr<vk::Question> &question, bool allow, bool always);

    Services m_Services;
    std::unique_ptr<UXMediaMonitorQuestionController> m_QuestionWindow;
    std::deque<Pending> m_Queue;
    std::optional<Pending> m_Shown;
    bool m_NextScheduled = false;
    UXQuestionRegistration m_Questions;
    KRSubscriptions m_Subscriptions;
    bool m_Enabled = false;
    bool m_Terminated = false;
};
