/*
 * Moves each answer from Held through Sending to Delivered or Dropped. give() and askedAgain()
 * lead to deliver(), which sends the answer and asks m_ConfigD to report the catch-up;
 * answerCaughtUp() takes that report and ends the answer, sends it again or holds it. Callbacks
 * carry the channel number of the time they were made, and comparing it with m_Channel tells a
 * late report from a current one. Both ways to a final state go through ended(), which unlists the
 * answer before its failure can be told.
 */
#include "UX/settings/UXHeldAnswers.h"

#include "UX/settings/UXQuestionIdentity.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "schema/question.pb.h"

#include <algorithm>

// Failure and fate may come in either order; whichever is second does the telling.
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
    bool same = false;
    // Loops over a copy, because ended() erases from m_Answers on the way.
    for (const auto &answer : std::vector(m_Answers)) {
        switch (UXQuestionIdentity::compare(*answer->question, question)) {
        case UXQuestionIdentity::Other:
            break;
        case UXQuestionIdentity::Same:
            // Only the first match is taken. The break leaves the switch, not the loop, so later
            // answers are still checked for a reused number.
            if (same || answer->superseded)
                break;
            same = true;
            // Renumbered even while Sending. Sent on channel 3 and asked again on 4, the answer
            // becomes 4; when the report for 3 then fails, answerCaughtUp() sends it on 4.
            answer->channel = m_Channel;
            if (answer->delivery == Answer::Delivery::Held)
                deliver(owner, answer); // the answer the user gave meanwhile
            break;
        case UXQuestionIdentity::Reused:
            KR_LOG_INFO(QStringLiteral("%1 %2: its number now asks %3; its answer goes nowhere")
                            .arg(m_What, UXQuestionIdentity::describe(*answer->question),
                                 UXQuestionIdentity::describe(question)));
            if (answer->delivery == Answer::Delivery::Held)
                ended(answer, Answer::Delivery::Dropped);
            else
                answer->superseded = true; // its fate known once the daemon has caught up
            break;
        }
    }
    return same;
}

void UXHeldAnswers::whenCaughtUp(const std::weak_ptr<const void> &owner, std::function<void()> caughtUp)
{
    if (!m_ConfigD)
        return;
    const quint64 channel = m_Channel;
    m_ConfigD->whenCaughtUp(
        KR::whileAlive(owner, [this, owner, channel, caughtUp = std::move(caughtUp)](const auto &, bool isCaughtUp) {
            if (isCaughtUp) {
                // A catch-up of an earlier channel says nothing about the questions of this one,
                // so it is ignored.
                if (channel == m_Channel)
                    caughtUp();
                return;
            }
            // Silent on the channel still open: asked again there. Lost: the
            // next channel asks again.
            if (isOpen(channel))
                whenCaughtUp(owner, caughtUp);
        }));
}

// The number changes only in channelLost(), so the connection's own state is asked as well.
bool UXHeldAnswers::isOpen(quint64 channel) const
{
    return channel == m_Channel && m_ConfigD && m_ConfigD->isConnected() && m_ConfigD->isReady();
}

void UXHeldAnswers::dropNotAskedAgain()
{
    for (const auto &answer : std::vector(m_Answers)) {
        // Answers being sent are left to their own catch-up report. Those asked again already
        // carry m_Channel, so askedAgain() must have run for the channel's questions first.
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
    // Set before the catch-up is requested, since answerCaughtUp() ignores an answer in any other
    // state. The request must follow the send, or a catch-up would not prove that the answer
    // arrived.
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
    // Checked before sending again: the number now belongs to another question, which would
    // receive this answer.
    if (answer->superseded) {
        KR_LOG_INFO(QStringLiteral("%1 %2: not known to have arrived before its number was reused; dropped")
                        .arg(m_What, QString::number(answer->question->serial())));
        ended(answer, Answer::Delivery::Dropped);
        return;
    }
    if (answer->channel == channel && isOpen(channel)) {
        // The daemon was silent and may have dropped it: again, on the same channel.
        KR_LOG_INFO(QStringLiteral("%1 %2: the daemon did not catch up after the answer; sent again")
                        .arg(m_What, QString::number(answer->question->serial())));
        deliver(owner, answer);
        return;
    }
    KR_LOG_INFO(QStringLiteral("%1 %2: the channel went before the answer was known to arrive; held")
                    .arg(m_What, QString::number(answer->question->serial())));
    answer->delivery = Answer::Delivery::Held;
    // Asked again on a newer channel meanwhile: it goes there now.
    if (answer->channel == m_Channel && channel != m_Channel)
        deliver(owner, answer);
}

// The caller must pass its own pointer, not a reference to an element of m_Answers: the erase
// would change it before the last line uses it.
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
    // Marked before the call, so a setFailure() made from within tellFailure does not tell twice.
    answer.told = true;
    if (answer.tellFailure)
        answer.tellFailure(answer);
}
