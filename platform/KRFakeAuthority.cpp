#include "platform/KRFakeAuthority.h"

KRFakeAuthority::KRFakeAuthority(bool install)
    : m_Installed(install)
{
    if (m_Installed)
        m_Previous = KRAuthority::install(this);
}

KRFakeAuthority::~KRFakeAuthority()
{
    if (m_Installed && KRAuthority::installed() == this)
        KRAuthority::install(m_Previous);
}

int KRFakeAuthority::count(const QString &operation) const
{
    int n = 0;
    for (const Call &call : m_Calls)
        n += call.operation == operation ? 1 : 0;
    return n;
}

QStringList KRFakeAuthority::grantedRights(KRAuthorizationRef authorization) const
{
    const auto it = m_Live.find(authorization);
    if (it == m_Live.end())
        return {};
    QStringList rights(it->second.rights.begin(), it->second.rights.end());
    rights.sort();
    return rights;
}

int KRFakeAuthority::create(KRAuthorizationRef *authorization)
{
    m_Calls.push_back({QStringLiteral("create"), 0, {}, 0, {}});
    if (m_CreateStatus != KRAuthoritySuccess)
        return m_CreateStatus;
    const KRAuthorizationRef ref = m_NextRef++;
    // A recognisable, unique form: the reference number repeated.
    QByteArray form(KRAuthorizationExternalFormLength, '\0');
    for (int i = 0; i < form.size(); ++i)
        form[i] = static_cast<char>((ref >> (8 * (i % 8))) & 0xff);
    m_Live.emplace(ref, Authorization{form, {}});
    *authorization = ref;
    return KRAuthoritySuccess;
}

int KRFakeAuthority::createFromExternalForm(const QByteArray &externalForm, KRAuthorizationRef *authorization)
{
    m_Calls.push_back({QStringLiteral("createFromExternalForm"), 0, {}, 0, {}});
    for (const auto &[ref, live] : m_Live) {
        if (live.externalForm == externalForm.left(KRAuthorizationExternalFormLength)) {
            const KRAuthorizationRef copy = m_NextRef++;
            m_Live.emplace(copy, live);
            *authorization = copy;
            return KRAuthoritySuccess;
        }
    }
    return KRAuthorityInvalidReference;
}

int KRFakeAuthority::copyRights(KRAuthorizationRef authorization, const QString &right, unsigned flags,
                                const KRAuthorityCredentials *credentials)
{
    m_Calls.push_back({QStringLiteral("copyRights"), authorization, right, flags,
                       credentials ? credentials->user : QString()});
    const auto it = m_Live.find(authorization);
    if (it == m_Live.end())
        return KRAuthorityInvalidReference;
    const int answer = m_Answers.value(right, KRAuthoritySuccess);
    if (answer != KRAuthoritySuccess)
        return answer;
    if (credentials) {
        const auto account = m_Accounts.constFind(credentials->user);
        if (account == m_Accounts.constEnd() || *account != credentials->password)
            return KRAuthorityDenied;
    }
    it->second.rights.insert(right);
    return KRAuthoritySuccess;
}

int KRFakeAuthority::makeExternalForm(KRAuthorizationRef authorization, QByteArray *externalForm)
{
    m_Calls.push_back({QStringLiteral("makeExternalForm"), authorization, {}, 0, {}});
    const auto it = m_Live.find(authorization);
    if (it == m_Live.end())
        return KRAuthorityInvalidReference;
    if (m_ExternalFormStatus != KRAuthoritySuccess)
        return m_ExternalFormStatus;
    *externalForm = it->second.externalForm;
    return KRAuthoritySuccess;
}

int KRFakeAuthority::free(KRAuthorizationRef authorization, unsigned flags)
{
    m_Calls.push_back({QStringLiteral("free"), authorization, {}, flags, {}});
    return m_Live.erase(authorization) ? KRAuthoritySuccess : KRAuthorityInvalidReference;
}

bool KRFakeAuthority::authenticateUser(const QString &user, const QString &password)
{
    m_Calls.push_back({QStringLiteral("authenticateUser"), 0, {}, 0, user});
    const auto account = m_Accounts.constFind(user);
    return account != m_Accounts.constEnd() && *account == password;
}
