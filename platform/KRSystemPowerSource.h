// KRSystemPowerSource: the power sources of this computer, from UPower on a
// D-Bus connection (the system bus unless another is given), else from a
// power-supply folder (/sys/class/power_supply unless another is given).
//
// While UPower answers, there is one source, on battery exactly when UPower
// says "OnBattery"; its property-change signal is the notification. Before
// its first answer, and for good once it fails to answer, the folder is
// read: every entry whose "type" is "Battery" and whose "scope" is not
// "Device" (a mouse, a headset) is one source, on battery while its
// "status" is "Discharging". The folder is read again every pollInterval
// seconds (through KRScheduler) and a change is notified. Main thread only.
#pragma once

#include "platform/KRPowerSource.h"
#include "platform/KRScheduler.h"

#include <QDBusConnection>
#include <memory>
#include <optional>

class KRDBusSignalConnection;
class QObject;

class KRSystemPowerSource : public KRPowerSource
{
public:
    explicit KRSystemPowerSource(QDBusConnection bus = QDBusConnection::systemBus(),
                                 QString powerSupplyFolder = QStringLiteral("/sys/class/power_supply"),
                                 double pollInterval = 10.0);
    ~KRSystemPowerSource() override;

    bool start(std::function<void()> changed) override;
    void stop() override;
    QList<QVariantMap> powerSources() const override;

    // UPower answered (and has not failed since).
    bool isUsingUPower() const { return m_OnBattery.has_value(); }
    // The sources a power-supply folder describes.
    static QList<QVariantMap> powerSourcesInFolder(const QString &folder);

private:
    void askUPower();
    void upowerAnswered(std::optional<bool> onBattery);
    void startPolling();
    void poll();
    void notifyIfChanged();

    QDBusConnection m_Bus;
    const QString m_Folder;
    const double m_PollInterval;
    std::unique_ptr<QObject> m_Context; // D-Bus answers die with it
    std::unique_ptr<KRDBusSignalConnection> m_Signal; // UPower's property changes
    std::function<void()> m_Changed;
    std::optional<bool> m_OnBattery; // UPower's last answer
    bool m_UPowerFailed = false;
    KRScheduler::TimerId m_PollTimer = 0;
    QList<QVariantMap> m_Last; // the sources last notified
};
