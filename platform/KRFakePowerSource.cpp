/*
 * Runs the stored change callback when the test asks, and builds battery descriptions from a name
 * and a state.
 */
#include "platform/KRFakePowerSource.h"

bool KRFakePowerSource::start(std::function<void()> changed)
{
    // A failed start leaves an earlier callback in place.
    if (m_FailsToStart)
        return false;
    m_Changed = std::move(changed);
    return true;
}

void KRFakePowerSource::notifyChanged()
{
    if (m_Changed) {
        auto changed = m_Changed; // the callback may stop the source
        changed();
    }
}

QVariantMap KRFakePowerSource::battery(bool onMains, const QString &name)
{
    return {{KRPowerSourceNameKey, name},
            {KRPowerSourceStateKey, onMains ? KRPowerSourceACValue : KRPowerSourceBatteryValue}};
}
