// UXPopoverOpenFileCmd: the queue of files opened with the program. The
// queue is processed when files arrive and when a core is set: the files
// start a custom scan unless the scanner is busy, a modal session runs or
// one ended 0.1 s ago or less; either way the queue is emptied (files that
// are not scanned are logged with the reason). When the user's Documents
// folder is among them, the Documents folder under the real home is added.
//
//   auto files = std::make_shared<UXPopoverOpenFileCmd>();
//   files->openFiles({"/home/ann/report.pdf"});   // waits for a core
//   files->setCore(core);                          // scans now
//
// Main thread only.
#pragma once

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class UXCore;

class UXPopoverOpenFileCmd
{
public:
    // After a modal session ends, opened files wait this long at least.
    static constexpr double kModalSessionGrace = 0.1;

    // The user's Documents folder and the one under the real home.
    using DocumentsDirectories = std::function<std::pair<std::optional<QString>, std::optional<QString>>()>;

    UXPopoverOpenFileCmd();
    ~UXPopoverOpenFileCmd();

    const std::shared_ptr<UXCore> &core() const { return m_Core; }
    // Stores the core, then processes the queue.
    void setCore(std::shared_ptr<UXCore> core);
    // Nothing for an empty set; otherwise queued and processed.
    void openFiles(const QSet<QString> &paths);
    const QSet<QString> &queue() const { return m_Queue; }

    // The folders compared with (the system's by default; tests set theirs).
    void setDocumentsDirectories(DocumentsDirectories directories) { m_DocumentsDirectories = std::move(directories); }

private:
    void process();

    std::shared_ptr<UXCore> m_Core;
    QSet<QString> m_Queue;
    DocumentsDirectories m_DocumentsDirectories;
};
