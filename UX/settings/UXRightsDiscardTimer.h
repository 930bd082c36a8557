// UXRightsDiscardTimer: the countdown after which a right is given back:
// 300 s after an unlock through a padlock, moved on by every change that
// needs the right, on whichever page it is made; 30 s after a right was
// obtained for one operation (a switch of the popover, a question's answer).
//
//   auto timer = UXRightsDiscardTimer::forRights(KRAdminRights::configRights());
//   timer->start();      // after an unlock: discard in 300 s
//   timer->extend();     // after a change: 300 s from now, if counting
//
// The countdown itself is the right's (KRAdminRights::discardAfter()): this
// is a view of it, so it lives as long as the right, not as long as
// whoever started it. A page, window or manager rebuilt meanwhile (a
// return of the configuration daemon brings new ones) leaves it running,
// and the right is given back on time. There is one countdown per right,
// so an earlier unlock's countdown never discards a later one: a new
// start() replaces the running countdown unless that one ends later (an
// operation's 30 s answered after an unlock leaves the padlock's 300 s),
// and the countdown stops as soon as the right is discarded by anyone. Time runs on the scheduler seam
// (KRScheduler), in every mode, so it also runs while menus track and
// sheets are open. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

class KRAdminRights;

class UXRightsDiscardTimer
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    static constexpr double kInterval = 300;
    // How long a right obtained for one operation outside the preferences
    // (a switch of the popover, a question's answer) is kept: start(kRightsLifetime).
    static constexpr double kRightsLifetime = 30;

    // The right's countdown.
    static std::shared_ptr<UXRightsDiscardTimer> forRights(const std::shared_ptr<KRAdminRights> &rights);
    // The right's countdown, started for kRightsLifetime (a right just
    // obtained for one operation).
    static std::shared_ptr<UXRightsDiscardTimer> startedForOneOperation(const std::shared_ptr<KRAdminRights> &rights);
    // Called with the authority's status (KRAuthoritySuccess: the right is
    // held) and, for a right obtained here, its countdown, started for
    // kRightsLifetime (null when the right was held already or not obtained).
    using ObtainCompletion = std::function<void(int status, const std::shared_ptr<UXRightsDiscardTimer> &timer)>;
    // The right for one operation: a right held already completes at once,
    // inside the call; else the right is obtained without holding the main
    // thread (KRAdminRights::obtain with a completion) and done is called on
    // a later turn. The countdown starts when the right arrives, whether or
    // not done still runs then: bind done to its owner (KR::whileAlive).
    static void obtainForOneOperation(const std::shared_ptr<KRAdminRights> &rights, ObtainCompletion done);

    UXRightsDiscardTimer(Private, std::shared_ptr<KRAdminRights> rights);
    UXRightsDiscardTimer(const UXRightsDiscardTimer &) = delete;
    UXRightsDiscardTimer &operator=(const UXRightsDiscardTimer &) = delete;

    const std::shared_ptr<KRAdminRights> &rights() const { return m_Rights; }

    // Discards the right kInterval seconds from now, replacing a countdown
    // that ends sooner (nothing when the right is not held).
    void start() { start(kInterval); }
    // The same after another interval (a right kept for one operation).
    void start(double interval);
    // A running countdown starts again from now, with its interval; nothing
    // when none runs.
    void extend();
    void stop();
    bool isRunning() const;
    // When it discards, on the scheduler's clock (none when not running).
    std::optional<double> fireTime() const;

private:
    std::shared_ptr<KRAdminRights> m_Rights;
};
