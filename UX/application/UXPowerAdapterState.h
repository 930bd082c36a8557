// UXPowerAdapterState: whether the computer runs on mains power, and a
// signal at every change. The power notifications pause and resume scans
// with it.
//
//   if (auto power = UXPowerAdapterState::sharedPowerAdapterState())
//       m_Subscriptions += power->subscribe([this, power] { mainsChanged(power->isConnected()); });
//
// On mains power means: every described power source draws on mains power,
// or there is none (a computer without a battery). The state is computed
// again at every notification of the source; the signal fires (at once)
// only when it differs. A new subscriber is called once on a later turn.
// Main thread only.
#pragma once

#include "base/KRSignal.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>

class KRPowerSource;

class UXPowerAdapterState : public std::enable_shared_from_this<UXPowerAdapterState>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    using Signal = KRSignal<std::nullptr_t>;

    // The process's observer over the system's power sources, made on the
    // first call; null (logged) when power changes cannot be watched, and
    // tried again at the next call.
    static std::shared_ptr<UXPowerAdapterState> sharedPowerAdapterState();
    // An observer over the source; null (logged) when it does not start.
    static std::shared_ptr<UXPowerAdapterState> create(std::shared_ptr<KRPowerSource> source);
    UXPowerAdapterState(Private, std::shared_ptr<KRPowerSource> source);
    ~UXPowerAdapterState();
    UXPowerAdapterState(const UXPowerAdapterState &) = delete;
    UXPowerAdapterState &operator=(const UXPowerAdapterState &) = delete;

    // On mains power, as last computed.
    bool isConnected() const { return m_Connected; }

    template <class F>
    Signal::SlotPtr subscribe(F &&callback)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(callback));
        slot->fireAsync(nullptr);
        return slot;
    }

    // The rule over a list of source descriptions.
    static bool _connected(const QList<QVariantMap> &sources);
    // A notification of the source.
    void _notification();

private:
    std::shared_ptr<KRPowerSource> m_Source;
    bool m_Connected = true;
    Signal m_Signal;
};
