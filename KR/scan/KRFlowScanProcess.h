// KRFlowScanProcess: the client's handle on one flow scan, an open-ended scan
// to which the application streams paths. The file-checker connection opens
// it (KRFCheckConnection::flowScanProcess) and turns its calls into flow
// messages; a connection holds at most one flow.
//
//   auto flow = connection->flowScanProcess();
//   flow->setSettings(settings);
//   flow->scan({QByteArray("/tmp/a"), QByteArray("/tmp/b")});
//   m_Subscriptions += flow->waitForFinished([=] { ... flow->error() ... });
//   flow->interrupt();                          // closes the flow
//
// Settings and paths given after the interruption or the end are dropped.
// The end fires the change signal a last time, then the finished and the
// ready signals.
//
// Main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "KR/scan/KRAction.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class KRFlowScanProcess : public std::enable_shared_from_this<KRFlowScanProcess>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    using Ptr = std::shared_ptr<KRFlowScanProcess>;
    using SlotPtr = KRSignal<>::SlotPtr;
    using Block = std::function<void(KRFlowScanProcess &)>;
    using SettingsBlock = std::function<void(KRFlowScanProcess &, const KRScanSettings &)>;
    using ScanBlock = std::function<void(KRFlowScanProcess &, const QSet<QByteArray> &)>;

    static Ptr create();
    explicit KRFlowScanProcess(Private);
    ~KRFlowScanProcess();
    KRFlowScanProcess(const KRFlowScanProcess &) = delete;
    KRFlowScanProcess &operator=(const KRFlowScanProcess &) = delete;

    const KRScanSettings &settings() const { return m_Settings; }
    void setSettings(const KRScanSettings &settings);
    // Streams the paths to the file checker.
    void scan(const QSet<QByteArray> &paths);
    void interrupt();

    // The change signal; the new slot is also called once on a later turn.
    template <class F>
    SlotPtr subscribe(F &&callback)
    {
        SlotPtr slot = m_Signal.subscribe(std::forward<F>(callback));
        slot->fireAsync(nullptr);
        return slot;
    }
    // Called once when the flow is open (or has ended before that).
    template <class F>
    SlotPtr waitForReady(F &&callback)
    {
        SlotPtr slot = m_ReadySignal.subscribe(std::forward<F>(callback));
        if (m_Ready || m_Finished)
            slot->fireAsync(nullptr);
        return slot;
    }
    template <class F>
    SlotPtr waitForFinished(F &&callback)
    {
        SlotPtr slot = m_FinishedSignal.subscribe(std::forward<F>(callback));
        if (m_Finished)
            slot->fireAsync(nullptr);
        return slot;
    }

    bool isReady() const { return m_Ready; }
    bool isFinished() const { return m_Finished; }
    const KRErrorOpt &error() const { return m_Error; }

    // ---- used by the file-checker connection

    // The file checker has opened the flow (once).
    void ready();
    // Ends the flow with that outcome (once).
    void setError(const KRError &error);
    bool isInterrupted() const { return m_Interrupted; }
    void setInterrupted(bool interrupted) { m_Interrupted = interrupted; }
    const Block &interruptBlock() const { return m_InterruptBlock; }
    void setInterruptBlock(Block block) { m_InterruptBlock = std::move(block); }
    const SettingsBlock &setSettingsBlock() const { return m_SetSettingsBlock; }
    void setSetSettingsBlock(SettingsBlock block) { m_SetSettingsBlock = std::move(block); }
    const ScanBlock &scanBlock() const { return m_ScanBlock; }
    void setScanBlock(ScanBlock block) { m_ScanBlock = std::move(block); }

    QString logUUID() const;
    QVariantMap properties() const;
    QString description() const;

private:
    bool m_Ready = false;
    bool m_Finished = false;
    KRScanSettings m_Settings;
    bool m_HasSettings = false;
    KRErrorOpt m_Error;
    KRSignal<> m_Signal;
    KRSignal<> m_FinishedSignal{true};
    KRSignal<> m_ReadySignal{true};
    Block m_InterruptBlock;
    SettingsBlock m_SetSettingsBlock;
    ScanBlock m_ScanBlock;
    bool m_Interrupted = false;
};
