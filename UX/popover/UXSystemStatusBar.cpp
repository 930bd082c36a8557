#include "UX/popover/UXSystemStatusBar.h"

#include "KR/core/KRLog.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "platform/KRDBusSignal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");

// Unwraps the variants the portal nests its value in.
QVariant unwrapped(QVariant value)
{
    for (int depth = 0; depth < 3; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            QDBusVariant inner;
            value.value<QDBusArgument>() >> inner;
            value = inner.variant();
        } else
            break;
    }
    return value;
}

class TrayItem : public UXStatusItem
{
public:
    explicit TrayItem(double length) : UXStatusItem(length)
    {
        QObject::connect(&m_Tray, &QSystemTrayIcon::activated, &m_Tray,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger)
                                 performClick();
                             else if (reason == QSystemTrayIcon::Context)
                                 performSecondaryClick();
                         });
    }

    void show() { m_Tray.show(); }
    void hide() { m_Tray.hide(); }

    std::optional<QRectF> buttonFrame() const override
    {
        const QRect geometry = m_Tray.geometry();
        if (geometry.isEmpty())
            return std::nullopt;
        return UX::screenRectFromGlobal(QRectF(geometry));
    }

protected:
    void buttonDidChange() override
    {
        m_Tray.setIcon(QIcon(QPixmap::fromImage(image())));
        m_Tray.setToolTip(accessibilityLabel().isEmpty() ? title() : accessibilityLabel());
        if (m_Tray.contextMenu() != menu())
            m_Tray.setContextMenu(menu());
    }

private:
    QSystemTrayIcon m_Tray;
};

} // namespace

std::shared_ptr<UXSystemStatusBar> UXSystemStatusBar::create(QDBusConnection bus)
{
    return std::make_shared<UXSystemStatusBar>(std::move(bus));
}

UXSystemStatusBar::UXSystemStatusBar(QDBusConnection bus) : m_Bus(std::move(bus)), m_Context(new QObject)
{
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_Context.get(),
                     [this](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationInactive)
                             otherApplicationMouseDown.fire();
                     });
    if (!m_Bus.isConnected())
        return;
    m_SettingChanged = KRDBusSignalConnection::connect(
        m_Bus, kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"),
        [this](const QDBusMessage &message) {
            const QList<QVariant> arguments = message.arguments();
            if (arguments.size() < 3 || arguments[0].toString() != kAppearanceNamespace ||
                arguments[1].toString() != kColorSchemeKey)
                return;
            setDark(isDarkColorScheme(arguments[2]));
        });
    readColorScheme();
}

UXSystemStatusBar::~UXSystemStatusBar()
{
    m_SettingChanged.reset();
    m_Context.reset();
    for (const auto &item : std::as_const(m_Items))
        static_cast<TrayItem *>(item.get())->hide();
}

bool UXSystemStatusBar::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool UXSystemStatusBar::isDarkColorScheme(const QVariant &value)
{
    const QVariant plain = unwrapped(value);
    bool ok = false;
    const uint scheme = plain.toUInt(&ok);
    return ok && scheme == 1;
}

void UXSystemStatusBar::readColorScheme()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                       QStringLiteral("Read"));
    call << kAppearanceNamespace << kColorSchemeKey;
    auto *watcher = new QDBusPendingCallWatcher(m_Bus.asyncCall(call), m_Context.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_Context.get(),
                     [this](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         const QDBusMessage reply = finished->reply();
                         if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                             KR_LOG_DEBUG(QStringLiteral("Status bar: no colour scheme from the desktop portal"));
                             return;
                         }
                         setDark(isDarkColorScheme(reply.arguments().first()));
                     });
}

void UXSystemStatusBar::setDark(bool dark)
{
    if (dark == m_Dark)
        return;
    m_Dark = dark;
    appearanceDidChange.fire();
}

std::shared_ptr<UXStatusItem> UXSystemStatusBar::statusItemWithLength(double length)
{
    auto item = std::make_shared<TrayItem>(length);
    item->show();
    m_Items.append(item);
    return item;
}

void UXSystemStatusBar::removeStatusItem(const std::shared_ptr<UXStatusItem> &item)
{
    if (!m_Items.removeOne(item))
        return;
    static_cast<TrayItem *>(item.get())->hide();
}
