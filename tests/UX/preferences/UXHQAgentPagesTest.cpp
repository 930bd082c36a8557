// The central-management page and its two sheets, against the fake
// configuration daemon and agent and the fake secret store.
#include "base/KRPerform.h"
#include "KR/hq/KRHQConfigFile.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/shared/UXSheetShake.h"
#include "UX/preferences/pages/UXHQAgentPreferencesPageController.h"
#include "UX/text/NSString+UX.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "platform/KRFakeApplicationLookup.h"
#include "schema/hqagent_appinfo.pb.h"
#include "schema/hqconnection.pb.h"
#include "tests/UX/preferences/PreferencesDaemonFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServerKeyFile.h"
#include "tests/support/UXFakeWorkspace.h"
#include "tests/support/UXWindowSystemInput.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <sys/stat.h>

namespace {

using Answer = vk::Configd2PublicMessage;

// A function: the marker lines are globals of another file.
const QByteArray kCertificateFile = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n";

// Counts runs of text that carry a link, not characters: one link over ten characters counts once.
// The addresses are added to the list if one is given.
int linkCount(const UXAttributedString &text, QList<QUrl> *urls = nullptr)
{
    int count = 0;
    qsizetype index = 0;
    while (index < text.length()) {
        UXRange range;
        const QVariant link = text.attributeAtIndex(NSLinkAttributeName, index, &range);
        if (link.isValid()) {
            ++count;
            if (urls)
                urls->append(link.toUrl());
        }
        // Jumps to the end of the run just looked at. The step of at least one character keeps the
        // loop moving even if the range comes back empty.
        index = std::max(range.end(), index + 1);
    }
    return count;
}

// Tests call start(), then obtainConfigRights() unless the absent right is the point, then
// openPage(). The page pointer is borrowed from the window and ends with it, as does the reference
// that sheet() returns.
struct HQFixture : PreferencesDaemonFixture
{
    std::unique_ptr<UXPreferencesWindowControllerPro> window;
    UXHQAgentPreferencesPageController *page = nullptr;

    void TearDown() override
    {
        // The window goes before the base class lets go of the model and the client, because its
        // pages work on both.
        window.reset();
        PreferencesDaemonFixture::TearDown();
    }
    void openPage()
    {
        window = std::make_unique<UXPreferencesWindowControllerPro>(services());
        window->showPage(UXHQAgentPreferencesPageIdentifier);
        settle();
        page = dynamic_cast<UXHQAgentPreferencesPageController *>(
            window->pageWithIdentifier(UXHQAgentPreferencesPageIdentifier));
        // A failed ASSERT leaves just this function and not the test that called it, so the page
        // would still be null there.
        ASSERT_TRUE(page);
    }
    UXHQAgentConnectionSheetController &sheet() { return page->connectionSheet(); }
    // The file is closed, and so written out, when this returns; the path can be handed to the
    // well at once.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // The agent's information as the daemon reports it.
    void setAgent(const std::function<void(vk::AppInfo &, vk::HQAgentAppInfo &)> &fill)
    {
        // Built anew on each call, so nothing from the previous state carries over unless the fill
        // sets it again.
        vk::AppInfo info;
        info.set_app(vk::APP_HQAGENT);
        info.set_pid(405);
        fill(info, *info.MutableExtension(vk::hqagent_info));
        configd->setInfo(info);
        ASSERT_TRUE(KRTest::waitFor([&] { return client->hqAgent()->appInfo()->log_size() == info.GetExtension(vk::hqagent_info).log_size(); }));
        settle();
    }
    void setAgentConnected()
    {
        setAgent([](vk::AppInfo &, vk::HQAgentAppInfo &hq) {
            hq.set_accepted_by_server("10.0.0.9:2193");
            auto *log = hq.add_log();
            log->set_time(1);
            log->set_endpoint("10.0.0.9:2193");
            log->set_connected_ok(true);
        });
    }
    // Opens the connection sheet with the switch and types a server.
    void beginWithServer()
    {
        // The click opens the connection sheet only while the switch is off; with the switch on it
        // would open the disconnection sheet.
        page->enableHQConnectionCheckbox()->performClick();
        sheet().serverAddressField()->setStringValue(QStringLiteral("10.0.0.1"));
        // The text is set from code and not typed, so the change is reported by hand to make the
        // sheet look at its fields again.
        sheet().textFieldDidChanged(*sheet().serverAddressField());
    }
    // The same, and the server's key in the well.
    void beginConnect()
    {
        beginWithServer();
        ASSERT_TRUE(sheet().isShown());
        sheet().certificateFileWell()->setPath(writeFile(QStringLiteral("server.pub"), KRTest::serverPublicKeyFile()));
        // The well's file is read in the background. With the address already in place, an enabled
        // Connect is the sign that the key has arrived.
        ASSERT_TRUE(KRTest::waitFor([&] { return sheet().connectButton()->isEnabled(); }));
    }
    // Keeps the daemon's order and leaves out other requests, so a test can compare the whole list
    // and see both the count and the sequence.
    QList<int> hqRequests() const
    {
        QList<int> tags;
        for (const KRFakeConfigDRecord &record : configd->records()) {
            const int tag = record.request.tag();
            if (tag == Request::CONNECT_TO_HQ_REQUEST || tag == Request::DISCONNECT_FROM_HQ_REQUEST)
                tags << tag;
        }
        return tags;
    }
    void finishSheet()
    {
        ASSERT_TRUE(KRTest::waitFor([&] { return !sheet().isShown(); }));
        // The sheet is hidden first and its completion runs after this delay. Without the advance
        // the page would not yet have heard how the sheet ended.
        clock.advance(UXBaseWindow::kSheetCompletionDelay);
        settle();
    }
};


// Works on the static rule alone, so it needs neither daemon nor window.
TEST(HQAgentConnectionSheet, ConnectNeedsAnAddressAPortAndTheServersKey)
{
    struct Case
    {
        const char *address;
        const char *port;
        bool certificate;
        bool key;
        bool enabled;
    };
    // The first row enables Connect and the others vary it: the files first, then an empty
    // address, then the port. Port 0 and an empty port disable the button, while 70000, above the
    // highest port 65535, is left for the press to refuse.
    const Case cases[] = {
        {"10.0.0.1", "2193", false, true, true},   //
        {"10.0.0.1", "2193", true, true, true},    //
        {"10.0.0.1", "2193", true, false, false},  // a certificate alone is never sent
        {"10.0.0.1", "2193", false, false, false}, //
        {"", "2193", false, true, false},          //
        {"10.0.0.1", "0", false, true, false},     //
        {"10.0.0.1", "", false, true, false},      //
        {"10.0.0.1", "70000", false, true, true},  // Connect then only shakes
    };
    for (const Case &c : cases)
        EXPECT_EQ(UXHQAgentConnectionSheetController::isConnectEnabled(
                      QString::fromUtf8(c.address), QString::fromUtf8(c.port),
                      c.certificate ? kCertificateFile : QByteArray(), c.key ? KRTest::serverPublicKeyFile() : QByteArray()),
                  c.enabled)
            << c.address << ":" << c.port << " certificate " << c.certificate << " key " << c.key;
}

// With no manager installed, the general name of the service stands in for it.
TEST(HQAgentConnectionSheet, TheSecretStoreIsNamedAfterItsManager)
{
    KRFakeApplicationLookup none;
    EXPECT_EQ(UXHQAgentConnectionSheetController::keychainApplicationName(none), QStringLiteral("Secret Service"));
    KRFakeApplicationLookup installed;
    installed.addApplication(QStringLiteral("/usr/share/applications/seahorse.desktop"), QStringLiteral("Passwords and Keys"));
    // The name is found in two steps, from the identifier to the desktop file and from that file
    // to its display name, so the fake needs both entries.
    installed.addIdentifier(UXCertificateWell::kKeychainApplicationIdentifier,
                            QStringLiteral("/usr/share/applications/seahorse.desktop"));
    EXPECT_EQ(UXHQAgentConnectionSheetController::keychainApplicationName(installed), QStringLiteral("Passwords and Keys"));
}

// An error wins in all three states, even over a pending approval. Without one, pending matters
// once the agent has started: it then tells waiting from connected, and a stopped agent hides the
// box.
TEST(HQAgentPreferencesPage, StatusTable)
{
    struct Case
    {
        quint64 state;
        bool error;
        bool pending;
        UXHQConnectionStatus status;
    };
    const Case cases[] = {
        {KRComponentStateStopped, false, false, UXHQConnectionStatus::Hidden},
        {KRComponentStateStopped, true, false, UXHQConnectionStatus::Error},
        {KRComponentStateStarting, false, false, UXHQConnectionStatus::Connecting},
        {KRComponentStateStarting, true, true, UXHQConnectionStatus::Error},
        {KRComponentStateStarted, false, true, UXHQConnectionStatus::Waiting},
        {KRComponentStateStarted, false, false, UXHQConnectionStatus::Connected},
        {KRComponentStateStarted, true, false, UXHQConnectionStatus::Error},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UXHQAgentPreferencesPageController::connectionStatusFor(c.state, c.error, c.pending), c.status)
            << c.state << " " << c.error << " " << c.pending;
}

TEST(HQAgentPreferencesPage, DaemonTextsAreNeverLinkMarkup)
{
    // An error text with markup of its own stays text; only the support link is a link.
    const KRError foreign(KRVKErrorDomain, vk::EC_APP_CRASHED,
                          QStringLiteral("{$LINK URL='https://evil.example/'$}click{$LINK END$}"));
    // The error's text uses the same marks that the page's own links are written with. Put through
    // the same step as the page's text, it would yield a second link.
    const UXAttributedString comment = UXHQAgentPreferencesPageController::_preprocessErrorComment(foreign);
    QList<QUrl> urls;
    // A single link, on the support host, shows that the marks in the error's text were not read
    // as markup; the next check finds them unchanged in the visible text.
    EXPECT_EQ(linkCount(comment, &urls), 1);
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls.front().host(), QStringLiteral("www.velka.example"));
    EXPECT_TRUE(comment.string().contains(QStringLiteral("{$LINK URL='https://evil.example/'$}click{$LINK END$}")));
    EXPECT_TRUE(comment.string().contains(QStringLiteral("\nContact Velka Labs Technical Support to resolve")));

    // A central-management error: its text, a blank and the suggestion; no link.
    KRError refused = KR::errorWithVKHQError(vk::HQ_BAD_CREDENTIALS);
    // Made again with the same domain, code and description, because the suggestion can be given
    // only through the user info. The comment then has to be the description, one blank and the
    // suggestion.
    refused = KRError(refused.domain(), refused.code(),
                      QVariantMap{{KRLocalizedDescriptionKey, refused.localizedDescription()},
                                  {QStringLiteral("NSLocalizedRecoverySuggestion"), QStringLiteral("Ask the admin.")}});
    const UXAttributedString hq = UXHQAgentPreferencesPageController::_preprocessErrorComment(refused);
    EXPECT_EQ(hq.string(), QStringLiteral("Connection denied by the central protection server. Ask the admin."));
    EXPECT_EQ(linkCount(hq), 0);

    // Links other than http and https are dropped.
    EXPECT_EQ(linkCount(UXHQConnectionStatusCommentTextField::styledText(UX::attributedStringWithPreprocessedURLs(
                  QStringLiteral("{$LINK URL='velka://threats'$}a{$LINK END$} {$LINK URL='http://b.example/'$}b{$LINK END$}")))),
              1);
}

// One page goes through all the states in turn, so the test also covers the change from one state
// to the next, not just each state from a fresh page.
TEST_F(HQFixture, TheStatusBoxFollowsTheAgent)
{
    start();
    obtainConfigRights();
    openPage();
    UXFakeWorkspace workspace;
    UXWorkspaceScope scope(workspace);
    EXPECT_FALSE(page->enableHQConnectionCheckbox()->boolValue());
    EXPECT_TRUE(page->connectionStatusBox()->isHidden());
    // The height without the box is the measure for the rest of the test: a state that shows the
    // box must be taller, and switching off must bring back exactly this height.
    const double hiddenHeight = page->contentHeight();

    struct Case
    {
        const char *name;
        std::function<void(vk::AppInfo &, vk::HQAgentAppInfo &)> fill;
        const char *image;
        const char *word;
        const char *comment; // the start of it
        const char *endpoint;
    };
    // Adds one entry for the same server and leaves the outcome to the case, since the outcome is
    // what the page reads as connecting, connected or refused.
    auto log = [](vk::HQAgentAppInfo &hq, const std::function<void(vk::HQLog &)> &state) {
        auto *entry = hq.add_log();
        entry->set_time(1);
        entry->set_endpoint("10.0.0.1:2193");
        state(*entry);
    };
    // "pending" and "connected" carry the same successful log entry; what tells them apart is
    // whether the server is set as pending or as accepted. "refused" names no server outside the
    // log, so its endpoint comes from the entry. In "crashed" the exit code outweighs an entry
    // that still says connecting.
    const Case cases[] = {
        {"connecting",
         [&](vk::AppInfo &info, vk::HQAgentAppInfo &hq) {
             info.set_switch_on_time(1);
             hq.set_connecting_with_server("10.0.0.1:2193");
             log(hq, [](vk::HQLog &l) { l.set_connecting(true); });
         },
         "yellow", "Pending", "Connecting to server\u2026", "10.0.0.1:2193"},
        {"pending",
         [&](vk::AppInfo &, vk::HQAgentAppInfo &hq) {
             hq.set_pending_on_server("10.0.0.1:2193");
             log(hq, [](vk::HQLog &l) { l.set_connected_ok(true); });
         },
         "yellow", "Pending", "Waiting for approval from anti-virus network administrator", "10.0.0.1:2193"},
        {"connected",
         [&](vk::AppInfo &, vk::HQAgentAppInfo &hq) {
             hq.set_accepted_by_server("10.0.0.1:2193");
             log(hq, [](vk::HQLog &l) { l.set_connected_ok(true); });
         },
         "green", "Connected", "Connected to anti-virus network", "10.0.0.1:2193"},
        {"refused",
         [&](vk::AppInfo &, vk::HQAgentAppInfo &hq) { log(hq, [](vk::HQLog &l) { l.set_error(vk::HQ_STATION_BLOCKED); }); },
         "red", "Error", "Your computer is blocked", "10.0.0.1:2193"},
        {"crashed",
         [&](vk::AppInfo &info, vk::HQAgentAppInfo &hq) {
             info.set_exit_code(vk::EC_APP_CRASHED);
             info.set_exit_time(1);
             log(hq, [](vk::HQLog &l) { l.set_connecting(true); });
         },
         "red", "Error", "Please help us fix this by sending error data to Velka Labs:", "10.0.0.1:2193"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setAgent(c.fill);
        EXPECT_TRUE(page->enableHQConnectionCheckbox()->boolValue());
        EXPECT_FALSE(page->connectionStatusBox()->isHidden());
        EXPECT_EQ(page->statusImageName(), QString::fromUtf8(c.image));
        EXPECT_EQ(page->connectionStatusLabel()->title(), QString::fromUtf8(c.word));
        // Only the start is compared, because a comment may go on, as the crash text does with its
        // support link.
        EXPECT_TRUE(page->connectionStatusCommentLabel()->comment().startsWith(QString::fromUtf8(c.comment)))
            << page->connectionStatusCommentLabel()->comment().toStdString();
        EXPECT_EQ(page->serverAddressLabel()->title(), QString::fromUtf8(c.endpoint));
        EXPECT_GT(page->contentHeight(), hiddenHeight);
    }
    // The crash's comment carries the support link, and a click on it opens it.
    EXPECT_EQ(linkCount(page->connectionStatusCommentLabel()->title()), 1);
    const double twoLines = page->contentHeight();

    // An agent switched off, with no server and no log: the switch goes off, the box is hidden and
    // the old address must not linger in the label.
    setAgent([](vk::AppInfo &info, vk::HQAgentAppInfo &) { info.set_switch_off_time(2); });
    EXPECT_FALSE(page->enableHQConnectionCheckbox()->boolValue());
    EXPECT_TRUE(page->connectionStatusBox()->isHidden());
    EXPECT_TRUE(page->serverAddressLabel()->title().isEmpty());
    EXPECT_EQ(page->contentHeight(), hiddenHeight);
    EXPECT_LT(hiddenHeight, twoLines);
}

TEST_F(HQFixture, WithTheAgentStoppedConnectSendsOnlyTheConnectRequest)
{
    start();
    obtainConfigRights();
    openPage();
    beginConnect();
    // Asks to be registered as a new station, which is why the request below has newbie set and no
    // login.
    sheet().connectAsNewbieCheckbox()->performClick();
    sheet().connectButtonPressed();
    // Checked before the event loop runs again: from the press until the answer, the sheet can be
    // neither cancelled nor edited.
    EXPECT_TRUE(sheet().isConnecting());
    EXPECT_FALSE(sheet().cancelButton()->isEnabled());
    EXPECT_FALSE(sheet().serverAddressField()->isEnabled());
    finishSheet();
    // Nothing is connected yet, so no disconnect goes ahead of the request.
    EXPECT_EQ(hqRequests(), QList<int>{Request::CONNECT_TO_HQ_REQUEST});
    const vk::HQConnection sent = configd->records(Request::CONNECT_TO_HQ_REQUEST).front().request.hq_data();
    EXPECT_EQ(sent.server(), "10.0.0.1:2193");
    EXPECT_EQ(QByteArray::fromStdString(sent.public_key()), KRTest::serverPublicKeyFile());
    EXPECT_TRUE(sent.newbie());
    EXPECT_FALSE(sent.has_login());
    // Asserted first because the token is dereferenced in the next check, which ties the request
    // to the right the client holds.
    ASSERT_TRUE(client->configRightsToken());
    EXPECT_EQ(QByteArray::fromStdString(configd->records(Request::CONNECT_TO_HQ_REQUEST).front().request.token()),
              *client->configRightsToken());
    EXPECT_TRUE(page->enableHQConnectionCheckbox()->boolValue());
    EXPECT_TRUE(page->isConnectionStatusVisible());
    EXPECT_EQ(config->hqConnectionSettings().serverAddress(), QStringLiteral("10.0.0.1"));
}

// The agent is connected when the sheet's Connect is pressed, and the old connection must end
// before the new one is asked for.
TEST_F(HQFixture, WithTheAgentRunningTheDisconnectComesFirstAndTheConnectFollowsItsAnswer)
{
    start();
    obtainConfigRights();
    openPage();
    setAgentConnected();
    // The stored record is connected again (the switch is on: it comes off first).
    page->enableHQConnectionCheckbox()->setState(0);
    beginConnect();
    // Drops whatever was sent while the sheet was being filled, so that the list starts at the
    // press.
    configd->clearRecords();
    sheet().connectButtonPressed();
    finishSheet();
    EXPECT_EQ(hqRequests(), (QList<int>{Request::DISCONNECT_FROM_HQ_REQUEST, Request::CONNECT_TO_HQ_REQUEST}));
    // The timer that did not win does nothing.
    clock.advance(UXHQAgentConnectionSheetController::kDisconnectTimeout + 1);
    // That nothing more was sent can be checked only after the daemon has read everything the
    // client wrote before.
    ASSERT_TRUE(barrier());
    EXPECT_EQ(hqRequests().size(), 2);
}

TEST_F(HQFixture, ALateDisconnectAnswerLosesToTheTimerAndSendsNothingMore)
{
    start();
    obtainConfigRights();
    openPage();
    setAgentConnected();
    // Sets the switch without running its action, unlike a click. The next click then turns it on
    // and opens the connection sheet, although the agent is still connected.
    page->enableHQConnectionCheckbox()->setState(0);
    beginConnect();
    configd->clearRecords();
    KRFakeConfigDFault late;
    // Holds back the answer to the disconnect on the test clock. The delay has to be longer than
    // kDisconnectTimeout and the half second after it, or the answer would come before the timer.
    late.kind = KRFakeConfigDFault::Delay;
    late.tag = Answer::DISCONNECT_FROM_HQ_RESPONSE;
    late.delay = 25;
    configd->addFault(late);
    sheet().connectButtonPressed();
    ASSERT_TRUE(KRTest::waitFor([&] { return hqRequests().size() == 1; }));
    // Stops half a second short of the timeout: neither the answer nor the timer has come, so the
    // connect must still be waiting.
    clock.advance(UXHQAgentConnectionSheetController::kDisconnectTimeout - 0.5);
    // The daemon is holding its answers back, so this barrier waits for what it has read and not
    // for a reply.
    ASSERT_TRUE(readBarrier());
    EXPECT_EQ(hqRequests(), QList<int>{Request::DISCONNECT_FROM_HQ_REQUEST}) << "waits for the answer";
    // Half a second past the timeout now: the timer gives up on the answer and sends the connect.
    clock.advance(1);
    ASSERT_TRUE(KRTest::waitFor([&] { return hqRequests().size() == 2; }));
    EXPECT_EQ(hqRequests().last(), Request::CONNECT_TO_HQ_REQUEST);
    // The delayed answers come (the connect's waits behind the disconnect's).
    clock.advance(late.delay);
    // The sheet ends with the connect's answer, which came behind the late one; the count below
    // then shows that the late answer was ignored.
    finishSheet();
    ASSERT_TRUE(barrier());
    EXPECT_EQ(hqRequests().size(), 2) << "the late disconnect answer sends no second connect";
    EXPECT_TRUE(page->enableHQConnectionCheckbox()->boolValue());
}

// start() is not followed by obtainConfigRights() here, so the press has no token to send with the
// request.
TEST_F(HQFixture, ARefusedRightEndsTheSheetWithAnAlertAndTheSwitchGoesBackOff)
{
    start();
    openPage();
    // Unlocked for the page, but the right itself is not held: the token fails.
    page->enableHQConnectionCheckbox()->setEnabled(true);
    beginConnect();
    sheet().connectButtonPressed();
    // The sheet closes although nothing was sent; the failure is told by an alert after it.
    finishSheet();
    EXPECT_TRUE(hqRequests().isEmpty());
    const auto alert = sheet().errorAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->messageText(), QStringLiteral("Error"));
    EXPECT_FALSE(alert->informativeText().isEmpty());
    // The support link sits in a view of its own below the text. The cast gives null for another
    // kind of view, hence the assertion before its title is read.
    auto *support = dynamic_cast<UXAttributedLabel *>(alert->accessoryView());
    ASSERT_TRUE(support);
    QList<QUrl> urls;
    EXPECT_EQ(linkCount(support->title(), &urls), 1);
    EXPECT_EQ(urls.value(0).path(), QStringLiteral("/support_wizard/"));
    EXPECT_EQ(urls.value(0).query(), QStringLiteral("lng=en"));
    // The click had turned the switch on; a connection that did not come about must turn it off
    // again and leave the status box hidden.
    EXPECT_FALSE(page->enableHQConnectionCheckbox()->boolValue());
    EXPECT_FALSE(page->isConnectionStatusVisible());
    // Ends the alert and lets its delay pass, so nothing is still open when the window is
    // destroyed.
    alert->endWithReturnCode(UXAlertDefaultReturn);
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    settle();
}

// The same click on the switch opens one sheet or the other, depending on whether the agent is
// connected.
TEST_F(HQFixture, CancellingEitherSheetPutsTheSwitchBack)
{
    start();
    obtainConfigRights();
    openPage();
    page->enableHQConnectionCheckbox()->performClick();
    ASSERT_TRUE(sheet().isShown());
    sheet().cancelButtonPressed();
    // Cancelling ends the sheet through the same delay as connecting; the page puts the switch
    // back when it hears of the end.
    finishSheet();
    EXPECT_FALSE(page->enableHQConnectionCheckbox()->boolValue());
    EXPECT_FALSE(page->isConnectionStatusVisible());

    setAgentConnected();
    ASSERT_TRUE(page->enableHQConnectionCheckbox()->boolValue());
    page->enableHQConnectionCheckbox()->performClick();
    ASSERT_TRUE(page->disconnectionSheet().isShown());
    page->disconnectionSheet().cancelButtonClicked();
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    // Must come before the check that no request was sent: it gives a wrongly sent disconnect time
    // to be recorded.
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(page->enableHQConnectionCheckbox()->boolValue());
    EXPECT_TRUE(hqRequests().isEmpty());

    // Disconnect: the request, the sheet ends with 1, the box goes.
    page->enableHQConnectionCheckbox()->performClick();
    page->disconnectionSheet().disconnectButtonClicked();
    // Checked right after the press: until the daemon answers, the button is off so that a second
    // press cannot send another request, and the indicator runs.
    EXPECT_FALSE(page->disconnectionSheet().disconnectButton()->isEnabled());
    EXPECT_TRUE(page->disconnectionSheet().progressIndicator()->isStarted());
    ASSERT_TRUE(KRTest::waitFor([&] { return !page->disconnectionSheet().isShown(); }));
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    settle();
    EXPECT_EQ(hqRequests(), QList<int>{Request::DISCONNECT_FROM_HQ_REQUEST});
    EXPECT_FALSE(page->isConnectionStatusVisible());
}

TEST_F(HQFixture, FilesInTheWell)
{
    start();
    obtainConfigRights();
    openPage();
    beginWithServer();
    // The page keeps one connection sheet and opens it again each time, so this reference holds as
    // long as the page does.
    UXHQAgentConnectionSheetController &s = sheet();

    // A certificate is kept but does not enable Connect; the key does.
    s.certificateFileWell()->setPath(writeFile(QStringLiteral("server.pem"), kCertificateFile));
    // Waits for the data and not for the button, since a certificate alone leaves the button as it
    // was.
    ASSERT_TRUE(KRTest::waitFor([&] { return s.certificateData() == kCertificateFile; }));
    EXPECT_FALSE(s.connectButton()->isEnabled());
    s.certificateFileWell()->setPath(writeFile(QStringLiteral("server.pub"), KRTest::serverPublicKeyFile()));
    ASSERT_TRUE(KRTest::waitFor([&] { return s.connectButton()->isEnabled(); }));
    // The key did not push the certificate out: files handed over one after the other are kept
    // side by side.
    EXPECT_EQ(s.certificateData(), kCertificateFile);

    // Neither marker and no settings: the well empties and the sheet shakes.
    s.certificateFileWell()->setPath(writeFile(QStringLiteral("notes.txt"), "just some text\n"));
    // An empty path marks the refusal. It is waited for because the file is read in the
    // background.
    ASSERT_TRUE(KRTest::waitFor([&] { return !s.certificateFileWell()->path(); }));
    settle();
    EXPECT_TRUE(s.isShaking());
    // Lets this shake end, so that the next check for shaking can be answered only by a new one.
    clock.advance(UX::kSheetShakeDuration);

    // A settings file without a key fills the form, then shakes and empties the well.
    s.certificateFileWell()->setPath(
        writeFile(QStringLiteral("station.cfg"), "server=10.0.0.7\nid=st7\npassword=pw7\n"));
    // The address is waited for as the sign that the file was read; the other fields are expected
    // to be filled by then.
    ASSERT_TRUE(KRTest::waitFor([&] { return s.serverAddressField()->stringValue() == QStringLiteral("10.0.0.7"); }));
    // The file gives no port after the address, so the form shows the default.
    EXPECT_EQ(s.serverPortField()->stringValue(), QStringLiteral("2193"));
    EXPECT_EQ(s.stationIDField()->stringValue(), QStringLiteral("st7"));
    EXPECT_EQ(s.stationPasswordField()->stringValue(), QStringLiteral("pw7"));
    // The file brought a station and a password, whose fields sit among the options, so the
    // options are opened to show them.
    EXPECT_TRUE(s.optionsShown());
    // Connect is off although a key was read earlier in this test: the settings file does not
    // bring one, and the earlier key does not count for the new server.
    EXPECT_FALSE(s.connectButton()->isEnabled());
    EXPECT_FALSE(s.certificateFileWell()->path());
    settle();
    EXPECT_TRUE(s.isShaking());
    clock.advance(UX::kSheetShakeDuration);

    // Port 70000: Connect is enabled, but pressing it only shakes.
    s.certificateFileWell()->setPath(writeFile(QStringLiteral("server.pub"), KRTest::serverPublicKeyFile()));
    // A key is needed first; without it a disabled button would hide what the port does.
    ASSERT_TRUE(KRTest::waitFor([&] { return !s.publicKeyData().isEmpty(); }));
    s.serverPortField()->setStringValue(QStringLiteral("70000"));
    s.textFieldDidChanged(*s.serverPortField());
    EXPECT_TRUE(s.connectButton()->isEnabled());
    // The port is checked at the press: 70000 is above 65535, so the sheet shakes, stays open and
    // sends nothing.
    s.connectButtonPressed();
    EXPECT_TRUE(s.isShaking());
    EXPECT_FALSE(s.isConnecting());
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(hqRequests().isEmpty());
    s.cancelButtonPressed();
    finishSheet();
}

// What is not a small regular file is refused without waiting on it: the
// well empties and an alert says why; only the last file handed over counts.
TEST_F(HQFixture, UnreadableFilesInTheWellAreRefusedWithTheReason)
{
    start();
    obtainConfigRights();
    openPage();
    page->enableHQConnectionCheckbox()->performClick();
    UXHQAgentConnectionSheetController &s = sheet();
    // Writes an ordinary empty file just to get a path in the directory; the pipe is made beside
    // it, as "ignored.fifo".
    const QString fifo = writeFile(QStringLiteral("ignored"), {}) + QStringLiteral(".fifo");
    // Opening a pipe for reading waits until someone writes to it, and nobody does here. A reader
    // that opened the path without looking at its type first would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // 16 bytes above the limit, and starting with a proper settings line. If the beginning were
    // read all the same, the address would appear in the form, which is checked to stay empty.
    const QByteArray big = "server=10.0.0.7\n" + QByteArray(UXHQAgentConnectionSheetController::kMaxWellFileSize, '\n');
    struct Case {
        QString path;
        QString information;
    } cases[] = {
        {fifo, QStringLiteral("It is not a regular file.")},
        {QStringLiteral("/dev/zero"), QStringLiteral("It is not a regular file.")},
        {writeFile(QStringLiteral("big.cfg"), big),
         QStringLiteral("The file is larger than 1 Mb, more than a certificate, key or central-management settings file can be.")},
    };
    // errorAlert() still gives the last alert after it has ended, so a new one is told from the
    // old by its pointer.
    std::shared_ptr<UXAlert> previous;
    for (const Case &c : cases) {
        s.certificateFileWell()->setPath(c.path);
        ASSERT_TRUE(KRTest::waitFor([&] { return s.errorAlert() && s.errorAlert() != previous; })) << c.path.toStdString();
        const auto alert = s.errorAlert();
        previous = alert;
        // The alert names the file without its directory.
        EXPECT_EQ(alert->messageText(), QStringLiteral("The file %1 cannot be used.").arg(QFileInfo(c.path).fileName()));
        EXPECT_EQ(alert->informativeText(), c.information);
        EXPECT_FALSE(s.certificateFileWell()->path());
        EXPECT_TRUE(s.serverAddressField()->stringValue().isEmpty());
        // A refused file does not end the sheet; another can be chosen at once.
        EXPECT_TRUE(s.isShown());
        alert->endWithReturnCode(UXAlertDefaultReturn);
        settle();
    }

    // A slow answer for a file that was replaced meanwhile changes nothing.
    std::function<void(UXHQAgentConnectionSheetController::WellFile)> first;
    // Replaces the reader: the first request is kept open and its callback stored, and later ones
    // read the file on a following turn of the event loop. This makes the first answer arrive
    // last.
    s.setWellFileReader([&](const QString &path, std::function<void(UXHQAgentConnectionSheetController::WellFile)> done) {
        if (!first) {
            first = std::move(done);
            return;
        }
        performAfterDelay(0, KRRunLoopCommonModes(), [path, done] { done(UXHQAgentConnectionSheetController::readWellFile(path)); });
    });
    s.certificateFileWell()->setPath(writeFile(QStringLiteral("old.pem"), kCertificateFile));
    // Replaces the path while the first read is still open, so from here on only this file counts.
    s.certificateFileWell()->setPath(writeFile(QStringLiteral("server.pub"), KRTest::serverPublicKeyFile()));
    ASSERT_TRUE(KRTest::waitFor([&] { return !s.publicKeyData().isEmpty(); }));
    first(UXHQAgentConnectionSheetController::readWellFile(s.certificateFileWell()->path().value_or(QString())));
    // The outdated callback is called a second time, now with an input error. Neither call may
    // bring a certificate, raise an alert or empty the well.
    first(UXHQAgentConnectionSheetController::WellFile{KRError::posix(KRErrorPOSIXBase + EIO), {}, false, false, {}});
    settle();
    EXPECT_TRUE(s.certificateData().isEmpty());
    EXPECT_TRUE(!s.errorAlert() || s.errorAlert() == previous);
    EXPECT_TRUE(s.certificateFileWell()->path());
    // The reader refers to a variable of this test, while the sheet lives on until the window
    // goes. It must be taken out before the test returns.
    s.setWellFileReader(nullptr);
    s.cancelButtonPressed();
    finishSheet();
}

// Connects as an existing station, then reads the record back twice: through a second settings
// model and through the sheet opened again.
TEST_F(HQFixture, TheNewStationBoxStartsOffAndTheRecordSurvivesARestart)
{
    start();
    obtainConfigRights();
    openPage();
    beginConnect();
    UXHQAgentConnectionSheetController &s = sheet();
    EXPECT_FALSE(s.optionsShown());
    s.discloseButtonTitlePressed();
    EXPECT_TRUE(s.optionsShown());
    s.stationIDField()->setStringValue(QStringLiteral("st1"));
    s.stationPasswordField()->setStringValue(QStringLiteral("pw1"));
    // Sets the mode for encryption alone. The request must then say encrypt and leave compression
    // out, not send it as off.
    s.connectionEncriptionPopUp()->selectItemWithTag(KRHQConnectionModeOn);
    s.connectButtonPressed();
    finishSheet();
    const vk::HQConnection sent = configd->records(Request::CONNECT_TO_HQ_REQUEST).front().request.hq_data();
    EXPECT_EQ(sent.login(), "st1");
    EXPECT_EQ(sent.password(), "pw1");
    EXPECT_TRUE(sent.encrypt());
    EXPECT_FALSE(sent.has_compress());
    // The box was not touched, so this shows that it starts off.
    EXPECT_FALSE(sent.newbie());

    // The program starts again: a new settings model over the same stores.
    const auto again = UXConfigPro::create(client, defaults);
    // Loading the secrets does not block, so the test waits until the model has them before it
    // compares the record.
    again->loadHqConnectionSettings(nullptr);
    ASSERT_TRUE(KRTest::waitFor([&] { return again->hasHqConnectionSecrets(); }));
    const KRHQAgentSettings restored = again->hqConnectionSettings();
    EXPECT_EQ(restored.serverAddress(), QStringLiteral("10.0.0.1"));
    // The form held the default port, and it is part of the stored record.
    EXPECT_EQ(restored.serverPort(), 2193u);
    EXPECT_EQ(restored.stationID(), QStringLiteral("st1"));
    EXPECT_EQ(restored.stationPassword(), QStringLiteral("pw1"));
    EXPECT_EQ(restored.publicKey(), KRTest::serverPublicKeyFile());
    EXPECT_FALSE(restored.connectAsNewbie());
    EXPECT_EQ(restored.encriptionMode(), quint64(KRHQConnectionModeOn));
    // Looks through all the stored values and not one known key, so the password would be found
    // wherever it had been written.
    for (const QVariant &value : defaults.values())
        EXPECT_FALSE(value.toString().contains(QStringLiteral("pw1"))) << "the password only in the secret store";

    // Opened again with that record: the station and the secret store's name,
    // the new-station box off.
    setAgent([](vk::AppInfo &info, vk::HQAgentAppInfo &) { info.set_switch_off_time(3); });
    page->enableHQConnectionCheckbox()->performClick();
    ASSERT_TRUE(s.isShown());
    EXPECT_EQ(s.serverAddressField()->stringValue(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(s.stationIDField()->stringValue(), QStringLiteral("st1"));
    EXPECT_TRUE(s.optionsShown());
    EXPECT_FALSE(s.connectAsNewbieCheckbox()->boolValue());
    // The well now refers to an item of the store and needs no file, which is also why Connect is
    // enabled without a new key being chosen.
    EXPECT_TRUE(s.certificateFileWell()->keychainID());
    EXPECT_TRUE(s.certificateFileWell()->isKeychainItemStored());
    EXPECT_TRUE(s.secretsNote().isEmpty()) << "everything was kept";
    EXPECT_TRUE(s.connectButton()->isEnabled());
    s.cancelButtonPressed();
    finishSheet();
}

// A locked store refuses the station password: the key is stored all the
// same, the page says the password was not kept, and the sheet opened again
// names the store for the key but says the password lasts only until the
// program quits.
TEST_F(HQFixture, WhatTheSecretStoreRefusedIsSaidOnThePageAndInTheSheetOpenedAgain)
{
    start();
    obtainConfigRights();
    openPage();
    beginConnect();
    UXHQAgentConnectionSheetController &s = sheet();
    s.discloseButtonTitlePressed();
    s.stationIDField()->setStringValue(QStringLiteral("st1"));
    s.stationPasswordField()->setStringValue(QStringLiteral("pw1"));
    KRTest::LogCapture quiet(KRLogLevelNotice + 1);
    // Refuses just the next store call. The password is written before the key, so it is the one
    // lost; were that order changed, the key would fail and the checks below would no longer hold.
    secrets.failNext(KRFakeSecretService::Store, KRSecInteractionNotAllowed); // the password
    s.connectButtonPressed();
    finishSheet();

    // By default the record says that everything was kept. Clearing one flag and asking the sheet
    // for the text gives the expected note without repeating its wording here.
    KRHQAgentSettings::KeychainKept kept;
    kept.password = false;
    const QString note = UXHQAgentConnectionSheetController::notKeptText(kept);
    EXPECT_EQ(page->secretsNoteLabel()->title(), note);
    EXPECT_TRUE(page->secretsNoteLabel()->isVisible());
    // The password is filed under server and port with the station as its account, the key under a
    // name of its own, so one can be missing without the other.
    EXPECT_FALSE(secrets.genericItem(QStringLiteral("10.0.0.1:2193"), QStringLiteral("st1")));
    EXPECT_TRUE(secrets.genericItem(QStringLiteral("com.velka.hq_server"),
                                    *config->hqConnectionSettings().publicKeyName()))
        << "the key is kept without the password";

    setAgent([](vk::AppInfo &info, vk::HQAgentAppInfo &) { info.set_switch_off_time(3); });
    page->enableHQConnectionCheckbox()->performClick();
    ASSERT_TRUE(s.isShown());
    EXPECT_TRUE(s.certificateFileWell()->keychainID());
    EXPECT_TRUE(s.certificateFileWell()->isKeychainItemStored()) << "the key is the store's";
    // The password still works in this run because the settings model holds it in memory, although
    // the store does not have it.
    EXPECT_EQ(s.stationPasswordField()->stringValue(), QStringLiteral("pw1")) << "held for the session";
    EXPECT_EQ(s.secretsNote(), note);
    s.connectAsNewbieCheckbox()->setState(1);
    // setState() changes the box without running its action, so the action is called by hand.
    s.connectAsNewbieChecked();
    EXPECT_TRUE(s.secretsNote().isEmpty()) << "a new station holds no password";
    s.cancelButtonPressed();
    finishSheet();
}

// A secret store that does not answer: the page and its sheet open and work
// at once, nothing calls the store but its jobs, and what they say was kept
// is true before, while and after the store works. The record's secrets
// fill the sheet once read; a Connect's secrets are said to be saving, then
// kept or not as the store answers, on the page and in the sheet opened
// again meanwhile; a page closed while the store works loses nothing.
TEST_F(HQFixture, NothingWaitsForTheSecretStoreAndWhatIsSaidKeptStaysTrue)
{
    // Prepares an earlier run's record: the password and the key go into the store, the address
    // and the station into the defaults. All of it must be there before start() makes the model.
    KRHQAgentSettings earlier;
    earlier.setServerAddress(QStringLiteral("10.0.0.1"));
    earlier.setConnectAsNewbie(false);
    earlier.setStationID(QStringLiteral("st1"));
    earlier.setStationPassword(QStringLiteral("pw1"));
    earlier.setPublicKey(KRTest::serverPublicKeyFile());
    // Saved while the store still answers; after hold(true) this direct call would not be one of
    // the jobs the test is about.
    ASSERT_TRUE(earlier.saveConnectionSettingsToKeychain());
    defaults.setObject(QVariantMap{{QStringLiteral("HQServerAddress"), QStringLiteral("10.0.0.1")},
                                   {QStringLiteral("ConnectToHQServerAsNewby"), false},
                                   {QStringLiteral("HQAgentStationID"), QStringLiteral("st1")}},
                       QStringLiteral("Config"));
    start();
    obtainConfigRights();
    // Held before the page opens, because loading the page is what starts the read.
    secrets.hold(true);
    openPage();
    UXHQAgentConnectionSheetController &s = sheet();
    UXCertificateWell *well = s.certificateFileWell();

    // Opened before the store answers: what the record holds, no secret yet.
    page->enableHQConnectionCheckbox()->performClick();
    ASSERT_TRUE(s.isShown());
    EXPECT_EQ(s.serverAddressField()->stringValue(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(s.stationIDField()->stringValue(), QStringLiteral("st1"));
    EXPECT_TRUE(s.stationPasswordField()->stringValue().isEmpty());
    EXPECT_FALSE(well->keychainID());
    EXPECT_FALSE(s.connectButton()->isEnabled()) << "no key yet";
    // Opening the sheet found the page's read under way and did not start another.
    EXPECT_EQ(secrets.heldCount(), 1) << "read once, when the page loaded";
    // Answers what is waiting, yet the store stays on hold: the saves further down have to be
    // answered again.
    secrets.answerHeld();
    settle();
    // The sheet was open before the answer came, so the secrets are filled into a form already on
    // screen.
    EXPECT_EQ(s.stationPasswordField()->stringValue(), QStringLiteral("pw1"));
    EXPECT_TRUE(well->isKeychainItemStored()) << "the key is the store's";
    EXPECT_TRUE(s.secretsNote().isEmpty());
    EXPECT_TRUE(s.connectButton()->isEnabled());

    // A new password: saved while the store is silent.
    s.stationPasswordField()->setStringValue(QStringLiteral("pw2"));
    s.connectButtonPressed();
    // The sheet ends with the daemon's answer and does not wait for the store, whose save is still
    // held.
    finishSheet();
    ASSERT_TRUE(page->enableHQConnectionCheckbox()->boolValue());
    // The expected note is worked out from the settings themselves, with the state they have while
    // a save is under way.
    KRHQAgentSettings::KeychainKept kept = config->hqConnectionSettings().keptWhileSaving();
    ASSERT_TRUE(kept.saving);
    const QString saving = UXHQAgentConnectionSheetController::notKeptText(kept);
    EXPECT_EQ(page->secretsNoteLabel()->title(), saving);
    // The old password is still the stored one, so a note saying the new one was kept would be
    // untrue at this point.
    EXPECT_EQ(secrets.genericItem(QStringLiteral("10.0.0.1:2193"), QStringLiteral("st1")), QByteArray("pw1"))
        << "not stored yet";

    // Opened again meanwhile: the key is being saved, not the store's yet.
    setAgent([](vk::AppInfo &info, vk::HQAgentAppInfo &) { info.set_switch_off_time(3); });
    page->enableHQConnectionCheckbox()->performClick();
    ASSERT_TRUE(s.isShown());
    // The well shows a text for a key being saved and does not call it an item of the store until
    // the store has answered.
    EXPECT_EQ(well->displayedText(), UXHQAgentConnectionSheetController::savingKeyName());
    EXPECT_FALSE(well->isKeychainItemStored());
    EXPECT_EQ(s.secretsNote(), saving);

    // The store keeps the key and refuses the password: both say so.
    KRTest::LogCapture quiet(KRLogLevelNotice + 1);
    // The refusal has to be set before the held jobs are let go. As the password is stored first,
    // it is refused and the key is kept.
    secrets.failNext(KRFakeSecretService::Store, KRSecInteractionNotAllowed);
    secrets.answerHeld();
    settle();
    // Back to "everything kept", which also clears the saving flag, and then the password alone is
    // marked as lost.
    kept = KRHQAgentSettings::KeychainKept();
    kept.password = false;
    const QString notKept = UXHQAgentConnectionSheetController::notKeptText(kept);
    EXPECT_EQ(s.secretsNote(), notKept);
    EXPECT_TRUE(well->isKeychainItemStored());
    EXPECT_EQ(page->secretsNoteLabel()->title(), notKept);

    // Connect again, and the page goes while the store works: nothing lost.
    s.stationPasswordField()->setStringValue(QStringLiteral("pw3"));
    s.connectButtonPressed();
    finishSheet();
    // The whole save, password and key together, waits as one job.
    EXPECT_EQ(secrets.heldCount(), 1);
    // Destroys the page and its sheet while the save is held. The references s and well are dead
    // from here on, and page is cleared so that nothing uses the old pointer.
    window.reset();
    page = nullptr;
    secrets.answerHeld();
    settle();
    EXPECT_EQ(secrets.genericItem(QStringLiteral("10.0.0.1:2193"), QStringLiteral("st1")), QByteArray("pw3"));
    // The outcome reaches the settings model, which outlives the page, so it is recorded although
    // no page is left to show it.
    EXPECT_EQ(config->hqConnectionSecretsKept(), KRHQAgentSettings::KeychainKept());
    // A call made to the store outside its jobs during the hold would have been counted here.
    EXPECT_EQ(secrets.callsWhileHeld(), 0) << "something waited for the store";
}

// "Station options" grows the sheet while it is shown: it keeps hanging
// under the window's caption, and the window makes room below it so that
// the whole sheet, its buttons included, shows; hiding them gives it back.
TEST_F(HQFixture, StationOptionsKeepTheSheetUnderTheCaptionAndTheWindowMakesRoom)
{
    start();
    obtainConfigRights();
    openPage();
    // The geometry below needs a window that is really shown and laid out.
    window->show();
    settle();
    page->enableHQConnectionCheckbox()->performClick();
    ASSERT_TRUE(sheet().isShown());
    settle();
    UXWindow *shown = window->window();
    UXView *content = sheet().sheetWindow()->contentView();
    // Gives a view's rectangle in the window's own coordinates, where y grows downwards, so top()
    // is the distance from the window's upper edge.
    const auto inWindow = [&](const QWidget *view) { return QRect(view->mapTo(shown, QPoint()), view->size()); };
    const int top = inWindow(content).top();
    EXPECT_GT(top, 0) << "under the caption";
    const int closedHeight = content->height();

    // The same button opens the options on the first pass and closes them on the second, and the
    // same checks hold for both.
    for (const bool options : {true, false}) {
        SCOPED_TRACE(options ? "options shown" : "options hidden");
        sheet().discloseButtonTitlePressed();
        settle();
        ASSERT_EQ(sheet().optionsShown(), options);
        EXPECT_EQ(inWindow(content).top(), top) << "the sheet stays where it hangs";
        // One check for both passes: the content is taller than at first exactly when the options
        // are shown.
        EXPECT_EQ(content->height() > closedHeight, options);
        // Taken again on each pass, because the window changes its size along with the sheet.
        const QRect window(QPoint(), shown->size());
        EXPECT_TRUE(window.contains(inWindow(content))) << "the whole sheet shows";
        for (const QWidget *button : {static_cast<QWidget *>(sheet().connectButton()),
                                      static_cast<QWidget *>(sheet().cancelButton())})
            EXPECT_TRUE(window.contains(inWindow(button)));
    }
    sheet().cancelButtonPressed();
    finishSheet();
}

// A certificate without the server's key leaves Connect grey, and a line
// under the well says why; the key takes it away. A settings file that
// brings only a certificate says the same.
TEST_F(HQFixture, ACertificateAloneSaysTheKeyIsNeeded)
{
    start();
    obtainConfigRights();
    openPage();
    beginWithServer();
    UXHQAgentConnectionSheetController &s = sheet();
    EXPECT_FALSE(s.publicKeyHintShown());
    // Height of the sheet without the hint; it must be reached again exactly once the hint goes.
    const int plainHeight = s.sheetWindow()->height();

    s.certificateFileWell()->setPath(writeFile(QStringLiteral("server.pem"), kCertificateFile));
    ASSERT_TRUE(KRTest::waitFor([&] { return s.certificateData() == kCertificateFile; }));
    EXPECT_FALSE(s.connectButton()->isEnabled());
    EXPECT_TRUE(s.publicKeyHintShown());
    EXPECT_FALSE(s.publicKeyHintLabel()->isHidden());
    EXPECT_EQ(s.publicKeyHintLabel()->title(), UXHQAgentConnectionSheetController::publicKeyHintText());
    // The hint has a fixed place in the layout, so its text must fit or part of it would be cut
    // off.
    EXPECT_TRUE(s.publicKeyHintLabel()->isContentFit()) << "the whole text shows";
    EXPECT_EQ(s.certificateFileWell()->path(), dir.filePath(QStringLiteral("server.pem"))) << "the well keeps it";
    EXPECT_GT(s.sheetWindow()->height(), plainHeight) << "the line takes room of its own";
    // Between the well and the disclosure button (y up).
    EXPECT_LE(UX::maxY(s.publicKeyHintLabel()->frame()), UX::minY(s.certificateFileWell()->frame()));
    EXPECT_GE(UX::minY(s.publicKeyHintLabel()->frame()), UX::maxY(s.discloseButtonTitle()->frame()));

    s.certificateFileWell()->setPath(writeFile(QStringLiteral("server.pub"), KRTest::serverPublicKeyFile()));
    ASSERT_TRUE(KRTest::waitFor([&] { return s.connectButton()->isEnabled(); }));
    EXPECT_FALSE(s.publicKeyHintShown());
    EXPECT_TRUE(s.publicKeyHintLabel()->isHidden());
    EXPECT_EQ(s.sheetWindow()->height(), plainHeight);

    // A settings file with a certificate and no key: the form fills, the
    // well empties with a shake, and the line says what is missing.
    s.certificateFileWell()->setPath(writeFile(
        QStringLiteral("station.cfg"), "server=10.0.0.7:4000\ncertificate=" + kCertificateFile.toBase64() + "\n"));
    ASSERT_TRUE(KRTest::waitFor([&] { return s.serverAddressField()->stringValue() == QStringLiteral("10.0.0.7"); }));
    // The settings file carries the certificate as Base64 of its text; the sheet must hold the
    // decoded text.
    EXPECT_EQ(s.certificateData(), kCertificateFile);
    // The key read before this file no longer counts, so Connect goes off again and the hint
    // returns.
    EXPECT_FALSE(s.connectButton()->isEnabled());
    EXPECT_FALSE(s.certificateFileWell()->path());
    EXPECT_TRUE(s.publicKeyHintShown());
    settle();
    clock.advance(UX::kSheetShakeDuration);
    s.cancelButtonPressed();
    finishSheet();
    EXPECT_FALSE(s.publicKeyHintShown()) << "an opening starts without it";
}

// Return presses the default button of both sheets, as a click does: the
// disconnection sheet disconnects, the connection sheet connects, and a
// grey Connect takes Return without acting.
TEST_F(HQFixture, ReturnPressesTheDefaultButtonOfBothSheets)
{
    start();
    obtainConfigRights();
    openPage();
    window->show();
    // The key press is sent to the window itself, so the window has to be active before Return can
    // reach a button in it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    const auto pressReturn = [&] {
        UXTest::pressReturn(window->window()->windowHandle());
        // A button pressed from the keyboard flashes first and acts when the flash ends, so the
        // clock must pass that time.
        clock.advance(UXButton::kFlashDuration);
        settle();
    };

    page->enableHQConnectionCheckbox()->performClick();
    ASSERT_TRUE(sheet().isShown());
    // The focus is in a text field on purpose: Return must reach the sheet's default button from
    // there too.
    sheet().serverAddressField()->lineEdit()->setFocus();
    pressReturn();
    EXPECT_TRUE(sheet().isShown()) << "Connect is grey";
    // Not shaking shows that Connect did not run at all, since a press with bad input would have
    // shaken the sheet.
    EXPECT_FALSE(sheet().isShaking());
    sheet().serverAddressField()->setStringValue(QStringLiteral("10.0.0.1"));
    sheet().textFieldDidChanged(*sheet().serverAddressField());
    sheet().certificateFileWell()->setPath(writeFile(QStringLiteral("server.pub"), KRTest::serverPublicKeyFile()));
    ASSERT_TRUE(KRTest::waitFor([&] { return sheet().connectButton()->isEnabled(); }));
    sheet().serverAddressField()->lineEdit()->setFocus();
    pressReturn();
    finishSheet();
    EXPECT_EQ(hqRequests(), QList<int>{Request::CONNECT_TO_HQ_REQUEST});
    EXPECT_TRUE(page->enableHQConnectionCheckbox()->boolValue());

    configd->clearRecords();
    // The agent now reports the connection, so the switch is on and the next click opens the
    // disconnection sheet.
    setAgentConnected();
    page->enableHQConnectionCheckbox()->performClick();
    ASSERT_TRUE(page->disconnectionSheet().isShown());
    pressReturn();
    // The sheet closes once the daemon has answered, so it is waited for before its completion
    // delay is run.
    ASSERT_TRUE(KRTest::waitFor([&] { return !page->disconnectionSheet().isShown(); }));
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    settle();
    EXPECT_EQ(hqRequests(), QList<int>{Request::DISCONNECT_FROM_HQ_REQUEST});
    EXPECT_FALSE(page->isConnectionStatusVisible());
}

} // namespace
