// The threat panel window on each page with tiles in every state (and after
// the file checker went with a threat's detail open), the threat detail over
// a tile (busy, failed, the agent not answering, ...), the action menus and
// a confirmation sheet.
#include "KR/agent/KRAgentTokenReply.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "KR/scan/KRFileThreatRegistrySight.h"
#include "tools/fakes/ux/UXFakeCore.h"
#include "UX/settings/UXConfig.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/threats/UXFTActionMenuFactory.h"
#include "UX/threats/UXFTTileCell.h"
#include "UX/threats/UXFTTileView.h"
#include "UX/threats/UXFTViewPanelView.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/toolkit/NSMenu+UX.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXWindow.h"
#include "platform/KRFakeUserDefaults.h"
#include "tools/gallery/UXGallery.h"

#include "schema/quarantine.pb.h"
#include "schema/threat.pb.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPainter>

namespace {

// Builds a threat record whose varying numbers come from the id, so records in one list differ in
// time, inode and size. For id 3 the detection time is 1767200000 - 180 = 1767199820 and the size
// 48213 * 3 = 144639. The registry's records are later looked up as "t:" followed by this id.
vk::FileThreat threat(quint32 id, const char *name, const char *path, int lastAction = 0, int result = 0,
                      int type = vk::SE_KNOWN_VIRUS)
{
    vk::FileThreat message;
    message.set_threat_id(id);
    message.set_detection_time(1767200000 - id * 60);
    vk::ScanReport *report = message.mutable_report();
    report->set_object(path);
    vk::Virus *virus = report->add_virus();
    virus->set_type(vk::VirusType(type));
    virus->set_name(name);
    message.mutable_stat()->set_dev(1);
    // The device is the same for all records, so the inode taken from the id is what makes each
    // one a separate file.
    message.mutable_stat()->set_ino(id);
    message.mutable_stat()->set_size(48213 * id);
    message.mutable_stat()->set_ctime(1767100000);
    message.set_origin(vk::APP_FILE_CHECK);
    message.set_origin_pid(1);
    // With lastAction 0 the record gets no history and result is ignored. Otherwise one finished
    // operation is added: threat(3, ..., 2, 24) records action 2 with error code 24, while
    // threat(4, ..., 3) leaves result at 0, which makes it the settled one.
    if (lastAction) {
        vk::FileOperation *operation = message.add_history();
        operation->set_action(vk::FileAction(lastAction));
        // Later than any detection time made above, so the operation follows the detection: for id
        // 1 that is 1767200100 against 1767199940.
        operation->set_action_time(1767200100);
        operation->set_result(vk::ErrorCode(result));
    }
    return message;
}

// The quarantine counterpart of threat(), again with its numbers taken from the id: entry 7 was
// created at 1767190000 - 420 = 1767189580 and is 1024 * 7 = 7168 bytes. The path serves both as
// the place to restore to and as the reported object.
vk::QEntry entry(quint32 id, const char *name, const char *path)
{
    vk::QEntry e;
    e.set_entry_id(std::to_string(id));
    e.set_chunk_id("c");
    e.set_restore_path(path);
    e.set_creation_time(1767190000 - id * 60);
    e.mutable_report()->set_object(path);
    vk::Virus *virus = e.mutable_report()->add_virus();
    virus->set_type(vk::SE_KNOWN_VIRUS);
    virus->set_name(name);
    e.mutable_stat()->set_ino(id);
    e.mutable_stat()->set_size(1024 * id);
    return e;
}

// A record with three detections.
vk::FileThreat archive(quint32 id)
{
    // The first detection sits on the outer report, and the loop adds the other two as nested
    // items with one each.
    vk::FileThreat message = threat(id, "Trojan.Zip.Dropper", "/home/user/Downloads/bundle.zip");
    for (const char *name : {"Trojan.Inner.1", "Adware.Inner.2"}) {
        vk::ScanReport *inner = message.mutable_report()->add_item();
        // A nested object is named by the archive's path followed by its own name, as in
        // /home/user/Downloads/bundle.zip/Trojan.Inner.1.bin.
        inner->set_object(std::string("/home/user/Downloads/bundle.zip/") + name + ".bin");
        vk::Virus *virus = inner->add_virus();
        virus->set_type(vk::SE_KNOWN_VIRUS);
        virus->set_name(name);
    }
    return message;
}

// Makes a new registry on each call, so changing a record in one picture cannot show in another.
// The ids are fixed: the "threat-detail" entry picks its records by them, and the menus and
// confirmations use t:1 and t:2. Records 3 and 4 get their state from their history, 5 and 7 from
// the actions begun below, and 6 is the archive.
KRFileThreatRegistry::Ptr threatsInEveryState()
{
    auto registry = KRFileThreatRegistry::create();
    registry->setActionBlock([](auto &&...) {}); // actions stay under way
    registry->updateFromThreatList(QList<vk::FileThreat>{
        threat(1, "Trojan.Generic.1", "/home/user/Downloads/setup.exe"),
        threat(2, "Adware.Popup", "/home/user/.cache/x/agent.bin", 0, 0, vk::SE_ADWARE),
        threat(3, "Trojan.Dropper", "/home/user/Documents/invoice.doc", 2, 24),
        threat(4, "Trojan.Locker", "/opt/tool/bin/tool", 3),
        threat(5, "Backdoor.Shell", "/tmp/shell.sh"), archive(6),
        threat(7, "Trojan.Linux.Downloader.41", "/home/user/Downloads/report.pdf.desktop")});
    if (auto busy = registry->fileThreatWithUuid(QStringLiteral("t:5")))
        busy->beginAction(KRActionCure);
    // The agent issued no token for its cure.
    if (auto unanswered = registry->fileThreatWithUuid(QStringLiteral("t:7"))) {
        // A failure takes two steps: the action is begun, then its outcome is reported with an
        // error. Record 5 above gets just the first step and so stays busy.
        unanswered->beginAction(KRActionCure);
        unanswered->action(KRActionCure, KRAgentTokenReply::notAnsweringError());
    }
    return registry;
}

// Quarantine entries have a registry of their own here, apart from the threats, because the fake
// core hands out the two separately.
KRFileThreatRegistry::Ptr quarantineEntries()
{
    auto registry = KRFileThreatRegistry::create();
    registry->setActionBlock([](auto &&...) {});
    registry->updateFromQEntryList(QList<vk::QEntry>{entry(7, "Trojan.Quarantined", "/home/user/Downloads/old.dmg"),
                                                     entry(8, "Adware.Old", "/home/user/Desktop/helper")});
    return registry;
}

// Keeps the panel for as long as its window is pictured, drawn at the
// holder's size.
class PanelHolder : public QWidget
{
public:
    // Fills the fake core before the panel is made on it, then fires the file checker's signal so
    // the panel takes up the registries.
    PanelHolder()
    {
        auto config = std::make_shared<UXConfig>(defaults);
        core = std::make_shared<UXFakeCore>(config, std::make_shared<UXPersistentData>(defaults));
        core->scan = threatsInEveryState();
        // A second registry with equal records, not the one given to scan: a change to a record in
        // one leaves the other alone.
        core->threats = threatsInEveryState();
        core->entries = quarantineEntries();
        panel = std::make_shared<UXThreatPanelControllerPro>(core);
        core->fileCheck.fire(nullptr); // the pictures show the registries at once
    }
    // The panel is ended and released while the core and defaults are still there, since members
    // are destroyed after this body has run.
    ~PanelHolder() override
    {
        panel->terminate();
        panel.reset();
    }
    // Declared first and so destroyed last: the core's settings are built on these defaults, and
    // the panel on the core.
    KRFakeUserDefaults defaults;
    std::shared_ptr<UXFakeCore> core;
    std::shared_ptr<UXThreatPanelControllerPro> panel;

protected:
    // Passes the holder's size on to the panel's window and lays it out at once, so that the next
    // paint does not draw views still placed for the old size.
    void resizeEvent(QResizeEvent *) override
    {
        panel->window()->setContentSize(QSizeF(size()));
        panel->window()->contentView()->layoutSubtreeIfNeeded();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Draws the panel's window into the holder, with its background and child widgets. An
        // empty region means the whole window, so nothing is cut off.
        panel->window()->render(&painter, QPoint(), QRegion(),
                                QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
};

// Runs the work that is already queued, in several passes because handling one event can queue
// another. The number of passes is fixed, so it cannot hang, but it does not wait for timers that
// are not yet due.
void settle()
{
    for (int i = 0; i < 6; ++i)
        QCoreApplication::processEvents();
}

// A window with a threat tile view over the registry.
struct TilesWindow : UXBaseWindow
{
    // Puts the tile view in a scroll view filling the window, shows the window, then hands over
    // the settings and registry. Events are run at the end because callers ask for cells right
    // after construction.
    explicit TilesWindow(KRFileThreatRegistry::Ptr r) : UXBaseWindow(QRectF(0, 0, 680, 620), UXWindowStyleMaskBorderless)
    {
        setBackgroundColor(QColor(250, 250, 250));
        scroll = new UXScrollView(QRectF(0, 0, 680, 620));
        scroll->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
        tiles = new UXFTTileView;
        scroll->setDocumentView(tiles);
        contentView()->addSubview(scroll);
        config = std::make_shared<UXConfig>(defaults);
        // The argument is moved from here, so the lines below must use the member.
        registry = std::move(r);
        show();
        tiles->setConfig(config);
        tiles->setThreatRegistry(registry);
        settle();
    }
    KRFileThreatPtr byUuid(const QString &uuid) const { return registry->fileThreatWithUuid(uuid); }
    // Goes from record to cell by way of the index in the tile view's sight of the registry. It
    // needs the registry to be set already, as the constructor does. Callers check the result for
    // null before clicking it.
    std::shared_ptr<UXTileCell> cellOf(const KRFileThreatPtr &record) const
    {
        return tiles->contentManager().cellAtIndex(tiles->threatRegistrySight()->indexOfThreat(record));
    }

    KRFakeUserDefaults defaults;
    std::shared_ptr<UXConfig> config;
    KRFileThreatRegistry::Ptr registry;
    UXScrollView *scroll = nullptr;
    UXFTTileView *tiles = nullptr;
};

} // namespace

// The builders make their registries, settings and views afresh for each state, so no picture
// depends on those taken before it. The names given to context.state tie the lists to the branches
// below.
UX_GALLERY_AREA(threats)
{
    gallery.add({QStringLiteral("threat-panel"), QStringLiteral("UXThreatPanelControllerPro"), QSizeF(720, 640),
                 {QStringLiteral("threats"), QStringLiteral("scan-details"), QStringLiteral("quarantine"),
                  QStringLiteral("scan-details-unreachable"), QStringLiteral("detail-then-unreachable")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     auto holder = std::make_unique<PanelHolder>();
                     if (context.state == QStringLiteral("detail-then-unreachable")) {
                         // A threat's detail open when the file checker goes: it closes with its registry.
                         holder->panel->showThreats();
                         // The page's tiles have to exist before one can be clicked.
                         settle();
                         if (UXFTTileView *tiles = holder->panel->threatViewController()->tileView()) {
                             // Without animation the detail is fully open at once, rather than
                             // part of the way when the checker goes.
                             tiles->panel().setAnimated(false);
                             if (auto cell = tiles->contentManager().cellAtIndex(0))
                                 tiles->tileViewContentManagerClicked(tiles->contentManager(), *cell);
                         }
                         // All three registries are dropped before the signal is fired, because
                         // whoever reacts to it reads the core as it is then.
                         holder->core->scan = holder->core->threats = holder->core->entries = nullptr;
                         holder->core->fileCheck.fire(nullptr);
                     }
                     // The loss comes before the page is asked for, unlike the state above, where
                     // it comes after a detail was opened.
                     if (context.state == QStringLiteral("scan-details-unreachable")) {
                         // The file checker gone: no registries.
                         holder->core->scan = holder->core->threats = holder->core->entries = nullptr;
                         holder->core->fileCheck.fire(nullptr);
                     }
                     // The prefix covers both "scan-details" and "scan-details-unreachable".
                     // "detail-then-unreachable" does not begin with it and falls through to the
                     // last branch, so it shows the threats page again after the loss.
                     if (context.state.startsWith(QStringLiteral("scan-details")))
                         holder->panel->showScanDetails();
                     else if (context.state == QStringLiteral("quarantine"))
                         holder->panel->showQuarantine();
                     else
                         holder->panel->showThreats();
                     settle();
                     return holder;
                 },
                 QColor(250, 250, 250)});

    gallery.add({QStringLiteral("threat-detail"), QStringLiteral("UXFTViewPanelView"), QSizeF(680, 620),
                 {QStringLiteral("pending"), QStringLiteral("ignore-allowed"), QStringLiteral("busy"),
                  QStringLiteral("failed"), QStringLiteral("agent-not-answering"), QStringLiteral("settled"),
                  QStringLiteral("threats")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     auto window = std::make_unique<TilesWindow>(threatsInEveryState());
                     // Ties each state to the record threatsInEveryState() prepared for it, such
                     // as "busy" to t:5, whose cure was begun and not ended. Changing an id there
                     // means changing it here as well.
                     const QHash<QString, QString> uuids{{QStringLiteral("pending"), QStringLiteral("t:1")},
                                                         {QStringLiteral("ignore-allowed"), QStringLiteral("t:2")},
                                                         {QStringLiteral("busy"), QStringLiteral("t:5")},
                                                         {QStringLiteral("failed"), QStringLiteral("t:3")},
                                                         {QStringLiteral("agent-not-answering"), QStringLiteral("t:7")},
                                                         {QStringLiteral("settled"), QStringLiteral("t:4")},
                                                         {QStringLiteral("threats"), QStringLiteral("t:6")}};
                     UXFTTileView &tiles = *window->tiles;
                     // Set before the click, so the picture does not catch the detail half open.
                     tiles.panel().setAnimated(false);
                     auto cell = window->cellOf(window->byUuid(uuids.value(context.state)));
                     if (cell)
                         tiles.tileViewContentManagerClicked(tiles.contentManager(), *cell);
                     // Applies to the archive, t:6: the last top-level row of the outline is
                     // expanded so that what lies under it can be seen. The panel view is checked
                     // because there is none when no tile was clicked.
                     if (context.state == QStringLiteral("threats") && tiles.panelView()) {
                         UXFTVPVPropertyOutlineView &outline = *tiles.panelView()->propertyView()->outlineView();
                         outline.expandItem(outline.rootProperty()->childs().last());
                     }
                     settle();
                     return window;
                 },
                 QColor(250, 250, 250)});

    gallery.add({QStringLiteral("threat-menus"), QStringLiteral("UXFTActionMenuFactory menus"), QSizeF(220, 150),
                 {QStringLiteral("tile"), QStringLiteral("selection"), QStringLiteral("quarantine")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     KRFakeUserDefaults defaults;
                     const auto threats = threatsInEveryState();
                     const auto entries = quarantineEntries();
                     const bool quarantine = context.state == QStringLiteral("quarantine");
                     // The factory gets the registry its records come from: the entries for the
                     // quarantine menu, the threats for the other two.
                     auto factory = std::make_shared<UXFTActionMenuFactory>(
                         nullptr, quarantine ? entries : threats, std::make_shared<UXConfig>(defaults));
                     QMenu *menu = nullptr;
                     if (context.state == QStringLiteral("tile"))
                         menu = factory->actionMenuForFileThreat(threats->fileThreatWithUuid(QStringLiteral("t:1")));
                     else if (quarantine)
                         menu = factory->groupActionMenuForFileThreats(entries->allThreats());
                     else
                         menu = factory->groupActionMenuForFileThreats(
                             {threats->fileThreatWithUuid(QStringLiteral("t:1")),
                              threats->fileThreatWithUuid(QStringLiteral("t:2"))});
                     // The menu is itself the widget pictured, and its ownership passes to the
                     // caller here.
                     return std::unique_ptr<QWidget>(menu);
                 },
                 QColor(250, 250, 250)});

    gallery.add({QStringLiteral("threat-confirmation"), QStringLiteral("Delete and restore confirmations"),
                 QSizeF(680, 360), {QStringLiteral("delete"), QStringLiteral("restore")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     const bool restore = context.state == QStringLiteral("restore");
                     // Restoring applies to quarantined files and deleting to threats, so the two
                     // states need different registries.
                     auto window = std::make_unique<TilesWindow>(restore ? quarantineEntries() : threatsInEveryState());
                     // The window is built 620 high; it is cut to the entry's 360 before the
                     // confirmation is asked for, so the sheet is placed in the final size.
                     window->setContentSize(QSizeF(680, 360));
                     // Uses the tile view's own factory, so the request comes from the window
                     // being pictured. The "restore" state names both quarantine entries and
                     // "delete" names t:1 and t:2, so either confirmation is about two files.
                     const auto factory = window->tiles->actionMenuFactory();
                     if (factory) {
                         if (restore)
                             factory->performAction(KRActionRestore, window->registry->allThreats());
                         else
                             factory->performAction(KRActionDelete,
                                                    {window->byUuid(QStringLiteral("t:1")),
                                                     window->byUuid(QStringLiteral("t:2"))});
                     }
                     // Lets the sheet's queued work run before the picture is taken.
                     settle();
                     return window;
                 },
                 QColor(250, 250, 250)});
}
