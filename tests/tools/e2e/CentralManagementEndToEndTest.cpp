// The central-management page against the simulated suite running as a
// separate process (velka-sim): the switch disconnects the installation's
// station; a new station connects, waits for approval, is admitted;
// connecting again stops the running agent first.
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/preferences/pages/UXHQAgentPreferencesPageController.h"
#include "UX/settings/UXConfigPro.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSecretService.h"
#include "platform/KRFakeUserDefaults.h"
#include "tests/support/ServerKeyFile.h"
#include "tests/support/TestSupport.h"

#include <QFile>

namespace {

// The page, its window and the settings model are made in the test body rather than in SetUp(),
// because they need the clients that connectClients() creates. They are kept as members so that
// TearDown() can release them in a fixed order, also when an ASSERT ends the body early.
class CentralManagementEndToEndTest : public SuiteTest
{
protected:
    // Releases from the outside in: the page before the window that shows its view, then the
    // settings model, and only then the clients and the simulator, which the base class ends. The
    // page is still null when the test stopped before making it, hence the check.
    void TearDown() override
    {
        if (page)
            page->terminate();
        page.reset();
        window.reset();
        config.reset();
        SuiteTest::TearDown();
    }

    // Dereferences page, so it may be called only after the test has made it.
    UXHQAgentConnectionSheetController &sheet() { return page->connectionSheet(); }

    // The lines of the connect and disconnect requests, in order.
    QStringList hqRequests() const
    {
        // The simulator's lines are kept from its start, so the list grows over the whole test and
        // each expectation must repeat the earlier requests. The space before each name makes the
        // match begin at a whole word.
        QStringList requests;
        for (const QString &line : m_Simulator->lines()) {
            if (line.contains(QStringLiteral(" DISCONNECT_FROM_HQ_REQUEST")))
                requests << QStringLiteral("disconnect");
            else if (line.contains(QStringLiteral(" CONNECT_TO_HQ_REQUEST")))
                requests << QStringLiteral("connect");
        }
        return requests;
    }

    // Fills in the sheet that is already open and presses its button; the caller waits for the
    // result. A failed ASSERT in here returns from this helper only, not from the test.
    void connectWithTheSheet()
    {
        sheet().serverAddressField()->setStringValue(QStringLiteral("hq.example.org"));
        // The text was set from code, so the test itself tells the sheet about the edit.
        sheet().textFieldDidChanged(*sheet().serverAddressField());
        const QString path = m_Dir.filePath(QStringLiteral("hq.pub"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(KRTest::serverPublicKeyFile());
        // Closed before the well gets the path, so that the whole key is on disk and not partly in
        // QFile's buffer when it is read.
        file.close();
        sheet().certificateFileWell()->setPath(path);
        ASSERT_TRUE(KRTest::waitFor([&] { return sheet().connectButton()->isEnabled(); }));
        sheet().connectButtonPressed();
    }

    UXHQConnectionStatus shown() const { return page->shownStatus(); }

    // Declared before config, which is created from it, and therefore destroyed after it.
    KRFakeUserDefaults defaults;
    KRFakeSecretService secrets;
    std::shared_ptr<UXConfigPro> config;
    std::unique_ptr<UXBaseWindow> window;
    std::unique_ptr<UXHQAgentPreferencesPageController> page;
};

TEST_F(CentralManagementEndToEndTest, DisconnectAConnectedStationConnectAsANewOneAndConnectAgain)
{
    connectClients();
    config = UXConfigPro::create(m_Suite->configD, defaults);
    ASSERT_TRUE(settle([&] { return m_Suite->configD->isReady() && m_Suite->configD->hasAnswered(); }));
    ASSERT_TRUE(m_Suite->configRights->obtain());

    UXPreferencesServices services;
    services.config = config;
    services.configD = m_Suite->configD;
    services.configRights = m_Suite->configRights;
    services.rightsSheet = std::make_shared<UXRightsSheetController>();
    page = std::make_unique<UXHQAgentPreferencesPageController>(services.completed());
    window = std::make_unique<UXBaseWindow>(QRectF(0, 0, UXPreferencesPageWidth, 300));
    window->setContentView(page->view());
    // This is the controller's own reset(); page.reset(), as in TearDown(), would delete the
    // controller.
    page->reset();
    // The default installation is attached to a server.
    ASSERT_TRUE(settle([&] { return shown() == UXHQConnectionStatus::Connected; }));
    EXPECT_TRUE(page->enableHQConnectionCheckbox()->boolValue());
    EXPECT_EQ(page->serverAddressLabel()->title(), QStringLiteral("hq.velka-lab.example:2193"));

    // The switch disconnects.
    page->enableHQConnectionCheckbox()->performClick();
    // The click alone sends no disconnect: it opens a sheet at once, and the sheet's button has to
    // confirm.
    ASSERT_TRUE(page->disconnectionSheet().isShown());
    page->disconnectionSheet().disconnectButtonClicked();
    ASSERT_TRUE(settle([&] { return !page->disconnectionSheet().isShown(); }));
    ASSERT_TRUE(settle([&] { return m_Suite->configD->hqAgent()->state() == KRComponentStateStopped; }));
    ASSERT_TRUE(settle([&] { return !page->isConnectionStatusVisible(); }));
    EXPECT_FALSE(page->enableHQConnectionCheckbox()->boolValue());
    EXPECT_EQ(hqRequests(), QStringList{QStringLiteral("disconnect")});

    // A new station, the agent stopped: only the connect request.
    page->enableHQConnectionCheckbox()->performClick();
    ASSERT_TRUE(sheet().isShown());
    sheet().connectAsNewbieCheckbox()->performClick();
    connectWithTheSheet();
    ASSERT_TRUE(settle([&] { return !sheet().isShown(); }));
    ASSERT_TRUE(settle([&] { return shown() == UXHQConnectionStatus::Waiting; }));
    EXPECT_EQ(hqRequests(), (QStringList{QStringLiteral("disconnect"), QStringLiteral("connect")}));
    EXPECT_TRUE(page->enableHQConnectionCheckbox()->boolValue());
    // The sheet was given a host name without a port; the label shows it with 2193 added.
    EXPECT_EQ(page->serverAddressLabel()->title(), QStringLiteral("hq.example.org:2193"));

    // Only the first two characters are compared, as text may follow the "ok". An "error: " line
    // gives "er" and a time-out gives "(n", so both fail.
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("hq approve")).left(2), QStringLiteral("ok"));
    ASSERT_TRUE(settle([&] { return shown() == UXHQConnectionStatus::Connected; }));
    EXPECT_EQ(page->statusImageName(), QStringLiteral("green"));

    // Connecting again while the agent runs: the disconnect first, the connect after its answer.
    sheet().beginSheetForWindow(window.get(), config->hqConnectionSettings(), nullptr);
    connectWithTheSheet();
    ASSERT_TRUE(settle([&] { return !sheet().isShown(); }));
    // The first two entries come from the earlier steps; the third and fourth are this
    // connection's, and their order is what is checked.
    EXPECT_EQ(hqRequests(), (QStringList{QStringLiteral("disconnect"), QStringLiteral("connect"),
                                         QStringLiteral("disconnect"), QStringLiteral("connect")}));
    ASSERT_TRUE(settle([&] { return shown() == UXHQConnectionStatus::Connected; }));
}

} // namespace
