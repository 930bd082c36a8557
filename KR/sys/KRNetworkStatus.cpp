/*
 * Reduces the reports of the network source to one cached link flag; each report recomputes it,
 * and subscribers hear of it when it flips.
 */
#include "KR/sys/KRNetworkStatus.h"

#include "base/KRWhileAlive.h"
#include "platform/KRNetworkStateSource.h"

std::shared_ptr<KRNetworkStatus> KRNetworkStatus::sharedNetworkStatus()
{
    // Never destroyed: its watchers must not outlive the event loop's end.
    static auto *instance = new std::shared_ptr<KRNetworkStatus>(create(KRNetworkStateSource::createSystemSource()));
    return *instance;
}

std::shared_ptr<KRNetworkStatus> KRNetworkStatus::create(std::shared_ptr<KRNetworkStateSource> source)
{
    if (!source)
        return nullptr;
    std::shared_ptr<KRNetworkStatus> status(new KRNetworkStatus(std::move(source)));
    // Read before start(), so the first report is compared with the real state; a flag left false
    // would present a link that was already up as a change.
    status->m_LinkUp = status->_isReallyLinkUp();
    const std::weak_ptr<KRNetworkStatus> weak = status;
    if (!status->m_Store->start(KR::whileAlive(weak, [](const auto &self) {
            self->_changed();
        })))
        return nullptr;
    return status;
}

KRNetworkStatus::KRNetworkStatus(std::shared_ptr<KRNetworkStateSource> source)
    : m_Store(std::move(source))
{
}

KRNetworkStatus::~KRNetworkStatus()
{
    // Also runs when start() failed in create(), since the status is destroyed there.
    m_Store->stop();
}

void KRNetworkStatus::_changed()
{
    const bool linkUp = _isReallyLinkUp();
    if (linkUp == m_LinkUp)
        return;
    // Stored before the signal fires, so a subscriber that asks isLinkUp() gets the new state.
    m_LinkUp = linkUp;
    m_Signal.fire(nullptr);
}

bool KRNetworkStatus::_isReallyLinkUp() const
{
    const QStringList names = m_Store->interfaceNames();
    if (!m_Store->hasGlobalDNS())
        return false;
    for (const QString &name : names) {
        if (name.startsWith(QLatin1String("lo")))
            continue;
        if (!m_Store->isMediaActive(name))
            continue;
        if (m_Store->hasIPv4(name) || m_Store->hasIPv6(name))
            return true;
    }
    return false;
}
