// Helpers of the file-checker client tests: in-process stand-ins for the
// configuration daemon, the token issuer and the volume observer, a fixture
// with a fake file checker on a socket in a temporary directory and a test
// clock.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "KR/scan/KRFCheckConnection.h"
#include "KR/scan/KRFileCheckServices.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/QtPrinting.h"
#include "tools/fakes/KRFakeFileCheck.h"

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

inline std::ostream &operator<<(std::ostream &os, const QString &text)
{
    return os << text.toStdString();
}

namespace FCheckTest {

// The configuration daemon as the file-checker service sees it.
class FakeConfigD : public KRFileCheckConfigD
{
public:
    // The path answered to socket requests; an error instead when set.
    QString socketPath;
    KRErrorOpt socketError;
    // Hold the answers until answerSocketRequests().
    bool holdAnswers = false;
    int socketRequests = 0;
    QList<QByteArray> revokedTokens;
    // Called with every revoked token (the fake agent forgets it).
    std::function<void(const QByteArray &)> onRevoke;

    // Ready (and connected) or lost, as the daemon client signals it.
    void setReady(bool ready);
    void answerSocketRequests();
    // Requests held (an answered one keeps its place), and one answered.
    int heldCount() const { return int(m_Held.size()); }
    void answerHeld(int index);

    bool isReady() const override { return m_Ready; }
    [[nodiscard]] std::shared_ptr<KRSignalSlotBase> waitForReady(std::function<void()> block) override;
    [[nodiscard]] std::shared_ptr<KRSignalSlotBase> waitForDisconnect(std::function<void()> block) override;
    void getFileCheckSocket(SocketReply reply) override;
    void revokeToken(const QByteArray &token, KRCompletion completion) override;

private:
    void answer(SocketReply reply);

    bool m_Ready = false;
    KRSignal<> m_ReadySignal;
    KRSignal<> m_DisconnectSignal;
    std::vector<SocketReply> m_Held;
};

// The privileged agent's tokens: "token-1", "token-2", ...
class FakeTokenIssuer : public KRFileCheckTokenIssuer
{
public:
    KRErrorOpt error;
    // An agent that does not answer: replies wait in held until answerHeld().
    bool silent = false;
    QList<TokenReply> held;
    void answerHeld();
    int requests = 0;
    qint64 lastPid = 0;
    QByteArray lastRights;
    QList<QByteArray> issued;
    QList<QByteArray> revoked;

    bool isValid(const QByteArray &token) const { return issued.contains(token) && !revoked.contains(token); }
    void getAuthToken(qint64 pid, const QByteArray &rights, TokenReply reply) override;
};

class FakeVolumes : public KRVolumeObserver
{
public:
    [[nodiscard]] std::shared_ptr<KRSignalSlotBase> subscribeToVolumeChanges(std::function<void()> block) override;
    void change() { m_Signal.fireAsync(nullptr); }
    int subscriberCount() const { return int(m_Signal.count()); }

private:
    KRSignal<> m_Signal;
};

// A completion's outcome, shared so a late call touches nothing of the test.
struct Outcome
{
    int calls = 0;
    KRErrorOpt error;
    bool done() const { return calls > 0; }
};
using OutcomePtr = std::shared_ptr<Outcome>;
KRCompletion record(const OutcomePtr &outcome);

// A fake file checker on a socket in a temporary directory, a test clock.
class FCheckFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString socketPath() const { return m_Dir.filePath(QStringLiteral("fcheck.sock")); }
    // A connection to the fake, once the fake has accepted it.
    KRFCheckConnection::Ptr connect(const std::optional<QByteArray> &token = std::nullopt);
    // Moves the clock past the subscriptions and waits until the fake has them.
    void subscribe(const KRFCheckConnection::Ptr &connection);
    // The request tags the fake received, in order (of one connection, or all).
    QList<int> receivedTags(int connection = 0) const;
    // Waits until the fake has received requests of the tag.
    bool waitForRequests(int tag, int count = 1);

    KRFakeScheduler m_Clock;
    QTemporaryDir m_Dir;
    std::shared_ptr<KRFakeFileCheck> m_FCheck;
    std::shared_ptr<FakeVolumes> m_Volumes = std::make_shared<FakeVolumes>();
    std::shared_ptr<FakeConfigD> m_ConfigD = std::make_shared<FakeConfigD>();
};

// A scripted scan that waits for advanceScan() at every step.
KRFakeScanScript manualScript(const QList<KRFakeScanStep> &steps, vk::ErrorCode finalStatus = vk::EC_OK);

} // namespace FCheckTest
