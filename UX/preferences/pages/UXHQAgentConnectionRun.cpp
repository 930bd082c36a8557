/*
 * Carries one connect attempt through asynchronous steps: the right, a disconnect if the agent
 * runs, then the connect request. Each step starts the next from its answer, and a reported
 * failure goes straight to finish(). m_DisconnectFinished and m_ConnectSent keep the race between
 * the disconnect's answer and its timer from sending the request twice.
 */
#include "UX/preferences/pages/UXHQAgentConnectionRun.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "KR/core/KRTimer.h"
#include "base/KRWhileAlive.h"

std::shared_ptr<UXHQAgentConnectionRun> UXHQAgentConnectionRun::create(std::shared_ptr<KRConfigD> configD,
                                                                       vk::HQConnection data, QString logTag)
{
    return std::make_shared<UXHQAgentConnectionRun>(Private(), std::move(configD), std::move(data), std::move(logTag));
}

UXHQAgentConnectionRun::UXHQAgentConnectionRun(Private, std::shared_ptr<KRConfigD> configD, vk::HQConnection data,
                                               QString logTag)
    : m_ConfigD(std::move(configD))
    , m_Data(std::move(data))
    , m_LogTag(std::move(logTag))
{
}

UXHQAgentConnectionRun::~UXHQAgentConnectionRun()
{
    if (m_DisconnectTimer)
        m_DisconnectTimer->invalidate();
}

void UXHQAgentConnectionRun::start(KRCompletion completion)
{
    // Stored before the right is asked for: an answer within that call may reach finish(), which
    // would find no completion to run.
    m_Completion = std::move(completion);
    m_ConfigD->withConfigRights(KR::whileAlive(this, &UXHQAgentConnectionRun::rightsAnswered));
}

void UXHQAgentConnectionRun::rightsAnswered(const KRErrorOpt &error)
{
    if (error) {
        finish(error);
        return;
    }
    if (m_ConfigD->hqAgent()->state() == KRComponentStateStopped) {
        sendConnect();
        return;
    }
    // A running agent is stopped first; its answer or the timer goes on,
    // whichever comes first.
    m_DisconnectTimer = KRTimer::scheduledTimerWithTimeInterval(kDisconnectTimeout, false, KR::whileAlive(this, [](
            const auto &self, KRTimer &) {
        self->disconnectEnded(std::nullopt, true);
    }));
    m_ConfigD->disconnectFromHqServer(KR::whileAlive(this, [](const auto &self, const KRErrorOpt &error) {
        self->disconnectEnded(error, false);
    }));
}

void UXHQAgentConnectionRun::disconnectEnded(const KRErrorOpt &error, bool timedOut)
{
    // If the timer fires after 10 seconds, the connect request goes out; an answer at 12 seconds
    // stops here, so even its error cannot end the run while the connect is pending.
    if (m_DisconnectFinished)
        return;
    m_DisconnectFinished = true;
    if (timedOut)
        KR_LOG_DEBUG(QStringLiteral("%1: failed to disconnect from HQ until timer execution").arg(m_LogTag));
    else if (m_DisconnectTimer)
        m_DisconnectTimer->invalidate();
    if (error)
        finish(error);
    else
        sendConnect();
}

void UXHQAgentConnectionRun::sendConnect()
{
    if (m_ConnectSent)
        return;
    m_ConnectSent = true;
    m_ConfigD->connectToHqServerWithData(m_Data, KR::whileAlive(this, &UXHQAgentConnectionRun::finish));
}

void UXHQAgentConnectionRun::finish(const KRErrorOpt &error)
{
    if (m_DisconnectTimer)
        m_DisconnectTimer->invalidate();
    // The member is emptied before the call, so a second finish() runs nothing, and the local
    // stays valid if the completion drops the run.
    if (const KRCompletion completion = std::exchange(m_Completion, nullptr))
        completion(error);
}
