/*
 * Talks to the desktop's Secret Service over D-Bus with blocking calls and offers a way to keep
 * them off the main thread. perform() queues a job on a one-thread pool, the job uses the store it
 * is handed, and its completion is posted back to the main thread. Operations that carry a secret
 * open a Session, search by attributes or create an item, and close the session on return. A
 * search splits its matches into unlocked and locked items, and locked ones are never unlocked.
 */
#include "platform/KRSecretService.h"

#include "platform/KRDBusSecretService.h"

#include "base/KRScheduler.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <atomic>

namespace {

std::atomic<KRSecretService *> g_installedSecretService{nullptr};

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");

const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
// D-Bus has no empty object path, so a reply says "none" with "/": no prompt is needed, or no
// collection stands behind the alias.
const QString kPromptless = QStringLiteral("/");
const QString kGenericSchema = QStringLiteral("com.velka.GenericPassword");
const QString kNetworkSchema = QStringLiteral("org.gnome.keyring.NetworkPassword");

// The Secret Service's secret: (session, parameters, value, content type).
struct Secret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// Writes the four fields as one D-Bus structure. Their order is the wire format, read by position
// here and by the service, so this operator and operator>> must change together.
QDBusArgument &operator<<(QDBusArgument &argument, const Secret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Secret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

// Must run before a string map or a Secret goes into or comes out of a message, since QtDBus
// marshals only registered types. The static's initialiser runs once, even when threads race for
// it.
void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        qDBusRegisterMetaType<Secret>();
        return true;
    }();
    Q_UNUSED(registered);
}

// The paths may arrive still marshalled, as a QDBusArgument, or already converted; both forms are
// read. Another kind of value gives an empty list, which callers see as no items.
QList<QDBusObjectPath> objectPaths(const QVariant &value)
{
    QList<QDBusObjectPath> paths;
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        argument >> paths;
    } else if (value.canConvert<QList<QDBusObjectPath>>()) {
        paths = value.value<QList<QDBusObjectPath>>();
    }
    return paths;
}

} // namespace

KRSecretService::~KRSecretService() = default;

namespace {

// Set at the program's end: jobs not yet run and answers still to come are
// dropped.
std::atomic<bool> g_secretJobsCancelled{false};

void cancelSecretJobs()
{
    g_secretJobsCancelled = true;
}

// The store's worker: one thread, so that jobs run in the order given.
// Never destroyed: the program's end does not wait for a store that does
// not answer.
QThreadPool &secretJobPool()
{
    static QThreadPool *pool = [] {
        qAddPostRoutine(cancelSecretJobs);
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

} // namespace

// The queued lambda keeps a bare pointer to this store, so the store must outlive its jobs. An
// empty job is skipped, yet its done still runs; with an empty done the job runs and nobody is
// told.
void KRSecretService::perform(Job job, std::function<void()> done)
{
    Q_ASSERT_X(KRScheduler::isMainThread(), "KRSecretService::perform", "not on the main thread");
    secretJobPool().start([this, job = std::move(job), done = std::move(done)]() mutable {
        if (g_secretJobsCancelled)
            return;
        if (job)
            job(*this);
        // Asked again because the program may have begun to end while the job blocked: the job's
        // work stands, but its answer is dropped.
        if (g_secretJobsCancelled || !done)
            return;
        KRScheduler::postToMainThread(std::move(done));
    });
}

// The arguments are captured by value, since the job runs after this call may have returned.
// performForResult() wraps the lookup's optional in another one, so a lookup that finds nothing
// still reaches the completion, with an empty value.
void KRSecretService::findInternetPasswordAsync(const QString &server, const QString &account, quint16 port,
                                                quint32 protocol, PasswordCompletion completion)
{
    performForResult(
        [server, account, port, protocol](KRSecretService &store) {
            return store.findInternetPassword(server, account, port, protocol);
        },
        [completion = std::move(completion)](const std::optional<QString> &password) {
            if (completion)
                completion(password);
        });
}

KRSecretService &KRSecretService::current()
{
    if (KRSecretService *installed = g_installedSecretService.load())
        return *installed;
    static auto *system = new KRDBusSecretService(); // lives as long as the process
    return *system;
}

// Swaps in one atomic step and hands back the former pointer, so that a second call can restore
// it. Ownership does not pass: the installed store must stay alive while it is in use.
KRSecretService *KRSecretService::install(KRSecretService *service)
{
    return g_installedSecretService.exchange(service);
}

// Codes without a case, KRSecInternalError among them, show their number: -26276 gives "The secret
// store failed (-26276)."
QString KRSecretService::statusMessage(int status)
{
    switch (status) {
    case KRSecSuccess:
        return QStringLiteral("No error.");
    case KRSecItemNotFound:
        return QStringLiteral("The specified item could not be found in the secret store.");
    case KRSecNotAvailable:
        return QStringLiteral("No secret store is available.");
    case KRSecInteractionNotAllowed:
        return QStringLiteral("The secret store is locked.");
    default:
        return QStringLiteral("The secret store failed (%1).").arg(status);
    }
}

// The same attributes create an item and find it again, so changing a key or the schema would
// leave items stored earlier unreachable. Unlike attributes(), this keeps an empty service or
// account.
QMap<QString, QString> KRSecretService::genericAttributes(const QString &service, const QString &account)
{
    return {{QStringLiteral("xdg:schema"), kGenericSchema},
            {QStringLiteral("service"), service},
            {QStringLiteral("account"), account}};
}

QString KRSecretService::protocolText(quint32 protocol)
{
    QString text;
    // Takes the bytes from the highest down: for KRSecProtocolTypeHTTPProxy the shifts 24, 16, 8
    // and 0 give 'h', 't', 'p' and 'x'.
    for (int shift = 24; shift >= 0; shift -= 8)
        text.append(QChar(static_cast<char16_t>((protocol >> shift) & 0xff)));
    return text;
}

// The service matches items that carry at least the attributes asked for, so leaving one out
// widens the search: with port 0, an item stored for port 3128 is found too.
// storeInternetPassword() starts from the same map, so what is left out there is not recorded.
QMap<QString, QString> KRSecretService::attributes(const QString &server, const QString &account, quint16 port,
                                                   quint32 protocol)
{
    QMap<QString, QString> attributes;
    if (!server.isEmpty())
        attributes.insert(QStringLiteral("server"), server);
    if (!account.isEmpty())
        attributes.insert(QStringLiteral("user"), account);
    if (port != 0)
        attributes.insert(QStringLiteral("port"), QString::number(port));
    if (protocol != 0)
        attributes.insert(QStringLiteral("protocol"), protocolText(protocol));
    return attributes;
}

// One plain session, closed when it ends. A plain session: the secret
// travels over the local bus unencrypted, as with every Secret Service
// client that asks for it so.
class KRDBusSecretService::Session
{
public:
    // Leaves the path empty on failure: no bus, an error or timeout, or a reply without its second
    // value, the session's path. Callers must test isOpen() before using the path.
    Session(const QDBusConnection &bus, int timeoutMs) : m_Bus(bus), m_TimeoutMs(timeoutMs)
    {
        if (!m_Bus.isConnected())
            return;
        QDBusMessage open = QDBusMessage::createMethodCall(kService, kServicePath, kServiceInterface,
                                                           QStringLiteral("OpenSession"));
        open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const QDBusMessage opened = m_Bus.call(open, QDBus::Block, m_TimeoutMs);
        if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2)
            return;
        m_Path = opened.arguments().at(1).value<QDBusObjectPath>();
    }
    // Blocks for up to the timeout if a session was opened. The answer to Close is ignored, as the
    // caller's result is settled by then.
    ~Session()
    {
        if (!isOpen())
            return;
        QDBusMessage close = QDBusMessage::createMethodCall(kService, m_Path.path(), kSessionInterface,
                                                            QStringLiteral("Close"));
        m_Bus.call(close, QDBus::Block, m_TimeoutMs);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool isOpen() const { return !m_Path.path().isEmpty(); }
    const QDBusObjectPath &path() const { return m_Path; }

private:
    QDBusConnection m_Bus;
    int m_TimeoutMs;
    QDBusObjectPath m_Path;
};

KRDBusSecretService::KRDBusSecretService(QDBusConnection bus, int timeoutMs)
    : m_Bus(std::move(bus)), m_TimeoutMs(timeoutMs)
{
}

// False means the store gave no usable answer, and both lists stay untouched; true with two empty
// lists means that nothing matches. The callers that return a status keep the two cases apart.
// Neither pointer may be null.
bool KRDBusSecretService::searchItems(const QMap<QString, QString> &attributes, QList<QDBusObjectPath> *unlocked,
                                      QList<QDBusObjectPath> *locked)
{
    QDBusMessage search = QDBusMessage::createMethodCall(kService, kServicePath, kServiceInterface,
                                                         QStringLiteral("SearchItems"));
    search << QVariant::fromValue(attributes);
    const QDBusMessage found = m_Bus.call(search, QDBus::Block, m_TimeoutMs);
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().isEmpty())
        return false;
    *unlocked = objectPaths(found.arguments().at(0));
    *locked = found.arguments().size() > 1 ? objectPaths(found.arguments().at(1)) : QList<QDBusObjectPath>();
    return true;
}

// The session must still be open, as the service hands the secret out through it. An empty secret
// comes back as an empty array; nullopt means a failed call or an unexpected reply.
std::optional<QByteArray> KRDBusSecretService::secretOfItem(const QDBusObjectPath &item,
                                                            const QDBusObjectPath &session)
{
    QDBusMessage get = QDBusMessage::createMethodCall(kService, item.path(), kItemInterface,
                                                      QStringLiteral("GetSecret"));
    get << QVariant::fromValue(session);
    const QDBusMessage secret = m_Bus.call(get, QDBus::Block, m_TimeoutMs);
    if (secret.type() != QDBusMessage::ReplyMessage || secret.arguments().isEmpty()
        || !secret.arguments().at(0).canConvert<QDBusArgument>())
        return std::nullopt;
    Secret value;
    secret.arguments().at(0).value<QDBusArgument>() >> value;
    return value.value;
}

// Chooses by error name. NoReply, which a timed-out call yields, counts as no store, like a
// missing service or a lost connection; a name not listed here becomes KRSecInternalError.
KRSecStatus KRDBusSecretService::statusOfReply(const QDBusMessage &reply) const
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return KRSecSuccess;
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.Secret.Error.IsLocked"))
        return KRSecInteractionNotAllowed;
    if (name == QLatin1String("org.freedesktop.Secret.Error.NoSuchObject"))
        return KRSecItemNotFound;
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return KRSecNotAvailable;
    return KRSecInternalError;
}

std::optional<QString> KRDBusSecretService::findInternetPassword(const QString &server, const QString &account,
                                                                 quint16 port, quint32 protocol)
{
    registerTypes();
    Session session(m_Bus, m_TimeoutMs);
    if (!session.isOpen())
        return std::nullopt;
    QList<QDBusObjectPath> unlocked, locked;
    if (!searchItems(attributes(server, account, port, protocol), &unlocked, &locked))
        return std::nullopt;
    // Only unlocked items: unlocking would prompt the user.
    for (const QDBusObjectPath &item : unlocked) {
        // An item that cannot be read is passed over and the next one tried; the first readable
        // one wins. The session lives to the end of the method, so its path holds for each try.
        if (const auto value = secretOfItem(item, session.path()))
            return QString::fromUtf8(*value);
    }
    return std::nullopt;
}

// A null data asks only whether a readable item exists; otherwise it is written on success alone.
KRSecStatus KRDBusSecretService::findGenericPassword(const QString &service, const QString &account, QByteArray *data)
{
    registerTypes();
    Session session(m_Bus, m_TimeoutMs);
    if (!session.isOpen())
        return KRSecNotAvailable;
    QList<QDBusObjectPath> unlocked, locked;
    if (!searchItems(genericAttributes(service, account), &unlocked, &locked))
        return KRSecNotAvailable;
    for (const QDBusObjectPath &item : unlocked) {
        if (const auto value = secretOfItem(item, session.path())) {
            if (data)
                *data = *value;
            return KRSecSuccess;
        }
    }
    // Matches were there but none could be read: a failure of the store, not a missing item.
    // Locked items count only when no unlocked one matched.
    if (!unlocked.isEmpty())
        return KRSecInternalError;
    return locked.isEmpty() ? KRSecItemNotFound : KRSecInteractionNotAllowed;
}

KRSecStatus KRDBusSecretService::storeGenericPassword(const QString &service, const QString &account,
                                                      const QByteArray &data)
{
    return createItem(QStringLiteral("%1 (%2)").arg(service, account), genericAttributes(service, account), data);
}

KRSecStatus KRDBusSecretService::storeInternetPassword(const QString &server, const QString &account, quint16 port,
                                                       quint32 protocol, const QString &password)
{
    QMap<QString, QString> itemAttributes = attributes(server, account, port, protocol);
    // The schema is added for storing only. findInternetPassword() searches without it, so it also
    // finds matching items stored under another schema.
    itemAttributes.insert(QStringLiteral("xdg:schema"), kNetworkSchema);
    // For display; lookups go by the attributes. Account "anna", server "proxy" and port 3128 give
    // "anna@proxy:3128".
    return createItem(QStringLiteral("%1@%2:%3").arg(account, server).arg(port), itemAttributes, password.toUtf8());
}

// Both store methods end here. The session is opened first and must stay open until CreateItem has
// answered, because the secret names its path.
KRSecStatus KRDBusSecretService::createItem(const QString &label, const QMap<QString, QString> &itemAttributes,
                                            const QByteArray &data)
{
    registerTypes();
    Session session(m_Bus, m_TimeoutMs);
    if (!session.isOpen())
        return KRSecNotAvailable;
    QDBusMessage alias = QDBusMessage::createMethodCall(kService, kServicePath, kServiceInterface,
                                                        QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusMessage aliased = m_Bus.call(alias, QDBus::Block, m_TimeoutMs);
    if (aliased.type() != QDBusMessage::ReplyMessage)
        return statusOfReply(aliased);
    if (aliased.arguments().isEmpty())
        return KRSecInternalError;
    const QString collection = aliased.arguments().at(0).value<QDBusObjectPath>().path();
    // The default alias points to no collection, and none is created for it, so there is nowhere
    // to put the item.
    if (collection.isEmpty() || collection == kPromptless)
        return KRSecNotAvailable;

    QVariantMap properties;
    properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Label"), label);
    properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(itemAttributes));
    // Replacing keeps the item: its data changes in place.
    QDBusMessage create = QDBusMessage::createMethodCall(kService, collection, kCollectionInterface,
                                                         QStringLiteral("CreateItem"));
    create << properties
           << QVariant::fromValue(Secret{session.path(), QByteArray(), data,
                                         QStringLiteral("application/octet-stream")})
           << true;
    const QDBusMessage created = m_Bus.call(create, QDBus::Block, m_TimeoutMs);
    if (const KRSecStatus status = statusOfReply(created); status != KRSecSuccess)
        return status;
    if (created.arguments().size() < 2)
        return KRSecInternalError;
    // A prompt would be needed (a locked collection): none is ever shown.
    const QString prompt = created.arguments().at(1).value<QDBusObjectPath>().path();
    // The call can succeed and still return a prompt path, with the item not yet stored, so a
    // reply without an error is not enough for KRSecSuccess.
    if (!prompt.isEmpty() && prompt != kPromptless)
        return KRSecInteractionNotAllowed;
    return KRSecSuccess;
}

// Opens no Session, as no secret travels, and so tests the bus itself. Unlocked matches are
// deleted one by one; the first failure ends the loop, and items deleted before it stay deleted.
KRSecStatus KRDBusSecretService::removeGenericPassword(const QString &service, const QString &account)
{
    registerTypes();
    if (!m_Bus.isConnected())
        return KRSecNotAvailable;
    QList<QDBusObjectPath> unlocked, locked;
    if (!searchItems(genericAttributes(service, account), &unlocked, &locked))
        return KRSecNotAvailable;
    if (unlocked.isEmpty())
        return locked.isEmpty() ? KRSecItemNotFound : KRSecInteractionNotAllowed;
    for (const QDBusObjectPath &item : unlocked) {
        QDBusMessage remove = QDBusMessage::createMethodCall(kService, item.path(), kItemInterface,
                                                             QStringLiteral("Delete"));
        const QDBusMessage removed = m_Bus.call(remove, QDBus::Block, m_TimeoutMs);
        if (const KRSecStatus status = statusOfReply(removed); status != KRSecSuccess)
            return status;
        const QString prompt = removed.arguments().isEmpty()
                                   ? QString()
                                   : removed.arguments().at(0).value<QDBusObjectPath>().path();
        if (!prompt.isEmpty() && prompt != kPromptless)
            return KRSecInteractionNotAllowed;
    }
    // A locked match that remains rules out success: with one unlocked and one locked item, the
    // first is deleted and the result is KRSecInteractionNotAllowed.
    return locked.isEmpty() ? KRSecSuccess : KRSecInteractionNotAllowed;
}
