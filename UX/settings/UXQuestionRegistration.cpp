/*
 * Keeps one question subscription going across errors. subscribe() hands the client a callback
 * tied to a fresh Live token; the callback passes questions to the handler until an error or an
 * empty delivery, then marks the token ended and posts another subscribe(). end() marks the token
 * from outside, which silences the callback without a retry.
 */
#include "UX/settings/UXQuestionRegistration.h"

#include "KR/configd/KRConfigD.h"
#include "KR/io/KRConnectionLoss.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "base/KRScheduler.h"
#include "schema/question.pb.h"

void UXQuestionRegistration::subscribe(const std::shared_ptr<KRConfigD> &configD, std::weak_ptr<const void> owner,
                                       Handler handle)
{
    if (m_Stopped || m_Live || !configD || !configD->isConnected() || !configD->isReady())
        return;
    // A token per registration, not a flag in the object: a late delivery for an old registration
    // sees its own ended state even after a new one was made.
    auto live = std::make_shared<Live>();
    m_Live = live;
    ++m_Count;
    const std::weak_ptr<KRConfigD> client = configD;
    configD->subscribeToQuestion(
        KR::whileAlive(owner, [this, owner, live, client, handle](const auto &, const vk::Question *question,
                                                                  const KRErrorOpt &error) -> bool {
            if (live->ended)
                return false;
            if (error || !question) {
                // A lost connection is registered again once it is back.
                if (KRIsConnectionLoss(error))
                    KR_LOG_INFO(QStringLiteral("Question handler: connection lost (%1)").arg(error->description()));
                else
                    KR_LOG_ERROR(QStringLiteral("Question handler error: %1")
                                     .arg(error ? error->description() : QStringLiteral("no question")));
                live->ended = true;
                // Cleared before the retry, which would otherwise return at the m_Live check. The
                // retry registers nothing if the client is not ready by then; the next subscribe()
                // has to come from the owner.
                if (m_Live == live)
                    m_Live.reset();
                // `this` lives as long as its owner.
                KRScheduler::current().post(0, KR::whileAlive(client, KR::whileAlive(owner, [this, owner, handle](
                        const auto &, const auto &configD) {
                    subscribe(configD, owner, handle);
                })));
                return false;
            }
            handle(*question);
            return true;
        }),
        m_Application);
}

void UXQuestionRegistration::end()
{
    if (m_Live) {
        m_Live->ended = true;
        m_Live.reset();
    }
}
