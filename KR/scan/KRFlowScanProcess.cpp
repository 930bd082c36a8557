/*
 * Holds the state of one flow and forwards calls through replaceable blocks. Settings, paths and
 * interruption go out through their blocks, and an unset block means nothing is sent. Readiness
 * and the final error come back through ready() and setError(), which record the state before
 * firing signals.
 */
#include "KR/scan/KRFlowScanProcess.h"

#include "base/KRLog.h"

KRFlowScanProcess::Ptr KRFlowScanProcess::create()
{
    return std::make_shared<KRFlowScanProcess>(Private());
}

KRFlowScanProcess::KRFlowScanProcess(Private)
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(logUUID()));
}

KRFlowScanProcess::~KRFlowScanProcess()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
}

QString KRFlowScanProcess::logUUID() const
{
    return KRLogUUID("KRFlowScanProcess", this);
}

void KRFlowScanProcess::setSettings(const KRScanSettings &settings)
{
    m_Settings = settings;
    m_HasSettings = true;
    if (SettingsBlock block = m_SetSettingsBlock)
        block(*this, m_Settings);
}

void KRFlowScanProcess::scan(const QSet<QByteArray> &paths)
{
    // The local copy keeps the callable alive if it replaces or clears m_ScanBlock while running.
    if (ScanBlock block = m_ScanBlock)
        block(*this, paths);
}

void KRFlowScanProcess::interrupt()
{
    if (Block block = m_InterruptBlock)
        block(*this);
}

void KRFlowScanProcess::ready()
{
    if (m_Ready)
        return;
    m_Ready = true;
    m_ReadySignal.fire(nullptr);
}

void KRFlowScanProcess::setError(const KRError &error)
{
    if (m_Finished)
        return;
    // A callback may drop the last outside reference; this one keeps the members valid until every
    // signal has fired.
    auto guard = shared_from_this();
    m_Finished = true;
    m_Error = error;
    m_Signal.setOneshot(true);
    m_Signal.fire(nullptr);
    m_FinishedSignal.fire(nullptr);
    // Releases callers still waiting for readiness when the flow ends unopened; m_Ready then stays
    // false.
    m_ReadySignal.fire(nullptr);
}

QVariantMap KRFlowScanProcess::properties() const
{
    QVariantMap properties;
    properties.insert(QStringLiteral("Ready"), m_Ready ? QStringLiteral("Yes") : QStringLiteral("No"));
    properties.insert(QStringLiteral("Finished"), m_Finished ? QStringLiteral("Yes") : QStringLiteral("No"));
    if (m_HasSettings)
        properties.insert(QStringLiteral("Settings"), m_Settings.properties());
    if (m_Error)
        properties.insert(QStringLiteral("Error"), m_Error->description());
    return properties;
}

QString KRFlowScanProcess::description() const
{
    return KRLogDescription(properties());
}
