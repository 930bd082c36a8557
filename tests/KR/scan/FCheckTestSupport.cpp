/*
 * Simulates the services around a file-checker client inside the test process and joins them to a
 * fake file checker on a socket. Replies go to a later turn of the run loop or to a background
 * queue, so the client does not get them inside the call that asked; the ready signal in
 * setReady() is different and fires at once. A test calls connect() first and then subscribe(),
 * which moves the test clock to the point where the connection sends its subscriptions.
 */
#include "FCheckTestSupport.h"

#include "base/KRPerform.h"
#include "tests/support/TestSupport.h"

namespace FCheckTest {

// ---- FakeConfigD

void FakeConfigD::setReady(bool ready)
{
    if (ready == m_Ready)
        return;
    m_Ready = ready;
    if (ready)
        m_ReadySignal.fire(nullptr);
    else
        m_DisconnectSignal.fireAsync(nullptr);
}

std::shared_ptr<KRSignalSlotBase> FakeConfigD::waitForReady(std::function<void()> block)
{
    // Subscribes first and then fires only this new slot, so a waiter that comes when the daemon
    // is already ready is told without telling the others again.
    auto slot = m_ReadySignal.subscribe(std::move(block));
    if (m_Ready)
        slot->fireAsync(nullptr);
    return slot;
}

std::shared_ptr<KRSignalSlotBase> FakeConfigD::waitForDisconnect(std::function<void()> block)
{
    auto slot = m_DisconnectSignal.subscribe(std::move(block));
    if (!m_Ready)
        slot->fireAsync(nullptr);
    return slot;
}

void FakeConfigD::getFileCheckSocket(SocketReply reply)
{
    ++socketRequests;
    // Queued even when answers are not held, so there is one path for answering; it also releases
    // requests held earlier.
    m_Held.push_back(std::move(reply));
    if (!holdAnswers)
        answerSocketRequests();
}

void FakeConfigD::answerHeld(int index)
{
    // Leaves an empty reply in the place instead of erasing it: the other indexes stay valid, and
    // a second call with the same index does nothing. at() throws for an index out of range.
    if (SocketReply reply = std::exchange(m_Held.at(size_t(index)), nullptr))
        answer(std::move(reply));
}

void FakeConfigD::answerSocketRequests()
{
    // m_Held is emptied before the loop, so a request made meanwhile goes into a new list and does
    // not disturb the iteration.
    for (SocketReply &reply : std::exchange(m_Held, {})) {
        if (reply)
            answer(std::move(reply));
    }
}

// Answers on a later turn with the path or error set now.
void FakeConfigD::answer(SocketReply reply)
{
    performAfterDelay(0, KRRunLoopCommonModes(), [reply = std::move(reply), error = socketError, path = socketPath] {
        if (error)
            reply(error, std::nullopt);
        else
            reply(std::nullopt, path);
    });
}

void FakeConfigD::revokeToken(const QByteArray &token, KRCompletion completion)
{
    revokedTokens << token;
    if (onRevoke)
        onRevoke(token);
    performAfterDelay(0, KRRunLoopCommonModes(), [completion = std::move(completion)] {
        if (completion)
            completion(std::nullopt);
    });
}

// ---- FakeTokenIssuer

void FakeTokenIssuer::getAuthToken(qint64 pid, const QByteArray &rights, TokenReply reply)
{
    ++requests;
    lastPid = pid;
    lastRights = rights;
    KRErrorOpt failure = error;
    std::optional<QByteArray> token;
    if (!failure) {
        // The size is read before the append, so the first token is token-1. A failing request
        // issues none and uses up no number.
        token = QByteArrayLiteral("token-") + QByteArray::number(issued.size() + 1);
        issued << *token;
    }
    if (silent) {
        // The outcome is fixed when the token is asked for. The stored function ignores its
        // arguments, which is why answerHeld() can pass two empty values.
        held << [reply = std::move(reply), failure, token](const KRErrorOpt &, const std::optional<QByteArray> &) {
            reply(failure, token);
        };
        return;
    }
    // The agent answers on a queue of its own.
    performBlockInBackground([reply = std::move(reply), failure, token] { reply(failure, token); });
}

void FakeTokenIssuer::answerHeld()
{
    for (const TokenReply &reply : std::exchange(held, {}))
        performBlockInBackground([reply] { reply(std::nullopt, std::nullopt); });
}

// ---- FakeVolumes

std::shared_ptr<KRSignalSlotBase> FakeVolumes::subscribeToVolumeChanges(std::function<void()> block)
{
    auto slot = m_Signal.subscribe(std::move(block));
    // A new subscriber gets one call without any volume change; the quarantine therefore
    // subscribes twice when it is made.
    slot->fireAsync(nullptr);
    return slot;
}

// ---- outcomes

KRCompletion record(const OutcomePtr &outcome)
{
    return [outcome](const KRErrorOpt &error) {
        ++outcome->calls;
        outcome->error = error;
    };
}

// ---- fixture

void FCheckFixture::SetUp()
{
    ASSERT_TRUE(m_Dir.isValid());
    m_FCheck = KRFakeFileCheck::create(socketPath());
    ASSERT_TRUE(m_FCheck->start());
    m_ConfigD->socketPath = socketPath();
}

void FCheckFixture::TearDown()
{
    m_FCheck->stop();
    KRTest::drainEvents();
}

KRFCheckConnection::Ptr FCheckFixture::connect(const std::optional<QByteArray> &token)
{
    const QList<int> ids = m_FCheck->connectionIds();
    // Compares the highest id, not the count, since an older connection may leave the list while
    // the new one comes in. With ids 1 and 2, the wait ends at an id above 2.
    const int before = ids.isEmpty() ? 0 : *std::max_element(ids.begin(), ids.end());
    KRFCheckConnection::Services services;
    services.configD = m_ConfigD;
    services.volumes = m_Volumes;
    auto connection = KRFCheckConnection::create(socketPath(), token, services);
    EXPECT_TRUE(connection);
    EXPECT_TRUE(KRTest::waitFor([&] {
        const QList<int> now = m_FCheck->connectionIds();
        return !now.isEmpty() && *std::max_element(now.begin(), now.end()) > before;
    }));
    return connection;
}

void FCheckFixture::subscribe(const KRFCheckConnection::Ptr &connection)
{
    ASSERT_TRUE(connection);
    // Takes the last id for the given connection, so this has to be called before another one is
    // made.
    const int id = m_FCheck->connectionIds().last();
    m_Clock.advance(1.0);
    ASSERT_TRUE(KRTest::waitFor([&] {
        return m_FCheck->isSubscribed(id, fc::ClientMessage::SUBSCRIBE_TO_QUARANTINE)
            && m_FCheck->isSubscribed(id, fc::ClientMessage::SUBSCRIBE_TO_THREATS);
    }));
}

QList<int> FCheckFixture::receivedTags(int connection) const
{
    QList<int> tags;
    for (const KRFakeFileCheckRecord &record : m_FCheck->records()) {
        if (connection == 0 || record.connection == connection)
            tags << (record.request.has_tag() ? int(record.request.tag()) : -1);
    }
    return tags;
}

bool FCheckFixture::waitForRequests(int tag, int count)
{
    return KRTest::waitFor([&] { return m_FCheck->records(tag).size() >= count; });
}

KRFakeScanScript manualScript(const QList<KRFakeScanStep> &steps, vk::ErrorCode finalStatus)
{
    KRFakeScanScript script;
    script.steps = steps;
    script.finalStatus = finalStatus;
    script.manual = true;
    return script;
}

} // namespace FCheckTest
