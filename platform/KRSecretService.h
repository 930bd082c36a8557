// KRSecretService: the desktop's secret store. It holds the proxy password,
// stored and looked up by server, account, port and protocol, and the
// application's own generic items (a service and an account name one item).
//
//   auto password = KRSecretService::current().findInternetPassword(
//       host, user, port, KRSecProtocolTypeHTTPProxy);
//   QByteArray data;
//   if (KRSecretService::current().findGenericPassword(service, account, &data) == KRSecSuccess) ...
//
// The system store is the Secret Service on the session D-Bus: items of the
// network-password kind whose attributes "server", "user", "port" and
// "protocol" match (a port of 0 and an empty text match any); the protocol is
// stored as its four characters ("htpx"). Locked items are not unlocked: no
// prompt is ever shown, the lookup finds nothing. Generic items are items
// whose attributes "service" and "account" match exactly, in the schema
// "com.velka.GenericPassword"; they are created in the default collection,
// as are the network-password items this program stores (schema
// "org.gnome.keyring.NetworkPassword").
//
// Calls block the calling thread for at most a few seconds each: the main
// thread never makes them. It hands them to the store's worker with
// perform() (findInternetPasswordAsync() is one such job), which runs its
// jobs one after the other, in the order given, and answers on the main
// loop. Passwords are never logged here or by callers.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// Results of the generic-item operations, numbered as the keychain's.
enum KRSecStatus : int {
    KRSecSuccess = 0,
    KRSecItemNotFound = -25300,
    KRSecNotAvailable = -25291,          // no secret store to talk to
    KRSecInteractionNotAllowed = -25308, // locked: it would need a prompt
    KRSecInternalError = -26276,         // any other failure of the store
};

// The protocol of an HTTP proxy's password item, the four characters htpx.
constexpr quint32 KRSecProtocolTypeHTTPProxy = (quint32('h') << 24) | (quint32('t') << 16) | (quint32('p') << 8) | 'x';

class KRSecretService
{
public:
    virtual ~KRSecretService();

    // The password of the matching item, or nothing.
    virtual std::optional<QString> findInternetPassword(const QString &server, const QString &account, quint16 port,
                                                        quint32 protocol) = 0;
    using PasswordCompletion = std::function<void(const std::optional<QString> &password)>;
    // findInternetPassword() as a job of perform(); the completion gets the
    // answer on the main thread's loop, on a later turn (bind it to its
    // owner with KR::whileAlive). A store that never answers calls it only
    // once its calls have timed out; the program's end drops the answer.
    void findInternetPasswordAsync(const QString &server, const QString &account, quint16 port, quint32 protocol,
                                   PasswordCompletion completion);

    // Work that calls the blocking operations of the store it is given.
    using Job = std::function<void(KRSecretService &store)>;
    // Runs the job on the store's worker thread once every job given before
    // it has run (one at a time, in order: a lookup made after a store finds
    // what was stored), then done on the main thread's loop, on a later
    // turn. Call it on the main thread; bind done to its owner (the job
    // itself runs whoever waits for it). The program's end drops the jobs
    // not yet run and every done still to come.
    virtual void perform(Job job, std::function<void()> done);
    // perform() of a job that returns a value: the completion gets it.
    template <class ResultJob, class Completion>
    void performForResult(ResultJob job, Completion completion)
    {
        using Result = std::invoke_result_t<ResultJob &, KRSecretService &>;
        auto result = std::make_shared<std::optional<Result>>();
        perform([job = std::move(job), result](KRSecretService &store) mutable { result->emplace(job(store)); },
                [completion = std::move(completion), result]() mutable {
                    if (*result)
                        completion(std::move(**result));
                });
    }
    // Creates the password item of the server, account, port and protocol,
    // or replaces the password of the one that exists in place.
    virtual KRSecStatus storeInternetPassword(const QString &server, const QString &account, quint16 port,
                                              quint32 protocol, const QString &password) = 0;

    // Generic items. find: KRSecSuccess with the item's data, or why not.
    // store: creates the item, or replaces the data of the one that exists in
    // place (it is never removed first). remove: KRSecItemNotFound when there
    // was none.
    virtual KRSecStatus findGenericPassword(const QString &service, const QString &account, QByteArray *data) = 0;
    virtual KRSecStatus storeGenericPassword(const QString &service, const QString &account,
                                             const QByteArray &data) = 0;
    virtual KRSecStatus removeGenericPassword(const QString &service, const QString &account) = 0;

    // A short English text of a status, for log lines.
    static QString statusMessage(int status);
    // The attributes of a generic item.
    static QMap<QString, QString> genericAttributes(const QString &service, const QString &account);

    // The installed store, or the system's when none is installed.
    static KRSecretService &current();
    // Installs a store for the whole process (tests); null restores the
    // system's. Returns the store installed before.
    static KRSecretService *install(KRSecretService *service);

    // The item attributes of a lookup; empty values are left out.
    static QMap<QString, QString> attributes(const QString &server, const QString &account, quint16 port,
                                             quint32 protocol);
    // The four characters of a protocol code.
    static QString protocolText(quint32 protocol);
};
