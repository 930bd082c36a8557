// Every file chooser of the whole program (offscreen, against velka-sim),
// worked as a user works it: opened from its screen, a path typed into the
// file dialog's name field until the completion list shows, the last
// character typed into the list and Return pressed there, the keys going
// to the focus window as the window system sends them. The program lives,
// the dialog goes only after the key has been handled, and the path arrives
// where it should: the custom scan starts for it, the firewall rule is made
// for the program, the exclusion is stored, the certificate well takes the
// file, the root certificate is written to it.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVelkaVersion.h"
#include "KR/hq/KRHQConfigFile.h"
#include "KR/scan/KRFileCheck.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/buttons/UXDropView.h"
#include "UX/shared/UXFRDropView.h"
#include "UX/shared/UXFirewallAddRuleSheetController.h"
#include "UX/shared/UXFirewallRulesTableController.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "UX/preferences/UXPreferencesControls.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/preferences/pages/UXExclussionsPreferencesPageController.h"
#include "UX/preferences/pages/UXFirewallPreferencesPageController.h"
#include "UX/preferences/pages/UXHQAgentPreferencesPageController.h"
#include "UX/preferences/pages/UXMediaMonitorExclussionsViewController.h"
#include "UX/preferences/pages/UXNetworkPreferencesPageController.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/toolkit/UXCertificateWell.h"
#include "UX/toolkit/UXModalSession.h"
#include "UX/toolkit/UXWindow.h"
#include "platform/KRSystemClock.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRInstalled.h"
#include "platform/KRNotificationCenter.h"
#include "platform/KRSecretService.h"
#include "schema/list.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "tests/support/ServerKeyFile.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXWindowSystemInput.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <optional>

namespace {

// A desktop without a secret store: every operation says it is not there.
class NoSecretService : public KRSecretService
{
public:
    // Installing hands back the service that was in place, and the destructor puts it back, so the
    // replacement lasts as long as the object. Two of these must end in reverse order, or the
    // later destructor would reinstate one that is already gone.
    NoSecretService() : m_Previous(KRSecretService::install(this)) {}
    ~NoSecretService() override { KRSecretService::install(m_Previous); }
    // This lookup has no status to return, so an empty optional stands for the missing store,
    // where the other calls give KRSecNotAvailable.
    std::optional<QString> findInternetPassword(const QString &, const QString &, quint16, quint32) override
    {
        return std::nullopt;
    }
    KRSecStatus storeInternetPassword(const QString &, const QString &, quint16, quint32, const QString &) override
    {
        return KRSecNotAvailable;
    }
    // The output array is left untouched; a caller has to go by the status and not by what the
    // array holds.
    KRSecStatus findGenericPassword(const QString &, const QString &, QByteArray *) override { return KRSecNotAvailable; }
    KRSecStatus storeGenericPassword(const QString &, const QString &, const QByteArray &) override
    {
        return KRSecNotAvailable;
    }
    KRSecStatus removeGenericPassword(const QString &, const QString &) override { return KRSecNotAvailable; }

private:
    // Borrowed, not owned: the destructor reinstalls it but does not delete it, so it has to
    // outlive this object.
    KRSecretService *m_Previous;
};

// A click in the middle of a view, as the pointer makes it.
void clickOn(QWidget *widget)
{
    // The point is in the widget's own coordinates. Nothing is waited for here, so a caller whose
    // view appears or is enabled later waits for that before it clicks.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Types the path into the name field of the file dialog that is shown (or
// about to be) and presses Return in the completion list; fails when no
// dialog shows, the list never opens, or the dialog is deleted inside the
// key event that ended it (the list handles the key after the dialog has).
testing::AssertionResult typePathAndPressReturn(const QString &path)
{
    // The ASSERT macros cannot be used in this function because they return void; each fatal step
    // hands back a failure for the caller's ASSERT_TRUE to report.
    QFileDialog *dialog = UXTest::waitForFileDialog();
    if (!dialog)
        return testing::AssertionFailure() << "no file dialog has the keyboard";
    EXPECT_TRUE(UXIsModalSessionActive()) << "a chooser is a modal session";
    // The typing helper's own result is passed on, so its message says which step of the typing
    // failed.
    if (testing::AssertionResult typed = UXTest::typeWithCompletionListOpen(*dialog, path); !typed)
        return typed;
    // Taken while the dialog still exists: the pointer turns null when the dialog is destroyed, so
    // the wait below can ask about it without touching freed memory.
    const QPointer<QFileDialog> alive(dialog);
    // Return is pressed inside the callback, so a deletion during the key event is told apart from
    // one that comes later from the event loop. Only the later one is accepted.
    if (UXTest::destroyedDuring(dialog, [] { UXTest::pressReturn(); }))
        return testing::AssertionFailure() << "the file dialog was deleted inside the Return that ended it";
    if (!KRTest::waitFor([&] { return alive.isNull(); }))
        return testing::AssertionFailure() << "the file dialog stays after Return";
    // The dialog's end and the session's end are checked separately. The callers go straight on to
    // click in other windows, which a session still running would hold up.
    if (!KRTest::waitFor([] { return !UXIsModalSessionActive(); }))
        return testing::AssertionFailure() << "the modal session does not end";
    return testing::AssertionSuccess();
}

// Runs the program over the suite's clients, with a temporary folder for the files the choosers
// pick. Each test calls startProgram() itself, because its files, and in one test a replaced
// secret store, must be in place before the program starts.
class FileChoosersEndToEndTest : public SuiteTest
{
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        // A fatal failure here skips the test's body, but TearDown still runs, so TearDown has to
        // cope with a program that was not started.
        ASSERT_TRUE(files.isValid());
        connectClients();
    }

    // Takes things down from the users to what they use: the program, then the settings model and
    // the right, then the notifications, and the suite's clients last.
    void TearDown() override
    {
        // Null when SetUp failed or the test ended before startProgram().
        if (desktop)
            desktop->terminate();
        desktop.reset();
        config.reset();
        // The right was built on a raw pointer to the suite's authority, so it is released before
        // the base class takes its turn.
        deployRights.reset();
        // What the notifications hold goes with the program, before its clients.
        installedNotifications.reset();
        // Released only after the installation above, which was given this object's raw pointer.
        notifications.reset();
        SuiteTest::TearDown();
    }

    // The program as main() puts it together, over this test's clients.
    void startProgram()
    {
        // The fixture keeps its own reference to the right and to the settings model, so that
        // TearDown decides when they go, after the program has dropped its copies.
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, m_Suite->authority.get());
        // The model works on the same configD and the same fake defaults as the program, so what
        // the tests read from it is what the program stored.
        config = UXConfigPro::create(m_Suite->configD, defaults);
        VelkaDesktop::Environment environment;
        environment.deploy.agent = m_Suite->agent;
        environment.deploy.rights = deployRights;
        environment.deploy.installer = std::make_shared<DesktopTest::FailingInstaller>();
        environment.deploy.core.configD = m_Suite->configD;
        environment.deploy.core.fileCheck = m_Suite->fileCheck;
        environment.deploy.core.adminRights = m_Suite->adminRights;
        environment.deploy.core.configRights = m_Suite->configRights;
        environment.deploy.core.sleepInhibitor = std::make_shared<KRFakeSleepInhibitor>();
        environment.deploy.core.notificationCenter = std::make_shared<KRNotificationCenter>();
        environment.deploy.core.clock = KRSystemClock::createSystemClock();
        environment.deploy.core.agent = m_Suite->agent;
        environment.deploy.bundlePath = QStringLiteral("/opt/velka/bin/velka");
        environment.deploy.bundleVersion = KR::version();
        environment.config = config;
        environment.persistentData = std::make_shared<UXPersistentData>(defaults);
        // A fake status bar keeps the session bus and a real panel out of these tests; the popover
        // is opened by calls instead.
        environment.statusBar = std::make_shared<UXFakeStatusBar>();
        // The maker returns a null pointer, so the program runs without a power adapter state.
        environment.makers.makePowerAdapterState = [] { return std::shared_ptr<UXPowerAdapterState>(); };
        // The environment is moved from and must not be used after this line.
        desktop = VelkaDesktop::create(std::move(environment));
        desktop->start();
        // The start goes on after start() returns, so core() may still be null and is checked
        // first. The tests begin once the three threats are in the registry, the configuration is
        // ready and the file check is connected; a request made earlier could meet a client that
        // is not ready.
        ASSERT_TRUE(KRTest::waitFor(
            [&] {
                const auto core = desktop->delegate()->core();
                return core && core->threatRegistry() && core->threatRegistry()->count() == 3 &&
                       m_Suite->configD->isReady() && m_Suite->fileCheck->isConnected();
            },
            30000));
    }

    // The preferences window on the page, as the popover's caption opens it;
    // the padlock open.
    template <class Page>
    Page *showPreferencesPage(const QString &identifier)
    {
        // One test calls this for several pages, so the right is obtained only when it is not held
        // yet. The check is an EXPECT because a function that returns a pointer cannot use ASSERT.
        if (!m_Suite->configRights->isObtained()) {
            EXPECT_TRUE(m_Suite->configRights->obtain());
        }
        // The controller may not exist until the window has been asked for, hence the null check
        // before its visibility is read.
        desktop->popover()->showPreferences();
        if (!KRTest::waitFor([&] { return desktop->preferences() && desktop->preferences()->window()->isVisible(); }))
            return nullptr;
        UXPreferencesWindowControllerPro &preferences = *desktop->preferences();
        preferences.showPage(identifier);
        // The cast gives null both for an unknown identifier and for a page of another type.
        // Callers must check the result before they use it.
        auto *page = dynamic_cast<Page *>(preferences.pageWithIdentifier(identifier));
        // The page can exist before it is the one on view; clicks are meant for the active page,
        // so wait for the switch.
        if (!page || !KRTest::waitFor([&] { return preferences.activeContentViewController() == page; }))
            return nullptr;
        return page;
    }

    // The full path is returned, as it is later typed into a dialog that does not start in this
    // folder. A folder that exists already is no error for mkpath.
    QString makeFolder(const QString &name)
    {
        EXPECT_TRUE(QDir(files.path()).mkpath(name));
        return files.filePath(name);
    }

    QString makeFile(const QString &name, const QByteArray &content, bool executable = false)
    {
        // Parent folders are made first: "scan-me/file.txt" needs "scan-me", while a bare
        // "hq-server.pem" gives ".", which already exists.
        EXPECT_TRUE(QDir(files.path()).mkpath(QFileInfo(name).path()));
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out the buffered content before the program can open the file.
        file.close();
        // The execute bits are added to the permissions the file already has, so it stays readable
        // and writable for its owner.
        if (executable)
            file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
        return file.fileName();
    }

    // A program of its own (an executable file) for the rule and the lists.
    QString makeProgram() { return makeFile(QStringLiteral("bin/velka-test-tool"), "#!/bin/sh\n", true); }

    // Deletes the folder when it is destroyed. Being declared first among these members it goes
    // last, after the program that reads from it.
    QTemporaryDir files;
    KRFakeSoundPlayer sounds;
    KRFakeUserDefaults defaults;
    std::shared_ptr<UXFakeUserNotificationCenter> notifications = std::make_shared<UXFakeUserNotificationCenter>();
    // Needs the object declared just above it, so the order of the two members matters. It is
    // optional so that TearDown can undo the installation at a chosen moment instead of leaving it
    // to the member destructors.
    std::optional<KRInstalled<UXUserNotificationCenter>> installedNotifications{std::in_place, notifications.get()};
    std::shared_ptr<KRAdminRights> deployRights;
    std::shared_ptr<UXConfigPro> config;
    // Empty until startProgram().
    std::shared_ptr<VelkaDesktop> desktop;
};

// Follows one scan from the click on the drop view, through the chooser, to the request the
// simulator logs and the page that shows the progress.
TEST_F(FileChoosersEndToEndTest, AFolderTypedIntoTheCustomScansChooserIsScanned)
{
    const QString folder = makeFolder(QStringLiteral("scan-me"));
    makeFile(QStringLiteral("scan-me/file.txt"), "nothing to find");
    startProgram();
    UXPopoverControllerPro &popover = *desktop->popover();
    popover.open();
    popover.showScan();
    const auto scanPage = popover.mainPageController()->dashboardPageController()->scanPageController();
    ASSERT_TRUE(scanPage);
    UXDropView *dropView = scanPage->menuController()->customScanDropView();
    ASSERT_TRUE(KRTest::waitFor([&] { return dropView->isVisible(); }));

    // Counted before the click, so that the wait below needs one more request than any the start
    // itself may have caused.
    const int scans = m_Simulator->count(QStringLiteral("START_SCAN_REQUEST"));
    clickOn(dropView); // "click to select them"
    ASSERT_TRUE(typePathAndPressReturn(folder));
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("START_SCAN_REQUEST"), scans + 1));
    // The count alone would accept a scan of something else; the newest request must name the
    // chosen folder.
    EXPECT_TRUE(m_Simulator->lines().filter(QStringLiteral("START_SCAN_REQUEST")).last().contains(folder))
        << m_Simulator->lines().filter(QStringLiteral("START_SCAN_REQUEST")).last().toStdString();
    ASSERT_TRUE(KRTest::waitFor([&] { return scanPage->activeSubPageKey() == scanPage->progressController()->uid(); }))
        << "the page follows the scan";
}

// One run of the program goes through the firewall rule, four exclusion lists, the certificate
// well and the certificate export. The scoped traces name the chooser in a failure, since they
// share typePathAndPressReturn().
TEST_F(FileChoosersEndToEndTest, APathTypedIntoEachPreferencesChooserArrives)
{
    const QString program = makeProgram();
    const QString excluded = makeFolder(QStringLiteral("excluded"));
    // The sheet that takes this file is cancelled later, so the test rests on the well accepting
    // the path and not on a connection made with the content.
    const QString certificate = makeFile(QStringLiteral("hq-server.pem"),
                                         "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n");
    // The file exists beforehand with other text. That gives the completion list a name to offer,
    // and lets the check at the end tell a real export from an untouched file.
    const QString exported = makeFile(QStringLiteral("exported-root.pem"), "an older file");
    startProgram();

    {
        SCOPED_TRACE("firewall: a new rule's Browse…");
        auto *page = showPreferencesPage<UXFirewallPreferencesPageController>(UXFirewallPreferencesPageIdentifier);
        ASSERT_TRUE(page);
        UXFirewallRulesTableController &table = *page->tableController();
        // Rows and an enabled button show that the rules have arrived and that the page can be
        // edited.
        ASSERT_TRUE(KRTest::waitFor([&] { return table.numberOfRows() > 1 && page->addButton()->isEnabled(); }));
        table.selectRowIndexes(KRIndexSet());
        clickOn(page->addButton());
        UXFirewallAddRuleSheetController &sheet = *table.addRuleSheetController();
        // The sheet's window has a parent only while it is attached to one, which serves here as
        // the sign that it is shown.
        ASSERT_TRUE(KRTest::waitFor([&] { return sheet.sheetWindow()->sheetParent() != nullptr; }));
        clickOn(sheet.disclosureButton());
        QMenu *menu = sheet.disclosureButtonMenu();
        ASSERT_TRUE(KRTest::waitFor([&] { return menu->isVisible(); }));
        // value() gives null when the menu has fewer than two entries, so the next line fails
        // cleanly where an index operator would not.
        QAction *browse = menu->actions().value(1);
        ASSERT_TRUE(browse);
        EXPECT_EQ(browse->text(), QStringLiteral("Browse…"));
        // The entry is clicked at its place in the menu, not triggered directly, so the menu
        // closes and the chooser opens as they do for a user.
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(browse).center());
        ASSERT_TRUE(typePathAndPressReturn(program));
        // Waited for before applicationPath() is dereferenced below.
        ASSERT_TRUE(KRTest::waitFor([&] { return sheet.hasSpecificApplication(); }));
        EXPECT_EQ(sheet.applicationPath()->executablePath(), program);
        ASSERT_TRUE(sheet.addButton()->isEnabled());
        clickOn(sheet.addButton()); // Create
        // The rule is looked for in the configuration, not in the table, so it has gone beyond the
        // page. A proxy or a configuration that is not there yet counts as "not yet" and the wait
        // goes on.
        ASSERT_TRUE(KRTest::waitFor([&] {
            const auto &proxy = m_Suite->configD->macFirewall();
            const vk::MacFirewallConfig *firewall = proxy ? proxy->appConfig() : nullptr;
            if (!firewall)
                return false;
            // The test leaves the sheet's choice between allowing and denying as it is, so a rule
            // in either list will do.
            for (const auto *list : {&firewall->allow_list(), &firewall->deny_list()}) {
                for (const auto &item : list->item()) {
                    if (QString::fromStdString(item.exe_path()) == program)
                        return true;
                }
            }
            return false;
        }, 30000)) << "the firewall has a rule for the program";
    }

    auto *exclusions = showPreferencesPage<UXExclussionsPreferencesPageController>(UXExclussionsPreferencesPageIdentifier);
    ASSERT_TRUE(exclusions);
    // Null if the tab holds another controller; the two media rows of the table then return a null
    // button, which the loop reports.
    auto *media = dynamic_cast<UXMediaMonitorExclussionsViewController *>(exclusions->tab(3));
    // Each row gives the tab to open, the button that adds, the path to type and a check on the
    // settings model. The button and the check are functions because they are evaluated later,
    // after the tab is chosen and while the program works. They capture this scope's variables by
    // reference.
    const struct
    {
        const char *what;
        int tab;
        std::function<UXPushButton *()> addButton;
        QString path;
        std::function<bool()> stored;
    } lists[] = {
        {"exclusions: paths", 0, [&] { return exclusions->sentraGuardExclussionsController()->list().addButton; },
         excluded,
         [&] {
             for (const UXExcludedPath &path : config->scanExcludedPaths()) {
                 if (path.path() == excluded)
                     return true;
             }
             return false;
         }},
        {"exclusions: applications", 2,
         [&] { return exclusions->sentraGateApplicationsExclussionsController()->list().addButton; }, program,
         [&] { return config->sentraGateExcludedApplications().value_or(QStringList()).contains(program); }},
        {"exclusions: camera", 3, [&] { return media ? media->cameraList().addButton : nullptr; }, program,
         [&] { return config->cameraExclussions().contains(program); }},
        {"exclusions: microphone", 3, [&] { return media ? media->microphoneList().addButton : nullptr; }, program,
         [&] { return config->microphoneExclussions().contains(program); }},
    };
    for (const auto &list : lists) {
        SCOPED_TRACE(list.what);
        // The camera and microphone rows share tab 3, so for the last row the click lands on a tab
        // that is already selected.
        UXPushButton *tab = exclusions->componentsSwitchButton()->itemForTag(list.tab);
        ASSERT_TRUE(tab);
        clickOn(tab);
        // Fetched after the tab click; the wait below covers a list that is not shown or enabled
        // at once.
        UXPushButton *add = list.addButton();
        ASSERT_TRUE(add);
        ASSERT_TRUE(KRTest::waitFor([&] { return add->isVisible() && add->isEnabled(); }));
        clickOn(add);
        ASSERT_TRUE(typePathAndPressReturn(list.path));
        ASSERT_TRUE(KRTest::waitFor(list.stored, 30000)) << "stored";
    }

    {
        SCOPED_TRACE("central management: the certificate well");
        auto *page = showPreferencesPage<UXHQAgentPreferencesPageController>(UXHQAgentPreferencesPageIdentifier);
        ASSERT_TRUE(page);
        // The installation's station is connected: off first, then on again.
        ASSERT_TRUE(KRTest::waitFor([&] { return page->enableHQConnectionCheckbox()->boolValue(); }, 30000));
        // Switching off does not disconnect by itself: the sheet asks first, and the switch counts
        // as off only after its button has been used.
        clickOn(page->enableHQConnectionCheckbox());
        ASSERT_TRUE(KRTest::waitFor([&] { return page->disconnectionSheet().isShown(); }));
        page->disconnectionSheet().disconnectButtonClicked();
        ASSERT_TRUE(KRTest::waitFor(
            [&] { return !page->disconnectionSheet().isShown() && !page->enableHQConnectionCheckbox()->boolValue(); },
            30000));
        clickOn(page->enableHQConnectionCheckbox());
        UXHQAgentConnectionSheetController &sheet = page->connectionSheet();
        ASSERT_TRUE(KRTest::waitFor([&] { return sheet.isShown(); }));
        UXCertificateWell *well = sheet.certificateFileWell();
        ASSERT_TRUE(KRTest::waitFor([&] { return well->isVisible(); }));
        const QPoint middle = well->rect().center();
        // A double click spelled out as single events: press and release, the double click, and
        // the release that ends it.
        QTest::mouseClick(well, Qt::LeftButton, Qt::NoModifier, middle);
        QTest::mouseDClick(well, Qt::LeftButton, Qt::NoModifier, middle);
        QTest::mouseRelease(well, Qt::LeftButton, Qt::NoModifier, middle);
        ASSERT_TRUE(typePathAndPressReturn(certificate));
        ASSERT_TRUE(KRTest::waitFor([&] { return well->path() == certificate; })) << "the well takes the file";
        // Cancelled, so that no connection is made and the sheet no longer covers the window when
        // the next page is opened.
        sheet.cancelButtonPressed();
        ASSERT_TRUE(KRTest::waitFor([&] { return !sheet.isShown(); }));
    }

    {
        SCOPED_TRACE("network: the root certificate's export");
        auto *page = showPreferencesPage<UXNetworkPreferencesPageController>(UXNetworkPreferencesPageIdentifier);
        ASSERT_TRUE(page);
        ASSERT_TRUE(KRTest::waitFor([&] { return page->exportRootCertificateButton()->isVisible(); }));
        clickOn(page->exportRootCertificateButton());
        ASSERT_TRUE(typePathAndPressReturn(exported));
        // Declared outside the wait so that a failure can print what the file held at the last
        // look.
        QByteArray written;
        ASSERT_TRUE(KRTest::waitFor([&] {
            QFile file(exported);
            // The file is opened afresh on each try, and one that cannot be read counts as empty,
            // so a half-finished export just means another try.
            written = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return written.startsWith("-----BEGIN CERTIFICATE-----");
        })) << written.toStdString();
    }
}

// Central management with the keyboard alone, on a desktop without a
// secret store: Space on the switch asks to disconnect and Return does;
// Space again opens the connection sheet with the address focused, so that
// typing lands there; Tab goes address, port, well, options, Cancel,
// Connect; Space on the well opens the file dialog, where the typed path
// and Return choose the key; Return connects. The key could not be kept:
// the page says so, and the sheet opened again names the key as kept only
// until the program quits, not as the store's.
TEST_F(FileChoosersEndToEndTest, CentralManagementIsWorkedWithTheKeyboardAloneAndSaysWhatWasNotKept)
{
    // In place before the program starts, and gone at the end of this body, before TearDown ends
    // the program.
    NoSecretService noStore;
    const QString key = makeFile(QStringLiteral("hq-server.pub"), KRTest::serverPublicKeyFile());
    startProgram();
    auto *page = showPreferencesPage<UXHQAgentPreferencesPageController>(UXHQAgentPreferencesPageIdentifier);
    ASSERT_TRUE(page);
    QWidget *window = desktop->preferences()->window();
    window->activateWindow();
    ASSERT_TRUE(KRTest::waitFor([&] { return QApplication::activeWindow() == window; }));
    // Keys go to the window, not to a widget, so the focus decides who gets them; that is what
    // this test is about. The parameter hides the file path of the same name.
    const auto press = [&](int key, const QString &text = QString()) {
        UXTest::pressKey(key, text, window->windowHandle());
    };
    UXCheckBox *toggle = page->enableHQConnectionCheckbox();
    ASSERT_TRUE(KRTest::waitFor([&] { return toggle->boolValue() && toggle->isEnabled(); }, 30000));
    UXHQAgentConnectionSheetController &sheet = page->connectionSheet();
    // Leaves the switch off and the sheet closed, the state openSheet relies on. Both are used
    // twice, for the first connection and for the look at the sheet afterwards.
    const auto disconnect = [&] {
        ASSERT_TRUE(KRTest::waitFor([&] { return QApplication::activeWindow() == window; }));
        toggle->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Space, QStringLiteral(" "));
        ASSERT_TRUE(KRTest::waitFor([&] { return page->disconnectionSheet().isShown(); }));
        UXTest::pressReturn(window->windowHandle());
        ASSERT_TRUE(KRTest::waitFor([&] { return !page->disconnectionSheet().isShown() && !toggle->boolValue(); },
                                    30000));
    };
    // Works only straight after disconnect: with the switch on, Space would ask to disconnect
    // instead. The focus is asserted, not set, so losing it when the first sheet closes is a
    // failure.
    const auto openSheet = [&] {
        ASSERT_EQ(QApplication::focusWidget(), toggle) << "the focus is back on the switch";
        press(Qt::Key_Space, QStringLiteral(" "));
        ASSERT_TRUE(KRTest::waitFor([&] { return sheet.isShown() && sheet.serverAddressField()->isVisible(); }));
        // The keyboard focus sits on the line edit inside the field, not on the field itself.
        EXPECT_EQ(QApplication::focusWidget(), sheet.serverAddressField()->lineEdit()) << "the first field";
    };

    // A fatal assertion inside a lambda leaves only the lambda; this wrapper stops the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(disconnect());
    ASSERT_NO_FATAL_FAILURE(openSheet());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(sheet.serverAddressField()->stringValue(), QStringLiteral("127.0.0.1")) << "nothing typed is lost";
    auto *preferencesWindow = dynamic_cast<UXBaseWindow *>(window);
    ASSERT_TRUE(preferencesWindow);
    // The sheet's controls are in the preferences window's own loop. Connect is missing because no
    // key has been chosen yet.
    EXPECT_EQ(preferencesWindow->keyViewLoop(),
              (QList<QWidget *>{sheet.serverAddressField()->lineEdit(), sheet.serverPortField()->lineEdit(),
                                sheet.certificateFileWell(), sheet.discloseButton(), sheet.cancelButton()}))
        << "Connect joins once it is enabled";
    // Two steps: from the address to the port, and from the port to the well.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    UXCertificateWell *well = sheet.certificateFileWell();
    ASSERT_EQ(QApplication::focusWidget(), well);
    press(Qt::Key_Space, QStringLiteral(" "));
    ASSERT_TRUE(typePathAndPressReturn(key));
    ASSERT_TRUE(KRTest::waitFor([&] { return well->path() == key && sheet.connectButton()->isEnabled(); }));
    // Taken before Return is pressed, so that one request more can only be waited for as a new
    // one.
    const int connects = m_Simulator->count(QStringLiteral("CONNECT_TO_HQ_REQUEST"));
    // The window system gives the window back its activation once the dialog
    // is gone; the offscreen one may not.
    if (!KRTest::waitFor([&] { return QApplication::activeWindow() == window; }, 1000))
        window->activateWindow();
    ASSERT_TRUE(KRTest::waitFor([&] { return QApplication::activeWindow() == window; }));
    EXPECT_EQ(QApplication::focusWidget(), well) << "the focus is back on the well";
    // Set again because the line above is only an expectation: the Tab that follows starts from
    // the well even if that one failed.
    well->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Tab); // the options' triangle: Return there is the sheet's
    ASSERT_EQ(QApplication::focusWidget(), sheet.discloseButton());
    // Return on the triangle must reach the sheet and connect, not unfold the options.
    UXTest::pressReturn(window->windowHandle());
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("CONNECT_TO_HQ_REQUEST"), connects + 1));
    ASSERT_TRUE(KRTest::waitFor([&] { return !sheet.isShown() && toggle->boolValue(); }, 30000));

    // Describes the expected answer: the public key is marked as not kept, and the other members
    // stay at their defaults.
    KRHQAgentSettings::KeychainKept kept;
    kept.publicKey = false;
    // The expected text comes from the sheet's own function, so a change of wording does not break
    // the test; the check for an empty text keeps the comparisons from passing on nothing.
    const QString note = UXHQAgentConnectionSheetController::notKeptText(kept);
    ASSERT_FALSE(note.isEmpty());
    // The note says first that the store has not answered, then its answer.
    ASSERT_TRUE(KRTest::waitFor([&] { return page->secretsNoteLabel()->isVisible(); }));
    // The result is ignored on purpose: if the text does not come, the comparison below fails and
    // shows both texts.
    KRTest::waitFor([&] { return page->secretsNoteLabel()->title() == note; });
    EXPECT_EQ(page->secretsNoteLabel()->title(), note);
    EXPECT_EQ(config->hqConnectionSecretsKept(), kept) << "the store's answer, not an assumption";

    // Opened again: the key is the session's, not the store's.
    ASSERT_NO_FATAL_FAILURE(disconnect());
    ASSERT_NO_FATAL_FAILURE(openSheet());
    // The same well as before, since the sheet's controller is reused; its text must now differ
    // from that of a stored key.
    EXPECT_EQ(well->displayedText(), UXHQAgentConnectionSheetController::unsavedKeyName());
    EXPECT_FALSE(well->isKeychainItemStored());
    EXPECT_EQ(sheet.secretsNote(), note);
    EXPECT_TRUE(sheet.secretsNoteLabel()->isVisible());
    EXPECT_TRUE(sheet.connectButton()->isEnabled()) << "the session still holds the key";
    // The saved address is selected: a new one typed replaces it.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("127.0.0.2"));
    // Typing that was added at the end would read 127.0.0.1127.0.0.2, so equality shows that the
    // old address was replaced.
    EXPECT_EQ(sheet.serverAddressField()->stringValue(), QStringLiteral("127.0.0.2"));
    // Escape gives up the sheet without connecting, and the switch has to stay off to match.
    UXTest::pressEscape(window->windowHandle());
    ASSERT_TRUE(KRTest::waitFor([&] { return !sheet.isShown() && !toggle->boolValue(); }));
}

} // namespace
