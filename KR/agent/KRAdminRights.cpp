#include "KR/agent/KRAdminRights.h"

#include "KR/agent/KRAgentAuthority.h"
#include "base/KRLog.h"

#include <cstdlib>

const QString KRServiceManagementRightName = QStringLiteral("com.apple.ServiceManagement.blesshelper");
const QString KRAdminRightsName = QStringLiteral("com.velka.adminRights");
const QString KRConfigRightsName = QStringLiteral("com.velka.configRights");

struct KRAdminRights::SharedRights
{
    std::shared_ptr<KRAdminRights> serviceManagement;
    std::shared_ptr<KRAdminRights> admin;
    std::shared_ptr<KRAdminRights> config;
};

KRAdminRights::SharedRights &KRAdminRights::sharedRights()
{
    // Never destroyed: the exit handler needs them after static destruction began.
    static SharedRights *rights = [] {
        auto *made = new SharedRights{std::make_shared<KRAdminRights>(KRServiceManagementRightName),
                                      std::make_shared<KRAdminRights>(KRAdminRightsName),
                                      std::make_shared<KRAdminRights>(KRConfigRightsName)};
        std::atexit(&KRAdminRights::discardSharedRightsAtExit);
        return made;
    }();
    return *rights;
}

KRAdminRights::KRAdminRights(QString name, KRAuthority *authority)
    : m_Name(std::move(name)), m_Authority(authority)
{
}

KRAdminRights::~KRAdminRights()
{
    discard(false);
}

const std::shared_ptr<KRAdminRights> &KRAdminRights::serviceManagementRights()
{
    return sharedRights().serviceManagement;
}

const std::shared_ptr<KRAdminRights> &KRAdminRights::defaultRights()
{
    return sharedRights().admin;
}

const std::shared_ptr<KRAdminRights> &KRAdminRights::configRights()
{
    return sharedRights().config;
}

KRAuthority &KRAdminRights::authority() const
{
    return m_Authority ? *m_Authority : KRCurrentAuthority();
}

bool KRAdminRights::isValidExternalForm(const QByteArray &externalForm, KRAuthority *authority)
{
    if (externalForm.size() < KRAuthorizationExternalFormLength)
        return false;
    KRAuthority &service = authority ? *authority : KRCurrentAuthority();
    KRAuthorizationRef ref = 0;
    if (service.createFromExternalForm(externalForm.left(KRAuthorizationExternalFormLength), &ref) != KRAuthoritySuccess)
        return false;
    service.free(ref, KRAuthorizationFlagDefaults);
    return true;
}

bool KRAdminRights::obtain(unsigned interaction)
{
    m_LastStatus = KRAuthoritySuccess;
    if (isObtained()) {
        m_Signal.fireAsync(this);
        return true;
    }
    KRAuthority &service = authority();
    KRAuthorizationRef ref = 0;
    int status = service.create(&ref);
    if (status != KRAuthoritySuccess || ref == 0) {
        m_LastStatus = status != KRAuthoritySuccess ? status : KRAuthorityInternal;
        return false;
    }
    m_Authorization = ref;
    unsigned flags = KRAuthorizationFlagExtendRights | KRAuthorizationFlagPreAuthorize;
    if (interaction & 1)
        flags |= KRAuthorizationFlagInteractionAllowed;
    QByteArray form;
    status = service.copyRights(ref, m_Name, flags, nullptr);
    if (status == KRAuthoritySuccess) {
        status = service.makeExternalForm(ref, &form);
        if (status == KRAuthoritySuccess && form.size() != KRAuthorizationExternalFormLength)
            status = KRAuthorityInternal;
    }
    if (status != KRAuthoritySuccess) {
        m_LastStatus = status;
        discard();
        return false;
    }
    m_ExternalForm = form;
    m_Signal.fireAsync(this);
    return true;
}

bool KRAdminRights::obtainWithUserName(const QString &userName, const QString &password)
{
    if (isObtained())
        return true;
    KRAuthority &service = authority();
    const KRAuthorityCredentials credentials{userName, password};
    KRAuthorizationRef ref = 0;
    int status = service.create(&ref);
    if (status != KRAuthoritySuccess || ref == 0) {
        KR_LOG_ERROR(QStringLiteral("Authorization failed: %1")
                         .arg(KRAuthorityStatusText(status != KRAuthoritySuccess ? status : KRAuthorityInternal)));
        return false;
    }
    m_Authorization = ref;
    QByteArray form;
    status = service.copyRights(ref, m_Name, KRAuthorizationFlagExtendRights | KRAuthorizationFlagPreAuthorize,
                                &credentials);
    if (status == KRAuthoritySuccess) {
        status = service.makeExternalForm(ref, &form);
        if (status == KRAuthoritySuccess && form.size() != KRAuthorizationExternalFormLength)
            status = KRAuthorityInternal;
    }
    if (status != KRAuthoritySuccess) {
        KR_LOG_ERROR(QStringLiteral("Authorization failed: %1").arg(KRAuthorityStatusText(status)));
        discard();
        return false;
    }
    m_ExternalForm = form;
    return true;
}

void KRAdminRights::discard()
{
    discard(true);
}

void KRAdminRights::discard(bool notify)
{
    if (!isObtained())
        return;
    const KRAuthorizationRef ref = m_Authorization;
    m_Authorization = 0;
    m_ExternalForm.reset();
    authority().free(ref, KRAuthorizationFlagDestroyRights);
    if (notify)
        m_Signal.fireAsync(this);
}

void KRAdminRights::discardSharedRightsAtExit()
{
    // The loop is gone by now: nothing could deliver the signals.
    SharedRights &rights = sharedRights();
    rights.serviceManagement->discard(false);
    rights.admin->discard(false);
    rights.config->discard(false);
}
