// KRDBusSecretService: the Secret Service (org.freedesktop.secrets) on a
// D-Bus connection, the session bus unless another is given.
#pragma once

#include "platform/KRSecretService.h"

#include <QDBusConnection>

class KRDBusSecretService : public KRSecretService
{
public:
    explicit KRDBusSecretService(QDBusConnection bus = QDBusConnection::sessionBus(), int timeoutMs = 3000);

    std::optional<QString> findInternetPassword(const QString &server, const QString &account, quint16 port,
                                                quint32 protocol) override;

private:
    QDBusConnection m_Bus;
    int m_TimeoutMs;
};
