// The popover's pages in their states: the dashboard with its Update
// button, the protection components with their sheet, the privacy page
// (popover_dashboard); the scan page from its menu through the progress to
// each result, the warning sheet and the list of skipped objects
// (popover_scan). The scans are played through the page as a scanner would
// report them, under the picture's clock.
#include "tools/gallery/entries/PopoverGallery.h"

#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRFileThreat.h"
#include "KR/scan/KRScanProcess.h"
#include "KR/scan/KRScanProcessThreatStat.h"
#include "KR/scan/KRScanRequest.h"
#include "platform/KRAuthority.h"
#include "UX/buttons/UXOnOffButton.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverPrivacyProtectionPageController.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "UX/popover/UXPopoverScanResultPageController.h"
#include "UX/popover/UXPopoverServiceState.h"
#include "UX/popover/UXPopoverUpdateButtonController.h"
#include "UX/popover/UXProtectionComponentButton.h"
#include "UX/text/UXErrorText.h"
#include "platform/KRAuthority.h"
#include "platform/KRFakeScheduler.h"
#include "schema/fcheck_client_ipc.pb.h"
#include "tools/gallery/UXGallery.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

using PopoverGallery::Core;
using Row = UXPopoverProtectionComponentsController::Row;

UXPopoverDashboardController &dashboardOf(PopoverGallery::PopoverHolder &holder)
{
    return *holder.controller().mainPageController()->dashboardPageController();
}

// Lets the deliveries of a later turn (queued on the event loop) and the
// page slides (on the picture's clock) run.
void settle(UXGalleryContext &context)
{
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::sendPostedEvents();
        context.clock.advance(0.25);
    }
    QCoreApplication::sendPostedEvents();
}

vk::FileThreat threatRecord(quint32 id, const char *path, const char *name, vk::VirusType type)
{
    vk::FileThreat threat;
    threat.set_threat_id(id);
    threat.set_detection_time(quint64(QDateTime::currentSecsSinceEpoch()));
    vk::ScanReport *report = threat.mutable_report();
    report->set_object(path);
    vk::Virus *virus = report->add_virus();
    virus->set_type(type);
    virus->set_name(name);
    threat.mutable_stat()->set_dev(1);
    threat.mutable_stat()->set_ino(qHash(QByteArray(path)));
    threat.set_origin(vk::APP_FILE_CHECK);
    threat.set_origin_pid(0);
    return threat;
}

QList<vk::FileThreat> threeThreats()
{
    return {threatRecord(1, "/home/alex/Downloads/invoice-0420.pdf.app", "Trojan.Downloader.41", vk::SE_KNOWN_VIRUS),
            threatRecord(2, "/home/alex/Applications/VideoPlayerPro/helper", "Adware.Pirrit.77", vk::SE_ADWARE),
            threatRecord(3, "/home/alex/.local/share/keygen-tools/kg.bin", "Tool.KeyGen.1203", vk::SE_HACKTOOL)};
}

QList<vk::ScanReport> twoSkipped()
{
    QList<vk::ScanReport> reports;
    for (const auto &[path, code] : {std::pair{"/home/alex/Archive/backup-2019.zip", vk::SE_PASSWORD_PROTECTED},
                                     std::pair{"/home/alex/Videos/holiday-2025.mkv", vk::SE_FILE_TOO_LARGE}}) {
        vk::ScanReport report;
        report.set_object(path);
        report.set_error(code);
        reports << report;
    }
    return reports;
}

// A scan process as the file checker reports it.
KRScanProcess::Ptr scanProcess(Core &core, bool pending, quint64 total, quint64 scanned,
                               const QList<vk::FileThreat> &threats = {}, const QList<vk::ScanReport> &skipped = {})
{
    auto process = KRScanProcess::create(KRScanRequest());
    process->setThreatStat(KRScanProcessThreatStat::create(process->threatsSource(), core.registry));
    fc::ScanInfo info;
    info.set_task_id(1);
    info.set_state(pending ? fc::SCAN_STATE_PENDING : fc::SCAN_STATE_RUNNING);
    if (!pending) {
        info.mutable_progress()->set_traverse_done(true);
        info.mutable_progress()->set_files_to_scan(total);
        info.mutable_progress()->set_files_scanned(scanned);
    }
    for (const vk::FileThreat &threat : threats)
        *info.add_threat() = threat;
    for (const vk::ScanReport &report : skipped)
        *info.add_error() = report;
    process->update(info);
    return process;
}

// The scanner takes up the process (busy) or lets it end.
void tellScanner(Core &core, UXGalleryContext &context, const KRScanProcess::Ptr &process, bool busy,
                 bool stopped = false)
{
    auto &scanner = *core.fakeScanner;
    scanner.setProcessType(UXScannerProcessTypeFast);
    scanner.setProcess(process);
    scanner.setStopped(stopped);
    scanner.setBusy(busy);
    scanner.tell();
    settle(context);
}

// Ends a scan that found three threats, none handled: the page asks to
// neutralise them. With a result, Neutralize is pressed and each action
// ends with it; a success is followed by the settled records.
void scanWithThreats(Core &core, UXPopoverScanPageController &page, UXGalleryContext &context,
                     std::optional<KRErrorOpt> neutralized = std::nullopt)
{
    const auto threats = threeThreats();
    const auto process = scanProcess(core, false, 212874, 212874, threats);
    tellScanner(core, context, process, true);
    core.registry->updateFromThreatList(threats);
    tellScanner(core, context, process, false);
    if (!neutralized)
        return;
    core.registry->setActionBlock([result = *neutralized](const KRFileThreatRegistry::Ptr &, const KRFileThreatPtr &,
                                                         unsigned, const KRActionSet &, const std::optional<QString> &,
                                                         KRCompletion done) { done(result); });
    page.neutralizeButtonPressed();
    settle(context);
    if (*neutralized)
        return;
    // The file checker's next notification brings the settled records.
    QList<vk::FileThreat> settled = threats;
    for (vk::FileThreat &threat : settled) {
        vk::FileOperation *operation = threat.add_history();
        operation->set_action(vk::FILE_ACTION_QUARANTINE);
        operation->set_action_time(quint64(QDateTime::currentSecsSinceEpoch()));
        operation->set_result(vk::EC_OK);
    }
    core.registry->updateFromThreatList(settled);
    settle(context);
}

} // namespace

UX_GALLERY_AREA(popover_dashboard)
{
    // The dashboard: nothing running and never updated; some components
    // running and the bases up to date; everything running and the bases
    // out of date; an update under way; an update that failed; the suite
    // gone while the program runs (its configuration service stopped, its
    // agent missing, or the suite stopped and not answering), after
    // everything ran and the bases were up to date; the suite answering and
    // its file checker not reached.
    gallery.add({QStringLiteral("dashboard"), QStringLiteral("UXPopoverDashboardController"),
                 UXPopoverLayout::popoverSize(),
                 {QStringLiteral("off"), QStringLiteral("warning"), QStringLiteral("on"), QStringLiteral("updating"),
                  QStringLiteral("update-failed"), QStringLiteral("service-stopped"), QStringLiteral("agent-missing"),
                  QStringLiteral("service-not-answering"), QStringLiteral("scanning-unreachable")},
                 [](UXGalleryContext &context) {
                     const QString &state = context.state;
                     const auto core = Core::make();
                     const auto data = core->persistentData();
                     const QDateTime now = QDateTime::currentDateTimeUtc();
                     data->setLastUpdateTime(state == QStringLiteral("off") ? std::nullopt
                                             : state == QStringLiteral("on") ? std::optional(now.addDays(-10))
                                                                             : std::optional(now.addSecs(-3600)));
                     if (state == QStringLiteral("updating"))
                         core->fakeUpdater->updateProcess->run(42);
                     if (state == QStringLiteral("update-failed"))
                         core->fakeUpdater->fail(KRError(QStringLiteral("KRVKErrorDomain"), 12, QStringLiteral("x")));
                     auto holder = PopoverGallery::makePopover(core);
                     settle(context);
                     UXPopoverDashboardController &dashboard = dashboardOf(*holder);
                     const bool some = state != QStringLiteral("off");
                     const bool all = state != QStringLiteral("off") && state != QStringLiteral("warning");
                     dashboard.setSentraGuardEnabled(some);
                     dashboard.setSentraGateEnabled(all);
                     dashboard.setFirewallEnabled(some);
                     dashboard.setCanScan(some);
                     dashboard.setPrivacyProtectionEnabled(some);
                     dashboard.setUpdateEnabled(true);
                     dashboard.updateController()->reset();
                     if (state == QStringLiteral("updating"))
                         context.clock.advance(0.35); // the image turns
                     if (state == QStringLiteral("service-stopped") || state == QStringLiteral("agent-missing") ||
                         state == QStringLiteral("service-not-answering")) {
                         // As the dashboard reads it while the suite is away.
                         dashboard.setSentraGuardEnabled(false);
                         dashboard.setSentraGateEnabled(false);
                         dashboard.setFirewallEnabled(false);
                         dashboard.setCanScan(false);
                         dashboard.setPrivacyProtectionEnabled(false);
                         dashboard.setUpdateEnabled(false);
                         holder->controller().serviceState()->setAbsence(
                             state == QStringLiteral("service-stopped")  ? UXDeployState::ConfigDNotRunning
                             : state == QStringLiteral("agent-missing") ? UXDeployState::AgentMissing
                                                                        : UXDeployState::ConfigDNotAnswering);
                         settle(context);
                     }
                     if (state == QStringLiteral("scanning-unreachable")) {
                         // The suite answers; its file checker cannot be reached:
                         // no scan, and no count of the threats it keeps.
                         dashboard.setCanScan(false);
                         holder->controller().footerController()->setThreatCount(std::nullopt);
                         holder->controller().serviceState()->setFileCheckerReachable(false);
                         settle(context);
                     }
                     return holder;
                 }});

    // The protection components: all stopped, all running, one starting
    // (its row cannot be used), and the sheet of a kernel module the system
    // does not let load; a switch waiting for the right, and one put back
    // because the agent does not answer; a switch waiting for the
    // configuration service's answer, and one put back because it did not
    // answer; the rows as last known while the configuration service does
    // not answer (greyed, no click).
    gallery.add({QStringLiteral("components"), QStringLiteral("UXPopoverProtectionComponentsController"),
                 UXPopoverLayout::popoverSize(),
                 {QStringLiteral("stopped"), QStringLiteral("running"), QStringLiteral("starting"),
                  QStringLiteral("module-sheet"), QStringLiteral("module-sheet-without-settings"),
                  QStringLiteral("waiting"), QStringLiteral("crashed"), QStringLiteral("asking"),
                  QStringLiteral("agent-not-answering"), QStringLiteral("asking-configuration-service"),
                  QStringLiteral("configuration-service-not-answering"), QStringLiteral("service-silent")},
                 [](UXGalleryContext &context) {
                     const QString &state = context.state;
                     auto holder = PopoverGallery::makePopover(Core::make());
                     UXPopoverDashboardController &dashboard = dashboardOf(*holder);
                     dashboard.showProtectionComponents();
                     auto &page = *dashboard.protectionComponentsController();
                     page.view();
                     const bool running = state != QStringLiteral("stopped");
                     for (Row row : {Row::SentraGuard, Row::SentraGate, Row::Firewall})
                         page.showRow(row, running, true);
                     if (state == QStringLiteral("starting"))
                         page.showRow(Row::Firewall, false, false);
                     if (state == QStringLiteral("waiting")) {
                         for (Row row : {Row::SentraGuard, Row::SentraGate, Row::Firewall}) {
                             page.showRow(row, false, false);
                             page.setRowLine(row, UXPopoverProtectionComponentsController::waitingLine());
                         }
                     }
                     // A running component switched off and waiting: the row takes no click and says for what.
                     const auto waiting = [&page](Row row, const QString &line) {
                         page.showRow(row, true, false);
                         page.rowSwitch(row)->setBoolValue(false);
                         page.setRowLine(row, line);
                     };
                     if (state == QStringLiteral("asking"))
                         waiting(Row::SentraGuard, UXPopoverDashboardPage::waitingForRightsLine());
                     if (state == QStringLiteral("agent-not-answering"))
                         page.setRowLine(Row::SentraGuard,
                                         UXPopoverDashboardPage::rightsFailureLine(KRAuthorityUnavailable, std::nullopt));
                     if (state == QStringLiteral("asking-configuration-service"))
                         waiting(Row::Firewall, UXPopoverDashboardPage::waitingForConfigurationServiceLine());
                     if (state == QStringLiteral("configuration-service-not-answering"))
                         page.setRowLine(Row::Firewall,
                                         UX::localizedConfigurationErrorWords(KRIOError(KRIOErrorTimedOut)));
                     if (state == QStringLiteral("service-silent")) {
                         for (Row row : {Row::SentraGuard, Row::SentraGate, Row::Firewall}) {
                             page.showRow(row, row != Row::SentraGate, false);
                             page.rowButton(row)->setDimmed(true);
                         }
                     }
                     if (state == QStringLiteral("crashed")) {
                         page.showRow(Row::SentraGate, false, false);
                         page.setRowLine(Row::SentraGate, UXPopoverProtectionComponentsController::exitLine(
                                                              KRError(QStringLiteral("KRVKErrorDomain"), 108, QString())));
                     }
                     if (state.startsWith(QStringLiteral("module-sheet"))) {
                         // Whether the desktop's settings can be opened is read as the sheet loads.
                         using Sheet = UXPopoverKextsApprovalWarningViewController;
                         const Sheet::SystemSettings saved = Sheet::systemSettings();
                         const bool available = state == QStringLiteral("module-sheet");
                         Sheet::systemSettings().isAvailable = [available] { return available; };
                         page.sheetController()->view();
                         Sheet::systemSettings() = saved;
                         page.showRow(Row::Firewall, false, true);
                         page.sheetController()->setComponentName(
                             UXPopoverProtectionComponentsController::nameForRow(Row::Firewall));
                         holder->controller().beginSheet(page.sheetController()->sheetView(), [](long) {});
                     }
                     settle(context);
                     return holder;
                 }});

    // The privacy protection page; the camera's switch waiting for the
    // right, and put back because the agent does not answer; the
    // microphone's waiting for the agent (switched on) and the camera's for
    // the configuration service (switched off), and put back because the
    // configuration service did not answer.
    gallery.add({QStringLiteral("privacy"), QStringLiteral("Privacy protection page"), UXPopoverLayout::popoverSize(),
                 {QStringLiteral("normal"), QStringLiteral("asking"), QStringLiteral("agent-not-answering"),
                  QStringLiteral("asking-services"), QStringLiteral("configuration-service-not-answering")},
                 [](UXGalleryContext &context) {
                     auto holder = PopoverGallery::makePopover(Core::make());
                     UXPopoverDashboardController &dashboard = dashboardOf(*holder);
                     dashboard.showPrivacyProtection();
                     auto &page = dynamic_cast<UXPopoverPrivacyProtectionPageController &>(
                         *dashboard.privacyProtectionPageController());
                     page.view();
                     // A switch moved to asked and waiting: the row takes no click and says for what.
                     const auto waiting = [](UXOnOffButton &onOff, UXProtectionComponentButton &row, bool asked,
                                             const QString &line) {
                         onOff.setBoolValue(asked);
                         onOff.setEnabled(false);
                         row.setEnabled(false);
                         row.setAdditionalTitle(line);
                     };
                     if (context.state == QStringLiteral("asking")) {
                         page.set_cameraProtectionOn(true);
                         waiting(*page.cameraOnOffSlider(), *page.cameraButton(), false,
                                 UXPopoverDashboardPage::waitingForRightsLine());
                     }
                     if (context.state == QStringLiteral("agent-not-answering")) {
                         page.set_cameraProtectionOn(true);
                         page.cameraButton()->setAdditionalTitle(
                             UXPopoverDashboardPage::rightsFailureLine(KRAuthorityUnavailable, std::nullopt));
                     }
                     if (context.state == QStringLiteral("asking-services")) {
                         page.set_cameraProtectionOn(true);
                         waiting(*page.cameraOnOffSlider(), *page.cameraButton(), false,
                                 UXPopoverDashboardPage::waitingForConfigurationServiceLine());
                         page.set_microphoneProtectionOn(false);
                         waiting(*page.microphoneOnOffSlider(), *page.microphoneButton(), true,
                                 UXPopoverDashboardPage::waitingForAgentLine());
                     }
                     if (context.state == QStringLiteral("configuration-service-not-answering")) {
                         page.set_cameraProtectionOn(true);
                         page.cameraButton()->setAdditionalTitle(
                             UX::localizedConfigurationErrorWords(KRIOError(KRIOErrorTimedOut)));
                     }
                     settle(context);
                     return holder;
                 }});
}

UX_GALLERY_AREA(popover_scan)
{
    // The scan page: its menu; an express scan waiting in the queue, under
    // way (1 hr 2 min left), paused, paused on battery, a scan as administrator
    // waiting for the right; a scan that could not be started because the
    // agent does not answer, and one the file checker did not accept in
    // time; a scan whose stop the file checker left unanswered (running,
    // Stop usable again); the results: a scan
    // stopped at 400 of 1,000 files, one stopped while it was being prepared
    // (nothing scanned), one cut short at a third by the file checker's end
    // (with and without the threats found by then), one whose end is not known
    // because the file checker stopped answering, one the file checker failed,
    // a scan that skipped two objects, three threats
    // waiting for the user (and Neutralize without a file checker), all of them neutralised, not all of them
    // neutralised, and the warning of Done with threats left.
    gallery.add({QStringLiteral("scan"), QStringLiteral("UXPopoverScanPageController"), UXPopoverLayout::popoverSize(),
                 {QStringLiteral("menu"), QStringLiteral("pending"), QStringLiteral("progress"), QStringLiteral("paused"),
                  QStringLiteral("paused-on-battery"), QStringLiteral("awaiting-rights"),
                  QStringLiteral("not-started"), QStringLiteral("start-not-answered"),
                  QStringLiteral("stop-not-confirmed"), QStringLiteral("stopped"),
                  QStringLiteral("stopped-while-preparing"), QStringLiteral("interrupted"),
                  QStringLiteral("interrupted-with-threats"), QStringLiteral("not-answered"),
                  QStringLiteral("failed"), QStringLiteral("skipped"),
                  QStringLiteral("user-actions"), QStringLiteral("not-available"), QStringLiteral("neutralized"),
                  QStringLiteral("not-neutralized"), QStringLiteral("warning")},
                 [](UXGalleryContext &context) {
                     const QString &state = context.state;
                     const auto core = Core::make();
                     auto holder = PopoverGallery::makePopover(core);
                     UXPopoverDashboardController &dashboard = dashboardOf(*holder);
                     dashboard.showScan();
                     UXPopoverScanPageController &page = *dashboard.scanPageController();
                     settle(context);
                     if (state == QStringLiteral("pending")) {
                         tellScanner(*core, context, scanProcess(*core, true, 0, 0), true);
                     } else if (state == QStringLiteral("progress") || state.startsWith(QStringLiteral("paused"))) {
                         const auto process = scanProcess(*core, false, 212874, 98410);
                         // 46 % done after 3,203 s: 3,725 s to go.
                         context.clock.advance(3203);
                         if (state != QStringLiteral("progress"))
                             core->fakeScanner->setPaused(true, state == QStringLiteral("paused-on-battery"));
                         tellScanner(*core, context, process, true);
                     } else if (state == QStringLiteral("awaiting-rights") || state == QStringLiteral("not-started")) {
                         core->fakeScanner->setAwaitingRights(true);
                         tellScanner(*core, context, nullptr, true);
                         if (state == QStringLiteral("not-started")) {
                             core->fakeScanner->setAwaitingRights(false);
                             core->fakeScanner->setStartError(KRError(
                                 KRPOSIXErrorDomain, KRErrorRightNotObtained,
                                 QVariantMap{{KRFileCheckAuthorityStatusKey, int(KRAuthorityUnavailable)}}));
                             tellScanner(*core, context, nullptr, false);
                         }
                     } else if (state == QStringLiteral("start-not-answered")) {
                         const auto process = scanProcess(*core, true, 0, 0);
                         tellScanner(*core, context, process, true);
                         process->startUnanswered(KRIOError(KRIOErrorTimedOut));
                         tellScanner(*core, context, process, false);
                     } else if (state == QStringLiteral("stop-not-confirmed")) {
                         const auto process = scanProcess(*core, false, 212874, 98410);
                         tellScanner(*core, context, process, true);
                         process->setInterrupted(true);
                         process->interruptionMissed();
                         tellScanner(*core, context, process, true);
                     } else if (state == QStringLiteral("stopped")) {
                         const auto process = scanProcess(*core, false, 1000, 400);
                         tellScanner(*core, context, process, true);
                         tellScanner(*core, context, process, false, true);
                     } else if (state == QStringLiteral("stopped-while-preparing")) {
                         const auto process = scanProcess(*core, true, 0, 0);
                         tellScanner(*core, context, process, true);
                         tellScanner(*core, context, process, false, true);
                     } else if (state.startsWith(QStringLiteral("interrupted")) ||
                                state == QStringLiteral("not-answered") || state == QStringLiteral("failed")) {
                         const bool threats = state == QStringLiteral("interrupted-with-threats");
                         const auto found = threats ? threeThreats().mid(0, 2) : QList<vk::FileThreat>();
                         const auto process = scanProcess(*core, false, 1200, 400, found);
                         tellScanner(*core, context, process, true);
                         core->registry->updateFromThreatList(found);
                         if (state == QStringLiteral("failed"))
                             process->setError(KRError(QStringLiteral("KRVKErrorDomain"), 12, QStringLiteral("scan failed")));
                         else if (state == QStringLiteral("not-answered"))
                             process->connectionEnded(KRIOError(KRIOErrorTimedOut)); // the file checker went silent
                         else
                             process->connectionEnded(KRIOError(KRIOErrorConnectionReset)); // it went away
                         tellScanner(*core, context, process, false);
                     } else if (state == QStringLiteral("skipped")) {
                         const auto process = scanProcess(*core, false, 1200, 1200, {}, twoSkipped());
                         tellScanner(*core, context, process, true);
                         tellScanner(*core, context, process, false);
                     } else if (state == QStringLiteral("user-actions")) {
                         scanWithThreats(*core, page, context);
                     } else if (state == QStringLiteral("not-available")) {
                         scanWithThreats(*core, page, context);
                         core->registry = nullptr; // the file checker went away
                         page.neutralizeButtonPressed();
                     } else if (state == QStringLiteral("neutralized")) {
                         scanWithThreats(*core, page, context, KRErrorOpt());
                     } else if (state == QStringLiteral("not-neutralized") || state == QStringLiteral("warning")) {
                         scanWithThreats(*core, page, context,
                                         KRError(QStringLiteral("KRVKErrorDomain"), 43, QStringLiteral("incurable")));
                         if (state == QStringLiteral("warning"))
                             page.doneButtonPressed(); // the failed threat is left: Done asks first
                     }
                     settle(context);
                     return holder;
                 }});

    // The list of a scan's skipped objects, each with its reason.
    gallery.add({QStringLiteral("skipped-objects"), QStringLiteral("UXPopoverScanErrorsPanelController"),
                 QSizeF(520, 300), {QStringLiteral("normal")}, [](UXGalleryContext &) {
                     QList<KRFileThreatPtr> records;
                     for (const vk::ScanReport &report : twoSkipped()) {
                         auto record = std::make_shared<KRFileThreat>();
                         record->updateFromScanReport(report);
                         records << record;
                     }
                     auto &panel = UXPopoverScanErrorsPanelController::sharedInstance();
                     panel.show(records);
                     // The picture takes the window; the controller makes another when next shown.
                     return std::unique_ptr<QWidget>(panel.panel());
                 }});
}
