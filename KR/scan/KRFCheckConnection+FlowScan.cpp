// Flow scans of a file-checker connection: paths streamed to an open flow.
#include "base/KRWhileAlive.h"
#include "KR/scan/KRFCheckConnection.h"

#include "base/KRLog.h"
#include "KR/io/KRProtoIPC.h"

#include <QStringList>
#include <unistd.h>

namespace {

fc::FlowOptions flowOptions(const KRScanSettings &settings)
{
    fc::FlowOptions options;
    // Without an action set the actions field stays unset, which the receiver can tell from a set
    // full of Report.
    if (settings.actionSet())
        *options.mutable_actions() = settings.actionSet()->fcActionSet();
    options.set_scan_timeout_ms(KR::millisecondsFromSeconds(settings.timeout()));
    // The settings know only on and off, the message takes a level: on is sent as 8, off as 0.
    options.set_archive_max_level(settings.isCheckArchives() ? 8 : 0);
    options.set_mail_max_level(settings.isCheckEmails() ? 8 : 0);
    return options;
}

QString pathsDescription(const QSet<QByteArray> &paths)
{
    QVariantList list;
    // Paths are raw bytes and are decoded for the log only; sendFlowData() sends the bytes
    // unchanged.
    for (const QByteArray &path : paths)
        list << QString::fromUtf8(path);
    return KRLogSetDescription(list);
}

} // namespace

KRFlowScanProcess::Ptr KRFCheckConnection::flowScanProcess()
{
    if (!isOpen())
        return nullptr;
    // One flow per connection: callers share it until flowError() lets go of it, after which the
    // next call opens another.
    if (m_FlowScanProcess)
        return m_FlowScanProcess;
    KRFlowScanProcess::Ptr flow = KRFlowScanProcess::create();
    // The blocks receive the flow as an argument; capturing its pointer would make the flow own
    // itself and never be freed.
    flow->setSetSettingsBlock(KR::whileAlive(this, [](const auto &self, KRFlowScanProcess &flow, const KRScanSettings &settings) {
        self->sendFlowOptions(flow, settings);
    }));
    flow->setScanBlock(KR::whileAlive(this, [](const auto &self, KRFlowScanProcess &flow, const QSet<QByteArray> &paths) {
        self->sendFlowData(flow, paths);
    }));
    flow->setInterruptBlock(KR::whileAlive(this, [](const auto &self, KRFlowScanProcess &flow) { self->interruptFlow(flow); }));
    KR_LOG_DEBUG(QStringLiteral("%1:%2: open flow").arg(logUUID(), flow->logUUID()));
    clearRequest(fc::ClientMessage::OPEN_FLOW_REQUEST);
    m_WMessage.set_origin(vk::APP_MAC_GUI);
    m_WMessage.set_pid(quint32(::getpid()));
    // Calling the mutable accessor is enough to mark the options as present, with default values;
    // the real ones follow through sendFlowOptions().
    m_WMessage.mutable_flow_options();
    send();
    m_FlowScanProcess = flow;
    return flow;
}

void KRFCheckConnection::sendFlowOptions(KRFlowScanProcess &flow, const KRScanSettings &settings)
{
    if (flow.isInterrupted() || flow.isFinished())
        return;
    clearRequest(fc::ClientMessage::FLOW_OPTIONS_NOTIFICATION);
    m_WMessage.set_origin(vk::APP_MAC_GUI);
    m_WMessage.set_pid(quint32(::getpid()));
    *m_WMessage.mutable_flow_options() = flowOptions(settings);
    send();
    // Reads the options back from m_WMessage, so this relies on send() leaving the message filled.
    KR_LOG_DEBUG(QStringLiteral("%1:%2: flow options:\n%3")
                     .arg(logUUID(), flow.logUUID(), QString::fromStdString(m_WMessage.flow_options().DebugString())));
}

void KRFCheckConnection::sendFlowData(KRFlowScanProcess &flow, const QSet<QByteArray> &paths)
{
    if (flow.isInterrupted() || flow.isFinished())
        return;
    clearRequest(fc::ClientMessage::FLOW_DATA_NOTIFICATION);
    for (const QByteArray &path : paths)
        m_WMessage.add_flow_path(path.toStdString());
    send();
    KR_LOG_DEBUG(QStringLiteral("%1:%2: flow data:\n%3").arg(logUUID(), flow.logUUID(), pathsDescription(paths)));
}

void KRFCheckConnection::interruptFlow(KRFlowScanProcess &flow)
{
    if (flow.isInterrupted() || flow.isFinished())
        return;
    // Set before the ready test, so that an interruption that comes too early is remembered for
    // flowReady(). It also makes a repeated interruption return above without a second close
    // request.
    flow.setInterrupted(true);
    // A flow not yet open is closed as soon as it is.
    if (!flow.isReady())
        return;
    KR_LOG_DEBUG(QStringLiteral("%1:%2: close flow").arg(logUUID(), flow.logUUID()));
    clearRequest(fc::ClientMessage::CLOSE_FLOW_REQUEST);
    send();
}

void KRFCheckConnection::flowReady()
{
    // The local pointer keeps the flow alive should a callback below lead to m_FlowScanProcess
    // being reset.
    KRFlowScanProcess::Ptr flow = m_FlowScanProcess;
    if (!flow)
        return;
    KR_LOG_DEBUG(QStringLiteral("%1:%2: flow ready").arg(logUUID(), flow->logUUID()));
    flow->ready();
    if (flow->isInterrupted()) {
        // interruptFlow() returns at once while the flag is set, so the flag is cleared first; the
        // repeated interrupt() can then get as far as the close request that was held back.
        flow->setInterrupted(false);
        flow->interrupt();
    }
}

void KRFCheckConnection::flowError(const KRError &error)
{
    // Detached before the error is told, so an observer that asks for a flow in response does not
    // get the failed one, and a second error finds nothing to report.
    KRFlowScanProcess::Ptr flow = std::exchange(m_FlowScanProcess, nullptr);
    if (!flow)
        return;
    KR_LOG_DEBUG(QStringLiteral("%1:%2: flow error (%3)").arg(logUUID(), flow->logUUID(), error.description()));
    flow->setError(error);
}
