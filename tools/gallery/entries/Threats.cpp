// The threat tile view with a tile in every state: pending, busy, failed
// (to move to quarantine, and to cure an incurable object; to cure and to
// delete with the privileged agent silent, to move to quarantine with the
// file checker silent), settled (the stamp), ignored, a quarantine entry,
// and one selected.
#include "KR/agent/KRAgentTokenReply.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "UX/settings/UXConfig.h"
#include "UX/threats/UXFTTileView.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "platform/KRFakeUserDefaults.h"
#include "tools/gallery/UXGallery.h"

#include "schema/quarantine.pb.h"
#include "schema/threat.pb.h"

#include <QCoreApplication>

namespace {

// Builds a known-virus record with its detection time and inode taken from the id, so that tiles
// do not stand for the same file: id 9 gives 1767200000 - 540 = 1767199460. A lastAction of 0
// means nothing was done yet.
vk::FileThreat threat(quint32 id, const char *name, const char *path, int lastAction = 0, int result = 0)
{
    vk::FileThreat message;
    message.set_threat_id(id);
    message.set_detection_time(1767200000 - id * 60);
    vk::ScanReport *report = message.mutable_report();
    report->set_object(path);
    vk::Virus *virus = report->add_virus();
    virus->set_type(vk::SE_KNOWN_VIRUS);
    virus->set_name(name);
    message.mutable_stat()->set_dev(1);
    message.mutable_stat()->set_ino(id);
    message.set_origin(vk::APP_FILE_CHECK);
    message.set_origin_pid(1);
    // The result counts only together with an action. threat(9, ..., 1, 43) gets one operation
    // that ended with code 43 and shows as failed; threat(4, ..., 3) gets one with result 0 and
    // shows as settled.
    if (lastAction) {
        vk::FileOperation *operation = message.add_history();
        operation->set_action(vk::FileAction(lastAction));
        operation->set_action_time(1767200100);
        operation->set_result(vk::ErrorCode(result));
    }
    return message;
}

// Inside an archive: it cannot be cured, so its button moves it to quarantine.
vk::FileThreat archived(quint32 id, const char *name, const char *path)
{
    vk::FileThreat message = threat(id, name, path);
    // Filling in the archive part of the report is what sets this record apart from a plain
    // threat().
    message.mutable_report()->mutable_archive()->set_name("zip");
    return message;
}

// Keeps the settings and registry with the window. The builder returns the window while the tile
// view still works with them, and locals would be gone by then.
struct Owned : UXBaseWindow
{
    using UXBaseWindow::UXBaseWindow;
    // Comes before config, which is built on it, so that it is destroyed after that member.
    KRFakeUserDefaults defaults;
    std::shared_ptr<UXConfig> config;
    KRFileThreatRegistry::Ptr registry;
};

} // namespace

// A single state holds all the tiles in one picture. The order matters: fill the registry, show
// the window, connect the tile view, then change the records by id and select last.
UX_GALLERY_AREA(threats)
{
    gallery.add({QStringLiteral("threat-tiles"), QStringLiteral("UXFTTileView"), QSizeF(680, 1030),
                 {QStringLiteral("states")}, [](UXGalleryContext &) -> std::unique_ptr<QWidget> {
                     // The window, the scroll view and the entry share the size 680 by 1030;
                     // change them together when tiles are added.
                     auto window = std::make_unique<Owned>(QRectF(0, 0, 680, 1030), UXWindowStyleMaskBorderless);
                     window->setBackgroundColor(QColor(250, 250, 250));
                     auto *scroll = new UXScrollView(QRectF(0, 0, 680, 1030));
                     scroll->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
                     auto *tiles = new UXFTTileView;
                     scroll->setDocumentView(tiles);
                     window->contentView()->addSubview(scroll);
                     window->config = std::make_shared<UXConfig>(window->defaults);
                     window->registry = KRFileThreatRegistry::create();
                     window->registry->setActionBlock([](auto &&...) {}); // actions stay under way
                     // Id 7 is left out because the quarantine entry below uses it. Records 3, 4
                     // and 9 bring their state in their history, while 2, 5, 10, 11 and 12 are
                     // plain here and get theirs from actions further down.
                     window->registry->updateFromThreatList(QList<vk::FileThreat>{
                         threat(1, "Trojan.Generic.1", "/home/user/Downloads/setup.exe"),
                         threat(2, "Adware.Popup", "/home/user/.cache/x/agent.bin"),
                         threat(3, "Trojan.Linux.Downloader.41", "/home/user/Documents/invoice.doc", 2, 24),
                         threat(4, "Trojan.Locker", "/opt/tool/bin/tool", 3),
                         threat(5, "Backdoor.Shell", "/tmp/shell.sh"),
                         threat(6, "Trojan.Selected", "/home/user/Desktop/picture.scr"),
                         archived(8, "Trojan.Packed", "/home/user/Downloads/bundle.zip"),
                         threat(9, "Trojan.Linux.Downloader.41", "/home/user/Downloads/invoice-0420.pdf.desktop", 1,
                                43),
                         threat(10, "Trojan.Linux.Downloader.41", "/home/user/Downloads/report.pdf.desktop"),
                         threat(11, "Backdoor.Linux.Remote", "/home/user/.local/bin/helper"),
                         threat(12, "Adware.Linux.Pirrit.77", "/home/user/Downloads/player.AppImage")});
                     // One registry takes both threats and quarantine entries, through separate
                     // calls. The inode is 7 like the id, a number no threat above uses, so the
                     // entry is not taken for the same file as one of them.
                     vk::QEntry entry;
                     entry.set_entry_id("7");
                     entry.set_chunk_id("c");
                     entry.set_restore_path("/home/user/Downloads/old.dmg");
                     entry.set_creation_time(1767190000);
                     entry.mutable_report()->set_object("/home/user/Downloads/old.dmg");
                     vk::Virus *virus = entry.mutable_report()->add_virus();
                     virus->set_type(vk::SE_KNOWN_VIRUS);
                     virus->set_name("Trojan.Quarantined");
                     entry.mutable_stat()->set_ino(7);
                     window->registry->updateFromQEntryList(QList<vk::QEntry>{entry});
                     window->show();
                     tiles->setConfig(window->config);
                     tiles->setThreatRegistry(window->registry);
                     // Lets the tile view take in the registry before the records change, so the
                     // changes below reach tiles that are already there.
                     for (int i = 0; i < 5; ++i)
                         QCoreApplication::processEvents();
                     // One busy, one ignored, one selected.
                     const auto byUuid = [&](const QString &uuid) { return window->registry->fileThreatWithUuid(uuid); };
                     // An action begun with no outcome reported stays busy. The lookup is checked
                     // because an unknown id gives no record.
                     if (auto busy = byUuid(QStringLiteral("t:5")))
                         busy->beginAction(KRActionCure);
                     // Unanswered: the agent issued no token, the file checker said
                     // nothing, no agent was there to ask.
                     const std::pair<const char *, std::pair<unsigned, KRError>> unanswered[] = {
                         {"t:10", {KRActionCure, KRAgentTokenReply::notAnsweringError()}},
                         {"t:11", {KRActionQuarantine, KRIOError(KRIOErrorTimedOut)}},
                         {"t:12", {KRActionDelete, KRError(KRIOErrorDomain, KRIOErrorConnectionReset,
                                                           QVariantMap{{KRAgentUnreachableErrorKey, true}})}},
                     };
                     // Each record fails in a different way: the error and the action it ended are
                     // paired, so the tile can tell a silent agent from a silent file checker.
                     for (const auto &[uuid, failure] : unanswered) {
                         if (auto record = byUuid(QString::fromLatin1(uuid))) {
                             // The same action is begun and then ended with its error; the outcome
                             // belongs to an action already under way.
                             record->beginAction(failure.first);
                             record->action(failure.first, failure.second);
                         }
                     }
                     if (auto ignored = byUuid(QStringLiteral("t:2"))) {
                         ignored->beginAction(KRActionIgnore);
                         // An empty error means success, so the record ends up ignored and not
                         // failed.
                         ignored->action(KRActionIgnore, KRErrorOpt());
                     }
                     // Reloaded once all records have their final state and before the selection
                     // is made, so that the selection is applied to the tiles as pictured.
                     tiles->contentManager().reloadData();
                     // Selection goes by index, not by record, so the position of t:6 is looked up
                     // now, after the changes above, and not assumed from the order of the list.
                     const auto sight = tiles->threatRegistrySight();
                     if (sight)
                         tiles->contentManager().setSelection(
                             KRIndexSet{sight->indexOfThreat(byUuid(QStringLiteral("t:6")))});
                     return window;
                 },
                 QColor(250, 250, 250)});
}
