// Small fakes of what KRConfigD is built on: a public channel that records
// registrations and requests and lets a test answer them, and an agent that
// answers from a script. Deliveries are synchronous; the real handlers'
// timing is the channel's own business.
#pragma once

#include "KR/configd/KRConfigDAgent.h"
#include "KR/configd/KRConfigDChannel.h"
#include "schema/configd_public_ipc.pb.h"

#include <deque>
#include <map>
#include <memory>
#include <vector>

class FakeConfigDChannel : public KRConfigDChannel
{
public:
    explicit FakeConfigDChannel(QString path) : m_Path(std::move(path)) {}

    const QString &path() const { return m_Path; }

    bool isOpen() const override { return m_Open; }
    KRErrorOpt error() const override { return m_Error; }
    void close() override;
    [[nodiscard]] std::shared_ptr<KRSignalSlotBase> waitForClosed(std::function<void()> block) override;
    // The configurations it says it subscribed to (none unless set); each
    // configuration notification of tag 22 is told.
    std::vector<int> subscriptions;
    std::vector<int> configSubscriptions() const override { return subscriptions; }
    // Records a configuration subscription per application above, then the others.
    void subscribeAgain() override;
    int subscribedAgain = 0;
    [[nodiscard]] std::shared_ptr<KRSignalSlotBase>
    subscribeToConfigsReceived(std::function<void(int tag, int application)> block) override
    {
        return m_ConfigReceived.subscribe(
            [block = std::move(block)](const std::pair<int, int> &received) { block(received.first, received.second); });
    }

    quint64 registerConfig(int tag, int application, KRConfigBlock block, bool retrieveLatest) override;
    void registerAppInfo(int application, KRAppInfoBlock block, bool retrieveLatest) override;
    void registerAppStat(int application, KRAppStatBlock block, bool retrieveLatest) override;
    void registerUpdateInfo(KRUpdateInfoBlock block, bool retrieveLatest) override;
    quint64 registerSetConfig(int application, KRCompletion block) override;
    quint64 registerError(int tag, KRCompletion block) override;
    quint64 registerSocketPath(int tag, KRSocketPathBlock block) override;
    quint64 registerFileCheckSocket(quint32 uid, KRSocketPathBlock block) override;
    quint64 registerCertificate(KRCertificateBlock block) override;
    quint64 registerCheckToken(KRCheckTokenBlock block) override;
    void unregister(int tag, quint64 registration) override;
    void registerQuestion(int application, KRQuestionBlock block) override;
    void registerNetIncident(int application, KRNetIncidentBlock block) override;
    void registerHQMessage(KRHQMessageBlock block) override;

    void getScanEngineSocket() override;
    void getFileCheckSocketForUid(quint32 uid) override;
    void getDefaultConfigFor(int application) override;
    void setConfig(const vk::AppConfig &config, const Token &token) override;
    void startSentraGuard() override;
    void stopSentraGuardUsingToken(const Token &token) override;
    void startSentraGate() override;
    void stopSentraGateUsingToken(const Token &token) override;
    void getCertificate() override;
    void startFirewall() override;
    void stopFirewallUsingToken(const Token &token) override;
    void connectToHqUsingData(const vk::HQConnection &data, const Token &token) override;
    void disconnectFromHqUsingToken(const Token &token) override;
    void startUpdate() override;
    void stopUpdate() override;
    void checkToken(const QByteArray &token) override;
    void revokeToken(const Token &token) override;
    void answer(const vk::Answer &answer) override;

    // What was sent, in order.
    const std::vector<vk::Public2ConfigdMessage> &sent() const { return m_Sent; }
    std::vector<vk::Public2ConfigdMessage> sentWithTag(int tag) const;

    // Registrations of tag 22 (notifications) per application, of 70 and 100.
    int configSubscriberCount(int tag, int application) const;
    int appInfoSubscriberCount(int application) const;
    int appStatSubscriberCount(int application) const;
    int updateSubscriberCount() const { return static_cast<int>(m_Updates.size()); }
    bool hasPendingError(int tag) const { return m_Errors.count(tag) != 0; }
    int pendingSetConfigCount(int application) const;
    bool hasPendingFileCheckSocket(quint32 uid) const { return m_FileCheckSockets.count(uid) != 0; }
    // Registrations for the answers of requests (not notifications) waiting.
    int pendingRequestCount() const;

    // Notifications: stored as latest and delivered to the blocks.
    void notifyConfig(int application, const google::protobuf::Message &config, quint32 revision, int tag = 22);
    void notifyAppInfo(const vk::AppInfo &info);
    void notifyAppStat(const vk::AppStat &stat);
    void notifyUpdate(const vk::UpdateInfo &info);
    // Answers: complete the pending block(s) of the tag.
    void answerError(int tag, const KRErrorOpt &error);
    void answerSetConfig(int application, const KRErrorOpt &error);
    void answerSocketPath(int tag, const KRErrorOpt &error, const std::optional<QString> &path);
    void answerFileCheckSocket(quint32 uid, const KRErrorOpt &error, const std::optional<QString> &path);
    // Incidents of application 41 and others: each goes to the blocks of its
    // origin; a block answering false is dropped.
    void notifyIncident(const vk::NetIncident &incident);
    // A handler error without closing: every incident block gets the error
    // and those answering false are dropped.
    void failIncidents(const KRError &error);
    int incidentSubscriberCount(int application) const;
    // The daemon side fails: the error is kept, the channel closes and
    // every pending completion gets the error; subscriptions end.
    void fail(const KRError &error);

private:
    struct ConfigRegistration
    {
        int tag;
        int application;
        KRConfigBlock block;
        quint64 registration = 0;
    };
    struct Latest
    {
        std::shared_ptr<google::protobuf::Message> config;
        quint32 revision = 0;
    };

    void record(vk::Public2ConfigdMessage::MessageTag tag, const Token &token = std::nullopt);

    QString m_Path;
    bool m_Open = true;
    KRErrorOpt m_Error;
    KRSignal<std::nullptr_t> m_CloseSignal{true};
    KRSignal<std::pair<int, int>> m_ConfigReceived; // tag, application
    std::vector<vk::Public2ConfigdMessage> m_Sent;
    std::vector<ConfigRegistration> m_Configs;
    std::map<std::pair<int, int>, Latest> m_LatestConfig;
    std::vector<std::pair<int, KRAppInfoBlock>> m_AppInfos;
    std::map<int, vk::AppInfo> m_LatestInfo;
    std::vector<std::pair<int, KRAppStatBlock>> m_AppStats;
    std::map<int, vk::AppStat> m_LatestStat;
    std::vector<KRUpdateInfoBlock> m_Updates;
    std::optional<vk::UpdateInfo> m_LatestUpdate;
    struct SetConfigRegistration
    {
        int application;
        KRCompletion block;
        quint64 registration;
    };
    std::vector<SetConfigRegistration> m_SetConfigs;
    quint64 m_LastRegistration = 0;
    std::map<quint64, std::function<void()>> m_Ends; // registration -> how to end it
    std::map<std::pair<int, quint32>, quint64> m_Current; // (tag, key) -> the registration kept
    std::map<int, KRCompletion> m_Errors;
    std::map<int, KRSocketPathBlock> m_SocketPaths;
    std::map<quint32, KRSocketPathBlock> m_FileCheckSockets;
    KRCertificateBlock m_Certificate;
    KRCheckTokenBlock m_CheckToken;
    std::vector<std::pair<int, KRQuestionBlock>> m_Questions;
    std::vector<std::pair<int, KRNetIncidentBlock>> m_Incidents;
    std::vector<KRHQMessageBlock> m_Messages;
};

// Makes FakeConfigDChannels, or nothing while refusing. A channel holds the
// daemon's own information, which the client's subscription receives.
class FakeChannelFactory
{
public:
    KRConfigDChannelFactory factory();
    bool refuse = false;
    // New channels hold no state of the daemon's, so the client hears nothing.
    bool silent = false;
    // The configurations new channels say they subscribed to.
    std::vector<int> subscriptions;
    std::vector<std::shared_ptr<FakeConfigDChannel>> channels;
    QStringList paths;
    std::shared_ptr<FakeConfigDChannel> last() const { return channels.empty() ? nullptr : channels.back(); }
};

class FakeConfigDAgent : public KRConfigDAgent
{
public:
    struct TokenRequest
    {
        qint64 pid;
        QByteArray rights;
        TokenReply reply;
    };

    void getPublicChannelSocketPathWithReply(PathReply reply) override;
    void getAutTokenForPid(qint64 pid, const QByteArray &rights, TokenReply reply) override;
    [[nodiscard]] std::shared_ptr<KRSignalSlotBase> subscribeForTermination(std::function<void()> block) override;

    // The answer to socket-path questions: a path, or an error.
    QString path = QStringLiteral("/tmp/fake-configd.sock");
    KRErrorOpt pathError;
    int pathRequests = 0;
    // Socket-path questions wait unanswered (a stopped agent) until answerHeldPaths().
    bool holdPaths = false;
    void answerHeldPaths();
    // Questions held and not answered yet, oldest first (an answered one
    // keeps its place, empty).
    int heldPathCount() const { return static_cast<int>(m_HeldPaths.size()); }
    // Answers one held question (by its place): the path, or the error.
    void answerHeldPath(int index, const KRErrorOpt &error = std::nullopt);
    // Token requests wait for the test unless autoToken is set.
    std::optional<QByteArray> autoToken;
    std::vector<TokenRequest> tokenRequests;
    void replyToken(size_t index, const KRErrorOpt &error, const std::optional<QByteArray> &token);
    // The agent goes away: the termination subscribers run on a later turn.
    void terminate();
    int terminationSubscriberCount() const { return static_cast<int>(m_Termination.count()); }

private:
    KRSignal<std::nullptr_t> m_Termination{true};
    std::vector<PathReply> m_HeldPaths;
};
