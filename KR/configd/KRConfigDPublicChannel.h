// KRConfigDPublicChannel: the public channel (KRConfigDPublicConnection) as
// KRConfigD sees it (KRConfigDChannel): registrations go to the channel's
// handler of the answer's tag, requests to its request operations.
//
//   KRConfigDChannelFactory factory = &KRConfigDPublicChannel::create;
//
// Main thread only.
#pragma once

#include "KR/configd/KRConfigDChannel.h"

// A forward declaration is enough, as the class is named here just through a shared pointer and a
// reference to one. Code that calls into connection() has to include the connection's own header.
class KRConfigDPublicConnection;

// Callers hold it through the base type, so the client depends on KRConfigDChannel alone and gets
// the concrete channel from the factory it is given.
class KRConfigDPublicChannel final : public KRConfigDChannel
{
public:
    // Opens a public channel; null when the socket does not open.
    static std::shared_ptr<KRConfigDChannel> create(const QString &socketPath);
    explicit KRConfigDPublicChannel(std::shared_ptr<KRConfigDPublicConnection> connection);
    ~KRConfigDPublicChannel() override;

    // Hands out the shared pointer itself, so whoever copies it keeps the connection object alive
    // beyond this channel.
    const std::shared_ptr<KRConfigDPublicConnection> &connection() const { return m_Connection; }

    bool isOpen() const override;
    KRErrorOpt error() const override;
    void close() override;
    [[nodiscard]] std::shared_ptr<KRSignalSlotBase> waitForClosed(std::function<void()> block) override;
    [[nodiscard]] std::shared_ptr<KRSignalSlotBase> subscribeToReceived(std::function<void()> block) override;
    void subscribeAgain() override;
    std::vector<int> configSubscriptions() const override;
    [[nodiscard]] std::shared_ptr<KRSignalSlotBase>
    subscribeToConfigsReceived(std::function<void(int tag, int application)> block) override;

    // The number returned is what unregister() needs to withdraw the block later. Registrations
    // that return void, such as registerAppInfo(), give no number and so cannot be withdrawn that
    // way.
    quint64 registerConfig(int tag, int application, KRConfigBlock block, bool retrieveLatest) override;
    void registerAppInfo(int application, KRAppInfoBlock block, bool retrieveLatest) override;
    void registerAppStat(int application, KRAppStatBlock block, bool retrieveLatest) override;
    void registerUpdateInfo(KRUpdateInfoBlock block, bool retrieveLatest) override;
    quint64 registerSetConfig(int application, KRCompletion block) override;
    quint64 registerError(int tag, KRCompletion block) override;
    quint64 registerSocketPath(int tag, KRSocketPathBlock block) override;
    // Keyed by user id, where registerSocketPath() is keyed by tag: the matching request,
    // getFileCheckSocketForUid(), carries the same id.
    quint64 registerFileCheckSocket(quint32 uid, KRSocketPathBlock block) override;
    quint64 registerCertificate(KRCertificateBlock block) override;
    quint64 registerCheckToken(KRCheckTokenBlock block) override;
    // Takes the tag as well as the number, because registrations are kept by the handler of each
    // tag. With a single-response handler a number that has been completed or replaced matches
    // nothing, and the call then changes nothing.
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

private:
    std::shared_ptr<KRConfigDPublicConnection> m_Connection;
};
