// Scans of a file-checker connection: start, interrupt, progress.
#include "base/KRWhileAlive.h"
#include "KR/scan/KRFCheckConnection.h"

#include "base/KRLog.h"
#include "base/KRScheduler.h"
#include "KR/io/KRAnswerWatch.h"
#include "KR/io/KRProtoIPC.h"
#include "KR/vk/NSError+KRComponent.h"

namespace {

// A scan's progress with more records than this lets the loop turn before
// the next message is read.
constexpr int kLongMessageRecords = 250;

} // namespace

KRScanProcess::Ptr KRFCheckConnection::scan(const KRScanRequest &request)
{
    if (!isOpen())
        return nullptr;
    KRScanProcess::Ptr process = m_ProcessList.addProcessWithRequest(request);
    process->setInterruptBlock(KR::whileAlive(this, &KRFCheckConnection::interruptProcess));
    subscribeToScanInfo();

    clearRequest(fc::ClientMessage::START_SCAN_REQUEST);
    m_WMessage.set_serial(quint32(process->uid()));
    *m_WMessage.mutable_scan_request() = request.fcScanRequest();
    setTokenIfHeld();
    KR_LOG_DEBUG(QStringLiteral("%1:%2: scan request:\n%3")
                     .arg(logUUID(), process->logUUID(),
                          QString::fromStdString(m_WMessage.scan_request().DebugString())));
    send();
    // Not accepted within the limit (or lost), the scan ends with a time-out
    // as one that did not start; accepted later, it is interrupted at once.
    const quint32 serial = quint32(process->uid());
    const std::weak_ptr<KRScanProcess> weakProcess = process;
    m_Watch->await({fc::ServerMessage::START_SCAN_RESPONSE, serial}, kScanStartTimeLimit,
                   QStringLiteral("the start of %1").arg(process->logUUID()),
                   KR::whileAlive(this, [serial, weakProcess](const auto &self) {
                       const KRScanProcess::Ptr pending = self->m_ProcessList.pending().value(serial);
                       if (pending && pending == weakProcess.lock())
                           self->m_ProcessList.givenUp(serial, KRIOError(KRIOErrorTimedOut));
                   }),
                   KRAnswerWatch::Kind::Work);
    return process;
}

void KRFCheckConnection::interruptTask(quint32 task)
{
    clearRequest(fc::ClientMessage::INTERRUPT_SCAN_REQUEST);
    m_WMessage.set_task_id(task);
    setTokenIfHeld();
    send();
    // Unanswered within the limit, the scan is not taken as stopped: it runs
    // on as its infos say and may be interrupted again; a late answer still
    // ends it.
    m_Watch->await({fc::ServerMessage::INTERRUPT_SCAN_RESPONSE, task}, kInterruptTimeLimit,
                   QStringLiteral("the interruption of task %1").arg(task),
                   KR::whileAlive(this, [task](const auto &self) {
                       if (const KRScanProcess::Ptr process = self->m_ProcessList.started().value(task)) {
                           KR_LOG_DEBUG(QStringLiteral("%1:%2: interruption not answered")
                                            .arg(self->logUUID(), process->logUUID()));
                           process->interruptionMissed();
                       }
                   }),
                   KRAnswerWatch::Kind::Work);
}

void KRFCheckConnection::interruptProcess(KRScanProcess &process)
{
    if (process.isInterrupted() || process.isFinished())
        return;
    process.setInterrupted(true);
    // A scan still waiting for its start response is only marked: the
    // response sends the interruption.
    const auto started = m_ProcessList.started().constFind(quint32(process.uid()));
    if (started == m_ProcessList.started().constEnd() || started->get() != &process || !isOpen())
        return;
    KR_LOG_DEBUG(QStringLiteral("%1:%2: interrupt scan process").arg(logUUID(), process.logUUID()));
    interruptTask(quint32(process.uid()));
}

void KRFCheckConnection::startScanResponse()
{
    const fc::ServerMessage &message = *m_RMessage;
    KRErrorOpt error;
    if (message.has_error())
        error = KR::errorWithVKError(message.error());
    m_Watch->answered({fc::ServerMessage::START_SCAN_RESPONSE, message.serial()});
    KRScanProcess::Ptr process = m_ProcessList.started(message.serial(), message.task_id(), error);
    if (!process) {
        // A start given up on, accepted after all: nobody follows that task,
        // so it is stopped now; its infos change nothing.
        if (m_ProcessList.takeGivenUp(message.serial()) && !error && message.has_task_id() && isOpen()) {
            KR_LOG_DEBUG(QStringLiteral("%1: scan %2 accepted after its limit as task %3: interrupt it")
                             .arg(logUUID())
                             .arg(message.serial())
                             .arg(message.task_id()));
            interruptTask(message.task_id());
        }
        return;
    }
    KR_LOG_DEBUG(QStringLiteral("%1:%2: start scan response (%3)")
                     .arg(logUUID(), process->logUUID(), error ? error->description() : QStringLiteral("(null)")));
    if (process->isInterrupted()) {
        process->setInterrupted(false);
        process->interrupt();
    }
    if (error)
        return;
    // The registry holds the threats of the latest scan only.
    if (m_CurrentScanRegistry)
        m_CurrentScanRegistry->removeAll();
    if (!process->isInterrupted()) {
        // Fired once, when the last scan ends (at the latest with the channel).
        KR::leaveSubscribed(m_ProcessList.waitForAllFinished(KR::whileAlive(this, [](const auto &self) {
            if (self->m_ProcessList.started().isEmpty())
                self->unsubscribeFromScanInfo();
        })));
    }
}

void KRFCheckConnection::interruptScanResponse()
{
    const fc::ServerMessage &message = *m_RMessage;
    const KRError error = message.has_error() ? KR::errorWithVKError(message.error()) : KRIOError(KRIOErrorCancelled);
    m_Watch->answered({fc::ServerMessage::INTERRUPT_SCAN_RESPONSE, message.task_id()});
    KRScanProcess::Ptr process = m_ProcessList.interrupted(message.task_id(), error);
    if (process) {
        KR_LOG_DEBUG(QStringLiteral("%1:%2: interrupt scan response (%3)")
                         .arg(logUUID(), process->logUUID(), error.description()));
    }
}

void KRFCheckConnection::scanInfoNotification()
{
    int records = 0;
    for (const fc::ScanInfo &info : m_RMessage->info())
        records += info.threat_size() + info.error_size();
    m_ReadOnLaterTurn = records > kLongMessageRecords;
    for (const fc::ScanInfo &info : m_RMessage->info()) {
        KRScanProcess::Ptr process = m_ProcessList.updated(info);
        if (process && process->isFinished()) {
            KR_LOG_DEBUG(QStringLiteral("%1:%2: scan process finished (%3)")
                             .arg(logUUID(), process->logUUID(),
                                  process->error() ? process->error()->description() : QStringLiteral("(null)")));
        }
    }
}

void KRFCheckConnection::subscribeToScanInfo()
{
    if (m_SubscribedToScanInfo)
        return;
    clearRequest(fc::ClientMessage::SUBSCRIBE_TO_SCAN_INFO);
    fc::ScanInfoOptions *options = m_WMessage.mutable_info_options();
    options->set_progress_interval_ms(5);
    options->set_report_clean(false);
    options->set_report_errors(true);
    options->set_report_threats(true);
    send();
    KR_LOG_DEBUG(QStringLiteral("%1: subscribe to scan info").arg(logUUID()));
    m_SubscribedToScanInfo = true;
}

void KRFCheckConnection::unsubscribeFromScanInfo()
{
    if (!m_SubscribedToScanInfo)
        return;
    clearRequest(fc::ClientMessage::UNSUBSCRIBE_FROM_SCAN_INFO);
    send();
    KR_LOG_DEBUG(QStringLiteral("%1: unsubscribe from scan info").arg(logUUID()));
    m_SubscribedToScanInfo = false;
}
