// KRFakeSecretService: a secret store in memory, installed while it lives.
//
//   KRFakeSecretService secrets;
//   secrets.addInternetPassword("proxy.example", "bob", 3128, KRSecProtocolTypeHTTPProxy, "pw");
//   secrets.failNext(KRFakeSecretService::Store, KRSecInternalError);
//
// Matches as the system store does: an empty server or account, or a port of
// 0, in the lookup matches any. Generic items are kept by service and
// account; every generic operation and every store of an internet password
// is logged ("store service/account", "store-internet user@server:port")
// so a test can check their order. Jobs (perform(), the asynchronous
// lookups among them) run on a later turn, on the main thread, in order;
// while they are held (hold) they run only when the test answers them
// (answerHeld): a store that does not answer. An operation called outside
// a job meanwhile is a caller waiting for that store: it is answered as
// usual and counted (callsWhileHeld). Main thread only.
#pragma once

#include "platform/KRSecretService.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>
#include <memory>

class KRFakeSecretService : public KRSecretService
{
public:
    enum Operation { Find, Store, Remove };

    KRFakeSecretService();
    ~KRFakeSecretService() override;

    std::optional<QString> findInternetPassword(const QString &server, const QString &account, quint16 port,
                                                quint32 protocol) override;
    void perform(Job job, std::function<void()> done) override;
    void hold(bool held) { m_Held = held; }
    int heldCount() const { return static_cast<int>(m_HeldJobs.size()); }
    // Runs the held jobs (and their completions), in order.
    void answerHeld();
    // Operations called outside a job while jobs were held.
    int callsWhileHeld() const { return m_CallsWhileHeld; }
    // Replaces the password of an item with exactly these four values, else adds one.
    KRSecStatus storeInternetPassword(const QString &server, const QString &account, quint16 port, quint32 protocol,
                                      const QString &password) override;
    KRSecStatus findGenericPassword(const QString &service, const QString &account, QByteArray *data) override;
    KRSecStatus storeGenericPassword(const QString &service, const QString &account, const QByteArray &data) override;
    KRSecStatus removeGenericPassword(const QString &service, const QString &account) override;

    void addInternetPassword(const QString &server, const QString &account, quint16 port, quint32 protocol,
                             const QString &password);
    int lookupCount() const { return m_Lookups; }
    // The password of the item with exactly these values, or nothing.
    std::optional<QString> internetPassword(const QString &server, const QString &account, quint16 port,
                                            quint32 protocol) const;

    // Generic items, by (service, account).
    QHash<QPair<QString, QString>, QByteArray> genericItems() const { return m_GenericItems; }
    std::optional<QByteArray> genericItem(const QString &service, const QString &account) const;
    // "find s/a", "store s/a", "remove s/a", in call order.
    const QStringList &operations() const { return m_Operations; }
    void clearOperations() { m_Operations.clear(); }
    // The next operation of the kind fails with the status, changing nothing.
    void failNext(Operation operation, KRSecStatus status);

private:
    std::optional<KRSecStatus> takeFailure(Operation operation);
    // Counts an operation called outside a job while jobs are held.
    void noteCall();
    void run(const Job &job, const std::function<void()> &done);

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
    QHash<QPair<QString, QString>, QByteArray> m_GenericItems;
    QStringList m_Operations;
    QList<QPair<Operation, KRSecStatus>> m_Failures;
    KRSecretService *m_Previous = nullptr;
    bool m_Held = false;
    bool m_InJob = false;
    int m_CallsWhileHeld = 0;
    QList<QPair<Job, std::function<void()>>> m_HeldJobs;
    std::shared_ptr<int> m_Alive = std::make_shared<int>(0);
};
