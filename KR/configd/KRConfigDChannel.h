// KRConfigDChannel: what KRConfigD needs of one public channel to the
// configuration daemon. The real channel is adapted to it
// (KRConfigDPublicChannel); tests give KRConfigD a small fake.
//
// Every request follows one pattern: register the completion with the
// handler of the answer's tag (register...), then send (the request
// operations). Answers carry no serial and are matched by tag; handlers
// complete on a later turn of the main loop. A channel is never reopened:
// once closed, the owner makes a new one; registrations die with it.
//
// Main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace google::protobuf {
class Message;
}
namespace vk {
class Answer;
class AppConfig;
class AppInfo;
class AppStat;
class HQConnection;
class Message;
class NetIncident;
class Question;
class TokenPassport;
class UpdateInfo;
} // namespace vk

// Subscription blocks return true to stay registered, false to end it.
using KRConfigBlock = std::function<bool(const google::protobuf::Message &config, quint32 revision)>;
using KRAppInfoBlock = std::function<bool(const vk::AppInfo &info)>;
using KRAppStatBlock = std::function<bool(const vk::AppStat &stat)>;
using KRUpdateInfoBlock = std::function<bool(const vk::UpdateInfo &info)>;
// The item, or null with the error that ended the registration.
using KRQuestionBlock = std::function<bool(const vk::Question *question, const KRErrorOpt &error)>;
using KRNetIncidentBlock = std::function<bool(const vk::NetIncident *incident, const KRErrorOpt &error)>;
using KRHQMessageBlock = std::function<bool(const vk::Message *message, const KRErrorOpt &error)>;
// Completions.
using KRSocketPathBlock = std::function<void(const KRErrorOpt &error, const std::optional<QString> &socketPath)>;
using KRCertificateBlock = std::function<void(const KRErrorOpt &error, const std::optional<QByteArray> &certificate)>;
using KRCheckTokenBlock =
    std::function<void(const KRErrorOpt &error, const QByteArray &token, const vk::TokenPassport &passport)>;

class KRConfigDChannel
{
public:
    using Token = std::optional<QByteArray>;

    virtual ~KRConfigDChannel();

    virtual bool isOpen() const = 0;
    // The failure that closed the channel; none when it was closed locally.
    virtual KRErrorOpt error() const = 0;
    // Fires the closed subscribers (synchronously), then closes.
    virtual void close() = 0;
    // Called once when the channel closes; on a later turn when it is closed.
    [[nodiscard]] virtual std::shared_ptr<KRSignalSlotBase> waitForClosed(std::function<void()> block) = 0;
    // Called for every message the daemon sends on the channel; null when
    // the channel does not tell (the client then hears only the answers
    // and notifications it registered for).
    [[nodiscard]] virtual std::shared_ptr<KRSignalSlotBase> subscribeToReceived(std::function<void()>)
    {
        return nullptr;
    }
    // Sends every subscription the channel sent when it opened once more
    // (the daemon answers every copy).
    virtual void subscribeAgain() {}
    // The applications whose configuration the channel subscribed to when it
    // opened; the daemon answers each with a configuration notification.
    virtual std::vector<int> configSubscriptions() const { return {}; }
    // Called with the tag and application of every configuration the daemon
    // sends (an answer to a question for one, tags 20 and 21, or a
    // notification, tag 22), whether or not its configuration can be read;
    // null when the channel does not tell.
    [[nodiscard]] virtual std::shared_ptr<KRSignalSlotBase>
    subscribeToConfigsReceived(std::function<void(int tag, int application)>)
    {
        return nullptr;
    }

    // Handlers, by the tag of the answer. A registration for a request's
    // answer returns its number, which unregister() takes (0: nothing was
    // registered).
    // Tags 20 (GetConfigResponse), 21 (GetDefaultConfigResponse) and 22
    // (ConfigNotification); with retrieveLatest the stored latest value of
    // the application is delivered during the call.
    virtual quint64 registerConfig(int tag, int application, KRConfigBlock block, bool retrieveLatest) = 0;
    virtual void registerAppInfo(int application, KRAppInfoBlock block, bool retrieveLatest) = 0;
    virtual void registerAppStat(int application, KRAppStatBlock block, bool retrieveLatest) = 0;
    virtual void registerUpdateInfo(KRUpdateInfoBlock block, bool retrieveLatest) = 0;
    // Tag 23: every block of the application is completed by its next answer.
    virtual quint64 registerSetConfig(int application, KRCompletion block) = 0;
    // The single-response tags answered by an error alone (30 to 33, 35, 36,
    // 80, 81, 111, 112, 122): a later registration replaces a pending one.
    virtual quint64 registerError(int tag, KRCompletion block) = 0;
    // Tags 1 and 4 to 10: the socket path of a daemon.
    virtual quint64 registerSocketPath(int tag, KRSocketPathBlock block) = 0;
    // Tag 2: one pending block per user id.
    virtual quint64 registerFileCheckSocket(quint32 uid, KRSocketPathBlock block) = 0;
    virtual quint64 registerCertificate(KRCertificateBlock block) = 0;
    virtual quint64 registerCheckToken(KRCheckTokenBlock block) = 0;
    // Ends a registration of the answer's tag without calling it (its
    // request was given up); nothing when it has ended already.
    virtual void unregister(int tag, quint64 registration) = 0;
    virtual void registerQuestion(int application, KRQuestionBlock block) = 0;
    virtual void registerNetIncident(int application, KRNetIncidentBlock block) = 0;
    virtual void registerHQMessage(KRHQMessageBlock block) = 0;

    // Requests. A token given as nothing is left out of the envelope.
    virtual void getScanEngineSocket() = 0;
    virtual void getFileCheckSocketForUid(quint32 uid) = 0;
    virtual void getDefaultConfigFor(int application) = 0;
    virtual void setConfig(const vk::AppConfig &config, const Token &token) = 0;
    virtual void startSentraGuard() = 0;
    virtual void stopSentraGuardUsingToken(const Token &token) = 0;
    virtual void startSentraGate() = 0;
    virtual void stopSentraGateUsingToken(const Token &token) = 0;
    virtual void getCertificate() = 0;
    virtual void startFirewall() = 0;
    virtual void stopFirewallUsingToken(const Token &token) = 0;
    virtual void connectToHqUsingData(const vk::HQConnection &data, const Token &token) = 0;
    virtual void disconnectFromHqUsingToken(const Token &token) = 0;
    virtual void startUpdate() = 0;
    virtual void stopUpdate() = 0;
    virtual void checkToken(const QByteArray &token) = 0;
    virtual void revokeToken(const Token &token) = 0;
    virtual void answer(const vk::Answer &answer) = 0;
};

// Makes a channel to the socket: open, or nothing when it does not connect.
using KRConfigDChannelFactory = std::function<std::shared_ptr<KRConfigDChannel>(const QString &socketPath)>;
