// The preferences window: the home page and each page, locked and unlocked,
// the unlock sheet and the proxy sheet.
#include "KR/agent/KRAdminRights.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/preferences/pages/UXProxySettingsSheetController.h"
#include "UX/text/UXErrorText.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/preferences/UXActionSetView.h"
#include "UX/preferences/pages/UXAdditionalScannerPreferencesSheetController.h"
#include "UX/preferences/pages/UXExclussionsPreferencesPageController.h"
#include "UX/preferences/pages/UXHQAgentPreferencesPageController.h"
#include "UX/preferences/pages/UXSentraGatePreferencesPageController.h"
#include "UX/preferences/pages/UXSentraGatePreferencesWarningSheetController.h"
#include "UX/preferences/pages/UXUpdatePreferencesPageController.h"
#include "UX/settings/UXExcludedPath.h"
#include "platform/KRFakeAuthority.h"
#include "platform/KRFakeScheduler.h"
#include "tools/gallery/UXGallery.h"
#include "tools/gallery/entries/GalleryHeld.h"

#include <QWidget>

#include <functional>

namespace {

// A picture of a window that a controller owns (and deletes).
template <class Controller>
using Held = GalleryHeld::Held<std::unique_ptr<Controller>>;

// One set of rights serves each window the file makes: makeWindow() puts it in the state a picture
// asks for, builds the controller over it, brings up a page, fills it with sample values, opens a
// sheet if told to, and hands the window on together with its controller. The area's entries run
// that path once to measure a size and again when a picture is drawn. Because the rights are
// shared, a state set for one window carries over to the next unless it is set anew. The sheets
// drawn alone, further down, do not touch the rights.
GalleryHeld::Rights &rights()
{
    // The object is made on the first call and is not deleted, since a page that is still alive
    // may refer to it.
    static auto *made = new GalleryHeld::Rights; // lives as long as the pictures' pages
    return *made;
}

// Lists and boxes as a configured machine has them (the pictures have no
// settings model).
void fillWebMonitorPage(UXSentraGatePreferencesPageController &page)
{
    // Both calls take a set of bits: four categories are on here (0x813 together) and two threats,
    // so the lists show ticked and unticked rows side by side.
    page.setCategories(0x1 | 0x2 | 0x10 | 0x800);
    page.setThreats(0x3);
    page.blockNotCheckedObjectsCheckbox()->setBoolValue(true);
    // The field and the stepper are two controls for one value. With no settings model to keep
    // them in step, both must be given the same number.
    page.scanningTimeoutField()->setStringValue(QStringLiteral("30"));
    page.scanningTimeoutStepper()->setIntValue(30);
    // The samples mix a full address, a bare host name and an address with a path, so that each
    // form is seen in the list.
    page.blackListModel().setContent({QStringLiteral("http://ads.example.net"), QStringLiteral("casino.example.com"),
                                      QStringLiteral("https://tracker.example.org/pixel")});
}

// The page has three lists, each with its own controller and model, and all three are filled
// whichever tab is in front. The tab is chosen by the caller.
void fillExclusionsPage(UXExclussionsPreferencesPageController &page)
{
    // Entries of this list carry two flags besides the path, so they go in as QVariants around
    // UXExcludedPath. The three samples show both flags on, only the first, and only the second.
    page.sentraGuardExclussionsController()->exclusionsModel().setContent(
        {QVariant::fromValue(UXExcludedPath(QStringLiteral("/home/alex/Projects/build"), true, true)),
         QVariant::fromValue(UXExcludedPath(QStringLiteral("/var/cache/backups"), true, false)),
         QVariant::fromValue(UXExcludedPath(QStringLiteral("/home/alex/VirtualBox VMs"), false, true))});
    // The other two lists hold plain strings and need no wrapping.
    page.sentraGateExclussionsController()->exclusionsModel().setContent(
        {QStringLiteral("https://intranet.example.com"), QStringLiteral("bank.example.org")});
    page.sentraGateApplicationsExclussionsController()->exclusionsModel().setContent(
        {QStringLiteral("/usr/bin/rsync"), QStringLiteral("/home/alex/Applications/Backup Tool.app")});
}

// An empty identifier gives the home page. The view number counts only for the web-monitor and
// exclusions pages and is passed over for others. An empty connectionSheet opens no sheet,
// "options" opens it with the options disclosed, and another text such as "closed" opens it as it
// comes. The arrange function runs last, so what it sets is not overwritten by the steps before
// it.
std::unique_ptr<QWidget> makeWindow(const QString &identifier, bool unlocked, int view = 0, bool unlockSheet = false,
                                    const QString &connectionSheet = QString(),
                                    const std::function<void(UXPreferencesWindowControllerPro &)> &arrange = {})
{
    GalleryHeld::Rights &right = rights();
    // Both branches are needed because the rights outlive the window: after an unlocked picture, a
    // locked one would come out unlocked if nothing discarded them. It is done before the
    // controller is built, so that the pages start out in the right state.
    if (unlocked)
        right.rights->obtain(0);
    else
        right.rights->discard();
    // Only the two services the pictures need are filled in; the others keep their defaults.
    UXPreferencesServices services;
    services.configRights = right.rights;
    // Unlike the rights, the sheet is new for each window, so nothing typed or shown in one
    // picture turns up in another.
    services.rightsSheet = std::make_shared<UXRightsSheetController>(UXRightsSheetAccounts{});
    auto controller = std::make_unique<UXPreferencesWindowControllerPro>(services);
    // With no identifier the window stays on the page it opens with. The page description is used
    // without a test, so a text that is not empty must be the identifier of a known page.
    if (!identifier.isEmpty())
        controller->shouldOpenPreferencesForTag(UXPreferencesPageWithIdentifier(identifier)->tag);
    // The update page's controls exist once its view is made (when shown).
    if (auto *update = dynamic_cast<UXUpdatePreferencesPageController *>(
            controller->pageWithIdentifier(UXUpdatePreferencesPageIdentifier));
        update && update->updateIntervalPopUp())
        update->updateIntervalPopUp()->selectItemWithTag(3600);
    // The cast tells whether the page asked for is this one: for another kind of page it gives
    // null and the block is skipped. The same test picks out the exclusions page below, so a
    // caller need not say which lists to fill.
    if (auto *gate = dynamic_cast<UXSentraGatePreferencesPageController *>(controller->pageWithIdentifier(identifier))) {
        gate->showContent(view);
        fillWebMonitorPage(*gate);
    }
    // Here the view number is a tab: the entries below ask for 1 and 2, and the plain page entry
    // leaves it at 0.
    if (auto *exclusions =
            dynamic_cast<UXExclussionsPreferencesPageController *>(controller->pageWithIdentifier(identifier))) {
        exclusions->showTab(view);
        fillExclusionsPage(*exclusions);
    }
    controller->window()->setLevel(UXStatusWindowLevel);
    // The sheet comes from the controller's own services, the same one its padlock would use. The
    // handler does nothing, since the picture only needs the sheet to be open, not an answer from
    // it.
    if (unlockSheet) // as the padlock opens it
        controller->services().rightsSheet->beginSheetForWindow(controller->window(), right.rights, [](long) {});
    if (!connectionSheet.isEmpty()) {
        // As the Mode page's switch opens it; the options grow it in place.
        auto *mode = dynamic_cast<UXHQAgentPreferencesPageController *>(
            controller->pageWithIdentifier(UXHQAgentPreferencesPageIdentifier));
        UXHQAgentConnectionSheetController &sheet = mode->connectionSheet();
        // The sheet starts from default settings, and its result is dropped by the empty handler.
        sheet.beginSheetForWindow(controller->window(), KRHQAgentSettings(), [](const auto &) {});
        sheet.serverAddressField()->setStringValue(QStringLiteral("hq.example.org"));
        // The handler is called directly after the text is set, so that the sheet takes in the new
        // address as it would after typing.
        sheet.textFieldDidChanged(*sheet.serverAddressField());
        if (connectionSheet == QStringLiteral("options"))
            sheet.discloseButtonTitlePressed();
    }
    // The default is an empty function, and calling one throws std::bad_function_call, hence the
    // test.
    if (arrange)
        arrange(*controller);
    // The window is fetched while the controller is still at hand: once it has moved into Held,
    // the local pointer is null. Held keeps the two together, so the window lasts as long as its
    // picture.
    QWidget *window = controller->window();
    return std::make_unique<Held<UXPreferencesWindowControllerPro>>(std::move(controller), window);
}

// The Updater page saying what became of the proxy password.
std::unique_ptr<QWidget> makeUpdaterWindow(UXConfigPro::ProxyPasswordKept kept)
{
    // The arguments between the page and the function repeat the defaults, only to reach the last
    // parameter. The note is put up in that function because it needs the finished page.
    return makeWindow(UXUpdatePreferencesPageIdentifier, true, 0, false, QString(),
                      [kept](UXPreferencesWindowControllerPro &controller) {
                          // The lookup gives a general page; the cast reaches the calls that only
                          // the update page has.
                          auto *page = dynamic_cast<UXUpdatePreferencesPageController *>(
                              controller.pageWithIdentifier(UXUpdatePreferencesPageIdentifier));
                          if (!page)
                              return;
                          // A password is saved only for a proxy in use.
                          page->useProxyCheckbox()->setBoolValue(true);
                          // The box is set from code, so its action is called by hand to bring the
                          // rest of the page in line with it before the note is shown.
                          page->useProxyChecked();
                          page->showProxyPasswordKept(kept);
                      });
}

} // namespace

// Adding an entry already builds windows: where the size depends on the page, a probe window is
// made, measured and dropped at the end of its block. What is stored is a function that builds the
// window afresh for each picture. A new entry should give its probe the same arguments as its
// picture, or the two sizes may differ.
UX_GALLERY_AREA(preferences)
{
    // These texts become the states of an entry and are compared again inside its function, so a
    // changed spelling must be changed in both places.
    const QStringList lockStates{QStringLiteral("locked"), QStringLiteral("unlocked")};
    // The home page has one state and a fixed size, so it needs no probe.
    gallery.add({QStringLiteral("home"), QStringLiteral("UXPreferencesWindowControllerPro home page"),
                 QSizeF(UXPreferencesPageWidth, 342), {QStringLiteral("normal")},
                 [](UXGalleryContext &) { return makeWindow(QString(), false); }});
    for (const UXPreferencesPageDescription &page : UXPreferencesPages()) {
        // The function below may run after the loop has ended, so it captures this copy and not a
        // reference to the loop's page.
        const QString identifier = page.identifier;
        // The size follows the page: measured once.
        const std::unique_ptr<QWidget> probe = makeWindow(identifier, false);
        // One size serves both states. It is measured on the locked window.
        gallery.add({identifier, QStringLiteral("%1 in the preferences window").arg(identifier),
                     QSizeF(probe->size()), lockStates, [identifier](UXGalleryContext &context) {
                         // Only "unlocked" unlocks the page; another state would draw it locked.
                         return makeWindow(identifier, context.state == QStringLiteral("unlocked"));
                     }});
    }
    // The second view of the web-monitor page and the other exclusion tabs.
    const std::pair<QString, int> views[] = {{UXSentraGatePreferencesPageIdentifier, 1},
                                             {UXExclussionsPreferencesPageIdentifier, 1},
                                             {UXExclussionsPreferencesPageIdentifier, 2}};
    // View 0 of these pages is already covered by the loop above. Three rows with two lock states
    // each make six more pictures.
    for (const auto &entry : views) {
        const QString identifier = entry.first;
        const int view = entry.second;
        // The view goes to the probe too, since one tab may need another height than the next.
        const std::unique_ptr<QWidget> probe = makeWindow(identifier, false, view);
        // The view number keeps the names apart: the exclusions page comes twice in the table, and
        // its entries end in "-view1" and "-view2".
        gallery.add({QStringLiteral("%1-view%2").arg(identifier).arg(view),
                     QStringLiteral("%1, view %2").arg(identifier).arg(view), QSizeF(probe->size()), lockStates,
                     [identifier, view](UXGalleryContext &context) {
                         return makeWindow(identifier, context.state == QStringLiteral("unlocked"), view);
                     }});
    }
    // The Updater page saying that the proxy password is being saved, kept
    // or not kept by the Secret Service (the page grows for a longer note).
    const std::pair<QString, UXConfigPro::ProxyPasswordKept> passwordStates[] = {
        {QStringLiteral("saving"), UXConfigPro::ProxyPasswordKept::Saving},
        {QStringLiteral("kept"), UXConfigPro::ProxyPasswordKept::Kept},
        {QStringLiteral("not-kept"), UXConfigPro::ProxyPasswordKept::NotKept},
    };
    for (const auto &[state, kept] : passwordStates) {
        // A plain copy is made because a lambda cannot capture a structured binding before C++20.
        const UXConfigPro::ProxyPasswordKept shown = kept;
        // Each note gets its own probe, so a longer text is not cut off by the size measured for a
        // shorter one.
        const std::unique_ptr<QWidget> probe = makeUpdaterWindow(shown);
        gallery.add({QStringLiteral("updater-proxy-password-%1").arg(state),
                     QStringLiteral("UXUpdatePreferencesPageController, the proxy password"), QSizeF(probe->size()),
                     {QStringLiteral("unlocked")}, [shown](UXGalleryContext &) { return makeUpdaterWindow(shown); }});
    }
    // The web-monitor page's strip while a change waits for the privileged
    // agent (the page locked meanwhile) and for the configuration service,
    // and after a change that was not kept because the configuration
    // service did not answer.
    for (const QString &state : {QStringLiteral("waiting-for-agent"), QStringLiteral("waiting-for-configuration-service"),
                                 QStringLiteral("not-kept")}) {
        // The state is captured by value because this function is used twice: at once for the
        // probe, and later from the copy inside the entry's function.
        const auto arrange = [state](UXPreferencesWindowControllerPro &controller) {
            // The strip belongs to the pages' common base class, so the cast goes to that and not
            // to the web-monitor page itself.
            auto *page = dynamic_cast<UXPreferencesPageControllerPro *>(
                controller.pageWithIdentifier(UXSentraGatePreferencesPageIdentifier));
            // Without the page or its label there is nothing to write on, and the picture shows
            // the page as it is.
            if (!page || !page->sendsLabel())
                return;
            // The state names are tested in turn and the last line takes what is left, the wait
            // for the configuration service. A state added to the list above would get that text
            // too unless it has a branch here. The line for a change not kept is made by the page
            // class from a time-out error, so it follows the program's own wording.
            const QString line =
                state == QStringLiteral("waiting-for-agent")
                    ? UX::localizedString("Waiting for the privileged agent…")
                : state == QStringLiteral("not-kept")
                    ? UXPreferencesPageControllerPro::changeNotKeptLine(KRIOError(KRIOErrorTimedOut))
                    : UX::localizedString("Waiting for the configuration service…");
            page->sendsLabel()->setTitle(line);
            // A title alone is not enough: the label has to be unhidden as well.
            page->sendsLabel()->setHidden(false);
        };
        // Only the change that was not kept is drawn unlocked; both waits show the page locked.
        // The same flag picks the window's rights and the entry's single state, so the two agree.
        const bool unlocked = state == QStringLiteral("not-kept");
        const std::unique_ptr<QWidget> probe =
            makeWindow(UXSentraGatePreferencesPageIdentifier, unlocked, 0, false, QString(), arrange);
        gallery.add({QStringLiteral("sends-%1").arg(state), QStringLiteral("A change under way, or not kept"),
                     QSizeF(probe->size()), {unlocked ? QStringLiteral("unlocked") : QStringLiteral("locked")},
                     [unlocked, arrange](UXGalleryContext &) {
                         return makeWindow(UXSentraGatePreferencesPageIdentifier, unlocked, 0, false, QString(),
                                           arrange);
                     }});
    }
    // The unlock sheet over the Mode page, which is lower than the sheet: the window makes room.
    {
        // The sheet is open while the probe is measured, so the entry's size includes the room the
        // window makes for it.
        const std::unique_ptr<QWidget> probe = makeWindow(UXHQAgentPreferencesPageIdentifier, false, 0, true);
        gallery.add({QStringLiteral("unlock-sheet-on-mode-page"), QStringLiteral("UXRightsSheetController on a page"),
                     QSizeF(probe->size()), {QStringLiteral("locked")}, [](UXGalleryContext &) {
                         return makeWindow(UXHQAgentPreferencesPageIdentifier, false, 0, true);
                     }});
    }
    // The connection sheet over the Mode page, its station options closed
    // and open: it hangs under the caption, and the window makes room.
    for (const QString &state : {QStringLiteral("closed"), QStringLiteral("options")}) {
        // The state goes straight in as makeWindow()'s connectionSheet. "closed" is not empty, so
        // the sheet opens, but only "options" discloses the rest. Each is measured by itself, as
        // the sheet grows.
        const std::unique_ptr<QWidget> probe =
            makeWindow(UXHQAgentPreferencesPageIdentifier, true, 0, false, state);
        gallery.add({QStringLiteral("connection-sheet-on-mode-page-%1").arg(state),
                     QStringLiteral("UXHQAgentConnectionSheetController on its page"), QSizeF(probe->size()),
                     {QStringLiteral("unlocked")}, [state](UXGalleryContext &) {
                         return makeWindow(UXHQAgentPreferencesPageIdentifier, true, 0, false, state);
                     }});
    }
    // From here on the entries draw one view or sheet without the preferences window, at sizes
    // given by hand, so no probes are made.
    gallery.add({QStringLiteral("action-editor"), QStringLiteral("UXActionSetView"), QSizeF(560, 280),
                 {QStringLiteral("collapsed"), QStringLiteral("expanded"), QStringLiteral("disabled")},
                 [](UXGalleryContext &context) {
                     auto editor = std::make_unique<UXActionSetView>(QRectF(0, 0, 560, 280));
                     // "disabled" is also collapsed, because only "expanded" opens the box.
                     editor->setExpanded(context.state == QStringLiteral("expanded"));
                     editor->setEnabled(context.state != QStringLiteral("disabled"));
                     // The fake clock has to be moved by hand, or the picture would catch the box
                     // part of the way through.
                     context.clock.advance(1); // the box's transition
                     // The frame is set again after the transition, so the view fills the entry's
                     // 560 by 280 whatever the change did to it.
                     editor->setFrame(QRectF(0, 0, 560, 280));
                     // The editor is itself the widget, so it is returned as it is, without Held.
                     return editor;
                 }});
    gallery.add({QStringLiteral("scanner-sheet"), QStringLiteral("UXAdditionalGUIScannerPreferencesSheetController"),
                 QSizeF(400, 244),
                 {QStringLiteral("time-out"), QStringLiteral("no-time-out"), QStringLiteral("typed-past-the-range")},
                 [](UXGalleryContext &context) {
                     auto sheet = std::make_unique<UXAdditionalGUIScannerPreferencesSheetController>();
                     KRScanSettings settings = KRScanSettings::defaultScanSettings();
                     // Zero stands for no time-out. The other two states start from 120, so the
                     // one typed past the range has a valid value before the typing.
                     settings.setTimeout(context.state == QStringLiteral("no-time-out") ? 0 : 120);
                     sheet->setScannerSettings(settings, 3600);
                     if (context.state == QStringLiteral("typed-past-the-range")) {
                         // 99999 typed, then the field left: it shows the value kept.
                         sheet->timeoutTextField()->setStringValue(QStringLiteral("99999"));
                         // No focus moves in the gallery, so the end of editing is reported by
                         // hand; that is the step that replaces the typed text.
                         sheet->textFieldDidEndEditing(*sheet->timeoutTextField());
                     }
                     // As in makeWindow(), the window is read before the sheet controller is moved
                     // into Held, which keeps the controller alive for the picture. The other
                     // sheets below end in the same way.
                     QWidget *window = sheet->sheetWindow();
                     return std::make_unique<Held<UXAdditionalGUIScannerPreferencesSheetController>>(std::move(sheet),
                                                                                                    window);
                 }});
    gallery.add({QStringLiteral("guard-sheet"), QStringLiteral("UXAdditionalScannerPreferencesSheetController"),
                 QSizeF(400, 188), {QStringLiteral("normal")}, [](UXGalleryContext &) {
                     auto sheet = std::make_unique<UXAdditionalScannerPreferencesSheetController>();
                     // This sheet has one state, so it is given the default settings unchanged.
                     sheet->setScannerSettings(KRScanSettings::defaultScanSettings(), 3600);
                     QWidget *window = sheet->sheetWindow();
                     return std::make_unique<Held<UXAdditionalScannerPreferencesSheetController>>(std::move(sheet),
                                                                                                 window);
                 }});
    gallery.add({QStringLiteral("warning-sheet"), QStringLiteral("UXSentraGatePreferencesWarningSheetController"),
                 QSizeF(420, 120), {QStringLiteral("restrict"), QStringLiteral("allow")},
                 [](UXGalleryContext &context) {
                     auto sheet = std::make_unique<UXSentraGatePreferencesWarningSheetController>();
                     // "restrict" leaves the button with the title the sheet gives it, and only
                     // "allow" renames it. The message is set in both cases, because it holds the
                     // site's name.
                     const bool allow = context.state == QStringLiteral("allow");
                     if (allow)
                         sheet->restrictButton()->setTitle(UX::localizedString("Allow"));
                     const QString site = QStringLiteral("http://a.example");
                     sheet->messageLabel()->setTitle(
                         allow ? UX::localizedString("Are you sure you want to allow access to %@?", site)
                               : UX::localizedString("Are you sure you want to restrict access to %@?", site));
                     QWidget *window = sheet->sheetWindow();
                     return std::make_unique<Held<UXSentraGatePreferencesWarningSheetController>>(std::move(sheet),
                                                                                                  window);
                 }});
    gallery.add({QStringLiteral("unlock-sheet"), QStringLiteral("UXRightsSheetController"), QSizeF(440, 200),
                 {QStringLiteral("administrator"), QStringLiteral("other-user"), QStringLiteral("refused"),
                  QStringLiteral("checking"), QStringLiteral("not-answering")},
                 [](UXGalleryContext &context) {
                     auto sheet = std::make_unique<UXRightsSheetController>(UXRightsSheetAccounts{});
                     // For "other-user" the name field is left as the sheet makes it; the other
                     // four states put a name in.
                     if (context.state != QStringLiteral("other-user"))
                         sheet->usernameTextField()->setStringValue(QStringLiteral("Ada Admin"));
                     sheet->passwordTextField()->setStringValue(QStringLiteral("typed"));
                     if (context.state == QStringLiteral("refused"))
                         sheet->setRefusal(UX::localizedString("The name or password is incorrect."));
                     if (context.state == QStringLiteral("checking"))
                         sheet->setUnlocking(true);
                     // The text comes from the sheet's own table of statuses, while "refused"
                     // above gives its line directly. At most one of the two applies, as a picture
                     // has one state.
                     if (context.state == QStringLiteral("not-answering"))
                         sheet->setRefusal(UXRightsSheetController::refusalTextForStatus(KRAuthorityUnavailable));
                     QWidget *window = sheet->sheetWindow();
                     return std::make_unique<Held<UXRightsSheetController>>(std::move(sheet), window);
                 }});
    gallery.add({QStringLiteral("proxy-sheet"), QStringLiteral("UXProxySettingsSheetController"), QSizeF(420, 232),
                 {QStringLiteral("no-password"), QStringLiteral("password")}, [](UXGalleryContext &context) {
                     auto sheet = std::make_unique<UXProxySettingsSheetController>();
                     sheet->proxyHostField()->setStringValue(QStringLiteral("proxy.example.com"));
                     sheet->proxyPortField()->setStringValue(QStringLiteral("3128"));
                     if (context.state == QStringLiteral("password")) {
                         sheet->proxyRequirePasswordCheckbox()->setBoolValue(true);
                         // Setting the box from code is followed by its action, so that the sheet
                         // turns to its password form before the name and password are filled in.
                         sheet->proxyRequirePasswordChecked();
                         sheet->proxyUserField()->setStringValue(QStringLiteral("alice"));
                         sheet->proxyPasswordField()->setStringValue(QStringLiteral("secret"));
                     }
                     QWidget *window = sheet->sheetWindow();
                     return std::make_unique<Held<UXProxySettingsSheetController>>(std::move(sheet), window);
                 }});
}
