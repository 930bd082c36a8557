#include "platform/KRSecretService.h"

#include "platform/KRDBusSecretService.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <atomic>

namespace {

std::atomic<KRSecretService *> g_installed{nullptr};

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");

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

KRSecretService &KRSecretService::current()
{
    if (KRSecretService *installed = g_installed.load())
        return *installed;
    static auto *system = new KRDBusSecretService(); // lives as long as the process
    return *system;
}

KRSecretService *KRSecretService::install(KRSecretService *service)
{
    return g_installed.exchange(service);
}

QString KRSecretService::protocolText(quint32 protocol)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text.append(QChar(static_cast<char16_t>((protocol >> shift) & 0xff)));
    return text;
}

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

KRDBusSecretService::KRDBusSecretService(QDBusConnection bus, int timeoutMs)
    : m_Bus(std::move(bus)), m_TimeoutMs(timeoutMs)
{
}

std::optional<QString> KRDBusSecretService::findInternetPassword(const QString &server, const QString &account,
                                                                 quint16 port, quint32 protocol)
{
    if (!m_Bus.isConnected())
        return std::nullopt;
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);

    // A plain session: the secret travels over the local bus unencrypted,
    // as with every Secret Service client that asks for it so.
    QDBusMessage open = QDBusMessage::createMethodCall(kService, kServicePath, kServiceInterface,
                                                       QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = m_Bus.call(open, QDBus::Block, m_TimeoutMs);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2)
        return std::nullopt;
    const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
    if (session.path().isEmpty())
        return std::nullopt;

    std::optional<QString> password;
    QDBusMessage search = QDBusMessage::createMethodCall(kService, kServicePath, kServiceInterface,
                                                         QStringLiteral("SearchItems"));
    search << QVariant::fromValue(attributes(server, account, port, protocol));
    const QDBusMessage found = m_Bus.call(search, QDBus::Block, m_TimeoutMs);
    if (found.type() == QDBusMessage::ReplyMessage && !found.arguments().isEmpty()) {
        // Only unlocked items: unlocking would prompt the user.
        const QList<QDBusObjectPath> unlocked = objectPaths(found.arguments().at(0));
        for (const QDBusObjectPath &item : unlocked) {
            QDBusMessage get = QDBusMessage::createMethodCall(kService, item.path(), kItemInterface,
                                                              QStringLiteral("GetSecret"));
            get << QVariant::fromValue(session);
            const QDBusMessage secret = m_Bus.call(get, QDBus::Block, m_TimeoutMs);
            if (secret.type() != QDBusMessage::ReplyMessage || secret.arguments().isEmpty()
                || !secret.arguments().at(0).canConvert<QDBusArgument>())
                continue;
            // (session, parameters, value, content type)
            const QDBusArgument argument = secret.arguments().at(0).value<QDBusArgument>();
            QDBusObjectPath secretSession;
            QByteArray parameters;
            QByteArray value;
            QString contentType;
            argument.beginStructure();
            argument >> secretSession >> parameters >> value >> contentType;
            argument.endStructure();
            password = QString::fromUtf8(value);
            break;
        }
    }

    QDBusMessage close = QDBusMessage::createMethodCall(kService, session.path(), kSessionInterface,
                                                        QStringLiteral("Close"));
    m_Bus.call(close, QDBus::Block, m_TimeoutMs);
    return password;
}
