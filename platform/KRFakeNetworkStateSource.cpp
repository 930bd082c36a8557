/*
 * Answers network questions from a list the test sets. New state calls nobody by itself; only
 * notifyChanged() runs the callback, so several changes can be announced once.
 */
#include "platform/KRFakeNetworkStateSource.h"

bool KRFakeNetworkStateSource::start(std::function<void()> changed)
{
    if (m_FailsToStart)
        return false;
    m_Changed = std::move(changed);
    return true;
}

void KRFakeNetworkStateSource::stop()
{
    m_Changed = nullptr;
}

QStringList KRFakeNetworkStateSource::interfaceNames() const
{
    ++m_Reads;
    QStringList names;
    for (const Interface &interface : m_Interfaces)
        names.append(interface.name);
    return names;
}

// Gives the first match, or null for an unknown name, which the callers turn into false. The
// pointer leads into m_Interfaces, so it must not be kept across setInterfaces().
const KRFakeNetworkStateSource::Interface *KRFakeNetworkStateSource::find(const QString &name) const
{
    for (const Interface &interface : m_Interfaces) {
        if (interface.name == name)
            return &interface;
    }
    return nullptr;
}

bool KRFakeNetworkStateSource::isMediaActive(const QString &name) const
{
    const Interface *interface = find(name);
    return interface && interface->mediaActive;
}

bool KRFakeNetworkStateSource::hasIPv4(const QString &name) const
{
    const Interface *interface = find(name);
    return interface && interface->ipv4;
}

bool KRFakeNetworkStateSource::hasIPv6(const QString &name) const
{
    const Interface *interface = find(name);
    return interface && interface->ipv6;
}

void KRFakeNetworkStateSource::notifyChanged()
{
    if (!m_Changed)
        return;
    // Copied, since the callback may call stop(), which empties m_Changed.
    const auto changed = m_Changed;
    changed();
}
