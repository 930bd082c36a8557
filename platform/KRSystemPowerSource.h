// KRSystemPowerSource: the power sources of this computer, from UPower on a
// D-Bus connection (the system bus unless another is given), else from a
// power-supply folder (/sys/class/power_supply unless another is given).
//
// While UPower answers, there is one source, on battery exactly when UPower
// says "OnBattery"; its property-change signal is the notification. Before
// its first answer, and for good once it fails to answer, the folder is
// read: every entry whose "type" is "Battery" and whose "scope" is not
// "Device" (a mouse, a headset) is one source, on battery while its
// "status" is "Discharging". The folder is read again when the kernel
// announces a change of a power supply (its uevents, from a netlink socket)
// and a change is notified. Only where no uevent socket can be had is the
// folder read again every pollInterval seconds (through KRScheduler).
// Main thread only.
//
// Tests pass a socket of their own as ueventSocket (one end of a datagram
// socket pair; the source owns and closes it) and write uevents to the
// other end: "ACTION@DEVPATH", then "KEY=VALUE" fields, each ending in 0.
#pragma once

#include "platform/KRPowerSource.h"
#include "base/KRScheduler.h"

#include <QDBusConnection>
#include <memory>
#include <optional>

class KRDBusSignalConnection;
class QObject;
class QSocketNotifier;

class KRSystemPowerSource : public KRPowerSource
{
public:
    // ueventSocket: the kernel's uevents (a netlink socket opened while they
    // are listened to), or none (the fallback polling).
    static constexpr int kKernelUEvents = -2;
    static constexpr int kNoUEvents = -1;

    explicit KRSystemPowerSource(QDBusConnection bus = QDBusConnection::systemBus(),
                                 QString powerSupplyFolder = QStringLiteral("/sys/class/power_supply"),
                                 double pollInterval = 10.0, int ueventSocket = kKernelUEvents);
    ~KRSystemPowerSource() override;

    bool start(std::function<void()> changed) override;
    void stop() override;
    QList<QVariantMap> powerSources() const override;

    // UPower answered (and has not failed since).
    bool isUsingUPower() const { return m_OnBattery.has_value(); }
    // The sources a power-supply folder describes.
    static QList<QVariantMap> powerSourcesInFolder(const QString &folder);
    // A uevent (one datagram) tells of a power supply.
    static bool isPowerSupplyUEvent(const char *data, qsizetype size);
    // Listening to uevents now (UPower does not answer).
    bool isListeningToUEvents() const { return m_UEventNotifier != nullptr; }

private:
    void askUPower();
    void upowerAnswered(std::optional<bool> onBattery);
    void startWatchingFolder();
    void stopWatchingFolder();
    bool startListening();
    void readUEvents();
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
    const bool m_KernelUEvents;
    int m_UEventSocket = -1; // given, or opened while listening
    QSocketNotifier *m_UEventNotifier = nullptr; // child of m_Context
    QList<QVariantMap> m_Last; // the sources last notified
};
