/*
 * Talks to the notification service over D-Bus without blocking: each request is an asynchronous
 * call whose watcher receives the reply. Two connections made in the constructor turn the
 * service's broadcasts into the base class's signals. Watchers and postponed failures depend on
 * m_Context, so destroying it drops the answers still under way. Without a connected bus,
 * capabilities and notify() fail through later(), and closing does nothing.
 */
#include "platform/KRDesktopNotifications.h"

#include "platform/KRDBusDesktopNotifications.h"
#include "platform/KRDBusSignal.h"
#include "base/KRScheduler.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QPointer>

const QString KRDesktopNotifications::ActionsCapability = QStringLiteral("actions");
const QString KRDesktopNotifications::BodyMarkupCapability = QStringLiteral("body-markup");
const QString KRDesktopNotifications::DefaultActionKey = QStringLiteral("default");

KRDesktopNotifications::~KRDesktopNotifications() = default;

std::shared_ptr<KRDesktopNotifications> KRDesktopNotifications::createSessionService()
{
    return std::make_shared<KRDBusDesktopNotifications>();
}

// ---- KRDBusDesktopNotifications

const QString KRDBusDesktopNotifications::ServiceName = QStringLiteral("org.freedesktop.Notifications");
const QString KRDBusDesktopNotifications::ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString KRDBusDesktopNotifications::ImageDataHint = QStringLiteral("image-data");

namespace {

const QString &interfaceName()
{
    return KRDBusDesktopNotifications::ServiceName; // the interface is named as the service
}

QDBusMessage methodCall(const QString &method)
{
    return QDBusMessage::createMethodCall(KRDBusDesktopNotifications::ServiceName,
                                          KRDBusDesktopNotifications::ObjectPath, interfaceName(), method);
}

// The picture as the service reads the hint: (iiibiiay).
QVariant imageData(const KRDesktopNotificationImage &image)
{
    QDBusArgument argument;
    argument.beginStructure();
    // The fields are width, height, bytes per row, alpha present, bits per sample, channels and
    // pixels. A 10 × 5 picture sends a row length of 40 and 200 bytes. The size of rgba is not
    // checked here: notify() passes only a valid picture.
    argument << qint32(image.width) << qint32(image.height) << qint32(image.width * 4) << true << qint32(8)
             << qint32(4) << image.rgba;
    argument.endStructure();
    return QVariant::fromValue(argument);
}

// Runs block on a later turn unless the context has gone meanwhile.
void later(QObject *context, std::function<void()> block)
{
    // The guard turns null when the context is destroyed, so a failure posted just before the
    // destructor is not delivered.
    KRScheduler::current().post(0, [guard = QPointer<QObject>(context), block = std::move(block)] {
        if (guard)
            block();
    });
}

} // namespace

KRDBusDesktopNotifications::KRDBusDesktopNotifications(QDBusConnection bus, int timeoutMs)
    : m_Bus(std::move(bus)), m_TimeoutMs(timeoutMs), m_Context(std::make_unique<QObject>())
{
    // Neither signal is connected then; the requests check the bus again for themselves.
    if (!m_Bus.isConnected())
        return;
    m_ActionSignal = KRDBusSignalConnection::connect(
        m_Bus, ServiceName, ObjectPath, interfaceName(), QStringLiteral("ActionInvoked"),
        [this](const QDBusMessage &message) {
            const QList<QVariant> arguments = message.arguments();
            if (arguments.size() < 2)
                return;
            // The first argument is the notification's id, the second the key of the chosen
            // action.
            m_ActionInvoked.fire({arguments.at(0).toUInt(), arguments.at(1).toString()});
        });
    m_ClosedSignal = KRDBusSignalConnection::connect(
        m_Bus, ServiceName, ObjectPath, interfaceName(), QStringLiteral("NotificationClosed"),
        [this](const QDBusMessage &message) {
            const QList<QVariant> arguments = message.arguments();
            if (arguments.isEmpty())
                return;
            // A missing reason becomes 4, undefined: a message holding only the id 7 fires {7, 4}.
            m_NotificationClosed.fire({arguments.at(0).toUInt(), arguments.value(1, 4u).toUInt()});
        });
}

KRDBusDesktopNotifications::~KRDBusDesktopNotifications()
{
    // Both blocks hold a bare this, so their connections end before anything they use is torn
    // down.
    m_ActionSignal.reset();
    m_ClosedSignal.reset();
    m_Context.reset(); // no answer reaches us from here on
}

void KRDBusDesktopNotifications::getCapabilities(CapabilitiesBlock block)
{
    if (!m_Bus.isConnected()) {
        // Calling the block directly would run it before getCapabilities() returns, which callers
        // are told does not happen.
        later(m_Context.get(), [block = std::move(block)] { block(std::nullopt); });
        return;
    }
    // m_Context is both the watcher's parent and the receiver of its signal: once it goes, the
    // watcher goes too and the block is not run.
    auto *watcher = new QDBusPendingCallWatcher(m_Bus.asyncCall(methodCall(QStringLiteral("GetCapabilities")),
                                                                m_TimeoutMs),
                                                m_Context.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_Context.get(),
                     [block = std::move(block)](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<QStringList> reply = *finished;
                         // A reply of another type than a string list counts as an error as well,
                         // so value() is read only from a matching one.
                         if (reply.isError())
                             block(std::nullopt);
                         else
                             block(reply.value());
                     });
}

void KRDBusDesktopNotifications::notify(const KRDesktopNotification &notification, NotifyBlock block)
{
    if (!m_Bus.isConnected()) {
        later(m_Context.get(), [block = std::move(block)] { block(std::nullopt, QStringLiteral("no session bus")); });
        return;
    }
    QStringList actions;
    // The protocol wants one flat list in which keys and labels alternate: ("default", "Open"),
    // ("mute", "Mute") becomes default, Open, mute, Mute.
    for (const auto &[key, label] : notification.actions)
        actions << key << label;
    QVariantMap hints = notification.hints;
    // A valid picture replaces an "image-data" hint the caller put into hints.
    if (notification.image.isValid())
        hints.insert(ImageDataHint, imageData(notification.image));
    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    // The order and the integer types must match Notify's signature, susssasa{sv}i. The 0u is the
    // id of a notification to replace; zero asks for a new one.
    call << notification.appName << 0u << notification.appIcon << notification.summary << notification.body
         << actions << hints << qint32(notification.expireTimeout);
    auto *watcher = new QDBusPendingCallWatcher(m_Bus.asyncCall(call, m_TimeoutMs), m_Context.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_Context.get(),
                     [block = std::move(block)](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<quint32> reply = *finished;
                         // The error text is the D-Bus error name, a colon and the message; on
                         // success it is empty.
                         if (reply.isError())
                             block(std::nullopt, reply.error().name() + QStringLiteral(": ") + reply.error().message());
                         else
                             block(reply.value(), QString());
                     });
}

void KRDBusDesktopNotifications::closeNotification(Id id)
{
    if (!m_Bus.isConnected())
        return;
    QDBusMessage call = methodCall(QStringLiteral("CloseNotification"));
    call << id;
    // Nothing to do with the answer: a notification already gone is no failure.
    auto *watcher = new QDBusPendingCallWatcher(m_Bus.asyncCall(call, m_TimeoutMs), m_Context.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_Context.get(),
                     [](QDBusPendingCallWatcher *finished) { finished->deleteLater(); });
}
