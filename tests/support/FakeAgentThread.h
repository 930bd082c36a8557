// FakeAgentThread: the fake privileged agent on a thread of its own, for
// tests whose code blocks the main thread while it asks the agent (the
// authorization service does).
//
//   KRTest::FakeAgentThread thread(dir.filePath("agent.sock"));
//   ASSERT_TRUE(thread.start());
//   thread.agent->setRightAnswer(...); // script, records and tokens are thread-safe
//
// The agent is created on its thread at construction, and stopped and
// destroyed there at destruction.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

class KRFakeAgent;

namespace KRTest {

class FakeAgentThread
{
public:
    explicit FakeAgentThread(const QString &socketPath);
    ~FakeAgentThread();
    FakeAgentThread(const FakeAgentThread &) = delete;
    FakeAgentThread &operator=(const FakeAgentThread &) = delete;

    // Runs work on the agent's thread and waits for it.
    void run(const std::function<void()> &work);
    bool start();
    void stop();

    std::shared_ptr<KRFakeAgent> agent;

private:
    QThread m_Thread;
    QObject m_Context;
};

} // namespace KRTest
