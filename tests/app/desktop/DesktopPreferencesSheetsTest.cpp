// The preferences as the program puts them together, over velka-sim: the
// central-management connection sheet grows in place under the window's
// caption and the window makes room for it, Return presses its default
// button; the proxy sheet opens on the saved host with its text selected,
// so that typing replaces it; the Updater page opens while the desktop's
// settings tool is slow
// to tell the system's proxy, and shows it once told; it opens while the
// Secret Service does not answer, and fills the proxy's password once it
// does.
#include "tests/app/desktop/DesktopSuiteFixture.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/buttons/UXButton.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/preferences/pages/UXHQAgentPreferencesPageController.h"
#include "UX/preferences/pages/UXUpdatePreferencesPageController.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/toolkit/UXWindow.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSecretService.h"
#include "platform/KRFakeSystemProxy.h"
#include "platform/KRInstalled.h"
#include "platform/KRSystemProxy.h"
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/support/GSettingsStandIn.h"
#include "tests/support/ServerKeyFile.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXWindowSystemInput.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DesktopPreferencesSheetsTest : public DesktopSuiteFixture
{
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        ASSERT_TRUE(files.isValid());
        useFakeClock();
        connectClients();
    }

    void TearDown() override
    {
        stopDesktop();
        // The suite's threats were notified: the records' blocks hold the
        // program's settings, which must go before the clients.
        notifications->activateAll();
        KRTest::drainEvents();
        DesktopSuiteFixture::TearDown();
    }

    void startProgram()
    {
        startDesktop(coreServices());
        ASSERT_TRUE(settle([&] {
            const auto core = desktop->delegate()->core();
            return core && core->threatRegistry();
        }));
    }

    // The preferences window on the page, active.
    template <class Page>
    Page *openPage(const QString &identifier)
    {
        Page *page = openPreferencesPage<Page>(identifier);
        if (!page)
            return nullptr;
        preferences()->window()->activateWindow();
        settle([&] { return QApplication::activeWindow() == preferences()->window(); });
        return page;
    }

    UXPreferencesWindowControllerPro *preferences() const { return desktop->preferences(); }

    QTemporaryDir files;
};

// Return presses the disconnection sheet's default button: the suite hears
// the disconnect. "Station options" with the connection sheet shown: the
// sheet stays under the caption and the window grows until the whole sheet,
// its buttons included, shows. Return in a field presses Connect.
TEST_F(DesktopPreferencesSheetsTest, ReturnDisconnectsAndTheConnectionSheetGrowsInPlace)
{
    startProgram();
    ASSERT_TRUE(m_Suite->configRights->obtain());
    auto *page = openPage<UXHQAgentPreferencesPageController>(UXHQAgentPreferencesPageIdentifier);
    ASSERT_TRUE(page);
    ASSERT_TRUE(settle([&] { return page->enableHQConnectionCheckbox()->isEnabled(); })) << "locked";
    UXWindow *window = preferences()->window();
    const auto pressReturn = [&] {
        UXTest::pressReturn(window->windowHandle());
        m_Clock->advance(UXButton::kFlashDuration);
    };

    // The suite's agent runs: the switch off asks first, and Return disconnects.
    ASSERT_TRUE(page->enableHQConnectionCheckbox()->boolValue());
    page->enableHQConnectionCheckbox()->performClick();
    ASSERT_TRUE(page->disconnectionSheet().isShown());
    pressReturn();
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("DISCONNECT_FROM_HQ_REQUEST"), 1));
    ASSERT_TRUE(settle([&] { return !page->disconnectionSheet().isShown(); }));
    m_Clock->advance(UXBaseWindow::kSheetCompletionDelay);
    ASSERT_TRUE(settle([&] { return !page->enableHQConnectionCheckbox()->boolValue(); }));

    page->enableHQConnectionCheckbox()->performClick();
    UXHQAgentConnectionSheetController &sheet = page->connectionSheet();
    ASSERT_TRUE(sheet.isShown());
    settle([] { return false; }, 50);

    const auto inWindow = [&](const QWidget *view) { return QRect(view->mapTo(window, QPoint()), view->size()); };
    const int top = inWindow(sheet.sheetWindow()->contentView()).top();
    EXPECT_GT(top, 0) << "under the caption";
    sheet.discloseButtonTitlePressed();
    ASSERT_TRUE(sheet.optionsShown());
    ASSERT_TRUE(settle([&] {
        return QRect(QPoint(), window->size()).contains(inWindow(sheet.connectButton()));
    })) << "Connect stays off the window";
    EXPECT_EQ(inWindow(sheet.sheetWindow()->contentView()).top(), top);
    EXPECT_TRUE(QRect(QPoint(), window->size()).contains(inWindow(sheet.sheetWindow()->contentView())));

    // The server and its key; Return in the address field connects.
    const QString key = files.filePath(QStringLiteral("server.pub"));
    QFile keyFile(key);
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    keyFile.write(KRTest::serverPublicKeyFile());
    keyFile.close();
    sheet.serverAddressField()->setStringValue(QStringLiteral("127.0.0.1"));
    sheet.textFieldDidChanged(*sheet.serverAddressField());
    sheet.certificateFileWell()->setPath(key);
    ASSERT_TRUE(settle([&] { return sheet.connectButton()->isEnabled(); }));
    sheet.serverAddressField()->lineEdit()->setFocus(Qt::TabFocusReason);
    pressReturn();
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("CONNECT_TO_HQ_REQUEST"), 1));
}

// The proxy sheet opens on the saved host with its text selected: what the
// user types replaces it, and OK stores what was typed, each time the
// sheet opens.
TEST_F(DesktopPreferencesSheetsTest, TypingInTheProxySheetReplacesTheSavedHost)
{
    KRFakeSystemProxy system; // the desktop names no proxy
    startProgram();
    ASSERT_TRUE(m_Suite->configRights->obtain());
    auto *page = openPage<UXUpdatePreferencesPageController>(UXUpdatePreferencesPageIdentifier);
    ASSERT_TRUE(page);
    ASSERT_TRUE(settle([&] { return page->useProxyCheckbox()->isEnabled(); })) << "locked";
    KRProxySettings saved;
    saved.setEnabled(true);
    saved.setHost(QStringLiteral("proxy.lan"));
    saved.setPort(3128);
    page->config()->setProxySettings(saved);
    preferences()->showPage(UXHQAgentPreferencesPageIdentifier);
    preferences()->showPage(UXUpdatePreferencesPageIdentifier); // shows the proxy saved
    ASSERT_TRUE(settle([&] { return page->proxySettingsButton()->isEnabled(); }));

    UXProxySettingsSheetController &sheet = page->proxySettingsController();
    for (const QString &typed : {QStringLiteral("new.host"), QStringLiteral("third.host")}) {
        SCOPED_TRACE(typed.toStdString());
        page->showProxySettings();
        ASSERT_TRUE(settle([&] { return sheet.sheetWindow()->sheetParent() != nullptr; }));
        ASSERT_EQ(QApplication::focusWidget(), sheet.proxyHostField()->lineEdit()) << "opens on the host";
        QTest::keyClicks(QApplication::focusWidget(), typed);
        ASSERT_EQ(sheet.proxyHostField()->stringValue().toStdString(), typed.toStdString()) << "replaces the saved host";
        sheet.okButtonPressed();
        ASSERT_TRUE(settle([&] { return page->config()->proxySettings().host() == typed; }))
            << page->config()->proxySettings().host().value_or(QString()).toStdString();
        ASSERT_TRUE(settle([&] { return sheet.sheetWindow()->sheetParent() == nullptr; }));
    }
}

// A slow desktop settings tool (a stand-in for gsettings on the program's
// PATH, waiting on a FIFO) never holds the main thread: the Updater page
// opens and the loop turns while the tool waits; what it tells arrives
// afterwards. A read under way when the program ends is dropped.
TEST_F(DesktopPreferencesSheetsTest, TheUpdaterPageOpensWhileTheDesktopsProxyToolIsSlow)
{
    const QString release = files.filePath(QStringLiteral("release"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(release).constData(), 0600), 0);
    const QString path = KRTest::writeWaitingGSettings(files.path(), release, "gnome-proxy.example");
    ASSERT_FALSE(path.isEmpty());
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), files.path());
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    environment.insert(QStringLiteral("PATH"), path);
    KRDesktopSystemProxy gnome(environment, 60000); // the tool may wait on any machine
    KRInstalled<KRSystemProxy> installedProxy(&gnome);
    const auto toolWaits = [&](int &writer) {
        return settle([&] {
            writer = ::open(QFile::encodeName(release).constData(), O_WRONLY | O_NONBLOCK);
            return writer >= 0;
        });
    };

    startProgram();
    auto *page = openPage<UXUpdatePreferencesPageController>(UXUpdatePreferencesPageIdentifier);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->useProxyCheckbox()->isVisible()) << "the page shows at once";
    int writer = -1;
    ASSERT_TRUE(toolWaits(writer)) << "the tool was not asked";
    settle([] { return false; }, 100); // the loop turns while the tool waits
    EXPECT_TRUE(page->isReadingSystemProxies());
    EXPECT_FALSE(page->systemProxies());
    ::close(writer);
    ASSERT_TRUE(settle([&] { return page->systemProxies().has_value(); }));
    EXPECT_EQ(page->systemProxies()->value(KRSystemProxyHTTPProxy), QStringLiteral("gnome-proxy.example"));
    EXPECT_EQ(page->systemProxies()->value(KRSystemProxyHTTPPort).toInt(), 3128);

    // The page reads again when it shows again; the program ends meanwhile.
    preferences()->showPage(UXHQAgentPreferencesPageIdentifier);
    preferences()->showPage(UXUpdatePreferencesPageIdentifier);
    ASSERT_TRUE(toolWaits(writer));
    ASSERT_TRUE(page->isReadingSystemProxies());
    stopDesktop();
    ::close(writer);
    settle([] { return false; }, 200);
    EXPECT_FALSE(desktop);
}

// A proxy with a user name and a Secret Service that does not answer: the
// Updater page opens and works at once, its sheet too; the password is
// looked up once, off the main thread, and fills the open sheet's empty
// password field when the answer comes.
TEST_F(DesktopPreferencesSheetsTest, TheUpdaterPageOpensWhileTheSecretServiceDoesNotAnswer)
{
    KRFakeSystemProxy system;
    system.setProxies({{KRSystemProxyHTTPEnable, true},
                       {KRSystemProxyHTTPProxy, QStringLiteral("proxy.example")},
                       {KRSystemProxyHTTPPort, 3128},
                       {KRSystemProxyHTTPUser, QStringLiteral("bob")}});
    KRFakeSecretService secrets;
    secrets.addInternetPassword(QStringLiteral("proxy.example"), QStringLiteral("bob"), 3128,
                                KRSecProtocolTypeHTTPProxy, QStringLiteral("pr0xy-pw"));
    secrets.hold(true);

    startProgram();
    ASSERT_TRUE(m_Suite->configRights->obtain());
    auto *page = openPage<UXUpdatePreferencesPageController>(UXUpdatePreferencesPageIdentifier);
    ASSERT_TRUE(page);
    ASSERT_TRUE(settle([&] { return page->systemProxies().has_value() && page->isLookingUpPassword(); }));
    EXPECT_TRUE(page->useProxyCheckbox()->boolValue()) << "the page shows what it knows";
    EXPECT_EQ(secrets.heldCount(), 1);
    EXPECT_EQ(secrets.lookupCount(), 0) << "nothing waited for the store";

    ASSERT_TRUE(settle([&] { return page->proxySettingsButton()->isEnabled(); })) << "locked";
    page->showProxySettings();
    UXProxySettingsSheetController &sheet = page->proxySettingsController();
    ASSERT_TRUE(settle([&] { return sheet.sheetWindow()->sheetParent() != nullptr; }));
    EXPECT_EQ(sheet.proxyUserField()->stringValue(), QStringLiteral("bob"));
    EXPECT_TRUE(sheet.proxyPasswordField()->stringValue().isEmpty());
    settle([] { return false; }, 50); // the loop turns while the store is silent

    secrets.answerHeld();
    ASSERT_TRUE(settle([&] { return !page->isLookingUpPassword(); }));
    EXPECT_EQ(sheet.proxyPasswordField()->stringValue(), QStringLiteral("pr0xy-pw"));
    EXPECT_EQ(page->knownProxySettings().password(), QStringLiteral("pr0xy-pw"));
    EXPECT_EQ(secrets.lookupCount(), 1) << "looked up once";
    sheet.cancelButtonPressed();
}

} // namespace
