// UXQuestionRegistration: the one registration of a question manager for
// its application's questions on the configuration daemon's live channel.
//
//   m_Questions.subscribe(configD, weak_from_this(), KR::whileAlive(this, [](const auto &self, const vk::Question &q) {
//       ...
//   }));
//   m_Questions.end();   // the channel went: a later subscribe makes a new one
//   m_Questions.stop();  // for good
//
// subscribe() registers only when none is live and the client is ready. A
// registration ended by an error (or an answer without a question) is made
// again on a later turn, while its owner lives and the client is still
// there, so there is exactly one per live channel. Main thread only.
#pragma once

#include <functional>
#include <memory>

class KRConfigD;
namespace vk {
class Question;
} // namespace vk

class UXQuestionRegistration
{
public:
    using Handler = std::function<void(const vk::Question &question)>;

    explicit UXQuestionRegistration(int application) : m_Application(application) {}

    // `owner` holds the object this registration is a member of: nothing
    // runs once it is gone.
    void subscribe(const std::shared_ptr<KRConfigD> &configD, std::weak_ptr<const void> owner, Handler handle);
    void end();
    void stop()
    {
        m_Stopped = true;
        end();
    }

    bool isRegistered() const { return static_cast<bool>(m_Live); }
    // Registrations made so far (one per channel, plus one per error).
    int count() const { return m_Count; }

private:
    struct Live
    {
        bool ended = false;
    };

    int m_Application;
    std::shared_ptr<Live> m_Live;
    int m_Count = 0;
    bool m_Stopped = false;
};
