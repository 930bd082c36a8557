// KRFakeSystemProxy: a system proxy configuration set by the test, installed
// while it lives. A read is answered on a later turn with the proxies set
// then; while reads are held they wait until answerReads(). Main thread only.
//
//   KRFakeSystemProxy system;
//   system.setHoldsReads(true);
//   ... the code under test starts a read ...
//   system.answerReads();          // the reads held, answered on a later turn
#pragma once

#include "base/KRPerform.h"
#include "platform/KRSystemProxy.h"

#include <QList>

#include <memory>

class KRFakeSystemProxy : public KRSystemProxy
{
public:
    KRFakeSystemProxy() : m_Previous(KRSystemProxy::install(this)) {}
    ~KRFakeSystemProxy() override
    {
        *m_Alive = false;
        KRSystemProxy::install(m_Previous);
    }

    QVariantMap copyProxies() override { return m_Proxies; }
    void setProxies(QVariantMap proxies) { m_Proxies = std::move(proxies); }

    void readProxies(std::function<void(const QVariantMap &)> completion) override
    {
        ++m_ReadCount;
        m_HeldReads.append(std::move(completion));
        if (!m_HoldsReads)
            answerReads();
    }
    // Reads started so far.
    int readCount() const { return m_ReadCount; }
    bool holdsReads() const { return m_HoldsReads; }
    void setHoldsReads(bool holds) { m_HoldsReads = holds; }
    int heldReadCount() const { return int(m_HeldReads.size()); }
    // Answers every read waiting now, on a later turn, with the proxies set then.
    void answerReads()
    {
        const QList<std::function<void(const QVariantMap &)>> reads = std::exchange(m_HeldReads, {});
        for (const auto &completion : reads) {
            performAfterDelay(0, KRRunLoopCommonModes(), [alive = m_Alive, proxies = m_Proxies, completion] {
                if (*alive && completion)
                    completion(proxies);
            });
        }
    }

private:
    QVariantMap m_Proxies;
    KRSystemProxy *m_Previous = nullptr;
    bool m_HoldsReads = false;
    int m_ReadCount = 0;
    QList<std::function<void(const QVariantMap &)>> m_HeldReads;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};
