// KRFakeSecretService: a secret store in memory, installed while it lives.
//
//   KRFakeSecretService secrets;
//   secrets.addInternetPassword("proxy.example", "bob", 3128, KRSecProtocolTypeHTTPProxy, "pw");
//
// Matches as the system store does: an empty server or account, or a port of
// 0, in the lookup matches any. Main thread only.
#pragma once

#include "platform/KRSecretService.h"

#include <QList>

class KRFakeSecretService : public KRSecretService
{
public:
    KRFakeSecretService();
    ~KRFakeSecretService() override;

    std::optional<QString> findInternetPassword(const QString &server, const QString &account, quint16 port,
                                                quint32 protocol) override;

    void addInternetPassword(const QString &server, const QString &account, quint16 port, quint32 protocol,
                             const QString &password);
    int lookupCount() const { return m_Lookups; }

private:
    struct Item
    {
        QString server;
        QString account;
        quint16 port;
        quint32 protocol;
        QString password;
    };
    QList<Item> m_Items;
    int m_Lookups = 0;
    KRSecretService *m_Previous = nullptr;
};
