// KRDBusSecretService: the Secret Service (org.freedesktop.secrets) on a
// D-Bus connection, the session bus unless another is given.
#pragma once

#include "platform/KRSecretService.h"

#include <QDBusConnection>
#include <QDBusObjectPath>

class QDBusMessage;

class KRDBusSecretService : public KRSecretService
{
public:
    explicit KRDBusSecretService(QDBusConnection bus = QDBusConnection::sessionBus(), int timeoutMs = 3000);

    std::optional<QString> findInternetPassword(const QString &server, const QString &account, quint16 port,
                                                quint32 protocol) override;
    KRSecStatus findGenericPassword(const QString &service, const QString &account, QByteArray *data) override;
    KRSecStatus storeInternetPassword(const QString &server, const QString &account, quint16 port, quint32 protocol,
                                      const QString &password) override;
    KRSecStatus storeGenericPassword(const QString &service, const QString &account, const QByteArray &data) override;
    KRSecStatus removeGenericPassword(const QString &service, const QString &account) override;

private:
    class Session;
    // The unlocked and the locked items whose attributes match.
    bool searchItems(const QMap<QString, QString> &attributes, QList<QDBusObjectPath> *unlocked,
                     QList<QDBusObjectPath> *locked);
    std::optional<QByteArray> secretOfItem(const QDBusObjectPath &item, const QDBusObjectPath &session);
    KRSecStatus statusOfReply(const QDBusMessage &reply) const;
    // Creates an item in the default collection, or replaces the secret of
    // the one with the same attributes.
    KRSecStatus createItem(const QString &label, const QMap<QString, QString> &itemAttributes, const QByteArray &data);

    QDBusConnection m_Bus;
    int m_TimeoutMs;
};
