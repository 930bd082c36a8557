// The desktop-service centre and the threat queues against a notification
// service of our own on a private session bus: what reaches the service,
// how its signals end the records (once), and the 10 s end.
#include "NotificationTestSupport.h"

#include "UX/notifications/UXDBusUserNotificationCenter.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"
#include "UX/notifications/UXThreatNotificationManager.h"
#include "UX/settings/UXConfig.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "platform/KRDBusDesktopNotifications.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRInstalled.h"
#include "tests/platform/sys/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <gtest/gtest.h>

namespace {

// Runs the centre, and in two tests the threat manager too, over a real D-Bus daemon started for
// the test, with a small notification service answering in the same process. The service records
// what it receives and sends the signals that a desktop would send for the user. Bus traffic takes
// real time and is waited for, while the centre's timeouts follow the fake clock. The fixture
// starts the bus and registers the service first, then a test sets the service's options, makes
// the centre and delivers.
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// org.freedesktop.Notifications as a desktop would serve it: ids from 1,
// CloseNotification answers with NotificationClosed (3).
class NotificationService : public QDBusVirtualObject
{
public:
    struct Notify
    {
        quint32 id = 0;
        QString appName;
        QString appIcon;
        QString desktopEntry;
        QString summary;
        QString body;
        QStringList actions;
        int expireTimeout = 0;
        // The "image-data" hint, as read: its signature and fields.
        QString imageSignature;
        int imageWidth = 0;
        int imageHeight = 0;
        int imageStride = 0;
        bool imageAlpha = false;
        int imageBits = 0;
        int imageChannels = 0;
        QByteArray imagePixels;
    };

    // Only the name is kept, because the service exists before the bus is started. The connection
    // is looked up by that name when a signal is sent.
    explicit NotificationService(QString connectionName) : m_ConnectionName(std::move(connectionName)) {}

    // No description of the interface is offered. Calls are told apart by their member name in
    // handleMessage().
    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Returning true tells Qt that the message has been dealt with. Each branch sends its own
        // reply, or leaves it out on purpose.
        const QList<QVariant> arguments = message.arguments();
        if (message.member() == QLatin1String("GetCapabilities")) {
            QDBusMessage reply = message.createReply();
            reply << capabilities;
            return connection.send(reply);
        }
        if (message.member() == QLatin1String("Notify") && arguments.size() == 8) {
            // Taking the call without a reply gives the caller neither an answer nor an error, so
            // only its own timeout can end the wait.
            if (silentNotify) {
                ++unanswered;
                return true; // taken, never answered
            }
            // The second argument, the id of a notification to replace, is not recorded.
            Notify notify;
            notify.id = m_NextId++;
            notify.appName = arguments.at(0).toString();
            notify.appIcon = arguments.at(2).toString();
            // The hints arrive as a D-Bus argument still to be unpacked, so a plain toMap() would
            // not do.
            const QVariantMap hints = qdbus_cast<QVariantMap>(arguments.at(6));
            notify.desktopEntry = hints.value(QStringLiteral("desktop-entry")).toString();
            // Without the hint the value is invalid, the block is skipped and the signature stays
            // empty. The tests recognise a record without a picture by that.
            if (const QVariant image = hints.value(QStringLiteral("image-data")); image.canConvert<QDBusArgument>()) {
                const QDBusArgument argument = image.value<QDBusArgument>();
                // Read before the structure is entered, since the signature belongs to the current
                // position in the argument.
                notify.imageSignature = argument.currentSignature();
                argument.beginStructure();
                // The fields have to be read in the order of the signature (iiibiiay): three
                // numbers, the alpha flag, two numbers, then the bytes.
                argument >> notify.imageWidth >> notify.imageHeight >> notify.imageStride >> notify.imageAlpha >>
                    notify.imageBits >> notify.imageChannels >> notify.imagePixels;
                argument.endStructure();
            }
            notify.summary = arguments.at(3).toString();
            notify.body = arguments.at(4).toString();
            notify.actions = arguments.at(5).toStringList();
            notify.expireTimeout = arguments.at(7).toInt();
            // Recorded before the reply is sent. A test can therefore see the notification here
            // while the centre does not know its id yet, which is why the tests drain the events
            // before they use the id.
            notified << notify;
            QDBusMessage reply = message.createReply();
            reply << notify.id;
            return connection.send(reply);
        }
        if (message.member() == QLatin1String("CloseNotification") && arguments.size() == 1) {
            const quint32 id = arguments.at(0).toUInt();
            closeRequests << id;
            // The reply goes out before the signal, so the caller has its answer when the
            // notification is reported closed.
            connection.send(message.createReply());
            closed(id, 3);
            return true;
        }
        // Also reached by a known call with the wrong number of arguments. The error comes back at
        // once, so the caller does not have to run into a timeout.
        return connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
    }

    // As the user: a button, then the notification closes (dismissed).
    void invoke(quint32 id, const QString &key)
    {
        // Sends the button signal alone. A test calls closed() after it to complete what a desktop
        // does.
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
        signal << id << key;
        QDBusConnection(m_ConnectionName).send(signal);
    }
    void closed(quint32 id, quint32 reason)
    {
        // The reason is 2 when the user dismissed the notification and 3 when the program asked
        // for the close.
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"));
        signal << id << reason;
        QDBusConnection(m_ConnectionName).send(signal);
    }

    // The centre asks for these when it is made, so a test that changes them does it before
    // makeCenter().
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    QList<Notify> notified;
    QList<quint32> closeRequests;
    bool silentNotify = false;
    // Counts the calls taken in silence, so a test can tell that the centre's call has arrived
    // before it moves the clock.
    int unanswered = 0;

private:
    QString m_ConnectionName;
    quint32 m_NextId = 1;
};

class DesktopServiceBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown() still runs, with no centre
        // made.
        if (!PrivateBus::isAvailable())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus.start());
        QDBusConnection connection = bus.connect(QStringLiteral("vk-notifications-service"));
        ASSERT_TRUE(connection.isConnected());
        // The object is registered before the name. Whoever finds the service by its name then
        // also finds something that answers.
        ASSERT_TRUE(connection.registerVirtualObject(kPath, &service));
        ASSERT_TRUE(connection.registerService(kInterface));
    }

    void TearDown() override
    {
        // The centre goes first, while its bus and service are still there. The service is a
        // member of the fixture, so it is taken off the connection before it is destroyed.
        center.reset();
        QDBusConnection(QStringLiteral("vk-notifications-service")).unregisterObject(kPath);
    }

    // The centre on the private bus, serving once it has the capabilities.
    void makeCenter()
    {
        // The centre has a connection of its own, so its calls and the service's signals travel
        // between two clients of the bus.
        auto desktop = std::make_shared<KRDBusDesktopNotifications>(bus.connect(QStringLiteral("vk-notifications-client")));
        center = UXDBusUserNotificationCenter::create(desktop, [this] {
            return std::static_pointer_cast<UXUserNotificationCenter>(fallback);
        });
        ASSERT_TRUE(KRTest::waitFor([&] { return center->state() != UXDBusUserNotificationCenter::Asking; }));
    }

    // A call to the service over the centre's own connection: once it is
    // answered, the service has handled every call the centre made before.
    [[nodiscard]] bool barrier()
    {
        // Needed before a test states that something was not sent: a list that is still empty
        // proves nothing while a call may be on its way.
        return PrivateBus::roundTrip(QStringLiteral("vk-notifications-client"), kInterface, kPath, kInterface,
                                     QStringLiteral("GetCapabilities"));
    }

    UXUserNotificationPtr record(const QString &title, std::optional<QString> action = std::nullopt)
    {
        auto notification = UXUserNotification::userNotificationWithTitle(title, QStringLiteral("text"), action);
        notification->setActivationBlock([this](UXUserNotification &ended, UXUserNotificationActivationType type) {
            endings.append({ended.title(), int(type)});
        });
        return notification;
    }

    // Moves only the centre's timers. Messages on the bus need waitFor() or drainEvents(), however
    // far the clock is advanced.
    KRFakeScheduler clock;
    PrivateBus bus;
    NotificationService service{QStringLiteral("vk-notifications-service")};
    std::shared_ptr<UXFakeUserNotificationCenter> fallback = std::make_shared<UXFakeUserNotificationCenter>();
    std::shared_ptr<UXDBusUserNotificationCenter> center;
    QList<std::pair<QString, int>> endings;
};

TEST_F(DesktopServiceBusTest, NeutralizeThenClosedGivesOneRequestAndOneBlockCall)
{
    makeCenter();
    ASSERT_EQ(center->state(), UXDBusUserNotificationCenter::Serving);
    // The manager below is given only the settings and the registry, so the centre has to be the
    // installed one to receive its notifications.
    KRInstalled<UXUserNotificationCenter> installed(center.get());

    auto registry = KRFileThreatRegistry::create();
    NotificationTest::RecordingActions actions;
    // The request is written down and never completed, so the threat's action is still pending
    // when the test ends.
    actions.installOn(registry);
    KRFakeUserDefaults defaults;
    auto manager = UXThreatNotificationManager::create(std::make_shared<UXConfig>(defaults), registry);
    manager->setEnabled(true);
    // The name and the path are full of markup characters, and both end up in the notification's
    // text.
    registry->updateFromThreatList(QList<vk::FileThreat>{
        NotificationTest::threatMessage(1, QStringLiteral("/home/u/<b>a&b"), QStringLiteral("<img src=x>&b"))});
    ASSERT_TRUE(KRTest::waitFor([&] { return service.notified.size() == 1; }));
    const NotificationService::Notify shown = service.notified.front();
    EXPECT_EQ(shown.summary, QStringLiteral("Security threats detected"));
    // U+2068 and U+2069 enclose each part, so a name written from right to left can't reorder the
    // path beside it. The marks stand outside the escaped text.
    EXPECT_EQ(shown.body, QStringLiteral(u"\u2068&lt;img src=x&gt;&amp;b\u2069\n\u2068/home/u/&lt;b&gt;a&amp;b\u2069"))
        << "names and paths reach the service escaped, each isolated";
    // The list is flat, with each key followed by its label, so the key "action" and the label
    // "Neutralize" are separate entries.
    EXPECT_TRUE(shown.actions.contains(QStringLiteral("action")));
    EXPECT_TRUE(shown.actions.contains(QStringLiteral("Neutralize")));
    KRTest::drainEvents(); // the id is known

    // Both signals are sent without a pause, as when a desktop closes a notification after its
    // button was pressed. The close must not count as a second end.
    service.invoke(shown.id, QStringLiteral("action"));
    service.closed(shown.id, 2);
    ASSERT_TRUE(KRTest::waitFor([&] { return actions.calls.size() == 1; }));
    KRTest::drainEvents();
    // Past the 10 s limit, so a timer still running for the ended record would show itself here.
    clock.advance(20);
    ASSERT_TRUE(barrier());
    EXPECT_EQ(actions.count(KRActionNeutralize), 1);
    EXPECT_EQ(actions.calls.size(), 1) << "exactly one request";
    EXPECT_EQ(service.notified.size(), 1) << "nothing else shown";
    manager->terminate();
}

TEST_F(DesktopServiceBusTest, ActionThenClosedCallsTheBlockOnceAndTheRecordEndsAtTenSecondsWithItsNotification)
{
    makeCenter();
    auto pressed = record(QStringLiteral("pressed"), QStringLiteral("Go"));
    auto plain = record(QStringLiteral("plain"));
    center->deliver(pressed);
    center->deliver(plain);
    ASSERT_TRUE(KRTest::waitFor([&] { return service.notified.size() == 2; }));
    KRTest::drainEvents();
    const quint32 pressedId = service.notified.at(0).id;
    const quint32 plainId = service.notified.at(1).id;
    // One key with its label: the click on the body is offered as an action too.
    EXPECT_EQ(service.notified.at(1).actions, (QStringList{"default", "Show"})) << "no buttons but the body";
    EXPECT_EQ(service.notified.at(1).expireTimeout, 10000);
    EXPECT_EQ(service.notified.at(1).appIcon, QStringLiteral("velka"));
    EXPECT_EQ(service.notified.at(1).desktopEntry, QStringLiteral("velka"));

    service.invoke(pressedId, QStringLiteral("action"));
    service.closed(pressedId, 2);
    ASSERT_TRUE(KRTest::waitFor([&] { return !endings.isEmpty(); }));
    KRTest::drainEvents();
    EXPECT_EQ(endings, (QList<std::pair<QString, int>>{{"pressed", 2}}));

    // 9.9 s keeps the plain record alive and the next 0.1 s ends it. The pressed one ended earlier
    // and must not appear again.
    clock.advance(9.9);
    KRTest::drainEvents();
    EXPECT_EQ(endings.size(), 1);
    clock.advance(0.1);
    EXPECT_EQ(endings, (QList<std::pair<QString, int>>{{"pressed", 2}, {"plain", 0}})) << "ended at 10 s";
    EXPECT_EQ(center->count(), 0);
    // The close request is sent when the clock reaches 10 s, but the service may not have read it
    // yet. The pressed notification was closed by the desktop, so its id must not be in the list.
    ASSERT_TRUE(barrier());
    EXPECT_EQ(service.closeRequests, QList<quint32>{plainId})
        << "the one that ended by itself is withdrawn, none is left in the desktop's list";
}

// A record's picture reaches the service as the "image-data" hint, pixels as
// drawn in RGBA rows; a record without one sends no picture.
TEST_F(DesktopServiceBusTest, ARecordsPictureGoesAsImageData)
{
    makeCenter();
    auto pictured = record(QStringLiteral("pictured"));
    pictured->setImageName(QStringLiteral("notification_update_error"));
    center->deliver(pictured);
    center->deliver(record(QStringLiteral("plain")));
    ASSERT_TRUE(KRTest::waitFor([&] { return service.notified.size() == 2; }));

    // The expected pixels come from the same named image. In this format the bytes lie as red,
    // green, blue, alpha on every machine, so they can be compared directly.
    const QImage drawn = UX::imageNamed(QStringLiteral("notification_update_error")).convertToFormat(QImage::Format_RGBA8888);
    ASSERT_FALSE(drawn.isNull());
    const NotificationService::Notify &shown = service.notified.at(0);
    EXPECT_EQ(shown.imageSignature, QStringLiteral("(iiibiiay)"));
    EXPECT_EQ(QSize(shown.imageWidth, shown.imageHeight), drawn.size());
    // Four bytes for each pixel and no padding at the end of a row, which the total size below
    // relies on as well.
    EXPECT_EQ(shown.imageStride, drawn.width() * 4);
    EXPECT_TRUE(shown.imageAlpha);
    EXPECT_EQ(shown.imageBits, 8);
    EXPECT_EQ(shown.imageChannels, 4);
    ASSERT_EQ(shown.imagePixels.size(), qsizetype(drawn.width()) * drawn.height() * 4);
    // Two points on the middle line, at a quarter and three quarters of the height, and one near
    // the corner. Swapped colours, a shifted row or a picture upside down would show where these
    // differ.
    for (const QPoint &point : {QPoint(drawn.width() / 2, drawn.height() / 4), QPoint(drawn.width() / 2, drawn.height() * 3 / 4),
                                QPoint(1, 1)}) {
        // Rows above times the width, plus the column, times four. In a picture 64 wide, the point
        // (1, 1) starts at (64 + 1) * 4 = 260.
        const qsizetype at = (qsizetype(point.y()) * drawn.width() + point.x()) * 4;
        EXPECT_EQ(shown.imagePixels.mid(at, 4),
                  QByteArray(reinterpret_cast<const char *>(drawn.constScanLine(point.y())) + point.x() * 4, 4))
            << point.x() << "," << point.y();
    }
    EXPECT_TRUE(service.notified.at(1).imageSignature.isEmpty()) << "no picture: the program's icon alone";
    EXPECT_EQ(service.notified.at(1).appIcon, QStringLiteral("velka"));
}

TEST_F(DesktopServiceBusTest, AThreatIsShownInAnOwnWindowWhenTheServiceNeverAnswersNotify)
{
    makeCenter();
    ASSERT_EQ(center->state(), UXDBusUserNotificationCenter::Serving);
    KRInstalled<UXUserNotificationCenter> installed(center.get());
    // Set once the centre is serving, so the capabilities were answered and only the notification
    // itself gets no reply.
    service.silentNotify = true;

    auto registry = KRFileThreatRegistry::create();
    KRFakeUserDefaults defaults;
    auto manager = UXThreatNotificationManager::create(std::make_shared<UXConfig>(defaults), registry);
    manager->setEnabled(true);
    registry->updateFromThreatList(
        QList<vk::FileThreat>{NotificationTest::threatMessage(1, QStringLiteral("/home/u/a"), QStringLiteral("EICAR"))});
    // The call has to be with the service before the time is moved, otherwise the timeout might
    // pass before there is anything to wait for.
    ASSERT_TRUE(KRTest::waitFor([&] { return service.unanswered == 1; }));
    clock.advance(UXDBusUserNotificationCenter::kAnswerTimeout);
    ASSERT_EQ(fallback->shown().size(), 1) << "the threat is not lost";
    EXPECT_EQ(fallback->shown().front()->title(), QStringLiteral("Security threats detected"));
    EXPECT_EQ(fallback->shown().front()->imageName(), QStringLiteral("notifications_error"));
    // Longer than the 10 s a record gets in the centre, whose time limit no longer applies after
    // the hand-over.
    clock.advance(30);
    KRTest::drainEvents();
    EXPECT_EQ(fallback->shown().size(), 1) << "the own window keeps it until it ends there";
    manager->terminate();
}

TEST_F(DesktopServiceBusTest, AServiceWithoutActionsLeavesEverythingToTheOwnWindows)
{
    // A service that shows text but offers no buttons. Through it a threat could be shown but not
    // acted on.
    service.capabilities = {QStringLiteral("body")};
    makeCenter();
    EXPECT_EQ(center->state(), UXDBusUserNotificationCenter::Fallback);
    center->deliver(record(QStringLiteral("n")));
    // Checked without waiting: once the fallback is chosen, deliver() passes the record on
    // directly.
    EXPECT_EQ(fallback->shown().size(), 1);
    // Had the centre sent a notification as well, the service would have recorded it by the time
    // this call is answered.
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(service.notified.isEmpty());
}

TEST_F(DesktopServiceBusTest, NoServiceOnTheBusMeansTheOwnWindows)
{
    // The bus and the object stay, only the name is given up, so the question about capabilities
    // finds no one to answer it.
    QDBusConnection(QStringLiteral("vk-notifications-service")).unregisterService(kInterface);
    makeCenter();
    EXPECT_EQ(center->state(), UXDBusUserNotificationCenter::Fallback);
}

} // namespace
