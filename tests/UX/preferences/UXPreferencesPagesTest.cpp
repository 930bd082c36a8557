// The updater, network and cloud pages and the proxy sheet, against the
// fake configuration daemon and agent.
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/shared/UXSheetShake.h"
#include "UX/preferences/pages/UXCloudPreferencesPageController.h"
#include "UX/preferences/pages/UXNetworkPreferencesPageController.h"
#include "UX/preferences/pages/UXUpdatePreferencesPageController.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/toolkit/UXOpenPanel.h"
#include "UX/toolkit/UXWorkspace.h"
#include "schema/root_config.pb.h"
#include "schema/update_config.pb.h"
#include "tests/UX/preferences/PreferencesDaemonFixture.h"

#include <QFile>

namespace {

struct PagesFixture : PreferencesDaemonFixture
{
    std::unique_ptr<UXPreferencesWindowControllerPro> window;

    void TearDown() override
    {
        UXOpenPanel::setPresenter(nullptr);
        window.reset();
        PreferencesDaemonFixture::TearDown();
    }
    template <class Page>
    Page *open(const QString &identifier)
    {
        if (!window)
            window = std::make_unique<UXPreferencesWindowControllerPro>(services());
        window->showPage(identifier);
        settle();
        return dynamic_cast<Page *>(window->pageWithIdentifier(identifier));
    }
    bool waitForSets(int count)
    {
        return KRTest::waitFor([&] { return sets().size() >= count; });
    }
};


TEST(UpdatePreferencesPage, StoredIntervalsSnapDown)
{
    const std::pair<double, int> cases[] = {{7200, 3600},  {100000, 86400}, {60, 1800},   {0, 1800},
                                            {1800, 1800},  {14399, 3600},   {28800, 28800}, {86400, 86400}};
    for (const auto &[stored, shown] : cases)
        EXPECT_EQ(UXUpdatePreferencesPageController::snappedUpdateInterval(stored), shown) << stored;
}

TEST(ProxySettingsSheet, InputThatShakes)
{
    struct Case
    {
        const char *host;
        const char *port;
        bool requiresPassword;
        const char *user;
        const char *password;
        bool accepted;
    };
    const Case cases[] = {
        {"proxy.example", "8080", false, "", "", true},     //
        {"proxy.example", "65535", false, "", "", true},    //
        {"proxy.example", "1", false, "", "", true},        //
        {"proxy.example", "0", false, "", "", false},       // port below 1
        {"proxy.example", "65536", false, "", "", false},   // port above 65535
        {"proxy.example", "", false, "", "", false},        //
        {"proxy.example", "80x", false, "", "", false},     //
        {"", "8080", false, "", "", false},                 // no host
        {"proxy.example", "8080", true, "alice", "pw", true}, //
        {"proxy.example", "8080", true, "", "pw", false},   // password without a user
        {"proxy.example", "8080", true, "alice", "", false}, // user without a password
        {"proxy.example", "8080", false, "", "pw", true},   // not required: ignored
    };
    for (const Case &c : cases)
        EXPECT_EQ(UXProxySettingsSheetController::isAcceptable(QString::fromUtf8(c.host), QString::fromUtf8(c.port),
                                                               c.requiresPassword, QString::fromUtf8(c.user),
                                                               QString::fromUtf8(c.password)),
                  c.accepted)
            << c.host << ":" << c.port << " " << c.user << "/" << c.password;
}

TEST_F(PagesFixture, AnIntervalChangeSendsTheUpdaterConfigurationWithTheRightsToken)
{
    start();
    auto *page = open<UXUpdatePreferencesPageController>(UXUpdatePreferencesPageIdentifier);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->updateIntervalPopUp()->selectedTag(), 3600);
    // Locked: the controls are off, and a change forced through sends nothing.
    EXPECT_FALSE(page->updateIntervalPopUp()->isEnabled());
    EXPECT_FALSE(page->useProxyCheckbox()->isEnabled());
    page->updateIntervalPopUp()->selectItemWithTag(14400);
    page->updateIntervalChanged();
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(sets().isEmpty());

    obtainConfigRights();
    page->reset();
    EXPECT_TRUE(page->updateIntervalPopUp()->isEnabled());
    configd->clearRecords();
    page->updateIntervalPopUp()->selectItemWithTag(28800);
    page->updateIntervalChanged();
    ASSERT_TRUE(waitForSets(1));
    const Request sent = sets().last().request;
    ASSERT_TRUE(client->configRightsToken());
    EXPECT_EQ(QByteArray::fromStdString(sent.token()), *client->configRightsToken());
    ASSERT_EQ(sent.config().app(), vk::APP_UPDATE);
    EXPECT_EQ(sent.config().GetExtension(vk::update_config).update_interval(), 28800000u);
}

TEST_F(PagesFixture, TheProxySheetStoresThroughTheSettingsAndTheSecretStore)
{
    start();
    obtainConfigRights();
    auto *page = open<UXUpdatePreferencesPageController>(UXUpdatePreferencesPageIdentifier);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->useProxyCheckbox()->boolValue());
    EXPECT_FALSE(page->proxySettingsButton()->isEnabled());
    page->useProxyCheckbox()->performClick();
    EXPECT_TRUE(page->proxySettingsButton()->isEnabled());
    EXPECT_TRUE(sets().isEmpty()) << "the box alone stores nothing";

    UXProxySettingsSheetController &sheet = page->proxySettingsController();
    page->showProxySettings();
    ASSERT_TRUE(window->window()->hasSheets());
    EXPECT_EQ(sheet.proxyPortField()->stringValue(), QStringLiteral("0"));
    sheet.proxyHostField()->setStringValue(QStringLiteral("proxy.example"));
    sheet.okButtonPressed();
    EXPECT_TRUE(sheet.isShaking()) << "port 0";
    clock.advance(UX::kSheetShakeDuration);
    sheet.proxyPortField()->setStringValue(QStringLiteral("3128"));
    sheet.proxyRequirePasswordLabelChecked();
    EXPECT_TRUE(sheet.proxyUserField()->isEnabled());
    sheet.proxyUserField()->setStringValue(QStringLiteral("alice"));
    sheet.okButtonPressed();
    EXPECT_TRUE(sheet.isShaking()) << "no password";
    clock.advance(UX::kSheetShakeDuration);
    sheet.proxyPasswordField()->setStringValue(QStringLiteral("s3cret"));
    secrets.hold(true); // a secret store that does not answer yet
    sheet.okButtonPressed();
    EXPECT_FALSE(window->window()->hasSheets());
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    settle();
    EXPECT_TRUE(sheet.proxyPasswordField()->stringValue().isEmpty()) << "emptied when the sheet ends";
    EXPECT_EQ(secrets.heldCount(), 1);
    EXPECT_EQ(secrets.callsWhileHeld(), 0) << "OK waited for the store";
    EXPECT_FALSE(secrets.internetPassword(QStringLiteral("proxy.example"), QStringLiteral("alice"), 3128,
                                          KRSecProtocolTypeHTTPProxy));
    using Kept = UXConfigPro::ProxyPasswordKept;
    UXLabel *note = page->passwordNoteLabel();
    EXPECT_EQ(note->title(), UXUpdatePreferencesPageController::passwordKeptText(Kept::Saving));
    EXPECT_FALSE(note->isHidden());
    secrets.hold(false);
    secrets.answerHeld();
    settle();
    EXPECT_EQ(note->title(), UXUpdatePreferencesPageController::passwordKeptText(Kept::Kept));

    ASSERT_TRUE(waitForSets(1));
    const vk::Proxy proxy = sets().last().request.config().GetExtension(vk::update_config).proxy();
    EXPECT_EQ(proxy.type(), vk::Proxy::PROXY_TYPE_HTTP);
    EXPECT_EQ(proxy.host(), "proxy.example");
    EXPECT_EQ(proxy.port(), 3128u);
    EXPECT_EQ(proxy.user(), "alice");
    EXPECT_EQ(secrets.internetPassword(QStringLiteral("proxy.example"), QStringLiteral("alice"), 3128,
                                       KRSecProtocolTypeHTTPProxy),
              QStringLiteral("s3cret"));
    EXPECT_TRUE(config->proxySettings().isEnabled());

    // Cancel stores the proxy disabled and unticks the box.
    page->showProxySettings();
    EXPECT_EQ(sheet.proxyHostField()->stringValue(), QStringLiteral("proxy.example"));
    EXPECT_TRUE(sheet.proxyRequirePasswordCheckbox()->boolValue());
    sheet.cancelButtonPressed();
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    settle();
    EXPECT_FALSE(page->useProxyCheckbox()->boolValue());
    EXPECT_FALSE(page->proxySettingsButton()->isEnabled());
    EXPECT_FALSE(config->proxySettings().isEnabled());
    EXPECT_EQ(config->proxySettings().host(), QStringLiteral("proxy.example"));
    EXPECT_TRUE(note->isHidden()) << "nothing handed to the store for the proxy now";
}

// A secret store that does not keep the proxy password: the page says so
// (and what was saved) under the last update, grows for it, and says it
// again when it shows again; the store's late answer to a proxy set since
// then says nothing.
TEST_F(PagesFixture, AProxyPasswordTheSecretStoreDoesNotKeepIsSaidSo)
{
    using Kept = UXConfigPro::ProxyPasswordKept;
    start();
    obtainConfigRights();
    auto *page = open<UXUpdatePreferencesPageController>(UXUpdatePreferencesPageIdentifier);
    ASSERT_TRUE(page);
    const double height = page->contentHeight();
    page->useProxyCheckbox()->performClick();
    UXProxySettingsSheetController &sheet = page->proxySettingsController();
    const auto storeProxy = [&](const QString &password) {
        page->showProxySettings();
        sheet.proxyHostField()->setStringValue(QStringLiteral("proxy.example"));
        sheet.proxyPortField()->setStringValue(QStringLiteral("3128"));
        if (!sheet.proxyRequirePasswordCheckbox()->boolValue())
            sheet.proxyRequirePasswordLabelChecked();
        sheet.proxyUserField()->setStringValue(QStringLiteral("alice"));
        sheet.proxyPasswordField()->setStringValue(password);
        sheet.okButtonPressed();
        clock.advance(UXBaseWindow::kSheetCompletionDelay);
        settle();
    };
    secrets.failNext(KRFakeSecretService::Store, KRSecInternalError);
    storeProxy(QStringLiteral("s3cret"));
    UXLabel *note = page->passwordNoteLabel();
    ASSERT_EQ(config->proxyPasswordKept(), Kept::NotKept);
    EXPECT_EQ(note->title(), UXUpdatePreferencesPageController::passwordKeptText(Kept::NotKept));
    EXPECT_FALSE(note->isHidden());
    EXPECT_TRUE(note->isContentFit());
    EXPECT_GE(UX::minY(note->frame()), UXPreferencesPageControllerPro::kBottomBarHeight) << "above the bottom strip";
    EXPECT_LE(UX::maxY(note->frame()), UX::minY(page->lastUpdateLabel()->frame())) << "under the last update";
    EXPECT_GE(page->contentHeight(), height);

    window->showPage(UXNetworkPreferencesPageIdentifier);
    window->showPage(UXUpdatePreferencesPageIdentifier);
    settle();
    EXPECT_EQ(page->passwordNoteLabel()->title(), UXUpdatePreferencesPageController::passwordKeptText(Kept::NotKept))
        << "kept by the settings model";

    // Saving again, then other settings before the store answers.
    secrets.hold(true);
    storeProxy(QStringLiteral("n3w"));
    EXPECT_EQ(config->proxyPasswordKept(), Kept::Saving);
    KRProxySettings other;
    config->setProxySettings(other);
    EXPECT_EQ(config->proxyPasswordKept(), Kept::None);
    secrets.hold(false);
    secrets.answerHeld();
    settle();
    EXPECT_EQ(config->proxyPasswordKept(), Kept::None) << "an answer for settings set before";
    EXPECT_TRUE(page->passwordNoteLabel()->isHidden());
}

// The system's proxy is read off the main thread: the page shows what is
// known (here nothing: the box unticked) and shows the system's proxy when
// the read ends; an answer after the page has ended is dropped.
TEST_F(PagesFixture, TheSystemProxyIsShownWhenItsReadEnds)
{
    start();
    obtainConfigRights();
    systemProxy.setProxies({{KRSystemProxyHTTPEnable, true},
                            {KRSystemProxyHTTPProxy, QStringLiteral("sys.example")},
                            {KRSystemProxyHTTPPort, 8080}});
    systemProxy.setHoldsReads(true);
    auto *page = open<UXUpdatePreferencesPageController>(UXUpdatePreferencesPageIdentifier);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isReadingSystemProxies());
    EXPECT_EQ(systemProxy.heldReadCount(), 1) << "one read at a time";
    EXPECT_FALSE(page->useProxyCheckbox()->boolValue());
    EXPECT_FALSE(page->proxySettingsButton()->isEnabled());

    systemProxy.answerReads();
    EXPECT_FALSE(page->useProxyCheckbox()->boolValue()) << "answered on a later turn";
    ASSERT_TRUE(KRTest::waitFor([&] { return page->useProxyCheckbox()->boolValue(); }));
    EXPECT_FALSE(page->isReadingSystemProxies());
    EXPECT_TRUE(page->proxySettingsButton()->isEnabled());
    page->showProxySettings();
    UXProxySettingsSheetController &sheet = page->proxySettingsController();
    EXPECT_EQ(sheet.proxyHostField()->stringValue(), QStringLiteral("sys.example"));
    EXPECT_EQ(sheet.proxyPortField()->stringValue(), QStringLiteral("8080"));
    sheet.cancelButtonPressed();
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    settle();
    ASSERT_TRUE(waitForSets(1));
    EXPECT_FALSE(page->useProxyCheckbox()->boolValue()) << "stored disabled";

    // Each reset reads again; an answer after terminate() changes nothing.
    page->reset();
    ASSERT_EQ(systemProxy.heldReadCount(), 1);
    page->terminate();
    systemProxy.setProxies({});
    systemProxy.answerReads();
    settle();
    EXPECT_EQ(page->systemProxies()->value(KRSystemProxyHTTPProxy), QStringLiteral("sys.example"));
}

TEST_F(PagesFixture, ALockedProxySheetEndsWhenTheRightGoes)
{
    start();
    obtainConfigRights();
    auto *page = open<UXUpdatePreferencesPageController>(UXUpdatePreferencesPageIdentifier);
    page->useProxyCheckbox()->performClick();
    page->showProxySettings();
    ASSERT_TRUE(window->window()->hasSheets());
    EXPECT_TRUE(page->rightsAccessButton()->isDisabledByModalSession());
    configRights->discard();
    settle();
    EXPECT_FALSE(window->window()->hasSheets());
    EXPECT_TRUE(page->isLocked());
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    settle();
    EXPECT_FALSE(page->useProxyCheckbox()->boolValue()) << "-1001 counts as a cancel";
}

TEST_F(PagesFixture, TheLastUpdateFollowsThePersistentData)
{
    start();
    auto *page = open<UXUpdatePreferencesPageController>(UXUpdatePreferencesPageIdentifier);
    EXPECT_EQ(page->lastUpdateLabel()->title(), QStringLiteral("No updates yet"));
    persistentData->setLastUpdateTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    settle();
    EXPECT_NE(page->lastUpdateLabel()->title(), QStringLiteral("No updates yet"));
    EXPECT_TRUE(page->lastUpdateLabel()->title().contains(QStringLiteral("2026")));
}

TEST_F(PagesFixture, TheRootCertificateIsExportedOrItsFailureShown)
{
    const QByteArray pem("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    configd->setCertificate(pem);
    start();
    auto *page = open<UXNetworkPreferencesPageController>(UXNetworkPreferencesPageIdentifier);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->exportRootCertificateButton()->isEnabled()) << "locked";
    EXPECT_FALSE(page->checkSSLTrafficCheckbox()->isEnabled());
    obtainConfigRights();
    page->reset();
    EXPECT_TRUE(page->exportRootCertificateButton()->isEnabled());

    QList<UXOpenPanel::Options> shown;
    QList<int> levels;
    QString answer = dir.filePath(QStringLiteral("root.pem"));
    UXOpenPanel::setPresenter([&](UXOpenPanel &panel, UXOpenPanel::Done done) {
        shown << panel.options();
        levels << panel.level();
        done(answer.isEmpty() ? 0 : 1, answer.isEmpty() ? QStringList() : QStringList{answer});
    });
    // Saving twice to the same name replaces the file.
    for (int i = 0; i < 2; ++i) {
        page->exportRootCertificatePressed();
        ASSERT_TRUE(KRTest::waitFor([&] { return shown.size() == i + 1; }));
        settle();
        QFile file(answer);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), pem);
    }
    EXPECT_TRUE(shown.first().isSavePanel);
    EXPECT_EQ(shown.first().nameFieldStringValue, QStringLiteral("Sentra Gate Trusted Root Certificate.pem"));
    EXPECT_EQ(shown.first().directory, QDir::homePath());
    // Above the preferences window, which floats while it is shown.
    EXPECT_EQ(UXBaseWindow::windowOf(shown.first().window), window->window());
    EXPECT_GT(levels.first(), window->window()->level());
    EXPECT_GT(window->window()->level(), 0);
    EXPECT_FALSE(window->window()->hasSheets());

    // A write that fails is shown.
    answer = dir.filePath(QStringLiteral("missing/dir/root.pem"));
    page->exportRootCertificatePressed();
    ASSERT_TRUE(KRTest::waitFor([&] { return shown.size() == 3; }));
    settle();
    EXPECT_TRUE(window->window()->hasSheets()) << "the failed write shows an alert";
    auto *alert = window->window()->attachedSheet();
    ASSERT_TRUE(alert);
    window->window()->endSheet(alert, 1);
    clock.advance(UXBaseWindow::kSheetCompletionDelay);

    // The daemon refusing: an alert and no panel.
    configd->setCertificate(std::nullopt);
    page->exportRootCertificatePressed();
    ASSERT_TRUE(KRTest::waitFor([&] { return window->window()->hasSheets(); }));
    EXPECT_EQ(shown.size(), 3);
}

TEST(NetworkPreferencesPage, CertificatesAreWrittenAtomically)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.pem"));
    EXPECT_FALSE(UXNetworkPreferencesPageController::writeCertificate("one", path));
    EXPECT_FALSE(UXNetworkPreferencesPageController::writeCertificate("two", path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("two"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("c.pem")}) << "no leftovers";
    EXPECT_TRUE(UXNetworkPreferencesPageController::writeCertificate("x", dir.filePath(QStringLiteral("no/such"))));
}


class RecordingWorkspace : public UXWorkspace
{
public:
    QList<QUrl> opened;
    bool openURLInBrowser(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};


TEST_F(PagesFixture, TheCloudPageWritesItsFlagAndItsLinkWorksLocked)
{
    start();
    auto *page = open<UXCloudPreferencesPageController>(UXCloudPreferencesPageIdentifier);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->useCloudCheckbox()->boolValue());
    EXPECT_FALSE(page->useCloudCheckbox()->isEnabled());
    EXPECT_TRUE(page->privacyPolicyLink()->isEnabled());
    RecordingWorkspace workspace;
    UXWorkspace::setSharedWorkspace(&workspace);
    page->_linkPressed();
    UXWorkspace::setSharedWorkspace(nullptr);
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened.first().scheme(), QStringLiteral("https"));

    obtainConfigRights();
    page->reset();
    page->useCloudCheckbox()->performClick();
    ASSERT_TRUE(waitForSets(1));
    const Request sent = sets().last().request;
    ASSERT_EQ(sent.config().app(), vk::APP_CONFIGD);
    EXPECT_FALSE(sent.config().GetExtension(vk::configd_config).use_cloud());
}

} // namespace
