/*
 * Decides how the program can show an item in the desktop's panel, makes that item, and tells
 * listeners when the choice, the colour scheme or the current desktop changes. Bus answers, the
 * watcher's signals and the tray watch or poll all lead to update(), which weighs the host state
 * against the tray probe and fires availabilityDidChange only when the outcome differs from the
 * last one told. A registered host wins over an old tray, and statusItemWithLength reads the same
 * state to pick the kind of item. Answers to bus calls are tied to m_Context, so they stop when
 * the destructor resets it.
 */
#include "UX/popover/UXSystemStatusBar.h"

#include "base/KRLog.h"
#include "UX/popover/UXStatusBarDropView.h"
#include "UX/popover/UXStatusNotifierItem.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "platform/KRDBusSignal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QApplication>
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
// Serves both as the destination and as the interface of the NameHasOwner call, since the bus
// daemon uses one name for the two.
const QString kDBusService = QStringLiteral("org.freedesktop.DBus");
const QString kDBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kDBusPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Unwraps the variants the portal nests its value in.
QVariant unwrapped(QVariant value)
{
    // Each pass takes off one layer, and a plain value ends the loop early: a number inside two
    // variants comes out after two passes and the third breaks. The bound of three keeps deeper
    // nesting from looping on; what is left then goes back still wrapped.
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

// The item for an old tray: it turns the tray icon's activations into clicks and copies the
// button's image, label and menu to the icon. The icon is visible only when show() has been called
// and there is an image, whichever comes last.
class TrayItem : public UXStatusItem
{
public:
    explicit TrayItem(double length) : UXStatusItem(length)
    {
        // m_Tray is both sender and receiver, so the connection, and with it the captured this,
        // ends with the icon.
        QObject::connect(&m_Tray, &QSystemTrayIcon::activated, &m_Tray,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             // Only a plain click and a context request count; a double or middle
                             // click falls through and does nothing.
                             if (reason == QSystemTrayIcon::Trigger)
                                 performClick();
                             else if (reason == QSystemTrayIcon::Context)
                                 performSecondaryClick();
                         });
    }

    // Shows once it has an image (a tray icon without one is refused).
    void show()
    {
        // Remembered even when there is no image yet: buttonDidChange() then shows the icon as
        // soon as one is set.
        m_Wanted = true;
        if (!image().isNull()) {
            m_Tray.show();
            takeDrops();
        }
    }
    void hide()
    {
        // Cleared as well as hiding the icon, or the next image change would bring it back through
        // buttonDidChange().
        m_Wanted = false;
        m_Tray.hide();
    }

    std::optional<QRectF> buttonFrame() const override
    {
        const QRect geometry = m_Tray.geometry();
        // An empty rectangle means the tray does not tell where the icon is, so callers get no
        // frame instead of one at the origin.
        if (geometry.isEmpty())
            return std::nullopt;
        return UX::screenRectFromGlobal(QRectF(geometry));
    }

protected:
    void buttonDidChange() override
    {
        // The icon is set before the visibility check below, so that an icon shown there for the
        // first time already carries its image.
        m_Tray.setIcon(QIcon(QPixmap::fromImage(image())));
        m_Tray.setToolTip(accessibilityLabel().isEmpty() ? title() : accessibilityLabel());
        // Set only when it differs, so a mere change of image or title leaves the menu in place
        // untouched.
        if (m_Tray.contextMenu() != menu())
            m_Tray.setContextMenu(menu());
        // Catches the case where show() came before the first image. An icon that is already
        // visible is left alone, so takeDrops() does not run again for each change.
        if (m_Wanted && !image().isNull() && !m_Tray.isVisible()) {
            m_Tray.show();
            takeDrops();
        }
    }

private:
    // An old tray's icon is a window of this program that the panel embeds
    // (XEmbed): the X server's drag-and-drop protocol (XDND) reaches it, and
    // Qt hands its drags to the widget. Qt makes that widget when the icon
    // shows, again after each hiding; a tray icon Qt shows another way
    // (through a desktop's own service) has none, and takes no drops.
    void takeDrops()
    {
        QWidget *icon = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // Qt offers no public way from a QSystemTrayIcon to its window, so the widget is found
            // by the name of Qt's internal class.
            if (!widget->inherits("QSystemTrayIconSys"))
                continue;
            // With several items there are several such widgets. Each one claimed carries its
            // item's address; one without a mark, or with this item's own, is taken. Both places
            // that show the icon call this straight after, before another item can show and leave
            // an unmarked widget.
            const QVariant owner = widget->property(kTrayOwnerProperty);
            if (owner.isValid() && owner.value<quintptr>() != quintptr(this))
                continue; // another item's
            icon = widget;
            break;
        }
        if (!icon) {
            KR_LOG_INFO(QStringLiteral("Status bar: the tray icon takes no drops on this desktop"));
            return;
        }
        icon->setProperty(kTrayOwnerProperty, QVariant::fromValue(quintptr(this)));
        // The widget ends with m_Tray; the guard covers a delivery during
        // this item's end.
        UXStatusBarDropTarget::install(*icon, [alive = std::weak_ptr<bool>(m_Alive), this] {
            // Members end in reverse order, so m_Alive is gone before m_Tray takes its widget
            // down. From then on lock() gives null and the block returns no view instead of
            // calling dropView() on an item that is ending.
            return alive.lock() ? dropView() : nullptr;
        });
    }

    static constexpr const char *kTrayOwnerProperty = "_velka_tray_item";
    QSystemTrayIcon m_Tray;
    bool m_Wanted = false;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true); // ends before m_Tray
};

} // namespace

std::shared_ptr<UXSystemStatusBar> UXSystemStatusBar::create(QDBusConnection bus, TrayProbe trayProbe,
                                                             TrayWatch trayWatch, DesktopWatch desktopWatch)
{
    return std::make_shared<UXSystemStatusBar>(std::move(bus), std::move(trayProbe), std::move(trayWatch),
                                               std::move(desktopWatch));
}

UXSystemStatusBar::TrayProbe UXSystemStatusBar::defaultTrayProbe()
{
    // Only X11 has the XEmbed tray. The empty function returned elsewhere makes update() treat the
    // tray as absent and keeps it from starting a watch or a poll.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}

UXSystemStatusBar::TrayWatch UXSystemStatusBar::defaultTrayWatch()
{
    // On X11 this spares the poll; elsewhere the probe is empty too, so update() asks for neither.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return [](std::function<void()> changed) { return UXXEmbedTrayWatch::create(std::move(changed)); };
}

UXSystemStatusBar::DesktopWatch UXSystemStatusBar::defaultDesktopWatch()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return [](std::function<void()> changed) { return UXXDesktopWatch::create(std::move(changed)); };
}

UXSystemStatusBar::UXSystemStatusBar(QDBusConnection bus, TrayProbe trayProbe, TrayWatch trayWatch,
                                     DesktopWatch desktopWatch)
    : m_Bus(std::move(bus)), m_TrayProbe(std::move(trayProbe)), m_TrayWatchMaker(std::move(trayWatch)),
      m_Context(new QObject)
{
    // The maker may be empty or may return null; both leave m_DesktopWatch null, and
    // activeSpaceDidChange then never fires from here.
    if (desktopWatch)
        m_DesktopWatch = desktopWatch([this] { activeSpaceDidChange.fire(); });
    // Needs the application object to exist already. m_Context is the receiver because qGuiApp can
    // outlive the bar, and the block captures this.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_Context.get(),
                     [this](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationInactive)
                             otherApplicationMouseDown.fire();
                     });
    // Without a bus nothing will ever answer, so the host counts as known and absent, and the tray
    // probe settles the availability at once. Nobody can have subscribed yet; the creator reads
    // the result from availability().
    if (!m_Bus.isConnected()) {
        m_HostKnown = true;
        update();
        return;
    }
    // Subscribed before the first read is sent, so that a change made just after the portal
    // answers is not missed.
    m_SettingChanged = KRDBusSignalConnection::connect(
        m_Bus, kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"),
        [this](const QDBusMessage &message) {
            const QList<QVariant> arguments = message.arguments();
            // The signal reports every setting of the portal as namespace, key and value. Others,
            // and messages with fewer than three arguments, are dropped before arguments[2] is
            // touched.
            if (arguments.size() < 3 || arguments[0].toString() != kAppearanceNamespace ||
                arguments[1].toString() != kColorSchemeKey)
                return;
            setDark(isDarkColorScheme(arguments[2]));
        });
    readColorScheme();
    watchStatusNotifierWatcher();
}

UXSystemStatusBar::~UXSystemStatusBar()
{
    // The timer, the watches and the signal connections all hold blocks that capture this, so they
    // are stopped before the rest of the bar goes.
    if (m_TrayPoll)
        m_TrayPoll->invalidate();
    m_TrayWatch.reset();
    m_DesktopWatch.reset();
    m_HostRegisteredSignal.reset();
    m_HostUnregisteredSignal.reset();
    m_SettingChanged.reset();
    m_Context.reset();
    // Owners may still hold their items after the bar has ended. A tray icon would stay visible as
    // long as they do, so it is hidden here explicitly.
    for (const auto &item : std::as_const(m_Items)) {
        if (auto *tray = dynamic_cast<TrayItem *>(item.get()))
            tray->hide();
    }
}

bool UXSystemStatusBar::isDarkColorScheme(const QVariant &value)
{
    const QVariant plain = unwrapped(value);
    // A value that is no number leaves ok false and counts as light, as do 0 and 2; only 1 gives
    // dark.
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
                         // An error, such as no portal on the bus, or an empty reply leaves m_Dark
                         // as it is, which is light at the start.
                         if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                             KR_LOG_DEBUG(QStringLiteral("Status bar: no colour scheme from the desktop portal"));
                             return;
                         }
                         setDark(isDarkColorScheme(reply.arguments().first()));
                     });
}

void UXSystemStatusBar::setDark(bool dark)
{
    // The read and the signal can both report the same value; listeners hear of it only once.
    if (dark == m_Dark)
        return;
    m_Dark = dark;
    appearanceDidChange.fire();
}

// --- The panel: a StatusNotifierItem host, an old tray, or none -----------------------

void UXSystemStatusBar::watchStatusNotifierWatcher()
{
    const QString &service = UXStatusNotifierItem::kWatcherService;
    m_WatcherWatch = new QDBusServiceWatcher(service, m_Bus, QDBusServiceWatcher::WatchForOwnerChange, m_Context.get());
    // The new owner is empty when the watcher leaves the bus. One watcher replacing another gives
    // a name that is not empty, so the items register again.
    QObject::connect(m_WatcherWatch, &QDBusServiceWatcher::serviceOwnerChanged, m_Context.get(),
                     [this](const QString &, const QString &, const QString &owner) {
                         watcherOwnerChanged(!owner.isEmpty());
                     });
    m_HostRegisteredSignal = KRDBusSignalConnection::connect(
        m_Bus, service, UXStatusNotifierItem::kWatcherPath, UXStatusNotifierItem::kWatcherInterface,
        QStringLiteral("StatusNotifierHostRegistered"), [this](const QDBusMessage &) {
            // A signal that comes while no owner is known is ignored; the host state is then
            // settled by the ownership answer and the read that goes with it.
            if (m_WatcherOwned)
                setHostState(true, true);
        });
    // Another host may remain: ask again.
    m_HostUnregisteredSignal = KRDBusSignalConnection::connect(
        m_Bus, service, UXStatusNotifierItem::kWatcherPath, UXStatusNotifierItem::kWatcherInterface,
        QStringLiteral("StatusNotifierHostUnregistered"), [this](const QDBusMessage &) {
            if (m_WatcherOwned)
                readHostRegistered();
        });

    // Both questions at once: the bus answers the first before it passes
    // the second on, so the watcher's answer comes second, and the host is
    // known after one round trip (the item is made then).
    QDBusMessage call = QDBusMessage::createMethodCall(kDBusService, kDBusPath, kDBusService, QStringLiteral("NameHasOwner"));
    call << service;
    auto *watcher = new QDBusPendingCallWatcher(m_Bus.asyncCall(call), m_Context.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_Context.get(),
                     [this](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         const QDBusMessage reply = finished->reply();
                         // An owner change told meanwhile is newer than this answer.
                         if (m_HostKnown || m_WatcherOwned)
                             return;
                         // A failed call counts as no owner, so the availability still leaves
                         // Unknown and the old tray gets its turn.
                         const bool owned =
                             reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
                         // The read sent with the question answers next.
                         watcherOwnerChanged(owned, true);
                     });
    readHostRegistered();
}

void UXSystemStatusBar::watcherOwnerChanged(bool owned, bool hostReadSent)
{
    m_WatcherOwned = owned;
    if (!owned) {
        KR_LOG_INFO(QStringLiteral("Status bar: no StatusNotifierWatcher on the session bus"));
        // Example: the read sent at the start has number 1; raising the count to 2 makes its late
        // answer fail the comparison in readHostRegistered(), so it cannot undo the state set
        // here.
        ++m_HostReads; // an answer on its way is out of date
        setHostState(true, false);
        return;
    }
    // A new watcher knows none of the items, including those made before the first answer came, so
    // each one registers again.
    for (const auto &item : std::as_const(m_Items)) {
        if (auto *notifier = dynamic_cast<UXStatusNotifierItem *>(item.get()))
            notifier->registerWithWatcher();
    }
    if (!hostReadSent)
        readHostRegistered();
}

void UXSystemStatusBar::readHostRegistered()
{
    // Each read takes the next number and its answer keeps it. With reads 3 and 4 both on their
    // way, the answer to 3 is dropped and only that to 4 sets the state.
    const int read = ++m_HostReads;
    QDBusMessage call = QDBusMessage::createMethodCall(UXStatusNotifierItem::kWatcherService,
                                                       UXStatusNotifierItem::kWatcherPath, kDBusPropertiesInterface,
                                                       QStringLiteral("Get"));
    call << UXStatusNotifierItem::kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asking must not make the bus launch a watcher; with none running the call simply fails,
    // which counts as no host.
    call.setAutoStartService(false);
    auto *watcher = new QDBusPendingCallWatcher(m_Bus.asyncCall(call), m_Context.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_Context.get(),
                     [this, read](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         if (read != m_HostReads)
                             return;
                         const QDBusMessage reply = finished->reply();
                         const bool registered = reply.type() == QDBusMessage::ReplyMessage &&
                                                 unwrapped(reply.arguments().value(0)).toBool();
                         if (!registered)
                             KR_LOG_INFO(QStringLiteral("Status bar: no StatusNotifierItem host is registered"));
                         // The answer counts only while the watcher still owns its name, but it
                         // makes the state known either way.
                         setHostState(true, registered && m_WatcherOwned);
                     });
}

void UXSystemStatusBar::setHostState(bool known, bool registered)
{
    // Both flags are set before update() runs, because it reads them together.
    m_HostKnown = known;
    m_HostRegistered = registered;
    update();
}

void UXSystemStatusBar::probeTray()
{
    // An empty probe gives false without being called.
    m_Tray = m_TrayProbe && m_TrayProbe();
}

UXStatusBarAvailability UXSystemStatusBar::availability() const
{
    return m_Availability;
}

void UXSystemStatusBar::update()
{
    // The old tray is looked for while no host shows items: told by the
    // watch (made before the first look, so that nothing falls between),
    // else asked again every kTrayPollInterval.
    const bool looking = m_HostKnown && !m_HostRegistered && m_TrayProbe;
    // Tried once only: a maker that returns null is not asked again, and the poll takes over for
    // good. A watch that was made stays when a host registers; its calls then reach update()
    // without probing and change nothing.
    if (looking && !m_TrayWatchTried) {
        m_TrayWatchTried = true;
        if (m_TrayWatchMaker)
            m_TrayWatch = m_TrayWatchMaker([this] { update(); });
        if (!m_TrayWatch)
            KR_LOG_INFO(QStringLiteral("Status bar: nothing tells when a system tray comes; looking every %1 s")
                            .arg(kTrayPollInterval));
    }
    UXStatusBarAvailability availability = UXStatusBarAvailability::Unknown;
    if (m_HostKnown) {
        if (m_HostRegistered) {
            availability = UXStatusBarAvailability::Available;
        } else {
            // Probed only while no host is registered, so m_Tray can be out of date while there is
            // one. statusItemWithLength therefore looks at m_HostRegistered first.
            probeTray();
            availability = m_Tray ? UXStatusBarAvailability::Available : UXStatusBarAvailability::Unavailable;
        }
    }
    // The poll follows the need: it starts when a look is wanted without a watch, and ends as soon
    // as a host registers. It goes on after a tray is found, to notice when that tray goes.
    const bool poll = looking && !m_TrayWatch;
    if (poll && !m_TrayPoll) {
        m_TrayPoll = KRTimer::timerWithTimeInterval(kTrayPollInterval, true, [this](KRTimer &) { update(); });
        KR::addTimerForCommonModes(m_TrayPoll);
    } else if (!poll && m_TrayPoll) {
        m_TrayPoll->invalidate();
        m_TrayPoll.reset();
    }
    // Told apart from the availability because the kind can change alone. When the host goes while
    // an old tray is there, the availability stays Available, but this turns from true to false
    // and owners must make their items again.
    const bool statusNotifier = availability == UXStatusBarAvailability::Available && m_HostRegistered;
    if (availability == m_Availability && statusNotifier == m_ToldStatusNotifier)
        return;
    // Stored before firing, so a listener that asks for the availability or makes a new item in
    // its block meets the new state.
    m_Availability = availability;
    m_ToldStatusNotifier = statusNotifier;
    availabilityDidChange.fire();
}

std::shared_ptr<UXStatusItem> UXSystemStatusBar::statusItemWithLength(double length)
{
    std::shared_ptr<UXStatusItem> item;
    // With a bus but neither host nor tray, the item is still a StatusNotifierItem: it can
    // register once a watcher appears, while a tray icon would have nowhere to show. A tray icon
    // is made only without a bus, or when a tray was found and no host is registered.
    if (m_Bus.isConnected() && (m_HostRegistered || !m_Tray)) {
        QString id = QCoreApplication::applicationName();
        if (id.isEmpty())
            id = QStringLiteral("velka");
        // The count only goes up, also after removals, so no two items of this bar share a bus
        // name: the first ends in -1, the next in -2.
        item = std::make_shared<UXStatusNotifierItem>(length, m_Bus, id, ++m_Instances);
    } else {
        auto tray = std::make_shared<TrayItem>(length);
        // There is no image yet, so this only notes the wish; the icon appears when the owner sets
        // one.
        tray->show();
        item = tray;
    }
    // The bar keeps a reference of its own, so an item lives until removeStatusItem() even when
    // its owner lets go of it.
    m_Items.append(item);
    return item;
}

void UXSystemStatusBar::removeStatusItem(const std::shared_ptr<UXStatusItem> &item)
{
    // An item of another bar, a null one or one already removed is not in the list and is left
    // alone.
    if (!m_Items.removeOne(item))
        return;
    // The caller still holds a reference, so the icon is hidden now instead of when the item ends.
    // A StatusNotifierItem leaves the bus only when its last reference goes.
    if (auto *tray = dynamic_cast<TrayItem *>(item.get()))
        tray->hide();
}
