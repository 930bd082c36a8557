/*
 * Gathers the paths of opened files until a core is set, then hands them to the scanner as one
 * custom scan. Both entry points end in the same processing step, so files and core may come in
 * either order. Paths are a set: one opened twice before the core arrives is scanned once.
 */
#include "UX/popover/UXPopoverOpenFileCmd.h"

#include "base/KRLog.h"
#include "KR/core/NSFileManager+KR.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXScanner.h"
#include "UX/toolkit/UXModalSession.h"

UXPopoverOpenFileCmd::UXPopoverOpenFileCmd()
    : m_DocumentsDirectories([] { return std::make_pair(KR::userDocumentsDirectory(), KR::userDocumentsDirectoryReal()); })
{
}

UXPopoverOpenFileCmd::~UXPopoverOpenFileCmd() = default;

void UXPopoverOpenFileCmd::setCore(std::shared_ptr<UXCore> core)
{
    m_Core = std::move(core);
    process();
}

void UXPopoverOpenFileCmd::openFiles(const QSet<QString> &paths)
{
    if (paths.isEmpty())
        return;
    m_Queue.unite(paths);
    process();
}

void UXPopoverOpenFileCmd::process()
{
    if (!m_Core || m_Queue.isEmpty())
        return;
    // Emptied before the checks, so a refused batch is logged and dropped, not tried again later.
    const QSet<QString> queue = std::exchange(m_Queue, {});
    const auto scanner = m_Core->scanner();
    QString refusal;
    if (!scanner)
        refusal = QStringLiteral("no scanner");
    else if (scanner->isBusy())
        refusal = QStringLiteral("a scan is running");
    else if (UXIsModalSessionActive())
        refusal = QStringLiteral("a dialog is open");
    else if (UXTimeIntervalFromLastModalSessionEnd() <= kModalSessionGrace)
        refusal = QStringLiteral("a dialog has just closed");
    if (!refusal.isEmpty()) {
        KR_LOG_INFO(QStringLiteral("Opened files: %1 file(s) not scanned: %2").arg(queue.size()).arg(refusal));
        return;
    }
    QSet<QString> paths = queue;
    const auto [documents, documentsReal] = m_DocumentsDirectories();
    // Needs both folders known; the given path stays in the set beside the added one.
    if (documents && documentsReal && paths.contains(*documents))
        paths.insert(*documentsReal);
    scanner->startCustomScan(paths);
}
