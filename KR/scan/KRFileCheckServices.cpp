#include "KR/scan/KRFileCheckServices.h"

#include "KR/sys/KRMountObserver.h"

KRFileCheckConfigD::~KRFileCheckConfigD() = default;
KRFileCheckTokenIssuer::~KRFileCheckTokenIssuer() = default;
KRVolumeObserver::~KRVolumeObserver() = default;

KRMountVolumeObserver::KRMountVolumeObserver(std::shared_ptr<KRMountObserver> observer) : m_Observer(std::move(observer))
{
}

std::shared_ptr<KRSignalSlotBase> KRMountVolumeObserver::subscribeToVolumeChanges(std::function<void()> block)
{
    if (!m_Observer)
        return nullptr;
    return m_Observer->subscribe(std::move(block));
}
