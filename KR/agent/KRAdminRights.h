// KRAdminRights: one named authorization right, obtained from the system's
// authorization service (KRAuthority), kept with its 32-byte external form
// (which the agent turns into tokens) and discarded again.
//
//   auto &rights = KRAdminRights::configRights();
//   m_Subscriptions += rights->subsribe([](auto &, KRAdminRights *r) { ... });
//   if (rights->obtain()) ... send rights->externalForm() to the agent ...
//   rights->discard();
//
// Every change made by obtain() and discard() fires the signal on a later
// turn; obtainWithUserName() fires only through the discard of a failure.
// The three shared rights are discarded at process exit (no signal then).
//
// Main thread only. obtain() with interaction blocks while the authority
// asks the user. A password is only passed on to the authority, never kept
// or logged.
#pragma once

#include "base/KRSignal.h"
#include "platform/KRAuthority.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

extern const QString KRServiceManagementRightName; // "com.apple.ServiceManagement.blesshelper"
extern const QString KRAdminRightsName;            // "com.velka.adminRights"
extern const QString KRConfigRightsName;           // "com.velka.configRights"

class KRAdminRights
{
public:
    using Signal = KRSignal<KRAdminRights *>;

    // authority: the service to ask; null asks the process's current one
    // (KRCurrentAuthority) at every call.
    explicit KRAdminRights(QString name, KRAuthority *authority = nullptr);
    ~KRAdminRights();
    KRAdminRights(const KRAdminRights &) = delete;
    KRAdminRights &operator=(const KRAdminRights &) = delete;

    // The shared rights, made together on first use (service management,
    // administrator, configuration) and never destroyed.
    static const std::shared_ptr<KRAdminRights> &serviceManagementRights();
    static const std::shared_ptr<KRAdminRights> &defaultRights();
    static const std::shared_ptr<KRAdminRights> &configRights();

    // At least 32 bytes whose first 32 the authority accepts as an authorization.
    static bool isValidExternalForm(const QByteArray &externalForm, KRAuthority *authority = nullptr);

    const QString &name() const { return m_Name; }
    bool isObtained() const { return m_Authorization != 0; }
    KRAuthorizationRef authRef() const { return m_Authorization; }
    // The 32-byte external form while the right is held.
    const std::optional<QByteArray> &externalForm() const { return m_ExternalForm; }

    // Obtains the right, asking the user when interaction's lowest bit is set.
    bool obtain() { return obtain(1); }
    bool obtain(unsigned interaction);
    // The authority's answer to the last obtain() (KRAuthorityStatus): why
    // the right was not obtained (cancelled, refused, the authority not
    // reached), or success.
    int lastStatus() const { return m_LastStatus; }
    // Obtains the right silently from an account's name and password.
    bool obtainWithUserName(const QString &userName, const QString &password);
    void discard();

    // Called with (slot, this) on every change; a new slot is also called
    // once on a later turn when the right is not held now.
    template <class F>
    Signal::SlotPtr subsribe(F &&callback)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(callback));
        if (!isObtained())
            slot->fireAsync(this);
        return slot;
    }

private:
    struct SharedRights;
    static SharedRights &sharedRights();
    KRAuthority &authority() const;
    void discard(bool notify);
    static void discardSharedRightsAtExit();

    QString m_Name;
    KRAuthority *m_Authority = nullptr;
    KRAuthorizationRef m_Authorization = 0;
    std::optional<QByteArray> m_ExternalForm;
    int m_LastStatus = KRAuthoritySuccess;
    Signal m_Signal;
};
