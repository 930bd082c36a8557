/*
 * The agent is created, started, stopped and destroyed through run(), which queues work to
 * m_Context on m_Thread and blocks the caller until it is done.
 */
#include "tests/support/FakeAgentThread.h"

#include "tools/fakes/KRFakeAgent.h"

namespace KRTest {

FakeAgentThread::FakeAgentThread(const QString &socketPath)
{
    m_Context.moveToThread(&m_Thread);
    m_Thread.start();
    run([&] { agent = KRFakeAgent::create(socketPath); });
}

FakeAgentThread::~FakeAgentThread()
{
    run([&] {
        agent->stop();
        agent.reset();
    });
    m_Thread.quit();
    m_Thread.wait();
}

void FakeAgentThread::run(const std::function<void()> &work)
{
    // Work must not call run() itself: a blocking queued call to its own thread deadlocks.
    QMetaObject::invokeMethod(&m_Context, work, Qt::BlockingQueuedConnection);
}

bool FakeAgentThread::start()
{
    bool started = false;
    run([&] { started = agent->start(); });
    return started;
}

void FakeAgentThread::stop()
{
    run([&] { agent->stop(); });
}

} // namespace KRTest
