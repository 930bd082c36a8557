// UXPopoverServiceState: whether the suite answers while the program runs,
// read from the configuration daemon's client, and what the popover says
// while it does not. The popover's caption (grey instead of green), the
// dashboard's buttons and band and the Update button follow it, so that
// nothing the daemon told before shows as current while it is away.
//
//   m_Service = UXPopoverServiceState::create(configD);
//   m_Subscriptions += m_Service->subscribe(KR::whileAlive(this, [](const auto &self) { self->refresh(); }));
//   if (const auto absence = m_Service->absence()) label->setTitle(UXPopoverServiceState::text(*absence));
//
// The suite answers while the client is ready and not silent. Otherwise
// absence() says why, as the start-up road says it (UXDeployState, from the
// client's own state): the connection just lost or being made again
// (Connecting), the agent missing or not answering, the configuration
// daemon not running or not answering (a silent client: its channel open,
// a prompt answer late and nothing heard since its question, until the
// daemon speaks again).
// While the agent is asked again, and while a new channel that has
// answered becomes ready, what was said before still holds. Without a
// client the suite counts as answering (nothing to follow).
//
// The file checker is followed apart (setFileCheck(), the core's): while
// the file-checker service cannot reach it (KRFileCheck::isReachable())
// the popover does not read as whole either, and says why: connected but
// silent (fileCheckerSilentText()), or not connected (fileCheckerText());
// what the configuration daemon tells of the rest still holds.
//
// The signal fires at once on a change of absence() or of the file
// checker's reachability (the client tells its state on a later turn after
// each change), and once on a later turn for a new subscriber. Main thread
// only.
#pragma once

#include "base/KRSignal.h"
#include "UX/application/UXDeployTool.h"

#include <QColor>
#include <QString>
#include <memory>
#include <optional>

class KRConfigD;
class KRFileCheck;

class UXPopoverServiceState : public std::enable_shared_from_this<UXPopoverServiceState>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    using Signal = KRSignal<std::nullptr_t>;

    static std::shared_ptr<UXPopoverServiceState> create(std::shared_ptr<KRConfigD> configD);
    UXPopoverServiceState(Private, std::shared_ptr<KRConfigD> configD);
    UXPopoverServiceState(const UXPopoverServiceState &) = delete;
    UXPopoverServiceState &operator=(const UXPopoverServiceState &) = delete;

    // Why the suite does not answer now; none while it does.
    const std::optional<UXDeployState> &absence() const { return m_Absence; }
    bool isAnswering() const { return !m_Absence; }
    // Follows this file checker's reachability (null: none followed, reachable).
    void setFileCheck(std::shared_ptr<KRFileCheck> fileCheck);
    bool isFileCheckerReachable() const { return m_FileCheckerReachable; }
    // Connected, but the file checker is silent.
    bool isFileCheckerSilent() const { return m_FileCheckerSilent; }
    // The suite answers and the file checker is reached: nothing is missing.
    bool isWhole() const { return isAnswering() && m_FileCheckerReachable; }
    // What the popover says now: why the suite does not answer, else that
    // the file checker cannot be reached; null while whole.
    QString currentText() const;

    template <class F>
    Signal::SlotPtr subscribe(F &&callback)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(callback));
        slot->fireAsync(nullptr);
        return slot;
    }

    // The absence as the client's state tells it, given what was said before.
    static std::optional<UXDeployState> absenceOf(const KRConfigD &configD, const std::optional<UXDeployState> &before);
    // What the popover says of it: the start-up road's sentence, whole.
    static QString text(UXDeployState absence);
    // What it says of a file checker that cannot be reached; of one
    // connected that does not answer.
    static QString fileCheckerText();
    static QString fileCheckerSilentText();

    // The caption's colour while the suite does not answer: its green
    // without the colour, so that nothing reads as well; and the ground of
    // what says why, that grey darkened as the deploy page darkens the green.
    static QColor captionColor();
    static QColor groundColor();

    // Says this until the client's next change (the gallery's pictures).
    void setAbsence(const std::optional<UXDeployState> &absence);
    // Likewise, until the file checker's next change.
    void setFileCheckerReachable(bool reachable, bool silent = false);

    // Stops following the client.
    void terminate();

private:
    void update();

    std::shared_ptr<KRConfigD> m_ConfigD;
    std::optional<UXDeployState> m_Absence;
    std::shared_ptr<KRFileCheck> m_FileCheck;
    bool m_FileCheckerReachable = true;
    bool m_FileCheckerSilent = false;
    Signal m_Signal;
    KRSubscriptions m_Subscriptions;
    KRSubscriptions m_FileCheckSlot;
};
