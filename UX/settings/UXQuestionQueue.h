// UXQuestionQueue: a question manager's questions from their arrival until
// the user answered them or they are no longer asked: the ones waiting,
// in the order they came, and the one on screen. What the firewall and the
// camera and microphone managers decide alike is decided here.
//
//   if (m_Asked.askedAgain(question))   // held already: nothing to show
//       return;
//   m_Asked.add(question, [](const auto &question) { ...show its window... });
//   ...
//   m_Asked.answered(question);         // the next one shows on a later turn
//   m_Answers.whenCaughtUp(weak_from_this(), [this] { m_Asked.caughtUp(); });
//
// A question asked again is the one held only when it asks the same
// (UXQuestionIdentity): on screen or waiting, it is taken as asked on the
// open channel and not shown twice; answered and not yet delivered, its
// answer goes (UXHeldAnswers). A question that reuses a number held for
// something else is a new one: the one it displaces is over (waiting, it
// goes; on screen, its window says it is no longer asked and takes no
// answer; its answer held goes nowhere). Once the daemon has caught up on
// a new channel, the questions it did not ask again are over the same way.
//
// At most kBound questions wait. One that comes past the bound is not
// shown and not answered (the daemon still holds it, and asks it again on
// a later channel); the first of a burst past the bound is logged, and the
// number left out once the queue has room again. Main thread only.
#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class UXHeldAnswers;
namespace vk {
class Question;
} // namespace vk

class UXQuestionQueue
{
public:
    // Above a burst the suite may send at once (a hundred connections),
    // far past what a user answers one by one.
    static constexpr std::size_t kBound = 200;

    // Shows the question's window, its turn come.
    using Show = std::function<void(const std::shared_ptr<vk::Question> &question)>;
    // The question on screen is no longer asked: its window says so, and
    // overClosed() is called once it has closed.
    using NoLongerAsked = std::function<void(const std::shared_ptr<vk::Question> &question)>;

    // `what` begins the log lines ("Firewall question").
    UXQuestionQueue(QString what, UXHeldAnswers &answers, NoLongerAsked noLongerAsked);

    // `owner` holds the object this is a member of: nothing runs once it is gone.
    void setOwner(std::weak_ptr<const void> owner) { m_Owner = std::move(owner); }

    // The question is one held (on screen, waiting or answered): true, and
    // nothing else is to be done with it. False: a new question; what held
    // its number for something else is over.
    bool askedAgain(const vk::Question &question);
    // Queues a new question, shown in its turn; false past the bound (not
    // shown).
    bool add(const vk::Question &question, Show show);
    // The daemon has caught up on the open channel: what it did not ask
    // again is over.
    void caughtUp();
    // The question on screen was answered: the next one shows on a later turn.
    void answered(const std::shared_ptr<vk::Question> &question);
    // Its window, saying it is no longer asked, has closed.
    void overClosed(const std::shared_ptr<vk::Question> &question);
    // Forgets them all; true when one was on screen.
    bool clear();

    // On screen and still asked.
    bool isShown(const std::shared_ptr<vk::Question> &question) const;
    // The channel the question on screen was last asked on.
    quint64 shownChannel() const;
    // The serial of the question on screen (also one no longer asked).
    std::optional<quint32> shownSerial() const;
    // Questions waiting behind the one on screen.
    std::size_t size() const { return m_Queue.size(); }

private:
    struct Entry
    {
        std::shared_ptr<vk::Question> question;
        Show show;
        quint64 channel = 0; // the channel it was last asked on
        bool over = false;   // on screen, no longer asked
    };

    void shownIsOver(const QString &why);
    void scheduleNext();
    void showNext();

    QString m_What;
    UXHeldAnswers &m_Answers;
    NoLongerAsked m_NoLongerAsked;
    std::weak_ptr<const void> m_Owner;
    std::deque<Entry> m_Queue;
    std::optional<Entry> m_Shown;
    bool m_NextScheduled = false;
    std::size_t m_LeftOut = 0; // past the bound since the queue last had room
};
