/*
 * Shows a status item in a desktop panel over D-Bus. The constructor exports an object, asks for a
 * service name and registers that name with the watcher, without waiting for any reply. A panel
 * then reads the state through properties(), and buttonDidChange() emits the signals that tell it
 * to read again. Calls from the panel arrive in handleMessage(), which answers them and runs the
 * click actions or opens the menu. Handlers of pending replies hang on m_Context, so they end with
 * the item.
 */
#include "UX/popover/UXStatusNotifierItem.h"

#include "base/KRLog.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXScreen.h"

#include <QCursor>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMenu>
#include <QObject>
#include <QtEndian>

#include <unistd.h>

namespace {

// One picture of IconPixmap: (iiay).
struct SNIPixmap
{
    int width = 0;
    int height = 0;
    // Four bytes a pixel, alpha first, rows from the top, as iconPixmapData() writes them.
    QByteArray bytes;
};
using SNIPixmapList = QList<SNIPixmap>;

// ToolTip: (sa(iiay)ss).
struct SNIToolTip
{
    QString iconName;
    SNIPixmapList pixmaps;
    QString title;
    QString description;
};

} // namespace

// The macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace is closed and opened again around it.
Q_DECLARE_METATYPE(SNIPixmap)
Q_DECLARE_METATYPE(SNIToolTip)

namespace {

// The order of the fields is the wire format (iiay). A change here has to be made in the reading
// operator and in the introspection text as well.
QDBusArgument &operator<<(QDBusArgument &argument, const SNIPixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

// Nothing here reads a pixmap from the bus, but qDBusRegisterMetaType() needs both operators to
// compile.
const QDBusArgument &operator>>(const QDBusArgument &argument, SNIPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

// The pixmap list goes out as an array by way of the operator for a single pixmap, which gives
// (sa(iiay)ss).
QDBusArgument &operator<<(QDBusArgument &argument, const SNIToolTip &tip)
{
    argument.beginStructure();
    argument << tip.iconName << tip.pixmaps << tip.title << tip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SNIToolTip &tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.description;
    argument.endStructure();
    return argument;
}

// QtDBus can only marshal custom types it has been told of, so this has to run before a message
// carries one. The static makes it happen once, however many items are created.
void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<SNIPixmap>();
        qDBusRegisterMetaType<SNIPixmapList>();
        qDBusRegisterMetaType<SNIToolTip>();
        return true;
    }();
    Q_UNUSED(registered);
}

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

// Only the interface element: QtDBus puts the surrounding node around it. The names and types have
// to agree with the map that properties() builds, since hosts may rely on either.
const char kIntrospection[] = R"xml(  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
)xml";

SNIPixmapList pixmapsOf(const QImage &image)
{
    // No image gives an empty list and not a picture of size 0 × 0.
    if (image.isNull())
        return {};
    return {SNIPixmap{image.width(), image.height(), UXStatusNotifierItem::iconPixmapData(image)}};
}

} // namespace

const QString UXStatusNotifierItem::kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString UXStatusNotifierItem::kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString UXStatusNotifierItem::kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString UXStatusNotifierItem::kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString UXStatusNotifierItem::kItemPath = QStringLiteral("/StatusNotifierItem");

// The object on the bus: hands every message to the item.
class UXStatusNotifierItem::Object : public QDBusVirtualObject
{
public:
    explicit Object(UXStatusNotifierItem &item) : m_Item(item) {}
    QString introspect(const QString &) const override { return QString::fromLatin1(kIntrospection); }
    // True tells QtDBus that the message has been dealt with; on false it answers the caller with
    // an error itself.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        return m_Item.handleMessage(message, connection);
    }

private:
    UXStatusNotifierItem &m_Item;
};

// The process id and the instance number keep names apart between programs and between items of
// one program: process 4321 with instance 2 asks for org.kde.StatusNotifierItem-4321-2.
UXStatusNotifierItem::UXStatusNotifierItem(double length, QDBusConnection bus, QString id, int instance)
    : UXStatusItem(length), m_Bus(std::move(bus)), m_Id(std::move(id)),
      m_ServiceName(QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(instance)),
      m_Context(new QObject), m_Object(new Object(*this))
{
    registerTypes();
    if (!m_Bus.isConnected())
        return;
    // Exported before the name is requested and registered, so a host that reads the properties as
    // soon as it hears of the item finds the object there.
    m_OnBus = m_Bus.registerVirtualObject(kItemPath, m_Object.get(), QDBusConnection::SingleNode);
    if (!m_OnBus) {
        KR_LOG_ERROR(QStringLiteral("Status item: %1 is taken on the bus; the item does not show").arg(kItemPath));
        return;
    }
    QDBusMessage request =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("RequestName"));
    request << m_ServiceName << 4u; // do not queue
    // The watcher is a child of m_Context and the handler is connected through it: resetting
    // m_Context drops both, and the captured this is not used after the item is gone.
    auto *watcher = new QDBusPendingCallWatcher(m_Bus.asyncCall(request), m_Context.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_Context.get(),
                     [this](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         const QDBusMessage reply = finished->reply();
                         // 1 is the bus's answer for having become the owner. A reply without
                         // arguments reads as 0 and counts as a refusal too.
                         if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toUInt() != 1) {
                             KR_LOG_ERROR(QStringLiteral("Status item: the name %1 could not be taken: %2")
                                              .arg(m_ServiceName, reply.errorMessage()));
                             // Stops later calls of registerWithWatcher(); the first one has
                             // already been sent when this reply comes.
                             m_NameRefused = true;
                             return;
                         }
                         m_NameOwned = true;
                     });
    // The bus takes the request before it passes this connection's next
    // message on: the watcher that reads the registration finds the name
    // owned, without a round trip to wait for.
    registerWithWatcher();
}

UXStatusNotifierItem::~UXStatusNotifierItem()
{
    // First of all, so that no pending reply can reach an item that is being taken apart.
    m_Context.reset();
    if (m_OnBus) {
        m_Bus.unregisterObject(kItemPath);
        // Set only by the reply that granted the name, so a refused name, which may belong to
        // another connection, is not released.
        if (m_NameOwned) {
            QDBusMessage release =
                QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("ReleaseName"));
            release << m_ServiceName;
            release.setAutoStartService(false);
            m_Bus.send(release);
        }
    }
}

// Each call sends a new registration, so it can be repeated for a watcher that came later. It does
// nothing when the object is not exported or the name was refused.
void UXStatusNotifierItem::registerWithWatcher()
{
    if (!m_OnBus || m_NameRefused)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherInterface,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_ServiceName;
    // A desktop without a watcher answers with an error instead of having one started. That is an
    // ordinary case, hence only a debug message below.
    call.setAutoStartService(false);
    auto *watcher = new QDBusPendingCallWatcher(m_Bus.asyncCall(call), m_Context.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_Context.get(),
                     [this](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         const QDBusMessage reply = finished->reply();
                         if (reply.type() == QDBusMessage::ErrorMessage)
                             KR_LOG_DEBUG(QStringLiteral("Status item: not registered with a watcher: %1")
                                              .arg(reply.errorMessage()));
                     });
}

// Turns an image into the byte order the protocol asks for, whatever the machine's own: an opaque
// red pixel, 0xFFFF0000, becomes FF FF 00 00.
QByteArray UXStatusNotifierItem::iconPixmapData(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // The cast comes first so that the product is computed in qsizetype and not in int. The bytes
    // may start uninitialised because the loops write every one of them.
    QByteArray bytes(qsizetype(argb.width()) * argb.height() * 4, Qt::Uninitialized);
    uchar *out = reinterpret_cast<uchar *>(bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            qToBigEndian<quint32>(line[x], out);
            out += 4;
        }
    }
    return bytes;
}

QVariantMap UXStatusNotifierItem::properties() const
{
    // The accessibility label wins and the title stands in when it is empty. buttonDidChange()
    // uses the same rule to notice a new tool tip, so the two have to change together.
    const QString tip = accessibilityLabel().isEmpty() ? title() : accessibilityLabel();
    QVariantMap map;
    map.insert(QStringLiteral("Category"), QStringLiteral("ApplicationStatus"));
    map.insert(QStringLiteral("Id"), m_Id);
    map.insert(QStringLiteral("Title"), title());
    map.insert(QStringLiteral("Status"), QStringLiteral("Active"));
    map.insert(QStringLiteral("WindowId"), 0);
    map.insert(QStringLiteral("IconName"), QString());
    map.insert(QStringLiteral("IconThemePath"), QString());
    map.insert(QStringLiteral("IconPixmap"), QVariant::fromValue(pixmapsOf(image())));
    map.insert(QStringLiteral("OverlayIconName"), QString());
    // An empty list still has to be of this type: it goes out as a(iiay), the type the
    // introspection text promises.
    map.insert(QStringLiteral("OverlayIconPixmap"), QVariant::fromValue(SNIPixmapList()));
    map.insert(QStringLiteral("AttentionIconName"), QString());
    map.insert(QStringLiteral("AttentionIconPixmap"), QVariant::fromValue(SNIPixmapList()));
    map.insert(QStringLiteral("AttentionMovieName"), QString());
    map.insert(QStringLiteral("ToolTip"), QVariant::fromValue(SNIToolTip{QString(), {}, tip, QString()}));
    // With false, a host sends Activate for a plain click and does not treat the item as a mere
    // menu.
    map.insert(QStringLiteral("ItemIsMenu"), false);
    // The menu is not offered over the bus. The host sends ContextMenu instead, and
    // handleMessage() opens the QMenu in this program.
    map.insert(QStringLiteral("Menu"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/NO_DBUSMENU"))));
    return map;
}

// Answers property reads first, then the item's own methods. Each branch sends a reply or an error
// itself, except for a foreign interface, which is left to QtDBus.
bool UXStatusNotifierItem::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QString interface = message.interface();
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();

    if (interface == kPropertiesInterface) {
        const QVariantMap all = properties();
        if (member == QLatin1String("GetAll")) {
            QDBusMessage reply = message.createReply();
            // Another interface name gives an empty map, not an error as in Get below.
            reply << QVariant::fromValue(arguments.value(0).toString() == kItemInterface ? all : QVariantMap());
            return connection.send(reply);
        }
        if (member == QLatin1String("Get") && arguments.size() == 2) {
            const QString name = arguments.at(1).toString();
            if (arguments.at(0).toString() != kItemInterface || !all.contains(name))
                return connection.send(message.createErrorReply(QDBusError::UnknownProperty, name));
            QDBusMessage reply = message.createReply();
            // Get returns a variant, so the value is wrapped in QDBusVariant; without it the bare
            // type would go out and break the signature.
            reply << QVariant::fromValue(QDBusVariant(all.value(name)));
            return connection.send(reply);
        }
        // Whatever else arrives on this interface, Set included, or a Get without exactly two
        // arguments, ends here.
        return connection.send(message.createErrorReply(QDBusError::PropertyReadOnly, member));
    }
    // D-Bus lets a caller leave the interface out, so an empty one is taken as the item's own.
    if (!interface.isEmpty() && interface != kItemInterface)
        return false;

    // Calls of these methods with other arguments fall through to the unknown-method error at the
    // end.
    const bool twoNumbers = arguments.size() == 2 && arguments.at(0).canConvert<int>() && arguments.at(1).canConvert<int>();
    if ((member == QLatin1String("Activate") || member == QLatin1String("ContextMenu") ||
         member == QLatin1String("SecondaryActivate")) && twoNumbers) {
        // Replies before anything runs, so the panel does not wait for the action.
        // SecondaryActivate gets this reply and has no further effect.
        connection.send(message.createReply());
        const int x = arguments.at(0).toInt();
        const int y = arguments.at(1).toInt();
        if (member == QLatin1String("Activate")) {
            // The position is stored before the action runs, so the action already finds the place
            // of this click.
            activatedAt(x, y);
            performClick();
        } else if (member == QLatin1String("ContextMenu")) {
            activatedAt(x, y);
            performSecondaryClick();
            // Read after the secondary action, so a menu that the action has just set is the one
            // that opens.
            if (QMenu *shown = menu()) {
                // Where the host said, else where the pointer is.
                const QPoint at = (x == 0 && y == 0)
                                      ? QCursor::pos()
                                      : UX::globalRectFromScreen(QRectF(UXScreen::pointFromNativePoint({x, y}), QSizeF()))
                                            .topLeft()
                                            .toPoint();
                // popup() returns at once, so the handler does not stay here while the menu is
                // open.
                shown->popup(at);
            }
        }
        return true;
    }
    // Acknowledged without effect, so a host that sends them gets no error.
    if (member == QLatin1String("Scroll") || member == QLatin1String("ProvideXdgActivationToken"))
        return connection.send(message.createReply());
    return connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
}

void UXStatusNotifierItem::activatedAt(int x, int y)
{
    // The frame of an earlier click stays in place. (0, 0) is taken as no position, also for a
    // click in that very corner.
    if (x == 0 && y == 0)
        return; // the host does not know where
    // A native point that maps to (800, 1060) gives the rectangle (800, 1059, 1, 1), whose top
    // edge is at 1060.
    const QPointF point = UXScreen::pointFromNativePoint({x, y});
    // y up: the point is the top edge of a 1-point rectangle.
    m_ActivationFrame = QRectF(point.x(), point.y() - 1, 1, 1);
}

// Does nothing while the object is not exported, so the setters work the same without a bus.
void UXStatusNotifierItem::emitSignal(const QString &name, const QVariantList &arguments)
{
    if (!m_OnBus)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kItemPath, kItemInterface, name);
    signal.setArguments(arguments);
    m_Bus.send(signal);
}

// The setters all end up here without saying what changed, so each value is compared with the one
// last announced. A new title without a label sends NewTitle and NewToolTip, with a label only
// NewTitle, and a new menu sends nothing.
void UXStatusNotifierItem::buttonDidChange()
{
    const QString tip = accessibilityLabel().isEmpty() ? title() : accessibilityLabel();
    // QImage compares contents, so setting an equal picture again does not make the panel reload
    // it.
    if (image() != m_ShownImage) {
        m_ShownImage = image();
        emitSignal(QStringLiteral("NewIcon"));
    }
    if (title() != m_ShownTitle) {
        m_ShownTitle = title();
        emitSignal(QStringLiteral("NewTitle"));
    }
    if (tip != m_ShownToolTip) {
        m_ShownToolTip = tip;
        emitSignal(QStringLiteral("NewToolTip"));
    }
}
