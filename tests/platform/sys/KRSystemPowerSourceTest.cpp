// The system power source: UPower on a private bus (a small UPower of our
// own), and the power-supply folder when UPower does not answer.
#include "platform/KRFakeScheduler.h"
#include "platform/KRSystemPowerSource.h"
#include "tests/platform/sys/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// These tests feed KRSystemPowerSource through its three inputs: a small D-Bus service answering
// as UPower, attribute files in a temporary folder, and datagrams on a socket pair in place of the
// kernel's uevents. The bus tests count the calls of the change callback and compare
// powerSources() with the exact list expected. A check that nothing happened means something only
// once pending input has been handled, so barrier() settles the bus, drainEvents() the socket, and
// the fake scheduler's advance() the timer. UPower is published before it announces anything.
const QString kUPowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString kService = QStringLiteral("org.freedesktop.UPower");

class UPowerObject : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }

    // The property name is the second argument of a Get call. With fewer arguments value(1) is an
    // invalid QVariant, which reads as an empty string, so such a call ends in the error reply
    // too.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        ++m_Gets;
        if (message.member() != QLatin1String("Get") || message.arguments().value(1).toString() != "OnBattery")
            return connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        QDBusMessage reply = message.createReply();
        // The Properties interface returns a variant, so the bool is wrapped; a bare bool would
        // give the reply another signature.
        reply << QVariant::fromValue(QDBusVariant(m_OnBattery));
        return connection.send(reply);
    }

    bool m_OnBattery = false;
    int m_Gets = 0;
};

// The lists are compared whole, so a source carrying any further key would fail the tests.
QVariantMap source(const QString &name, const QString &state)
{
    return {{KRPowerSourceNameKey, name}, {KRPowerSourceStateKey, state}};
}

// A power-supply folder: each entry a folder of attribute files.
void writeSupply(const QString &folder, const QString &name, const QMap<QString, QString> &attributes)
{
    // mkpath also succeeds on an existing folder, and only the attributes passed are rewritten. A
    // later call with just "status" therefore keeps the "type" written earlier.
    QDir(folder).mkpath(name);
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        QFile file(folder + QLatin1Char('/') + name + QLatin1Char('/') + it.key());
        // A failed assertion here leaves this helper only; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(it.value().toUtf8() + '\n');
    }
}

// Mains supplies and batteries of scope "Device" are left out, while a missing scope counts as the
// system's. The state follows each battery's own status: BAT0 "Discharging" gives battery and BAT1
// "Full" gives AC, although the mains entry says online 0.
TEST(KRSystemPowerSource, ThePowerSupplyFolderListsTheSystemBatteries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(KRSystemPowerSource::powerSourcesInFolder(dir.path()).isEmpty()) << "a desktop: no battery";
    writeSupply(dir.path(), "AC", {{"type", "Mains"}, {"online", "0"}});
    writeSupply(dir.path(), "BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"scope", "System"}});
    writeSupply(dir.path(), "BAT1", {{"type", "Battery"}, {"status", "Full"}});
    writeSupply(dir.path(), "hidpp_battery_0", {{"type", "Battery"}, {"status", "Discharging"}, {"scope", "Device"}});
    EXPECT_EQ(KRSystemPowerSource::powerSourcesInFolder(dir.path()),
              (QList<QVariantMap>{source("BAT0", KRPowerSourceBatteryValue), source("BAT1", KRPowerSourceACValue)}));
    EXPECT_TRUE(KRSystemPowerSource::powerSourcesInFolder(dir.filePath("missing")).isEmpty());
}

class KRSystemPowerSourceBusTest : public ::testing::Test
{
protected:
    // A skip or a fatal failure here keeps the test body from running, so the tests can rely on a
    // connected service.
    void SetUp() override
    {
        if (!PrivateBus::isAvailable())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(bus.start());
        service = bus.connect(QStringLiteral("kr-upower-service"));
        ASSERT_TRUE(service.isConnected());
    }

    void publishUPower()
    {
        // The object goes up before the name, so a client that sees the name appear finds the
        // object already answering.
        ASSERT_TRUE(service.registerVirtualObject(kUPowerPath, &upower));
        ASSERT_TRUE(service.registerService(kService));
    }

    void announce(bool onBattery)
    {
        // Set before the signal goes out, so a Get made in response to it reads the same value.
        upower.m_OnBattery = onBattery;
        QDBusMessage signal = QDBusMessage::createSignal(kUPowerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // The signal's standard arguments: the interface, the changed properties with their
        // values, and the names of those invalidated without a value.
        signal << kService << QVariantMap{{QStringLiteral("OnBattery"), onBattery}} << QStringList();
        ASSERT_TRUE(service.send(signal));
    }

    // A call from the client's connection answered by the service: every
    // signal the service sent before has been handed to the client by then.
    [[nodiscard]] bool barrier()
    {
        // This needs the client connection to exist under that name, so a test calls it only after
        // building its power source. The service is addressed by its unique name.
        return PrivateBus::roundTrip(QStringLiteral("kr-upower-client"), service.baseService(), kUPowerPath,
                                     QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    }

    QTemporaryDir dir;
    PrivateBus bus;
    // QDBusConnection has no default constructor, so the member starts out unconnected until SetUp
    // assigns the real one.
    QDBusConnection service{QString()};
    UPowerObject upower;
};

TEST_F(KRSystemPowerSourceBusTest, FollowsUPowersOnBatteryProperty)
{
    publishUPower();
    // The folder says battery: UPower's answer wins once it comes.
    writeSupply(dir.path(), "BAT0", {{"type", "Battery"}, {"status", "Discharging"}});
    KRSystemPowerSource power(bus.connect(QStringLiteral("kr-upower-client")), dir.path());
    int changes = 0;
    ASSERT_TRUE(power.start([&] { ++changes; }));
    // No event loop has run since start(), so UPower's reply cannot have been handled yet and the
    // folder's list shows.
    EXPECT_EQ(power.powerSources(), QList<QVariantMap>{source("BAT0", KRPowerSourceBatteryValue)});
    ASSERT_TRUE(KRTest::waitFor([&] { return power.isUsingUPower(); }));
    EXPECT_EQ(power.powerSources(), QList<QVariantMap>{source("UPower", KRPowerSourceACValue)});
    // The one call is for the switch from BAT0 on battery to UPower on AC; the folder's first list
    // was not reported.
    EXPECT_EQ(changes, 1);

    announce(true);
    ASSERT_TRUE(KRTest::waitFor([&] { return changes == 2; }));
    EXPECT_EQ(power.powerSources(), QList<QVariantMap>{source("UPower", KRPowerSourceBatteryValue)});
    // Signals arrive in order, so were this repeat reported, it would make the count 3 and the
    // next one 4. The barrier makes sure both were handled before the count is checked.
    announce(true); // no change: no call
    announce(false);
    ASSERT_TRUE(KRTest::waitFor([&] { return changes == 3; }));
    ASSERT_TRUE(barrier());
    EXPECT_EQ(changes, 3);

    power.stop();
    announce(true);
    ASSERT_TRUE(barrier());
    EXPECT_EQ(changes, 3) << "nothing after stop";
}

// A kernel uevent: its fields, each ending in 0.
QByteArray uevent(std::initializer_list<const char *> fields)
{
    QByteArray event;
    // The zero is appended as a char, since a C string would end at it and add nothing. Fields "a"
    // and "b" give four bytes: a, 0, b, 0.
    for (const char *field : fields)
        event.append(field).append('\0');
    return event;
}

TEST(KRSystemPowerSource, RecognisesTheKernelsPowerSupplyAnnouncements)
{
    // The subsystem must match whole, not as a prefix, and the event must open with an action@path
    // header, which the "libudev" message lacks.
    const struct
    {
        QByteArray event;
        bool powerSupply;
    } cases[] = {
        {uevent({"change@/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0", "ACTION=change",
                 "DEVPATH=/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0", "SUBSYSTEM=power_supply",
                 "POWER_SUPPLY_NAME=BAT0", "POWER_SUPPLY_STATUS=Discharging"}),
         true},
        {uevent({"add@/devices/pci0000:00/usb1/1-1", "ACTION=add", "SUBSYSTEM=usb"}), false},
        {uevent({"change@/x", "SUBSYSTEM=power_supply_other"}), false},
        {uevent({"change@/x", "SUBSYSTEM=power_supply"}).chopped(1), true}, // no final 0
        {uevent({"libudev", "SUBSYSTEM=power_supply"}), false},
        {uevent({"SUBSYSTEM=power_supply"}), false}, // no header
        {QByteArray(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KRSystemPowerSource::isPowerSupplyUEvent(c.event.constData(), c.event.size()), c.powerSupply)
            << c.event.toStdString();
}

TEST_F(KRSystemPowerSourceBusTest, WithoutUPowerTheFolderIsReadAgainWhenTheKernelAnnouncesAPowerSupply)
{
    KRFakeScheduler clock;
    int pair[2];
    // Datagrams keep each event a separate message, as a netlink socket does, and the non-blocking
    // flag applies to both ends.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair), 0);
    const int kernel = pair[1];
    auto tell = [&](const QByteArray &event) {
        ASSERT_EQ(::send(kernel, event.constData(), size_t(event.size()), 0), event.size());
    };
    const QByteArray battery = uevent({"change@/devices/power_supply/BAT0", "ACTION=change", "SUBSYSTEM=power_supply"});
    const QByteArray usb = uevent({"add@/devices/usb1", "ACTION=add", "SUBSYSTEM=usb"});
    writeSupply(dir.path(), "BAT0", {{"type", "Battery"}, {"status", "Charging"}});
    {
        // The source takes over pair[0] and closes it when this block ends, which is why the send
        // after the block fails. The test keeps and closes only the other end.
        KRSystemPowerSource power(bus.connect(QStringLiteral("kr-upower-client")), dir.path(), 10.0, pair[0]);
        int changes = 0;
        ASSERT_TRUE(power.start([&] { ++changes; }));
        ASSERT_TRUE(KRTest::waitFor([&] { return power.isListeningToUEvents(); }));
        EXPECT_EQ(clock.pendingCount(), 0) << "no polling";
        EXPECT_EQ(power.powerSources(), QList<QVariantMap>{source("BAT0", KRPowerSourceACValue)});

        // The folder changes before the USB event is sent, so a source that read it again on any
        // event would report a change and fail the next check.
        writeSupply(dir.path(), "BAT0", {{"status", "Discharging"}});
        tell(usb);
        KRTest::drainEvents();
        EXPECT_EQ(changes, 0) << "another subsystem";
        tell(battery);
        ASSERT_TRUE(KRTest::waitFor([&] { return changes == 1; }));
        EXPECT_EQ(power.powerSources(), QList<QVariantMap>{source("BAT0", KRPowerSourceBatteryValue)});
        tell(battery);
        tell(battery);
        KRTest::drainEvents();
        EXPECT_EQ(changes, 1) << "announced, unchanged";

        // UPower coming up later is taken at its first word, and the listening ends.
        publishUPower();
        announce(false);
        ASSERT_TRUE(KRTest::waitFor([&] { return changes == 2; }));
        EXPECT_TRUE(power.isUsingUPower());
        EXPECT_FALSE(power.isListeningToUEvents());
        // A read of the folder would now list BAT0 instead of UPower and so count as a change. The
        // send in tell() must still succeed, so the socket stays open after the listening ends.
        writeSupply(dir.path(), "BAT0", {{"status", "Charging"}});
        tell(battery);
        KRTest::drainEvents();
        EXPECT_EQ(changes, 2);
    }
    // The source closed its end.
    EXPECT_EQ(::send(kernel, battery.constData(), size_t(battery.size()), 0), -1);
    ::close(kernel);
}

TEST_F(KRSystemPowerSourceBusTest, WithoutUPowerTheKernelsUEventsAreListenedToUntilStopped)
{
    KRFakeScheduler clock;
    KRSystemPowerSource power(bus.connect(QStringLiteral("kr-upower-client")), dir.path());
    ASSERT_TRUE(power.start([] {}));
    // Whether a uevent socket can be opened depends on the system, so the wait accepts either
    // outcome: listening, or a polling timer.
    ASSERT_TRUE(KRTest::waitFor([&] { return power.isListeningToUEvents() || clock.pendingCount() > 0; }));
    if (!power.isListeningToUEvents())
        GTEST_SKIP() << "this system refuses uevent sockets: the folder is polled";
    EXPECT_EQ(clock.pendingCount(), 0);
    power.stop();
    EXPECT_FALSE(power.isListeningToUEvents());
}

TEST_F(KRSystemPowerSourceBusTest, WithoutUPowerOrUEventsTheFolderIsReadAgainEveryFewSeconds)
{
    KRFakeScheduler clock;
    writeSupply(dir.path(), "BAT0", {{"type", "Battery"}, {"status", "Charging"}});
    // The interval is 10 seconds, and kNoUEvents leaves polling as the only way to notice a change
    // in the folder.
    KRSystemPowerSource power(bus.connect(QStringLiteral("kr-upower-client")), dir.path(), 10.0,
                              KRSystemPowerSource::kNoUEvents);
    int changes = 0;
    ASSERT_TRUE(power.start([&] { ++changes; }));
    ASSERT_TRUE(KRTest::waitFor([&] { return clock.pendingCount() == 1; })) << "UPower's failure starts the polling";
    EXPECT_FALSE(power.isUsingUPower());
    EXPECT_EQ(power.powerSources(), QList<QVariantMap>{source("BAT0", KRPowerSourceACValue)});

    writeSupply(dir.path(), "BAT0", {{"status", "Discharging"}});
    // At 9 seconds the changed status is still unread; one more second reaches the interval of 10
    // and the poll reports it.
    clock.advance(9.0);
    EXPECT_EQ(changes, 0);
    clock.advance(1.0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(power.powerSources(), QList<QVariantMap>{source("BAT0", KRPowerSourceBatteryValue)});
    clock.advance(10.0);
    EXPECT_EQ(changes, 1) << "read again, unchanged";

    // UPower coming up later is taken at its first word, and the polling ends.
    publishUPower();
    announce(false);
    // The second change is the move from BAT0 on battery to UPower on AC. The polling timer must
    // be gone by then, or the folder would go on being read.
    ASSERT_TRUE(KRTest::waitFor([&] { return changes == 2; }));
    EXPECT_TRUE(power.isUsingUPower());
    EXPECT_EQ(clock.pendingCount(), 0);
}

} // namespace
