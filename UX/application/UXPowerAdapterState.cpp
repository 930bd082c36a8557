/*
 * Reduces the power source's list to one yes-or-no answer. The constructor takes the first
 * reading; after create() starts the watch, notifications read the list again and fire only on a
 * change.
 */
#include "UX/application/UXPowerAdapterState.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "platform/KRPowerSource.h"

std::shared_ptr<UXPowerAdapterState> UXPowerAdapterState::sharedPowerAdapterState()
{
    // Never destroyed: its watchers must not outlive the event loop's end.
    static auto *shared = new std::shared_ptr<UXPowerAdapterState>();
    if (!*shared)
        *shared = create(KRPowerSource::createSystemSource());
    return *shared;
}

std::shared_ptr<UXPowerAdapterState> UXPowerAdapterState::create(std::shared_ptr<KRPowerSource> source)
{
    if (!source)
        return nullptr;
    auto state = std::make_shared<UXPowerAdapterState>(Private(), source);
    // Weak, because the state owns the source: a strong capture in its callback could keep both
    // alive.
    const std::weak_ptr<UXPowerAdapterState> weak = state;
    if (!source->start(KR::whileAlive(weak, [](const auto &self) {
            self->_notification();
        }))) {
        KR_LOG_ERROR(QStringLiteral("UXPowerAdapterState: power-source changes cannot be watched"));
        // Dropping state runs the destructor, so stop() is called even after a failed start.
        return nullptr;
    }
    return state;
}

// m_Source is declared before m_Connected, so it is set when the first reading uses it.
UXPowerAdapterState::UXPowerAdapterState(Private, std::shared_ptr<KRPowerSource> source)
    : m_Source(std::move(source)), m_Connected(_connected(m_Source->powerSources()))
{
}

UXPowerAdapterState::~UXPowerAdapterState()
{
    m_Source->stop();
}

bool UXPowerAdapterState::_connected(const QList<QVariantMap> &sources)
{
    for (const QVariantMap &description : sources) {
        // Skipped, so a list of only empty descriptions counts as mains power.
        if (description.isEmpty())
            continue;
        if (description.value(KRPowerSourceStateKey).toString() != KRPowerSourceACValue)
            return false; // the first source not on mains power decides
    }
    return true;
}

void UXPowerAdapterState::_notification()
{
    const bool connected = _connected(m_Source->powerSources());
    if (connected == m_Connected)
        return;
    m_Connected = connected;
    m_Signal.fire(nullptr);
}
