// A Secret Service that takes every call and never answers, through the
// program as app/ assembles it over velka-sim: the service sits on a
// private bus and the program's client of it waits its time limit on each
// call, as on a desktop whose keyring hangs. The central-management page
// reads the stored secrets, Connect stores the new ones and OK in the proxy
// sheet stores the proxy's password: every call is the store's worker's and
// the loop turns while it is made, a second start is answered meanwhile,
// and what the page and the sheet opened again say of the secrets is true
// while the service is silent and after the calls have timed out; the
// Updater page says the proxy password is being saved, then that it was not
// kept.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/DesktopSuiteFixture.h"
#include "tests/app/desktop/ProgramProcess.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/preferences/pages/UXHQAgentPreferencesPageController.h"
#include "UX/preferences/pages/UXUpdatePreferencesPageController.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/toolkit/UXWindow.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "base/KRScheduler.h"
#include "platform/KRDBusSecretService.h"
#include "platform/KRInstalled.h"
#include "platform/KRLocalURLIntake.h"
#include "tests/platform/sys/PrivateBus.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServerKeyFile.h"
#include "tests/support/TestSupport.h"

#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <future>
#include <sys/stat.h>

namespace {

// How long the program's client waits for each call of the silent service.
constexpr int kCallLimitMs = 1500;

// Takes every call and answers none.
class SilentSecretService : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override
    {
        ++calls;
        return true;
    }
    std::atomic<int> calls{0};
};

// The store the program is given: the silent service's client, whose every
// call, made on the store's worker, waits first until the main loop has
// turned. A loop that waited for the store's answer would not turn: the
// call is then counted as one the loop waited for (after 30 s).
class ProbingStore : public KRSecretService
{
public:
    explicit ProbingStore(KRSecretService &store) : m_Store(store) {}

    std::optional<QString> findInternetPassword(const QString &server, const QString &account, quint16 port,
                                                quint32 protocol) override
    {
        probe();
        return m_Store.findInternetPassword(server, account, port, protocol);
    }
    KRSecStatus findGenericPassword(const QString &service, const QString &account, QByteArray *data) override
    {
        probe();
        return m_Store.findGenericPassword(service, account, data);
    }
    KRSecStatus storeInternetPassword(const QString &server, const QString &account, quint16 port, quint32 protocol,
                                      const QString &password) override
    {
        probe();
        return m_Store.storeInternetPassword(server, account, port, protocol, password);
    }
    KRSecStatus storeGenericPassword(const QString &service, const QString &account, const QByteArray &data) override
    {
        probe();
        return m_Store.storeGenericPassword(service, account, data);
    }
    KRSecStatus removeGenericPassword(const QString &service, const QString &account) override
    {
        probe();
        return m_Store.removeGenericPassword(service, account);
    }

    // Calls made on the main thread; calls while which the loop turned; calls
    // the loop did not turn for.
    std::atomic<int> onMainThread{0};
    std::atomic<int> loopTurned{0};
    std::atomic<int> loopWaited{0};
    // Off once the test is over: later calls go to the store at once.
    std::atomic<bool> probing{true};

private:
    void probe()
    {
        if (KRScheduler::isMainThread()) {
            ++onMainThread;
            return;
        }
        if (!probing)
            return;
        auto turned = std::make_shared<std::promise<void>>();
        std::future<void> seen = turned->get_future();
        KRScheduler::postToMainThread([turned] { turned->set_value(); });
        if (seen.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
            ++loopTurned;
        else
            ++loopWaited;
    }

    KRSecretService &m_Store;
};

class DesktopSecretServiceTest : public DesktopSuiteFixture
{
protected:
    void SetUp() override
    {
        if (!PrivateBus::isAvailable())
            GTEST_SKIP() << "dbus-daemon is not installed";
        SuiteTest::SetUp();
        ASSERT_TRUE(files.isValid());
        ASSERT_TRUE(bus.start());
        QDBusConnection service = bus.connect(QStringLiteral("silent-secrets"));
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &silent,
                                                  QDBusConnection::SubPath));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.secrets")));
        // The client outlives this test: a job of the store's worker may still
        // be under way when it ends (its calls then fail at once).
        static auto *clients = new QList<std::pair<KRDBusSecretService *, ProbingStore *>>;
        auto *client = new KRDBusSecretService(bus.connect(QStringLiteral("velka-secrets")), kCallLimitMs);
        store = new ProbingStore(*client);
        clients->append({client, store});
        installed = std::make_unique<KRInstalled<KRSecretService>>(store);
        connectClients();
    }

    void TearDown() override
    {
        if (store)
            store->probing = false;
        stopDesktop();
        // The suite's threats were notified: the records' blocks hold the
        // program's settings, which must go before the clients.
        notifications->activateAll();
        KRTest::drainEvents();
        installed.reset();
        DesktopSuiteFixture::TearDown();
    }

    // The program with its hand-over socket in its own folder.
    void startProgram()
    {
        startDesktopWithHandOver(coreServices());
        ASSERT_TRUE(settle([&] { return desktop->delegate()->core() != nullptr; }));
    }

    void expectASecondStartAnswered()
    {
        EXPECT_EQ(ProgramProcess::startAgain(handOverRuntime()), 0) << "a second start is not answered";
    }

    QTemporaryDir files;
    PrivateBus bus;
    SilentSecretService silent;
    ProbingStore *store = nullptr;
    std::unique_ptr<KRInstalled<KRSecretService>> installed;
};

TEST_F(DesktopSecretServiceTest, TheCentralManagementPageAndTheProxySheetNeverWaitForIt)
{
    // An earlier run's station: its password and the server's key were kept.
    defaults.setObject(QVariantMap{{QStringLiteral("HQServerAddress"), QStringLiteral("127.0.0.1")},
                                   {QStringLiteral("ConnectToHQServerAsNewby"), false},
                                   {QStringLiteral("HQAgentStationID"), QStringLiteral("st1")}},
                       QStringLiteral("Config"));
    startProgram();
    KRTest::LogCapture log(KRLogLevelError, KRTest::LogCapture::DrainQueued); // after the program's own
    ASSERT_TRUE(m_Suite->configRights->obtain());
    auto *page = openPreferencesPage<UXHQAgentPreferencesPageController>(UXHQAgentPreferencesPageIdentifier);
    ASSERT_TRUE(page);
    ASSERT_TRUE(settle([&] { return page->enableHQConnectionCheckbox()->isEnabled(); })) << "locked";
    ASSERT_TRUE(settle([&] { return silent.calls > 0; })) << "the page does not read the secrets";

    // The suite's agent runs: off first.
    UXHQAgentConnectionSheetController &sheet = page->connectionSheet();
    const auto switchOffAndOn = [&] {
        if (page->enableHQConnectionCheckbox()->boolValue()) {
            page->enableHQConnectionCheckbox()->performClick();
            ASSERT_TRUE(page->disconnectionSheet().isShown());
            page->disconnectionSheet().disconnectButtonClicked();
            ASSERT_TRUE(settle([&] { return !page->enableHQConnectionCheckbox()->boolValue(); }));
        }
        page->enableHQConnectionCheckbox()->performClick();
        ASSERT_TRUE(sheet.isShown()) << "the sheet waits for the store";
    };
    ASSERT_NO_FATAL_FAILURE(switchOffAndOn());
    EXPECT_EQ(sheet.serverAddressField()->stringValue(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(sheet.stationIDField()->stringValue(), QStringLiteral("st1"));
    EXPECT_FALSE(sheet.certificateFileWell()->keychainID()) << "nothing was read";
    expectASecondStartAnswered();

    // Connect: the new secrets are being saved while the service is silent.
    const QString key = files.filePath(QStringLiteral("server.pub"));
    QFile keyFile(key);
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    keyFile.write(KRTest::serverPublicKeyFile());
    keyFile.close();
    sheet.stationPasswordField()->setStringValue(QStringLiteral("pw1"));
    sheet.certificateFileWell()->setPath(key);
    ASSERT_TRUE(settle([&] { return sheet.connectButton()->isEnabled(); }));
    const int connects = m_Simulator->count(QStringLiteral("CONNECT_TO_HQ_REQUEST"));
    sheet.connectButtonPressed();
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("CONNECT_TO_HQ_REQUEST"), connects + 1));
    KRHQAgentSettings::KeychainKept kept;
    kept.password = false;
    kept.publicKey = false;
    kept.saving = true;
    ASSERT_TRUE(settle([&] {
        return !sheet.isShown() &&
               page->secretsNoteLabel()->title() == UXHQAgentConnectionSheetController::notKeptText(kept);
    })) << page->secretsNoteLabel()->title().toStdString();
    expectASecondStartAnswered();

    // Every call timed out: nothing was kept, and the page says so.
    kept.saving = false;
    const QString notKept = UXHQAgentConnectionSheetController::notKeptText(kept);
    ASSERT_TRUE(settle([&] { return page->secretsNoteLabel()->title() == notKept; }))
        << page->secretsNoteLabel()->title().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("failed to save HQ station password")));

    // Opened again: the key is the session's, the note says what was lost.
    ASSERT_NO_FATAL_FAILURE(switchOffAndOn());
    EXPECT_EQ(sheet.certificateFileWell()->displayedText(), UXHQAgentConnectionSheetController::unsavedKeyName());
    EXPECT_FALSE(sheet.certificateFileWell()->isKeychainItemStored());
    EXPECT_EQ(sheet.secretsNote(), notKept);
    EXPECT_EQ(sheet.stationPasswordField()->stringValue(), QStringLiteral("pw1")) << "held for the session";
    sheet.cancelButtonPressed();
    ASSERT_TRUE(settle([&] { return !sheet.isShown(); }));

    // OK in the proxy sheet stores the password the same way.
    auto *updater = openPreferencesPage<UXUpdatePreferencesPageController>(UXUpdatePreferencesPageIdentifier);
    ASSERT_TRUE(updater);
    ASSERT_TRUE(settle([&] { return updater->useProxyCheckbox()->isEnabled(); })) << "locked";
    if (!updater->useProxyCheckbox()->boolValue())
        updater->useProxyCheckbox()->performClick();
    updater->showProxySettings();
    UXProxySettingsSheetController &proxy = updater->proxySettingsController();
    ASSERT_TRUE(settle([&] { return proxy.sheetWindow()->sheetParent() != nullptr; }));
    proxy.proxyHostField()->setStringValue(QStringLiteral("proxy.example"));
    proxy.proxyPortField()->setStringValue(QStringLiteral("3128"));
    if (!proxy.proxyRequirePasswordCheckbox()->boolValue())
        proxy.proxyRequirePasswordLabelChecked();
    proxy.proxyUserField()->setStringValue(QStringLiteral("alice"));
    proxy.proxyPasswordField()->setStringValue(QStringLiteral("pr0xy"));
    const int callsBefore = silent.calls;
    // What the page says of the password at each answer of the store.
    using Kept = UXConfigPro::ProxyPasswordKept;
    QStringList said;
    KRSubscriptions subscriptions;
    subscriptions += updater->config()->subscribeToProxyPasswordKept(
        [&] { said << updater->passwordNoteLabel()->title(); });
    proxy.okButtonPressed();
    ASSERT_TRUE(settle([&] { return proxy.sheetWindow()->sheetParent() == nullptr; }));
    ASSERT_TRUE(settle([&] { return silent.calls > callsBefore; })) << "the password is not stored";
    expectASecondStartAnswered();
    ASSERT_TRUE(settle([&] { return log.contains(QStringLiteral("the proxy password could not be kept")); }));
    // Being saved while the service is silent, then (with the log line)
    // not kept, and said so.
    EXPECT_EQ(updater->passwordNoteLabel()->title().toStdString(),
              UXUpdatePreferencesPageController::passwordKeptText(Kept::NotKept).toStdString());
    EXPECT_FALSE(updater->passwordNoteLabel()->isHidden());
    EXPECT_TRUE(said.contains(UXUpdatePreferencesPageController::passwordKeptText(Kept::Saving)))
        << said.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(said.indexOf(UXUpdatePreferencesPageController::passwordKeptText(Kept::Saving)), said.size() - 2)
        << said.join(QLatin1Char('|')).toStdString();

    // Every call was the worker's, and the loop turned while each was made.
    EXPECT_EQ(store->onMainThread, 0);
    EXPECT_EQ(store->loopWaited, 0) << "the loop waited for the Secret Service";
    EXPECT_GT(store->loopTurned, 0);
}

} // namespace
