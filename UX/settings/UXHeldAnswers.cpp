#include "UX/settings/UXHeldAnswers.h"

#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "schema/question.pb.h"

#include <algorithm>

bool UXHeldAnswers::isSame(const vk::Question &a, const vk::Question &b)
{
    return a.origin() == b.origin() && a.serial() == b.serial();
}

void UXHeldAnswers::setFailure(const std::shared_ptr<Answer> &answer, QString failure)
{
    answer->failure = std::move(failure);
    tellFailureWhenKnown(*answer);
}

void UXHeldAnswers::give(const std::weak_ptr<const void> &owner, const std::shared_ptr<Answer> &answer)
{
    m_Answers.push_back(answer);
    deliver(owner, answer);
}

bool UXHeldAnswers::askedAgain(const std::weak_ptr<const void> &owner, const vk::Question &question)
{
    for (const auto &answer : m_Answers) {
        if (!isSame(*answer->question, question))
            continue;
        answer->channel = m_Channel;
        if (answer->delivery == Answer::Delivery::Held)
            deliver(owner, answer); // the answer the user gave meanwhile
        return true;
    }
    return false;
}

void UXHeldAnswers::whenCaughtUp(const std::weak_ptr<const void> &owner, std::function<void()> caughtUp)
{
    if (!m_ConfigD)
        return;
    const quint64 channel = m_Channel;
    m_ConfigD->whenCaughtUp(
        KR::whileAlive(owner, [this, channel, caughtUp = std::move(caughtUp)](const auto &, bool isCaughtUp) {
            // Not caught up, nothing decided: the next channel asks again.
            if (isCaughtUp && channel == m_Channel)
                caughtUp();
        }));
}

void UXHeldAnswers::dropNotAskedAgain()
{
    for (const auto &answer : std::vector(m_Answers)) {
        if (answer->channel != m_Channel && answer->delivery == Answer::Delivery::Held) {
            KR_LOG_INFO(QStringLiteral("%1 %2: no longer asked; its answer was dropped")
                            .arg(m_What, QString::number(answer->question->serial())));
            ended(answer, Answer::Delivery::Dropped);
        }
    }
}

void UXHeldAnswers::deliver(const std::weak_ptr<const void> &owner, const std::shared_ptr<Answer> &answer)
{
    // Of an earlier channel, or none open: held until the daemon asks again.
    if (!m_ConfigD || !m_ConfigD->isConnected() || answer->channel != m_Channel) {
        answer->delivery = Answer::Delivery::Held;
        return;
    }
    answer->delivery = Answer::Delivery::Sending;
    m_Send(*answer->question, answer->allow);
    // No reply: the daemon has it once it has caught up after it.
    const quint64 channel = m_Channel;
    m_ConfigD->whenCaughtUp(KR::whileAlive(owner, [this, owner, answer, channel](const auto &, bool caughtUp) {
        answerCaughtUp(owner, answer, channel, caughtUp);
    }));
}

void UXHeldAnswers::answerCaughtUp(const std::weak_ptr<const void> &owner, const std::shared_ptr<Answer> &answer,
                                   quint64 channel, bool caughtUp)
{
    if (answer->delivery != Answer::Delivery::Sending)
        return;
    if (caughtUp) {
        ended(answer, Answer::Delivery::Delivered);
        return;
    }
    KR_LOG_INFO(QStringLiteral("%1 %2: the channel went before the answer was known to arrive; held")
                    .arg(m_What, QString::number(answer->question->serial())));
    answer->delivery = Answer::Delivery::Held;
    // Asked again on a newer channel meanwhile: it goes there now.
    if (answer->channel == m_Channel && channel != m_Channel)
        deliver(owner, answer);
}

void UXHeldAnswers::ended(const std::shared_ptr<Answer> &answer, Answer::Delivery delivery)
{
    answer->delivery = delivery;
    std::erase(m_Answers, answer);
    tellFailureWhenKnown(*answer);
}

void UXHeldAnswers::tellFailureWhenKnown(Answer &answer)
{
    using Delivery = Answer::Delivery;
    if (answer.told || !answer.failure ||
        (answer.delivery != Delivery::Delivered && answer.delivery != Delivery::Dropped))
        return;
    answer.told = true;
    if (answer.tellFailure)
        answer.tellFailure(answer);
}
