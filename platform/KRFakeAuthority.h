// KRFakeAuthority: a scripted authorization service for tests.
//
//   KRFakeAuthority authority;                 // installs itself, uninstalls at end
//   authority.setAnswer(name, KRAuthorityCanceled);
//   authority.addAccount("alice", "secret");    // credentials it accepts
//
// Every right is granted unless an answer says otherwise; copying with
// credentials succeeds only for an account added here. Calls are recorded
// without the password.
//
// An authority that does not answer: hold() makes every later call wait
// (on whatever thread made it) until release(), which lets them go on with
// their scripted answers; heldCount() tells how many wait. hold(operation)
// holds only the calls of one operation ("copyRights": a request that
// waits for its right while the others go).
// waitForCalls() waits on the calling thread, running nothing of its loop. A held call
// whose caller gives it up (KRAuthorityCancellation) ends at once with
// KRAuthorityCanceled, and a call given up before it is made is neither
// recorded nor answered, as the agent's authority does. A held call waits
// at most kHoldLimitSeconds and then answers KRAuthorityUnavailable, as the
// agent's time-out would: a test that fails before it releases still ends
// (fixtures release before their rights go). Calls may come from any
// thread; scripting is done while none waits.
#pragma once

#include "platform/KRAuthority.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

class KRFakeAuthority : public KRAuthority
{
public:
    struct Call
    {
        QString operation; // "create", "createFromExternalForm", "copyRights", "makeExternalForm", "free", "authenticateUser"
        KRAuthorizationRef authorization = 0;
        QString right;
        unsigned flags = 0;
        QString user; // when credentials were given
    };

    static constexpr int kHoldLimitSeconds = 30;

    // install: whether to install itself for the process while it lives.
    explicit KRFakeAuthority(bool install = true);
    ~KRFakeAuthority() override;

    void setAnswer(const QString &right, int status);
    void addAccount(const QString &user, const QString &password);
    void setCreateStatus(int status);
    void setExternalFormStatus(int status);
    // What authenticateUser() and authenticateUserStatus() answer for an
    // account that is not refused; success by default.
    void setAuthenticateStatus(int status);

    void hold(const QString &operation = QString());
    void release();
    int heldCount() const;
    // Until count calls of the operation were made; false after timeoutMs.
    bool waitForCalls(const QString &operation, int count, int timeoutMs = 10000) const;

    // Read while no call runs (the others lock).
    const std::vector<Call> &calls() const { return m_Calls; }
    int count(const QString &operation) const;
    // Authorizations created and not freed yet.
    int liveCount() const;
    // Rights granted to an authorization that is still live.
    QStringList grantedRights(KRAuthorizationRef authorization) const;

    int create(KRAuthorizationRef *authorization) override;
    int createFromExternalForm(const QByteArray &externalForm, KRAuthorizationRef *authorization) override;
    int copyRights(KRAuthorizationRef authorization, const QString &right, unsigned flags,
                   const KRAuthorityCredentials *credentials) override;
    int makeExternalForm(KRAuthorizationRef authorization, QByteArray *externalForm) override;
    int free(KRAuthorizationRef authorization, unsigned flags) override;
    bool authenticateUser(const QString &user, const QString &password) override;
    int authenticateUserStatus(const QString &user, const QString &password) override;

private:
    // Records the call and waits while held; takes the lock into lock and
    // returns success, or why the call ends without an answer (given up,
    // or held too long).
    int enter(Call call, std::unique_lock<std::mutex> &lock);
    int countLocked(const QString &operation) const;
    struct Authorization
    {
        QByteArray externalForm;
        QSet<QString> rights;
    };

    mutable std::mutex m_Lock;
    std::condition_variable m_Released;
    mutable std::condition_variable m_Called;
    bool m_Holding = false;
    QString m_HeldOperation; // empty: every one
    int m_Held = 0;
    int m_AuthenticateStatus = KRAuthoritySuccess;
    bool m_Installed = false;
    KRAuthority *m_Previous = nullptr;
    QHash<QString, int> m_Answers;
    QHash<QString, QString> m_Accounts;
    int m_CreateStatus = KRAuthoritySuccess;
    int m_ExternalFormStatus = KRAuthoritySuccess;
    KRAuthorizationRef m_NextRef = 1;
    std::map<KRAuthorizationRef, Authorization> m_Live;
    std::vector<Call> m_Calls;
};
