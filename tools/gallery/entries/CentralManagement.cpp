// Central management: the page in each state of the agent (and connected
// with secrets the store did not keep), the connection sheet (empty, with
// the station's options, the well focused, opened again with a key the
// store did not keep), the disconnection sheet, and the alert of a failed
// connect with its support link.
#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRConfigDAgent.h"
#include "KR/configd/KRConfigDPublicChannel.h"
#include "KR/hq/KRHQConfigFile.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/preferences/pages/UXHQAgentPreferencesPageController.h"
#include "UX/text/NSString+UX.h"
#include "UX/toolkit/UXAttributedLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXFocusRing.h"
#include "platform/KRFakeAuthority.h"
#include "platform/KRFakeScheduler.h"
#include "schema/error.pb.h"
#include "schema/hqagent_appinfo.pb.h"
#include "tools/gallery/UXGallery.h"
#include "tools/gallery/entries/GalleryHeld.h"

#include <QFile>
#include <QPointer>
#include <QWidget>

namespace {

// An agent that never answers: the client stays unconnected and its proxies
// hold what the picture sets.
class SilentAgent : public KRConfigDAgent
{
public:
    // The reply is dropped uncalled, so the client gets no socket path from here. What a picture
    // shows comes from updateState in clientWithAgent instead.
    void getPublicChannelSocketPathWithReply(PathReply) override {}
    void getAutTokenForPid(qint64, const QByteArray &, TokenReply) override {}
    // There is no subscription to hand back, and the callback is dropped, so this agent reports no
    // termination to the client.
    std::shared_ptr<KRSignalSlotBase> subscribeForTermination(std::function<void()>) override { return nullptr; }
};

// Built on the first call and shared by all callers, so the clients and the pages see one and the
// same lock state. It is deliberately kept out of static destruction: a page torn down at exit can
// still reach it.
GalleryHeld::Rights &rights()
{
    static auto *made = new GalleryHeld::Rights; // lives as long as the pictures' pages
    return *made;
}

// Builds a client and feeds it one hand-made report of the agent, chosen by the state name.
// "crashed" is not tested by name: it is the final else, so a name that matches no branch also
// gives the crashed agent. For example "pending" sets the pending server and a successful log
// line, while "disconnected" would end up with an exit code.
std::shared_ptr<KRConfigD> clientWithAgent(const QString &state)
{
    auto client = KRConfigD::create({std::make_shared<SilentAgent>(), &KRConfigDPublicChannel::create,
                                     rights().rights, rights().rights});
    vk::AppInfo info;
    info.set_app(vk::APP_HQAGENT);
    info.set_pid(405);
    auto *hq = info.MutableExtension(vk::hqagent_info);
    // The log entry belongs to info and is completed through this pointer by the branches below,
    // so they have to run before info is passed on. A stopped or crashed agent leaves the entry
    // with just its time and endpoint.
    auto *log = hq->add_log();
    log->set_time(1714554000);
    log->set_endpoint("hq.example.org:2193");
    if (state == QStringLiteral("stopped")) {
        info.set_switch_off_time(1714554000);
    } else if (state == QStringLiteral("connecting")) {
        info.set_switch_on_time(1714554000);
        hq->set_connecting_with_server("hq.example.org:2193");
        log->set_connecting(true);
    } else if (state == QStringLiteral("pending")) {
        // Pending and connected both carry a successful log line. They differ only in which field
        // names the server, pending or accepted.
        hq->set_pending_on_server("hq.example.org:2193");
        log->set_connected_ok(true);
    } else if (state == QStringLiteral("connected") || state == QStringLiteral("not-kept") ||
               state == QStringLiteral("saving")) {
        // The agent is equally connected in these three states. What sets "not-kept" and "saving"
        // apart is added by makePage through showSecretsKept.
        hq->set_accepted_by_server("hq.example.org:2193");
        log->set_connected_ok(true);
    } else if (state == QStringLiteral("refused")) {
        // No server field is set here: the error in the log entry is the one trace of the refusal.
        log->set_error(vk::HQ_BAD_CREDENTIALS);
    } else {
        info.set_exit_code(vk::EC_APP_CRASHED);
        info.set_exit_time(1714554000);
    }
    // The component state is derived from the same message that is passed beside it, so the two
    // agree. This must follow the branches, as a state computed earlier would miss their fields.
    client->hqAgent()->updateState(KRComponentStateFromAppInfo(info), info);
    return client;
}

// Keeps alive what a page picture needs after makePage returns. Members are destroyed in reverse
// order of declaration: the window, then the page, then this reference to the client. Reordering
// the fields changes that teardown.
struct PageOwner
{
    std::shared_ptr<KRConfigD> client;
    std::unique_ptr<UXHQAgentPreferencesPageController> page; // goes before the window, which holds its view
    std::unique_ptr<UXBaseWindow> window;
};

// The page alone in a window of its height (the preferences area shows it
// in the whole window).
std::unique_ptr<QWidget> makePage(const QString &state)
{
    // The rights are obtained before the page is built, which gives the "unlocked" state its
    // gallery entry is registered under. The object is shared, so this reaches the other pages
    // too.
    rights().rights->obtain(0);
    UXPreferencesServices services;
    // This is the same object that clientWithAgent gives to the client, so page and client cannot
    // disagree about the rights.
    services.configRights = rights().rights;
    services.rightsSheet = std::make_shared<UXRightsSheetController>(UXRightsSheetAccounts{});
    services.configD = clientWithAgent(state);
    // Services is a local that ends with this function, so the owner takes its own reference to
    // the client.
    PageOwner owner{services.configD, nullptr, nullptr};
    owner.page = std::make_unique<UXHQAgentPreferencesPageController>(services.completed());
    // The height of 300 is provisional. The window gets its real height at the end, once the page
    // has its content.
    owner.window = std::make_unique<UXBaseWindow>(QRectF(0, 0, UXPreferencesPageWidth, 300));
    owner.window->setContentView(owner.page->view());
    owner.page->reset();
    if (state == QStringLiteral("not-kept") || state == QStringLiteral("saving")) {
        // Both flags are false in either state, and saving alone tells them apart: "not-kept"
        // means the store refused, "saving" that the answer is still awaited.
        KRHQAgentSettings::KeychainKept kept;
        kept.password = false;
        kept.publicKey = false;
        kept.saving = state == QStringLiteral("saving"); // the store has not answered yet
        owner.page->showSecretsKept(kept);
    }
    // Measured last, after reset and showSecretsKept, because the height depends on what the page
    // shows by then. Measuring earlier could cut off or pad the picture.
    owner.window->setContentSize(QSizeF(UXPreferencesPageWidth, owner.page->contentHeight()));
    // Moving the owner transfers the unique_ptr but leaves the window object where it is, so this
    // pointer stays valid inside the holder.
    QWidget *window = owner.window.get();
    return std::make_unique<GalleryHeld::Held<PageOwner>>(std::move(owner), window);
}

// The text of a key file, put together from the title, do-not-edit and end lines of KRHQConfigFile
// with a sample body between them. It serves both as the file given to the well and as the public
// key given to fillForm, so the two routes show the same key.
QString keyText()
{
    return KRHQPublicKeyFileTitleLine + QLatin1Char('\n') + KRHQPublicKeyFileDoNotEditLine +
           QStringLiteral("\nAAAAB3NzaC1yc2EAAAADAQABAAABAQC7\n") + KRHQPublicKeyFileEndLine + QLatin1Char('\n');
}

// The sheet is declared after the client and is therefore destroyed first, while this reference
// still holds the client.
struct SheetOwner
{
    std::shared_ptr<KRConfigD> client;
    std::unique_ptr<UXHQAgentConnectionSheetController> sheet;
};

// The state name switches on steps that build on each other. For "new-station" the address is
// typed, the key is read from a file, the well is renamed to the secret store, the options are
// opened and filled, and the checkbox is ticked. "options" stops before the checkbox, and "empty"
// takes none of the steps.
std::unique_ptr<QWidget> makeConnectionSheet(const QString &state)
{
    // The agent is stopped for every sheet state; the state name affects just the form.
    SheetOwner owner{clientWithAgent(QStringLiteral("stopped")), nullptr};
    owner.sheet = std::make_unique<UXHQAgentConnectionSheetController>(owner.client);
    UXHQAgentConnectionSheetController &sheet = *owner.sheet;
    // The picture is taken at once: the well's file is read right here.
    sheet.setWellFileReader([](const QString &path, std::function<void(UXHQAgentConnectionSheetController::WellFile)> done) {
        // Done is called before the reader returns, so no event loop is needed for the result. The
        // reader has to be installed before the first setPath below.
        done(UXHQAgentConnectionSheetController::readWellFile(path));
    });
    if (state != QStringLiteral("empty")) {
        sheet.serverAddressField()->setStringValue(QStringLiteral("hq.example.org"));
        // The handler is called by hand once the field has its value, so the sheet reacts to the
        // address that is already there.
        sheet.textFieldDidChanged(*sheet.serverAddressField());
    }
    // Left for this branch are "filled", "options", "new-station" and "focused-well".
    if (state != QStringLiteral("empty") && state != QStringLiteral("certificate-only") &&
        state != QStringLiteral("not-kept") && state != QStringLiteral("saving")) {
        // The server's key from a file; for a stored record the well names the secret store.
        const QString path = UXGallery::scratchFilePath(QStringLiteral("hq.example.org.pub"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(keyText().toUtf8());
        // Closing flushes the buffered text. It must come before setPath, since the reader runs at
        // once and would otherwise find an incomplete file.
        file.close();
        sheet.certificateFileWell()->setPath(path);
        // Only "filled" goes on showing the file. The others have the path cleared first and then
        // the store's name set, so the well ends up naming the store.
        if (state != QStringLiteral("filled")) {
            sheet.certificateFileWell()->setPath(std::nullopt);
            sheet.certificateFileWell()->_setKeychainID(UX::localizedString("Secret Service"));
        }
    }
    if (state == QStringLiteral("certificate-only")) {
        // A certificate without the key: Connect grey, and the line under the well.
        const QString path = UXGallery::scratchFilePath(QStringLiteral("hq.example.org.pem"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n");
        file.close();
        sheet.certificateFileWell()->setPath(path);
    }
    if (state == QStringLiteral("options") || state == QStringLiteral("new-station")) {
        // The options part is opened before its fields are filled, and "new-station" goes through
        // here as well before its own step.
        sheet.discloseButtonTitlePressed();
        sheet.stationIDField()->setStringValue(QStringLiteral("a3f0c2de-1b7e-4f6a-9c51-7d2e0b8f4a11"));
        sheet.stationPasswordField()->setStringValue(QStringLiteral("typed"));
        sheet.connectionEncriptionPopUp()->selectItemWithTag(KRHQConnectionModeOn);
    }
    if (state == QStringLiteral("new-station")) {
        // The state is set first and the handler called after it, so the handler finds the box
        // already ticked.
        sheet.connectAsNewbieCheckbox()->setState(1);
        sheet.connectAsNewbieChecked();
    }
    if (state == QStringLiteral("focused-well"))
        UX::setFocusRingShown(*sheet.certificateFileWell(), true);
    if (state == QStringLiteral("not-kept") || state == QStringLiteral("saving")) {
        // Opened again after the store refused the password and the key, or
        // before it answered.
        KRHQAgentSettings settings;
        // The settings carry the password and the key even though kept says that neither is
        // stored: the values and their fate in the store reach fillForm separately.
        settings.setServerAddress(QStringLiteral("hq.example.org"));
        settings.setConnectAsNewbie(false);
        settings.setStationID(QStringLiteral("a3f0c2de-1b7e-4f6a-9c51-7d2e0b8f4a11"));
        settings.setStationPassword(QStringLiteral("typed"));
        settings.setPublicKey(keyText().toUtf8());
        KRHQAgentSettings::KeychainKept kept;
        kept.password = false;
        kept.publicKey = false;
        kept.saving = state == QStringLiteral("saving");
        sheet.fillForm(settings, kept);
    }
    QWidget *window = sheet.sheetWindow();
    return std::make_unique<GalleryHeld::Held<SheetOwner>>(std::move(owner), window);
}

// Same order as in SheetOwner: the sheet goes first, then the client reference.
struct DisconnectionOwner
{
    std::shared_ptr<KRConfigD> client;
    std::unique_ptr<UXHQAgentDisconnectionSheetController> sheet;
};

// The clock is optional because the call that only measures the sheet has none. Any state other
// than "disconnecting", such as "normal", leaves the sheet as it was built.
std::unique_ptr<QWidget> makeDisconnectionSheet(const QString &state, KRFakeScheduler *clock = nullptr)
{
    DisconnectionOwner owner{clientWithAgent(QStringLiteral("connected")), nullptr};
    owner.sheet = std::make_unique<UXHQAgentDisconnectionSheetController>(owner.client);
    if (state == QStringLiteral("disconnecting")) {
        // The look of a running disconnection is set directly on the controls, without pressing
        // the button, so no request has to be answered by the silent agent.
        owner.sheet->cancelButton()->setEnabled(false);
        owner.sheet->disconnectButton()->setEnabled(false);
        owner.sheet->progressIndicator()->setHidden(false);
        // The indicator must be started before the clock is advanced, or the time would pass
        // without it.
        owner.sheet->progressIndicator()->start();
        if (clock)
            clock->advance(0.8); // the arc has grown
    }
    QWidget *window = owner.sheet->sheetWindow();
    return std::make_unique<GalleryHeld::Held<DisconnectionOwner>>(std::move(owner), window);
}

// The holder shares ownership of the alert, so the alert and its window outlive this function.
std::unique_ptr<QWidget> makeErrorAlert()
{
    auto alert = UXHQAgentConnectionSheetController::errorAlertForError(
        KR::errorWithVKHQError(vk::HQ_BAD_CREDENTIALS));
    QWidget *window = alert->window();
    return std::make_unique<GalleryHeld::Held<std::shared_ptr<UXAlert>>>(alert, window);
}

// The argument is a temporary that lives until the end of the full expression in the caller. A
// widget is thus built, measured and thrown away during registration, and built anew for the
// picture.
QSizeF sizeOf(const std::unique_ptr<QWidget> &probe)
{
    return QSizeF(probe->size());
}

} // namespace

// Registers eight page entries, eight connection sheet entries, the disconnection sheet and the
// alert. Pages and connection sheets get an entry per state because an entry has a single size,
// and each size is measured on a real widget of that state.
UX_GALLERY_AREA(central)
{
    const QStringList agentStates{QStringLiteral("stopped"),   QStringLiteral("connecting"),
                                  QStringLiteral("pending"),   QStringLiteral("connected"),
                                  QStringLiteral("refused"),   QStringLiteral("crashed"),
                                  QStringLiteral("not-kept"),  QStringLiteral("saving")};
    // The page's height follows the status box: one entry per state.
    for (const QString &state : agentStates) {
        // The builder runs after the loop has moved on, so it captures the state by value. A
        // reference would dangle.
        gallery.add({QStringLiteral("page-%1").arg(state),
                     QStringLiteral("UXHQAgentPreferencesPageController, agent %1").arg(state),
                     sizeOf(makePage(state)), {QStringLiteral("unlocked")},
                     [state](UXGalleryContext &) { return makePage(state); }});
    }
    for (const QString &state : {QStringLiteral("empty"), QStringLiteral("filled"), QStringLiteral("options"),
                                 QStringLiteral("new-station"), QStringLiteral("certificate-only"),
                                 QStringLiteral("focused-well"), QStringLiteral("not-kept"),
                                 QStringLiteral("saving")}) {
        gallery.add({QStringLiteral("connection-sheet-%1").arg(state), QStringLiteral("UXHQAgentConnectionSheetController"),
                     sizeOf(makeConnectionSheet(state)), {QStringLiteral("normal")},
                     [state](UXGalleryContext &) { return makeConnectionSheet(state); }});
    }
    // Both states share one entry, so the size measured for "normal" also has to fit
    // "disconnecting".
    gallery.add({QStringLiteral("disconnection-sheet"), QStringLiteral("UXHQAgentDisconnectionSheetController"),
                 sizeOf(makeDisconnectionSheet(QStringLiteral("normal"))),
                 {QStringLiteral("normal"), QStringLiteral("disconnecting")},
                 [](UXGalleryContext &context) { return makeDisconnectionSheet(context.state, &context.clock); }});
    gallery.add({QStringLiteral("connection-error"), QStringLiteral("UXAlert with the support link"),
                 sizeOf(makeErrorAlert()), {QStringLiteral("normal")},
                 [](UXGalleryContext &) { return makeErrorAlert(); }});
}
