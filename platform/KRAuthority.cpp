#include "platform/KRAuthority.h"

#include <atomic>

namespace {
std::atomic<KRAuthority *> g_installedAuthority{nullptr};
}

KRAuthority::~KRAuthority() = default;

int KRAuthority::authenticateUserStatus(const QString &user, const QString &password)
{
    return authenticateUser(user, password) ? KRAuthoritySuccess : KRAuthorityDenied;
}

KRAuthority *KRAuthority::installed()
{
    return g_installedAuthority.load();
}

KRAuthority *KRAuthority::install(KRAuthority *authority)
{
    return g_installedAuthority.exchange(authority);
}

QString KRAuthorityStatusText(int status)
{
    switch (status) {
    case KRAuthoritySuccess: return QStringLiteral("No error.");
    case KRAuthorityDenied: return QStringLiteral("The authorization was denied.");
    case KRAuthorityCanceled: return QStringLiteral("The authorization was canceled by the user.");
    case KRAuthorityInteractionNotAllowed: return QStringLiteral("The authorization needs user interaction, which is not allowed.");
    case KRAuthorityInvalidReference: return QStringLiteral("The authorization reference is invalid.");
    case KRAuthorityUnavailable: return QStringLiteral("The authorization service is not available.");
    case KRAuthorityInternal: return QStringLiteral("An internal authorization error occurred.");
    default: return QStringLiteral("Unknown authorization error %1.").arg(status);
    }
}
