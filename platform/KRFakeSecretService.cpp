#include "platform/KRFakeSecretService.h"

KRFakeSecretService::KRFakeSecretService()
    : m_Previous(KRSecretService::install(this))
{
}

KRFakeSecretService::~KRFakeSecretService()
{
    KRSecretService::install(m_Previous);
}

std::optional<QString> KRFakeSecretService::findInternetPassword(const QString &server, const QString &account,
                                                                 quint16 port, quint32 protocol)
{
    ++m_Lookups;
    for (const Item &item : m_Items) {
        if ((server.isEmpty() || item.server == server) && (account.isEmpty() || item.account == account)
            && (port == 0 || item.port == port) && (protocol == 0 || item.protocol == protocol))
            return item.password;
    }
    return std::nullopt;
}

void KRFakeSecretService::addInternetPassword(const QString &server, const QString &account, quint16 port,
                                              quint32 protocol, const QString &password)
{
    m_Items.append({server, account, port, protocol, password});
}
