/*
 * Reports the power state from one of two origins: UPower's OnBattery property, or the kernel's
 * power-supply folder when the bus is down or UPower gives no usable answer. start() takes a
 * baseline reading, subscribes and asks; upowerAnswered() then selects the origin and turns folder
 * watching off or on. Signals, kernel events and the poll timer all lead to notifyIfChanged(),
 * which compares a new reading with m_Last and calls back on a difference. Pending calls and the
 * socket notifier are children of m_Context, so their lifetime ends with it at the latest.
 */
#include "platform/KRPowerSource.h"

#include "base/KRSmallFile.h"
#include "platform/KRDBusSignal.h"
#include "platform/KRSystemPowerSource.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

const QString KRPowerSourceStateKey = QStringLiteral("Power Source State");
const QString KRPowerSourceNameKey = QStringLiteral("Name");
const QString KRPowerSourceACValue = QStringLiteral("AC Power");
const QString KRPowerSourceBatteryValue = QStringLiteral("Battery Power");

namespace {

const QString kUPowerService = QStringLiteral("org.freedesktop.UPower");
const QString kUPowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kOnBattery = QStringLiteral("OnBattery");

// The first line of a small attribute file, or an empty text.
QString attribute(const QString &folder, const char *name)
{
    const std::optional<QByteArray> bytes =
        KR::contentsOfSmallFile(folder + QLatin1Char('/') + QLatin1String(name), 256, nullptr,
                                KRSmallFileFollowLinks | KRSmallFileKernelFile | KRSmallFileFirstBytes);
    if (!bytes)
        return {};
    return QString::fromUtf8(*bytes).section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

KRPowerSource::~KRPowerSource() = default;

std::unique_ptr<KRPowerSource> KRPowerSource::createSystemSource()
{
    return std::make_unique<KRSystemPowerSource>();
}

// ---- KRSystemPowerSource

KRSystemPowerSource::KRSystemPowerSource(QDBusConnection bus, QString powerSupplyFolder, double pollInterval,
                                         int ueventSocket)
    : m_Bus(std::move(bus)), m_Folder(std::move(powerSupplyFolder)), m_PollInterval(pollInterval),
      m_KernelUEvents(ueventSocket == kKernelUEvents), m_UEventSocket(ueventSocket < 0 ? -1 : ueventSocket)
{
}

// A socket passed to the constructor survives stop() and is closed here, so this object owns it
// from construction on. A kernel socket it opened itself is already closed by stop().
KRSystemPowerSource::~KRSystemPowerSource()
{
    stop();
    if (m_UEventSocket >= 0)
        ::close(m_UEventSocket);
}

bool KRSystemPowerSource::start(std::function<void()> changed)
{
    stop();
    m_Changed = std::move(changed);
    m_Context = std::make_unique<QObject>();
    // stop() has cleared m_OnBattery, so the baseline comes from the folder. The first UPower
    // answer is compared with it by name as well as state: a BAT0 entry on mains and a UPower
    // entry on mains differ, so the callback runs.
    m_Last = powerSources();
    if (!m_Bus.isConnected()) {
        m_UPowerFailed = true;
        startWatchingFolder();
        return true;
    }
    // Kept after a failure too: UPower may come up later.
    m_Signal = KRDBusSignalConnection::connect(
        m_Bus, kUPowerService, kUPowerPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"),
        [this](const QDBusMessage &message) {
            // The signal carries the interface name, a map of new values and a list of properties
            // that changed without their value being sent. A property in that list has to be
            // fetched again.
            const QList<QVariant> arguments = message.arguments();
            if (arguments.size() < 2 || arguments.at(0).toString() != kUPowerService)
                return;
            QVariantMap changedProperties;
            arguments.at(1).value<QDBusArgument>() >> changedProperties;
            if (changedProperties.contains(kOnBattery)) {
                upowerAnswered(changedProperties.value(kOnBattery).toBool());
                return;
            }
            if (arguments.size() > 2 && arguments.at(2).toStringList().contains(kOnBattery))
                askUPower();
        });
    askUPower();
    return true;
}

void KRSystemPowerSource::stop()
{
    m_Changed = nullptr;
    m_Signal.reset();
    // Must come before m_Context goes: the notifier is its child but is also held as a raw
    // pointer. In the other order the pointer would dangle and be deleted twice.
    stopWatchingFolder();
    m_Context.reset();
    m_OnBattery.reset();
    m_UPowerFailed = false;
}

void KRSystemPowerSource::askUPower()
{
    if (!m_Context)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kUPowerService, kUPowerPath, kPropertiesInterface,
                                                       QStringLiteral("Get"));
    call << kUPowerService << kOnBattery;
    // Asynchronous, so start() does not wait for the bus. No reply within 10000 ms arrives as an
    // error and selects the folder. As a child of m_Context the watcher is deleted by stop(), and
    // a late reply then reaches nobody.
    auto *watcher = new QDBusPendingCallWatcher(m_Bus.asyncCall(call, 10000), m_Context.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_Context.get(),
                     [this](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *finished;
                         const QVariant value = reply.isError() ? QVariant() : reply.value().variant();
                         // The type is checked because toBool() on an invalid value gives false,
                         // which would read as mains power.
                         if (value.typeId() == QMetaType::Bool)
                             upowerAnswered(value.toBool());
                         else
                             upowerAnswered(std::nullopt);
                     });
}

// A failure is not final. The signal subscription stays, so a later message with OnBattery
// switches back to UPower and stops the folder watch.
void KRSystemPowerSource::upowerAnswered(std::optional<bool> onBattery)
{
    if (onBattery) {
        m_OnBattery = onBattery;
        m_UPowerFailed = false;
        stopWatchingFolder();
    } else {
        m_OnBattery.reset();
        m_UPowerFailed = true;
        startWatchingFolder();
    }
    notifyIfChanged();
}

void KRSystemPowerSource::startWatchingFolder()
{
    // Repeated failures arrive here while a watch is running; it is kept instead of a second one
    // being started.
    if (m_UEventNotifier || m_PollTimer != 0)
        return;
    if (startListening())
        return;
    // Polling is the fallback when there is no socket to listen on. An interval of zero or less
    // turns it off.
    if (m_PollInterval > 0)
        m_PollTimer = KRScheduler::current().startTimer(m_PollInterval, true, [this] { notifyIfChanged(); });
}

void KRSystemPowerSource::stopWatchingFolder()
{
    // The notifier goes before the descriptor is closed, otherwise it would watch a closed number
    // that the system may hand out again.
    delete m_UEventNotifier;
    m_UEventNotifier = nullptr;
    if (m_KernelUEvents && m_UEventSocket >= 0) {
        ::close(m_UEventSocket);
        m_UEventSocket = -1;
    }
    if (m_PollTimer != 0) {
        KRScheduler::current().cancelTimer(m_PollTimer);
        m_PollTimer = 0;
    }
}

bool KRSystemPowerSource::startListening()
{
    if (!m_Context)
        return false;
    if (m_KernelUEvents && m_UEventSocket < 0) {
        const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
        if (fd < 0)
            return false;
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = 1; // the kernel's own announcements
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            return false;
        }
        m_UEventSocket = fd;
    }
    if (m_UEventSocket < 0)
        return false;
    m_UEventNotifier = new QSocketNotifier(m_UEventSocket, QSocketNotifier::Read, m_Context.get());
    QObject::connect(m_UEventNotifier, &QSocketNotifier::activated, m_Context.get(), [this] { readUEvents(); });
    return true;
}

void KRSystemPowerSource::readUEvents()
{
    // Reads until the queue is empty and remembers just whether anything relevant came, so a burst
    // of three battery events costs one folder reading.
    bool changed = false;
    char buffer[8192];
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromSize = sizeof from;
        const ssize_t size = ::recvfrom(m_UEventSocket, buffer, sizeof buffer, MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr *>(&from), &fromSize);
        if (size < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOBUFS) { // announcements were lost: read the folder anyway
                changed = true;
                continue;
            }
            break;
        }
        if (size == 0)
            break;
        // On a netlink socket, only the kernel's word counts.
        if (from.ss_family == AF_NETLINK && reinterpret_cast<const sockaddr_nl &>(from).nl_pid != 0)
            continue;
        if (isPowerSupplyUEvent(buffer, size))
            changed = true;
    }
    if (changed)
        notifyIfChanged();
}

bool KRSystemPowerSource::isPowerSupplyUEvent(const char *data, qsizetype size)
{
    // "ACTION@DEVPATH" then "KEY=VALUE" fields, each ending in 0; udev's
    // own re-broadcasts start with "libudev" and are not read here.
    const QByteArrayView event(data, size);
    const qsizetype headerEnd = event.indexOf('\0');
    if (headerEnd <= 0 || !event.first(headerEnd).contains('@'))
        return false;
    // For "change@/a", 0, "SUBSYSTEM=power_supply", 0 the header ends at 9, the field starts at 10
    // and ends at 32, and the comparison matches. A last field without a closing 0 runs to the end
    // of the data.
    qsizetype start = headerEnd + 1;
    while (start < size) {
        qsizetype end = event.sliced(start).indexOf('\0');
        end = end < 0 ? size : start + end;
        if (event.sliced(start, end - start) == QByteArrayView("SUBSYSTEM=power_supply"))
            return true;
        start = end + 1;
    }
    return false;
}

void KRSystemPowerSource::notifyIfChanged()
{
    const QList<QVariantMap> sources = powerSources();
    if (sources == m_Last)
        return;
    // Stored before the callback runs, so a check made from inside it compares with the new
    // reading.
    m_Last = sources;
    if (m_Changed) {
        const auto changed = m_Changed; // it may stop the source
        changed();
    }
}

QList<QVariantMap> KRSystemPowerSource::powerSources() const
{
    if (m_OnBattery) {
        return {{{KRPowerSourceNameKey, QStringLiteral("UPower")},
                 {KRPowerSourceStateKey, *m_OnBattery ? KRPowerSourceBatteryValue : KRPowerSourceACValue}}};
    }
    return powerSourcesInFolder(m_Folder);
}

QList<QVariantMap> KRSystemPowerSource::powerSourcesInFolder(const QString &folder)
{
    QList<QVariantMap> sources;
    const QDir dir(folder);
    // Sorted by name because notifyIfChanged() compares lists by position; a mere change of folder
    // order would otherwise count as a change.
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString entry = dir.filePath(name);
        // Scope "Device" marks the battery of a peripheral, such as a wireless mouse, which does
        // not power the computer. A battery without a scope file reads as empty text and is kept.
        if (attribute(entry, "type") != QLatin1String("Battery") || attribute(entry, "scope") == QLatin1String("Device"))
            continue;
        // Any other status, such as "Charging", "Full" or an unreadable one, is reported as mains
        // power.
        const bool discharging = attribute(entry, "status") == QLatin1String("Discharging");
        sources.append({{KRPowerSourceNameKey, name},
                        {KRPowerSourceStateKey, discharging ? KRPowerSourceBatteryValue : KRPowerSourceACValue}});
    }
    return sources;
}
