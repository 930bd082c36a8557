// KRPowerSource: the computer's power sources (its batteries) as the power
// observer reads them, and the notification that something of them changed.
//
//   auto source = KRPowerSource::createSystemSource();
//   source->start([&] { recompute(source->powerSources()); });
//
// Each source is described by a map; KRPowerSourceStateKey holds
// KRPowerSourceACValue while it draws on mains power and
// KRPowerSourceBatteryValue while it runs on its battery. No source at all
// means a computer without a battery. The change callback runs on the loop
// of the thread that started the source, never inside start().
//
// The system source (KRSystemPowerSource) asks UPower on the system bus
// ("OnBattery", and its change signal); without UPower it reads the
// kernel's power-supply folder (/sys/class/power_supply: every system
// battery, discharging or not) and reads it again when the kernel announces
// a change of a power supply.
// KRFakePowerSource is driven by tests.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

extern const QString KRPowerSourceStateKey;     // "Power Source State"
extern const QString KRPowerSourceNameKey;      // "Name"
extern const QString KRPowerSourceACValue;      // "AC Power"
extern const QString KRPowerSourceBatteryValue; // "Battery Power"

class KRPowerSource
{
public:
    virtual ~KRPowerSource();

    // Starts notifying; false when changes cannot be watched.
    virtual bool start(std::function<void()> changed) = 0;
    // Stops notifying at once.
    virtual void stop() = 0;
    // The sources now, in the system's order.
    virtual QList<QVariantMap> powerSources() const = 0;

    static std::unique_ptr<KRPowerSource> createSystemSource();
};
