/*
 * Lets a test wait until a client and a fake daemon have caught up with each other, without fixed
 * sleeps. The request barriers send a harmless request and watch the daemon's record count and,
 * where wanted, the reply; the wire barriers drain the local queue and then ask the daemon whether
 * it has read everything. Each returns false on a time-out, and the waits of one barrier share a
 * single deadline.
 */
#include "tests/support/Barrier.h"

#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRScheduler.h"
#include "tests/support/TestSupport.h"
#include "schema/agent_ipc.pb.h"
#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/KRFakeConfigD.h"
#include "tools/fakes/KRFakeFileCheck.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <memory>

namespace {

bool certificateRequest(KRConfigD &client, KRFakeConfigD &daemon, bool awaitAnswer, const QDeadlineTimer &deadline)
{
    const int tag = vk::Public2ConfigdMessage::GET_CERTIFICATE_REQUEST;
    // Counted before sending, so that earlier requests with the same tag do not satisfy the wait.
    const qsizetype before = daemon.records(tag).size();
    const auto answered = std::make_shared<bool>(false); // outlives a time-out
    client.getCertificate([answered](const KRErrorOpt &, const std::optional<QByteArray> &) { *answered = true; });
    // Waits for the time left, not the full budget: if a first request used 1200 of 5000 ms, the
    // second gets 3800.
    return KRTest::waitFor([&] { return (*answered || !awaitAnswer) && daemon.records(tag).size() > before; },
                           int(std::max<qint64>(deadline.remainingTime(), 0)));
}

// Whether the work queued for a later turn before the call has run.
bool queuedWorkRan(const QDeadlineTimer &deadline)
{
    const auto ran = std::make_shared<bool>(false);
    KRScheduler::current().post(0, [ran] { *ran = true; });
    return KRTest::waitFor([&] { return *ran; }, int(std::max<qint64>(deadline.remainingTime(), 0)));
}

} // namespace

bool KRTest::configDBarrier(KRConfigD &client, KRFakeConfigD &daemon, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The second request goes out only after the first was recorded and answered, so it also
    // follows whatever the client sent in between. If the first times out, the second is not sent.
    return certificateRequest(client, daemon, true, deadline) && certificateRequest(client, daemon, true, deadline);
}

bool KRTest::configDReadBarrier(KRConfigD &client, KRFakeConfigD &daemon, int timeoutMs)
{
    // Returns once the daemon has recorded the request; the answer may still arrive after this
    // call has returned.
    return certificateRequest(client, daemon, false, QDeadlineTimer(timeoutMs));
}

bool KRTest::agentBarrier(KRVelkaAgentConnection &client, KRFakeAgent &agent, int timeoutMs)
{
    const auto tag = vk::AgentRequest::GET_VERSION;
    const qsizetype before = agent.records(tag).size();
    const auto answered = std::make_shared<bool>(false); // outlives a time-out
    client.getVersionWithReply([answered](const KRErrorOpt &, const std::optional<QString> &) { *answered = true; });
    return waitFor([&] { return *answered && agent.records(tag).size() > before; }, timeoutMs);
}

namespace {

template <class Daemon>
bool readEverything(Daemon &daemon, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Two passes are needed because queued work may queue more: that lands behind the first marker
    // but ahead of the second. The daemon is asked last, since earlier it could report that it had
    // read everything before the queued work had sent anything.
    return queuedWorkRan(deadline) && queuedWorkRan(deadline)
        && KRTest::waitFor([&] { return daemon.hasReadEverything(); }, int(std::max<qint64>(deadline.remainingTime(), 0)));
}

} // namespace

bool KRTest::wireBarrier(KRFakeFileCheck &daemon, int timeoutMs)
{
    return readEverything(daemon, timeoutMs);
}

bool KRTest::wireBarrier(KRFakeConfigD &daemon, int timeoutMs)
{
    return readEverything(daemon, timeoutMs);
}
