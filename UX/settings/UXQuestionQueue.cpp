/*
 * Moves questions from a bounded waiting list to a single shown slot. add() fills the list,
 * scheduleNext() posts a turn when the slot is free, and showNext() moves the front entry into the
 * slot, where it stays until answered(), overClosed() or clear() empties it. Each entry carries
 * the channel it was last asked on: askedAgain() renews that number, and caughtUp() ends the
 * entries still carrying another. The shared pointer made in add() is the identity by which later
 * calls are matched.
 */
#include "UX/settings/UXQuestionQueue.h"

#include "UX/settings/UXHeldAnswers.h"
#include "UX/settings/UXQuestionIdentity.h"
#include "base/KRLog.h"
#include "base/KRScheduler.h"
#include "base/KRWhileAlive.h"
#include "schema/question.pb.h"

#include <algorithm>

UXQuestionQueue::UXQuestionQueue(QString what, UXHeldAnswers &answers, NoLongerAsked noLongerAsked)
    : m_What(std::move(what)), m_Answers(answers), m_NoLongerAsked(std::move(noLongerAsked))
{
}

bool UXQuestionQueue::askedAgain(const vk::Question &question)
{
    const quint64 channel = m_Answers.channel();
    // A shown question already over is skipped: asked again, it is treated as one not on screen
    // and can queue behind its own closing window.
    if (m_Shown && !m_Shown->over) {
        switch (UXQuestionIdentity::compare(*m_Shown->question, question)) {
        case UXQuestionIdentity::Same:
            m_Shown->channel = channel; // never shown twice
            return true;
        case UXQuestionIdentity::Reused:
            shownIsOver(QStringLiteral("its number now asks %1").arg(UXQuestionIdentity::describe(question)));
            break;
        case UXQuestionIdentity::Other:
            break;
        }
    }
    bool same = false;
    std::erase_if(m_Queue, [&](Entry &entry) {
        switch (UXQuestionIdentity::compare(*entry.question, question)) {
        case UXQuestionIdentity::Same:
            entry.channel = channel;
            same = true;
            return false;
        case UXQuestionIdentity::Reused:
            KR_LOG_INFO(QStringLiteral("%1 %2: its number now asks %3; dropped")
                            .arg(m_What, UXQuestionIdentity::describe(*entry.question),
                                 UXQuestionIdentity::describe(question)));
            return true;
        case UXQuestionIdentity::Other:
            break;
        }
        return false;
    });
    return same || m_Answers.askedAgain(m_Owner, question);
}

bool UXQuestionQueue::add(const vk::Question &question, Show show)
{
    // The one on screen does not count: with 200 waiting and one shown, the next is refused.
    if (m_Queue.size() >= kBound) {
        if (m_LeftOut++ == 0)
            KR_LOG_NOTICE(QStringLiteral("%1 %2: %3 questions wait to be shown; it and those that come before "
                                         "they have room are neither shown nor answered")
                              .arg(m_What, UXQuestionIdentity::describe(question))
                              .arg(kBound));
        return false;
    }
    m_Queue.push_back({std::make_shared<vk::Question>(question), std::move(show), m_Answers.channel()});
    scheduleNext();
    return true;
}

void UXQuestionQueue::caughtUp()
{
    const quint64 channel = m_Answers.channel();
    std::erase_if(m_Queue, [&](const Entry &entry) {
        if (entry.channel == channel)
            return false;
        KR_LOG_INFO(QStringLiteral("%1 %2: no longer asked; dropped")
                        .arg(m_What, UXQuestionIdentity::describe(*entry.question)));
        return true;
    });
    m_Answers.dropNotAskedAgain();
    if (m_Shown && !m_Shown->over && m_Shown->channel != channel)
        shownIsOver(QStringLiteral("not asked again"));
}

void UXQuestionQueue::shownIsOver(const QString &why)
{
    KR_LOG_INFO(QStringLiteral("%1 %2: no longer asked (%3)")
                    .arg(m_What, UXQuestionIdentity::describe(*m_Shown->question), why));
    // Marked before the callback, so isShown() is already false inside it. The pointer is copied
    // because the callback may call overClosed(), which empties the slot. The slot is not freed
    // here: the next question waits for the window to close.
    m_Shown->over = true;
    const std::shared_ptr<vk::Question> question = m_Shown->question;
    if (m_NoLongerAsked)
        m_NoLongerAsked(question);
}

void UXQuestionQueue::answered(const std::shared_ptr<vk::Question> &question)
{
    // Compared by pointer, not by serial: a late answer to a displaced question must not end the
    // one that now has its number.
    if (!m_Shown || m_Shown->question != question)
        return;
    m_Shown.reset();
    scheduleNext();
}

void UXQuestionQueue::overClosed(const std::shared_ptr<vk::Question> &question)
{
    if (!m_Shown || m_Shown->question != question || !m_Shown->over)
        return;
    m_Shown.reset();
    scheduleNext();
}

bool UXQuestionQueue::clear()
{
    // A turn already posted is left to run: it finds the queue empty and does nothing, or shows a
    // question added in the meantime.
    m_Queue.clear();
    m_LeftOut = 0;
    return std::exchange(m_Shown, std::nullopt).has_value();
}

bool UXQuestionQueue::isShown(const std::shared_ptr<vk::Question> &question) const
{
    return m_Shown && !m_Shown->over && m_Shown->question == question;
}

quint64 UXQuestionQueue::shownChannel() const
{
    return m_Shown ? m_Shown->channel : m_Answers.channel();
}

std::optional<quint32> UXQuestionQueue::shownSerial() const
{
    if (!m_Shown)
        return std::nullopt;
    return m_Shown->question->serial();
}

void UXQuestionQueue::scheduleNext()
{
    if (m_Shown || m_NextScheduled || m_Queue.empty())
        return;
    m_NextScheduled = true;
    // The owner is read when the turn is posted, so setOwner() has to come before the first add().
    // The flag falls before showNext(), so that a show callback that ends its question at once can
    // schedule the next.
    KRScheduler::current().post(0, KR::whileAlive(m_Owner, [this](const auto &) {
        m_NextScheduled = false;
        showNext();
    }));
}

void UXQuestionQueue::showNext()
{
    if (m_Shown || m_Queue.empty())
        return;
    m_Shown = std::move(m_Queue.front());
    m_Queue.pop_front();
    // With 200 waiting and 3 refused, taking the front leaves 199, so the 3 are logged and the
    // count starts again.
    if (m_LeftOut > 0 && m_Queue.size() < kBound) {
        KR_LOG_NOTICE(QStringLiteral("%1s: %2 that came past the bound were not shown")
                          .arg(m_What)
                          .arg(m_LeftOut));
        m_LeftOut = 0;
    }
    // Works on a copy: show may call answered() or clear(), which would destroy the function while
    // it runs.
    const Entry shown = *m_Shown;
    if (shown.show)
        shown.show(shown.question);
}
