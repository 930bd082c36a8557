// UXHeldAnswers: a question manager's answers, from the user's press until
// the daemon has them or no longer asks their questions.
//
//   m_Answers.give(weak_from_this(), answer);              // sent now, or held
//   if (m_Answers.askedAgain(weak_from_this(), question))  // one answered: it goes now
//       return;
//   m_Answers.whenCaughtUp(weak_from_this(), KR::whileAlive(this, &Manager::caughtUp));
//
// It numbers the channels (channelLost()); questions and answers carry the
// one they were last asked on. An answer of the open channel is sent and
// counts as delivered once the daemon has caught up after it; otherwise it
// is held until its question is asked again, or dropped once the daemon has
// caught up on a newer channel without asking it (dropNotAskedAgain()).
// Asked again means the same question (UXQuestionIdentity): a question that
// reuses the number for something else ends the answer held under it
// (dropped, never sent to the new one), and one being sent is not sent
// again. When the daemon does not catch up while the channel stays open (it
// was silent, and may have lost what came meanwhile), an answer of that
// channel is sent again on it, and whenCaughtUp() asks again. Its failure
// is told once, when its fate is known. Main thread only.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KRConfigD;
namespace vk {
class Question;
} // namespace vk

class UXHeldAnswers
{
public:
    struct Answer
    {
        enum class Delivery { Held, Sending, Delivered, Dropped };
        std::shared_ptr<vk::Question> question;
        bool allow = false;
        quint64 channel = 0;
        Delivery delivery = Delivery::Held;
        // Why what the answer was to keep (a rule, an exclusion) was not kept.
        std::optional<QString> failure;
        // Tells the user of the failure; delivery says its fate.
        std::function<void(const Answer &answer)> tellFailure;
        bool told = false;
        // Its number was reused for another question while it was sent:
        // never sent again.
        bool superseded = false;
    };
    // Sends an answer to the daemon.
    using Send = std::function<void(const vk::Question &question, bool allow)>;

    // `what` begins the log lines ("Firewall question").
    UXHeldAnswers(QString what, std::shared_ptr<KRConfigD> configD, Send send)
        : m_What(std::move(what)), m_ConfigD(std::move(configD)), m_Send(std::move(send))
    {
    }

    // Sets the answer's failure, told now when its fate is known.
    static void setFailure(const std::shared_ptr<Answer> &answer, QString failure);

    quint64 channel() const { return m_Channel; }
    void channelLost() { ++m_Channel; }

    // `owner` holds the object this is a member of: nothing runs once it
    // is gone.
    void give(const std::weak_ptr<const void> &owner, const std::shared_ptr<Answer> &answer);
    // The question is one answered and not yet delivered: it is now of the
    // open channel, and its answer goes when held. An answer whose number
    // the question reuses for something else is dropped (held) or not sent
    // again (being sent); false then.
    bool askedAgain(const std::weak_ptr<const void> &owner, const vk::Question &question);
    // caughtUp once the daemon has caught up on the channel open now, unless
    // it went first; asked again while the channel stays open.
    void whenCaughtUp(const std::weak_ptr<const void> &owner, std::function<void()> caughtUp);
    // The daemon has caught up on the open channel: held answers of
    // questions it did not ask again are dropped.
    void dropNotAskedAgain();

    // Answers given and not yet delivered.
    std::size_t size() const { return m_Answers.size(); }
    void clear() { m_Answers.clear(); }

private:
    void deliver(const std::weak_ptr<const void> &owner, const std::shared_ptr<Answer> &answer);
    void answerCaughtUp(const std::weak_ptr<const void> &owner, const std::shared_ptr<Answer> &answer,
                        quint64 channel, bool caughtUp);
    void ended(const std::shared_ptr<Answer> &answer, Answer::Delivery delivery);
    // The channel numbered so is still the open one.
    bool isOpen(quint64 channel) const;
    static void tellFailureWhenKnown(Answer &answer);

    QString m_What;
    std::shared_ptr<KRConfigD> m_ConfigD;
    Send m_Send;
    std::vector<std::shared_ptr<Answer>> m_Answers; // not yet delivered, in the order given
    quint64 m_Channel = 0; // counts the channels' losses
};
