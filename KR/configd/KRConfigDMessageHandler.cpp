#include "KR/configd/KRConfigDMessageHandler.h"

#include "base/KRPerform.h"

KRConfigDMessageHandler::~KRConfigDMessageHandler() = default;

void KRConfigDMessageHandler::whenIdle(std::function<void()> op)
{
    if (m_DispatchDepth > 0)
        m_Deferred.push_back(std::move(op));
    else
        op();
}

void KRConfigDMessageHandler::endDispatch()
{
    if (--m_DispatchDepth > 0)
        return;
    compact();
    // A deferred registration may dispatch again (a block given the latest
    // value); what it defers in turn is appended and run here as well.
    while (!m_Deferred.empty() && m_DispatchDepth == 0) {
        auto op = std::move(m_Deferred.front());
        m_Deferred.erase(m_Deferred.begin());
        op();
    }
}

void KRConfigDPerformLater(std::function<void()> block)
{
    static const QStringList modes = KRRunLoopCommonModes();
    performAfterDelay(0, modes, std::move(block));
}
