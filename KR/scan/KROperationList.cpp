/*
 * Pairs each reply with its completion through a map keyed by serial, taking entries out before
 * calling them so that completions may call back into the list.
 */
#include "KR/scan/KROperationList.h"

#include "base/KRLog.h"

KROperationList::KROperationList()
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(logUUID()));
}

KROperationList::~KROperationList()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
}

QString KROperationList::logUUID() const
{
    return KRLogUUID("KROperationList", this);
}

quint32 KROperationList::addOperation(KRCompletion completion)
{
    const quint32 serial = m_NextOID++;
    // After serial 4294967295 the unsigned counter wraps to 0 and restarts at 1.
    if (m_NextOID == 0) // 0 is never a serial
        m_NextOID = 1;
    m_List.insert(serial, std::move(completion));
    return serial;
}

void KROperationList::operationCompleted(quint32 serial, const KRErrorOpt &error)
{
    auto it = m_List.find(serial);
    if (it == m_List.end())
        return;
    KRCompletion completion = std::move(it.value());
    m_List.erase(it);
    if (completion)
        completion(error);
}

void KROperationList::allOperationsCompleted(const KRErrorOpt &error)
{
    // Operations added by a completion land in the fresh list and keep waiting, untouched by this
    // loop.
    const QMap<quint32, KRCompletion> list = std::exchange(m_List, {});
    for (const KRCompletion &completion : list) {
        if (completion)
            completion(error);
    }
}
