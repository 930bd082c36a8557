/*
 * Maps the connection's passwords and keys onto generic-password items, each addressed by a
 * service and an account, and turns the store's statuses into plain results. Saving an empty value
 * is routed to removal, and removal counts a missing item as done. The class holds no state: a
 * call picks its store through storeOr and makes one request to it.
 */
#include "KR/hq/KRKeychain.h"

#include "base/KRLog.h"
#include "platform/KRSecretService.h"

const QString KRKeychainHQServerService = QStringLiteral("com.velka.hq_server");

namespace {

const QString kTag = QStringLiteral("KRKeychain");

QString text(KRSecStatus status)
{
    return KRSecretService::statusMessage(status);
}

KRSecretService &storeOr(KRSecretService *store)
{
    return store ? *store : KRSecretService::current();
}

// Removes an item; true when it is gone (or was never there).
bool removeItem(KRSecretService &store, const QString &service, const QString &account, KRSecStatus *status)
{
    *status = store.removeGenericPassword(service, account);
    // The raw status also goes back through the pointer, so that the caller can log why a removal
    // failed.
    return *status == KRSecSuccess || *status == KRSecItemNotFound;
}

} // namespace

bool KRKeychain::savePassword(const QString &password, const QString &stationID, const QString &server,
                              KRSecretService *store)
{
    KRSecStatus status = KRSecSuccess;
    if (password.isEmpty()) {
        if (!removeItem(storeOr(store), server, stationID, &status))
            KR_LOG_ERROR(QStringLiteral("%1: failed to remove password: %2!").arg(kTag, text(status)));
        // False even when the removal went well: the result tells whether a password is now
        // stored, so a caller cannot tell a cleared password from a failure by it.
        return false;
    }
    status = storeOr(store).storeGenericPassword(server, stationID, password.toUtf8());
    if (status != KRSecSuccess) {
        KR_LOG_ERROR(QStringLiteral("%1: failed to save password: %2!").arg(kTag, text(status)));
        return false;
    }
    return true;
}

std::optional<QString> KRKeychain::passwordOfStation(const QString &stationID, const QString &server,
                                                     KRSecretService *store)
{
    QByteArray data;
    const KRSecStatus status = storeOr(store).findGenericPassword(server, stationID, &data);
    // A missing item counts as a failure here and is logged, unlike in keyOfServer.
    if (status != KRSecSuccess) {
        KR_LOG_ERROR(QStringLiteral("%1: failed to find password: %2!").arg(kTag, text(status)));
        return std::nullopt;
    }
    // An item that exists with no bytes gives an empty string, not nullopt.
    return QString::fromUtf8(data);
}

bool KRKeychain::removePasswordOfStation(const QString &stationID, const QString &server, KRSecretService *store)
{
    KRSecStatus status = KRSecSuccess;
    if (removeItem(storeOr(store), server, stationID, &status))
        return true;
    KR_LOG_ERROR(QStringLiteral("%1: failed to remove password: %2!").arg(kTag, text(status)));
    return false;
}

// Keys of all servers share one service, so the key name alone tells them apart: saving under a
// name already in use replaces that key.
bool KRKeychain::saveKey(const QByteArray &data, const QString &keyName, KRSecretService *store)
{
    KRSecStatus status = KRSecSuccess;
    if (data.isEmpty()) {
        if (removeItem(storeOr(store), KRKeychainHQServerService, keyName, &status))
            return true;
        KR_LOG_ERROR(QStringLiteral("%1: failed to remove key for server %2: %3!").arg(kTag, keyName, text(status)));
        return false;
    }
    status = storeOr(store).storeGenericPassword(KRKeychainHQServerService, keyName, data);
    if (status != KRSecSuccess) {
        KR_LOG_ERROR(QStringLiteral("%1: failed to save key for server %2: %3!").arg(kTag, keyName, text(status)));
        return false;
    }
    return true;
}

std::optional<QByteArray> KRKeychain::keyOfServer(const QString &keyName, KRSecretService *store)
{
    QByteArray data;
    const KRSecStatus status = storeOr(store).findGenericPassword(KRKeychainHQServerService, keyName, &data);
    // Having no key is an ordinary answer, so this test comes before the general one, which would
    // log it as an error.
    if (status == KRSecItemNotFound)
        return std::nullopt;
    if (status != KRSecSuccess) {
        KR_LOG_ERROR(QStringLiteral("%1: failed to get data for server %2: %3!").arg(kTag, keyName, text(status)));
        return std::nullopt;
    }
    // Success with no bytes is turned into nothing, so a caller that gets a value has at least one
    // byte.
    if (data.isEmpty()) {
        KR_LOG_ERROR(QStringLiteral("%1: NULL data recived for server %2!").arg(kTag, keyName));
        return std::nullopt;
    }
    return data;
}

bool KRKeychain::removeKeyOfServer(const QString &keyName, KRSecretService *store)
{
    KRSecStatus status = KRSecSuccess;
    if (removeItem(storeOr(store), KRKeychainHQServerService, keyName, &status))
        return true;
    KR_LOG_ERROR(QStringLiteral("%1: failed to remove key for server %2: %3!").arg(kTag, keyName, text(status)));
    return false;
}
