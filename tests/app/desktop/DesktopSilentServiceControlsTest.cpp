// Controls whose request a service of the suite leaves unanswered, through
// the program as app/ assembles it in this process against velka-sim, on a
// test clock, in English and Russian. A switch whose request the
// configuration service leaves unanswered (`delay`, the service answering
// all else) says that it waits and takes no second click; at its request's
// limit it goes back and names the service; with the service silent
// (`mute configd`) the switches are greyed and take no click; one waiting
// on the silent agent (`mute agent`) says so and names it. A threat
// action whose token the agent leaves unissued because it went away
// (`kill agent` while it is muted) says that the agent is not answering,
// and the next one that it is not running. An "Always" answer to a firewall
// question whose rule cannot be kept (the agent silent, or the rule left
// unanswered) goes for this connection only, and a notification says
// that the rule was not kept, and why; a camera question's "Allow Always"
// the same for its exclusion. A preference change waiting on a silent
// agent or an unanswered change says the same in the preferences' strip,
// a notification card's "Enable" on its card, and a restore of defaults in
// its alert. A
// kernel-module question the agent leaves unanswered is no refusal.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/DesktopAdministratorFixture.h"
#include "tests/app/desktop/ProgramWindows.h"
#include "tests/app/desktop/ThreatTiles.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRAgentTokenReply.h"
#include "KR/configd/KRConfigD.h"
#include "KR/io/KRAnswerWatch.h"
#include "KR/scan/KRFileCheck.h"
#include "UX/application/UXCore.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/buttons/UXComboButton.h"
#include "UX/buttons/UXOnOffButton.h"
#include "UX/buttons/UXPopUpButton.h"
#include "UX/buttons/UXRightsButon.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverPrivacyProtectionPageController.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/popover/UXPopoverServiceState.h"
#include "UX/popover/UXProtectionComponentButton.h"
#include "UX/popover/UXPopoverNotificationsPageController.h"
#include "UX/popover/notifications/UXPopoverNotices.h"
#include "UX/popover/notifications/UXPopoverNotificationView.h"
#include "UX/popover/notifications/UXPopoverNotificationsPageControllerV2.h"
#include "UX/popover/notifications/UXPopoverNotificationsStackView.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/pages/UXMainPreferencesPageController.h"
#include "UX/preferences/pages/UXSentraGatePreferencesPageController.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/shared/UXFirewallQuestionWindowController.h"
#include "UX/shared/UXQuestionWindow.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/text/UXLocale.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/threats/UXFTTileCell.h"
#include "UX/threats/UXFTTileView.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXTextField.h"
#include "UX/toolkit/UXWindow.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "base/KRScheduler.h"
#include "platform/KRInstalled.h"
#include "platform/KRKernelModules.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>

namespace {

// What the controls say, as each language has it.
struct SilenceLanguage
{
    const char *name;
    const char *waitingForConfiguration;
    const char *configurationSilent;
    const char *cureAgentSilent;
    const char *cureAgentNotRunning;
    const char *ruleNotKept;
    const char *allowedOnce; // the end of the notification's text, after the reason and the program
    const char *deniedOnce;
    const char *agentSilent;
    const char *waitingForAgent;
    const char *changeNotKept; // up to the reason
    const char *sentraNotStarted; // up to the reason
    const char *cameraNotKept;
    const char *cameraAllowedOnce; // the end of the notification's text
};

const SilenceLanguage kSilenceLanguages[] = {
    {"en", "Waiting for the configuration service\u2026", "Velka's configuration service is not answering.",
     "Velka cannot cure Trojan.Linux.Downloader.41: Velka's privileged agent is not answering.",
     "Velka cannot cure Trojan.Linux.Downloader.41: Velka's privileged agent is not running.",
     "The firewall rule was not kept", "to \u2068203.0.113.%1:443\u2069 was allowed this time only.",
     "to \u2068203.0.113.%1:443\u2069 was denied this time only.",
     "Velka's privileged agent is not answering.", "Waiting for the privileged agent\u2026",
     "The change was not kept. ", "Sentra Guard was not started. ",
     "The camera exclusion was not kept", "was allowed to use the camera this time only."},
    {"ru", "Ожидание службы настройки\u2026", "Служба настройки Velka не отвечает.",
     "Velka не может вылечить Trojan.Linux.Downloader.41: привилегированный агент Velka не отвечает.",
     "Velka не может вылечить Trojan.Linux.Downloader.41: привилегированный агент Velka не запущен.",
     "Правило сетевого экрана не сохранено",
     "к \u2068203.0.113.%1:443\u2069 разрешено только в этот раз.",
     "к \u2068203.0.113.%1:443\u2069 запрещено только в этот раз.",
     "Привилегированный агент Velka не отвечает.", "Ожидание привилегированного агента\u2026",
     "Изменение не сохранено. ", "Не удалось запустить Sentra Guard. ",
     "Исключение для камеры не сохранено", "разрешено использовать камеру только в этот раз."},
};

using ComponentsPage = UXPopoverProtectionComponentsController;
using DesktopTest::showsLabel;
using PrivacyPage = UXPopoverPrivacyProtectionPageController;

class DesktopSilentServiceControlsTest : public DesktopAdministratorFixture,
                                         public testing::WithParamInterface<SilenceLanguage>
{
protected:
    void SetUp() override { setUpInLanguage(GetParam().name); }

    void TearDown() override
    {
        if (m_Simulator) {
            for (const char *command : {"unmute configd", "unmute agent"})
                m_Simulator->command(QString::fromLatin1(command));
        }
        DesktopAdministratorFixture::TearDown();
        m_BriefAuthority.reset(); // after the program and the rights it held
    }

    static QString text(const char *utf8) { return QString::fromUtf8(utf8); }

    // Tells velka-sim to answer again (unmutes the configuration service by
    // default) and waits until the program is whole: the channel ready and
    // not silent (what the daemon dropped sent again on it), and still so a
    // subscription's limit later.
    [[nodiscard]] bool wholeAgainAfter(const char *answer = "unmute configd")
    {
        say(answer);
        const auto whole = [&] { return m_Suite->configD->isReady() && !m_Suite->configD->isSilent(); };
        if (!settle(whole) || !barrier())
            return false;
        const double from = now();
        return settle([&] { return now() - from > KRConfigD::kSubscriptionTimeLimit; }) && settle(whole) &&
               barrier();
    }

    // The answers to questions velka-sim took (not muted), of the action
    // (allow, deny) or all.
    int answersTaken(const char *action = nullptr) const
    {
        int count = 0;
        for (const QString &line : m_Simulator->lines())
            count += line.contains(QStringLiteral("ANSWER_TO_QUESTION_REQUEST")) &&
                     !line.contains(QStringLiteral("muted")) &&
                     (!action || line.contains(QStringLiteral(": %1)").arg(QLatin1String(action))));
        return count;
    }

    // What velka-sim prints of a request of the tag that it read (never its
    // replies to the test's commands, which name the tag as well).
    static QString requestLine(const char *tag) { return QStringLiteral("] %1").arg(QLatin1String(tag)); }

    int linesWith(const QString &text, const QString &also = QString()) const
    {
        int count = 0;
        for (const QString &line : m_Simulator->lines())
            count += line.contains(text) && (also.isEmpty() || line.contains(also));
        return count;
    }

    // The dashboard in the open popover.
    UXPopoverDashboardController &openDashboard() const
    {
        popover().open();
        return dashboard();
    }

    // The program's question window with the title, shown.
    static UXQuestionWindow *questionWindow(const QString &title)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = dynamic_cast<UXQuestionWindow *>(widget);
            if (window && window->isVisible() && window->windowTitle() == title)
                return window;
        }
        return nullptr;
    }
    static UXButton *button(UXBaseWindow &window, const QString &title) { return DesktopTest::button(window, title); }
    // Chooses "Always" in the question, as an administrator does. (Whether
    // this process's user counts as one was settled at the process's first
    // question: KRUserGroup::administrators() is looked up once.)
    static void chooseAlways(UXBaseWindow &window)
    {
        for (QWidget *widget : window.findChildren<QWidget *>())
            if (auto *period = dynamic_cast<UXPopUpButton *>(widget))
                period->selectItemAtIndex(UXFirewallQuestionWindowController::UXDecisionPeriodAlways);
    }

    // The delivered notifications with the title; their texts.
    QStringList notificationTexts(const QString &title) const
    {
        QStringList texts;
        for (const auto &notification : notifications->delivered())
            if (notification->title() == title)
                texts << notification->informativeText();
        return texts;
    }

    // An authorization service of the agent that gives up after 1.5 s.
    // The fixture owns it: the program's core holds the rights made over it
    // until TearDown ends the program, also after a test that stopped early.
    KRAgentAuthority &briefAuthority()
    {
        if (!m_BriefAuthority)
            m_BriefAuthority = std::make_unique<KRAgentAuthority>(m_Suite->agent->settings(), 1500);
        return *m_BriefAuthority;
    }
    std::unique_ptr<KRAgentAuthority> m_BriefAuthority;

    // The simulator's list of loaded modules stands for the kernel's.
    KRLinuxKernelModules modules{QDir(m_Dir.path()).filePath(QStringLiteral("modules")),
                                 QDir(m_Dir.path()).filePath(QStringLiteral("no-such-folder"))};
};

// A protection switch of the popover whose request the configuration
// service leaves unanswered while it answers all else (not silent):
// stopping Sentra Guard (the administrator's right held, the agent
// answering) sends the stop and the row says that it waits for the
// configuration service; it takes no second click, whichever way it is
// clicked. At the command's limit the switch shows the component running
// again and the row names the service. The camera's switch waits the same
// way for its configuration's answer and goes back at its limit. With the
// service really silent (muted) the rows are greyed and take no click, and
// the popover says that the service does not answer; answering again, the
// program is whole within seconds and the next click stops the component.
TEST_P(DesktopSilentServiceControlsTest, ASwitchWaitingOnTheConfigurationServiceSaysSoAndNamesItAtTheLimit)
{
    startProgram();
    UXPopoverDashboardController &page = openDashboard();
    page.showProtectionComponents();
    ComponentsPage &components = *page.protectionComponentsController();
    UXOnOffButton *onOff = components.rowSwitch(ComponentsPage::SentraGuard);
    UXProtectionComponentButton *row = components.rowButton(ComponentsPage::SentraGuard);
    ASSERT_TRUE(settle([&] { return onOff->boolValue() && onOff->isEnabled(); }));
    ASSERT_TRUE(m_Suite->adminRights->obtain()); // as after the padlock's unlock
    KRTest::drainEvents();
    const auto before = desktop->delegate()->core();

    say("delay STOP_SENTRA_REQUEST 3600"); // answered after the test
    const QString stop = requestLine("STOP_SENTRA_REQUEST");
    const double clicked = now();
    onOff->performClick();
    ASSERT_TRUE(m_Simulator->waitForCount(stop, 1));
    ASSERT_TRUE(settle([&] { return row->additionalTitle() == text(GetParam().waitingForConfiguration); }));
    EXPECT_FALSE(onOff->boolValue()) << "shows what was asked";
    EXPECT_FALSE(onOff->isEnabled());
    EXPECT_FALSE(row->isEnabled());
    onOff->performClick();
    row->performClick();
    components.toggle(ComponentsPage::SentraGuard); // a click that came before the row was disabled
    ASSERT_TRUE(settle([&] { return now() - clicked >= KRConfigD::kCommandTimeLimit - 1; }));
    EXPECT_EQ(row->additionalTitle(), text(GetParam().waitingForConfiguration));
    EXPECT_FALSE(onOff->boolValue());
    EXPECT_FALSE(m_Suite->configD->isSilent()) << "the service answers all else";

    ASSERT_TRUE(settle([&] { return onOff->isEnabled(); }));
    EXPECT_GE(now() - clicked, KRConfigD::kCommandTimeLimit);
    EXPECT_TRUE(onOff->boolValue()) << "the component runs";
    EXPECT_TRUE(row->isEnabled());
    EXPECT_EQ(row->additionalTitle(), text(GetParam().configurationSilent));
    say("delay STOP_SENTRA_REQUEST 0");

    // The camera: its protection switched off waits for the configuration's
    // answer.
    say("delay SET_CONFIG_REQUEST 3600");
    UXPopoverDashboardController &again = openDashboard();
    again.showPrivacyProtection();
    auto &privacy = dynamic_cast<PrivacyPage &>(*again.privacyProtectionPageController());
    UXOnOffButton *camera = privacy.cameraOnOffSlider();
    UXProtectionComponentButton *cameraRow = privacy.cameraButton();
    ASSERT_TRUE(settle([&] { return camera->boolValue() && camera->isEnabled(); }));
    const QString setConfig = requestLine("SET_CONFIG_REQUEST");
    const int sent = m_Simulator->count(setConfig);
    const double switched = now();
    camera->performClick();
    ASSERT_TRUE(m_Simulator->waitForCount(setConfig, sent + 1));
    ASSERT_TRUE(settle([&] { return cameraRow->additionalTitle() == text(GetParam().waitingForConfiguration); }));
    EXPECT_FALSE(camera->boolValue());
    EXPECT_FALSE(camera->isEnabled());
    EXPECT_FALSE(cameraRow->isEnabled());
    camera->performClick();
    cameraRow->performClick();
    ASSERT_TRUE(settle([&] { return camera->isEnabled(); }));
    EXPECT_GE(now() - switched, KRConfigD::kSetConfigTimeLimit);
    EXPECT_TRUE(camera->boolValue()) << "still protected";
    EXPECT_EQ(cameraRow->additionalTitle(), text(GetParam().configurationSilent));
    EXPECT_FALSE(m_Suite->configD->isSilent());
    say("delay SET_CONFIG_REQUEST 0");

    // Really silent: the rows are greyed and take no click, and the popover
    // says why.
    UXPopoverDashboardController &muted = openDashboard();
    muted.showProtectionComponents();
    ComponentsPage &silentComponents = *muted.protectionComponentsController();
    UXOnOffButton *silentSwitch = silentComponents.rowSwitch(ComponentsPage::SentraGuard);
    UXProtectionComponentButton *silentRow = silentComponents.rowButton(ComponentsPage::SentraGuard);
    say("mute configd");
    ASSERT_TRUE(settle([&] { return m_Suite->configD->isSilent(); }));
    ASSERT_TRUE(settle([&] {
        return popover().serviceState()->absence() == UXDeployState::ConfigDNotAnswering &&
               !muted.serviceBand()->isHidden() && !silentSwitch->isEnabled() && !silentRow->isEnabled();
    }));
    EXPECT_EQ(popover().serviceState()->currentText(), UXPopoverServiceState::text(UXDeployState::ConfigDNotAnswering));
    silentSwitch->performClick();
    silentRow->performClick();
    silentComponents.toggle(ComponentsPage::SentraGuard);
    const double unmuted = now();
    say("unmute configd");
    ASSERT_TRUE(settle([&] { return silentSwitch->boolValue() && silentSwitch->isEnabled(); }));
    EXPECT_LE(now() - unmuted, KRAnswerWatch::kSilentProbeInterval + 1) << "whole within seconds";
    EXPECT_TRUE(popover().serviceState()->isWhole());
    EXPECT_TRUE(muted.serviceBand()->isHidden());
    ASSERT_TRUE(wholeAgainAfter());

    // Nothing else was sent meanwhile, and the next click stops the
    // component. The channel stayed throughout, and with it the core and
    // its pages.
    EXPECT_EQ(desktop->delegate()->core(), before);
    EXPECT_EQ(m_Simulator->count(stop), 1) << "one stop for seven clicks";
    EXPECT_EQ(m_Simulator->count(setConfig), sent + 1) << "one change for three clicks";
    UXPopoverDashboardController &last = openDashboard();
    last.showProtectionComponents();
    UXOnOffButton *sentra = last.protectionComponentsController()->rowSwitch(ComponentsPage::SentraGuard);
    ASSERT_TRUE(settle([&] { return sentra->boolValue() && sentra->isEnabled(); }));
    sentra->performClick();
    ASSERT_TRUE(m_Simulator->waitForCount(stop, 2));
    EXPECT_TRUE(settle([&] { return !last.isSentraGuardEnabled() && !sentra->boolValue() && sentra->isEnabled(); }));
}

// The microphone's protection switched on goes through the agent: with the
// agent muted the row says that it waits for the agent and takes no second
// click; at the agent's limit the switch is off again and the row names the
// agent.
TEST_P(DesktopSilentServiceControlsTest, APrivacySwitchWaitingOnTheSilentAgentSaysSoAndNamesIt)
{
    startProgram();
    say("config media { microphone_access_protection: false }");
    UXPopoverDashboardController &page = openDashboard();
    page.showPrivacyProtection();
    auto &privacy = dynamic_cast<PrivacyPage &>(*page.privacyProtectionPageController());
    UXOnOffButton *microphone = privacy.microphoneOnOffSlider();
    UXProtectionComponentButton *row = privacy.microphoneButton();
    ASSERT_TRUE(settle([&] { return !microphone->boolValue() && microphone->isEnabled(); }));

    say("mute agent");
    const QString unanswered = QStringLiteral("agent (a request, muted: unanswered)");
    const int asked = m_Simulator->count(unanswered);
    const double switched = now();
    microphone->performClick();
    ASSERT_TRUE(m_Simulator->waitForCount(unanswered, asked + 1));
    EXPECT_EQ(row->additionalTitle(), text(GetParam().waitingForAgent));
    EXPECT_TRUE(microphone->boolValue()) << "shows what was asked";
    EXPECT_FALSE(microphone->isEnabled());
    row->performClick();
    privacy.toggleMicrophoneProtectionOnOff(); // a click that came before the row was disabled
    ASSERT_TRUE(settle([&] { return microphone->isEnabled(); }));
    EXPECT_GE(now() - switched, KRVelkaAgentConnection::kChangeTimeLimit);
    EXPECT_FALSE(microphone->boolValue());
    EXPECT_EQ(row->additionalTitle(), text(GetParam().agentSilent));
}

// A Cure with the padlock unlocked and the agent muted waits for the
// agent's token; the agent killed meanwhile, the tile says that the agent
// is not answering, not that an unexpected error happened. The next Cure,
// with no agent there, says that the agent is not running.
TEST_P(DesktopSilentServiceControlsTest, AThreatActionWhoseAgentGoesAwaySaysWhoDidNotAnswer)
{
    startProgram();
    UXFTTileView *tiles = openThreats();
    ASSERT_TRUE(tiles);
    threatPanel()->rightsButton()->sendAction();
    const auto &sheet = UXRightsSheetController::sharedInstance();
    ASSERT_TRUE(settle([&] { return sheet->sheetWindow() && sheet->sheetWindow()->sheetParent() != nullptr; }));
    sheet->passwordTextField()->setStringValue(password);
    sheet->unlock();
    ASSERT_TRUE(settle([&] { return m_Suite->adminRights->isObtained(); }));
    const KRFileThreatPtr record = DesktopTest::firstThreat(*tiles, [](const KRFileThreatPtr &threat) {
        return threat->mainThreat() && threat->mainThreat()->name() == QStringLiteral("Trojan.Linux.Downloader.41");
    });
    ASSERT_TRUE(record);
    const auto cure = [&] {
        UXFTTileCell *tile = DesktopTest::tileOf(*tiles, record);
        ASSERT_TRUE(tile);
        tile->performAction();
    };
    const auto tileSays = [&](const char *words) {
        UXFTTileCell *tile = DesktopTest::tileOf(*tiles, record);
        return tile && record->error() &&
               QString(tile->errorDescription().string()).remove(QChar(0x200B)) == text(words);
    };

    say("mute agent");
    const int asked = m_Simulator->count(QStringLiteral("agent (a request, muted: unanswered)"));
    const double clicked = now();
    cure();
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("agent (a request, muted: unanswered)"), asked + 1));
    EXPECT_FALSE(record->error());
    say("kill agent");
    ASSERT_TRUE(settle([&] { return record->error().has_value(); }));
    EXPECT_LT(now() - clicked, KRAgentTokenReply::kTokenTimeout) << "said when the agent went, not at the token's limit";
    EXPECT_TRUE(KRAgentTokenReply::isAgentSilence(record->error()));
    EXPECT_TRUE(settle([&] { return tileSays(GetParam().cureAgentSilent); }));

    // No agent: the next token is not asked of anyone.
    cure();
    EXPECT_TRUE(settle([&] { return tileSays(GetParam().cureAgentNotRunning); }));
    EXPECT_EQ(linesWith(QStringLiteral("CURE_THREAT_REQUEST")), 0) << "nothing without a token";
}

// "Always" and then Allow or Deny on a firewall question whose rule cannot
// be kept: the answer goes for this connection only, no rule is added, and
// a notification says that the rule was not kept, and why. The
// configuration service leaving the rule unanswered (answering all else):
// at the change's limit, naming the service. The agent silent with the
// right held: at the token's limit.
TEST_P(DesktopSilentServiceControlsTest, AnAlwaysAnswerWhoseRuleCannotBeKeptGoesOnceAndSaysWhy)
{
    startProgram();
    ASSERT_TRUE(m_Suite->configRights->obtain());
    KRTest::drainEvents();
    bool cached = false;
    m_Suite->configD->withConfigRights([&](const KRErrorOpt &error) { cached = !error; });
    ASSERT_TRUE(settle([&] { return cached; }));
    const QString title = UX::localizedString("Firewall");
    const QString answer = QStringLiteral("ANSWER_TO_QUESTION_REQUEST");
    const QString kept = text(GetParam().ruleNotKept);

    // Shows the question of the address's last number and answers it
    // "Always" with the button; the window hides at once.
    const auto ask = [&](int host, const char *buttonKey) -> UXQuestionWindow * {
        say(QStringLiteral("question firewall /usr/bin/curl 203.0.113.%1 443").arg(host).toLatin1().constData());
        UXQuestionWindow *window = nullptr;
        if (!settle([&] { return (window = questionWindow(title)) != nullptr; }))
            return nullptr;
        UXButton *press = button(*window, UX::localizedString(QString::fromLatin1(buttonKey)));
        if (!press)
            return nullptr;
        chooseAlways(*window);
        press->performClick();
        return window;
    };
    const auto expectToldOnce = [&](int host, bool allow, const QString &why) {
        const QString address = QStringLiteral("203.0.113.%1").arg(host);
        const QString end = text(allow ? GetParam().allowedOnce : GetParam().deniedOnce).arg(host);
        QStringList texts;
        ASSERT_TRUE(settle([&] {
            texts = notificationTexts(kept).filter(address);
            return !texts.isEmpty();
        }));
        EXPECT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts.first().startsWith(why + QLatin1Char(' ')) && texts.first().endsWith(end) &&
                    texts.first().contains(QStringLiteral("curl")))
            << texts.first().toStdString();
        ASSERT_TRUE(settle([&] { return answersTaken() == host; }, 10000));
        EXPECT_EQ(answersTaken(allow ? "allow" : "deny"), allow ? host : 1);
    };

    // The configuration service leaves the rule unanswered: the answer
    // goes at once, and nothing is claimed of the rule until its limit.
    say("delay SET_CONFIG_REQUEST 3600"); // answered after the test
    const int sets = m_Simulator->count(requestLine("SET_CONFIG_REQUEST"));
    const double asked = now();
    UXQuestionWindow *window = ask(1, "Allow");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible()) << "answered at once";
    ASSERT_TRUE(m_Simulator->waitForCount(requestLine("SET_CONFIG_REQUEST"), sets + 1));
    ASSERT_TRUE(settle([&] { return now() - asked >= KRConfigD::kSetConfigTimeLimit - 1; }, 30000));
    EXPECT_TRUE(notificationTexts(kept).isEmpty()) << "nothing said before the change's limit";
    expectToldOnce(1, true, text(GetParam().configurationSilent));
    EXPECT_GE(now() - asked, KRConfigD::kSetConfigTimeLimit);
    EXPECT_FALSE(m_Suite->configD->isSilent()) << "the service answers all else";
    say("delay SET_CONFIG_REQUEST 0");

    // The agent silent, the right held and its token not: the token's limit.
    m_Suite->configRights->discard();
    ASSERT_TRUE(m_Suite->configRights->obtain());
    KRTest::drainEvents();
    ASSERT_FALSE(m_Suite->configD->configRightsToken());
    say("mute agent");
    const int setsBefore = m_Simulator->count(requestLine("SET_CONFIG_REQUEST"));
    const double answered = now();
    window = ask(2, "Allow");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    expectToldOnce(2, true, text(GetParam().agentSilent));
    EXPECT_GE(now() - answered, KRAgentTokenReply::kTokenTimeout);

    say("unmute agent");
    ASSERT_TRUE(barrier());
    EXPECT_EQ(answersTaken(), 2) << "one answer per question";
    EXPECT_EQ(m_Simulator->count(requestLine("SET_CONFIG_REQUEST")), setsBefore) << "no rule without a token";
}

// "Always" and then Deny with the right not held and the agent silent: the
// question says that it waits for the permission and takes no answer
// meanwhile; when the agent's authorization service gives up (its wait cut
// short here), the answer goes for this connection only and a notification
// says that the rule was not kept because the agent is not answering.
TEST_P(DesktopSilentServiceControlsTest, AnAlwaysAnswerWaitingForThePermissionSaysSoAndGoesOnceWhenNobodyAnswers)
{
    auto configRights = std::make_shared<KRAdminRights>(KRConfigRightsName, &briefAuthority());
    UXCoreServices services = coreServices();
    services.configRights = configRights;
    startDesktopWithHandOver(services);
    ASSERT_TRUE(settle([&] { return desktop->delegate()->core() != nullptr && suiteLoaded(); }, 60000));
    const QString title = UX::localizedString("Firewall");
    const QString answer = QStringLiteral("ANSWER_TO_QUESTION_REQUEST");

    say("mute agent");
    say("question firewall /usr/bin/curl 203.0.113.3 443");
    UXQuestionWindow *window = nullptr;
    ASSERT_TRUE(settle([&] { return (window = questionWindow(title)) != nullptr; }));
    UXButton *deny = button(*window, UX::localizedString("Deny"));
    UXButton *allow = button(*window, UX::localizedString("Allow"));
    ASSERT_TRUE(deny && allow);
    chooseAlways(*window);
    deny->performClick();
    EXPECT_TRUE(showsLabel(*window, UX::localizedString("Waiting for permission…")));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(allow->isEnabled());
    EXPECT_FALSE(deny->isEnabled());
    allow->performClick();
    deny->performClick();

    ASSERT_TRUE(settle([&] { return !window->isVisible(); }));
    const QString kept = text(GetParam().ruleNotKept);
    ASSERT_TRUE(settle([&] { return !notificationTexts(kept).isEmpty(); }));
    const QStringList texts = notificationTexts(kept);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().startsWith(text(GetParam().agentSilent) + QLatin1Char(' ')) &&
                texts.first().endsWith(text(GetParam().deniedOnce).arg(3)))
        << texts.first().toStdString();
    say("unmute agent");
    ASSERT_TRUE(barrier());
    EXPECT_EQ(m_Simulator->count(answer), 1) << "one answer";
    EXPECT_EQ(linesWith(answer, QStringLiteral("block_as_blacklist")), 1);
    EXPECT_FALSE(configRights->isObtained());
}

// A preference switched with the padlock open: while the change waits for
// the silent agent's token, or for the configuration service's answer to
// it (the service answering all else), the page's strip says which, and the page takes no other change; when it is not kept the
// box goes back and the strip names who did not answer, until the next
// change.
TEST_P(DesktopSilentServiceControlsTest, APreferenceWaitingOnAServiceSaysWhichAndNamesItWhenNotKept)
{
    startProgram();
    auto *page = openPreferencesPage<UXSentraGatePreferencesPageController>(UXSentraGatePreferencesPageIdentifier);
    ASSERT_TRUE(page);
    ASSERT_TRUE(m_Suite->configRights->obtain()); // the padlock opened
    UXCheckBox *safeSearch = page->safeSearchCheckbox();
    UXLabel *strip = page->sendsLabel();
    ASSERT_TRUE(settle([&] { return safeSearch->isEnabled(); }));
    const bool before = safeSearch->boolValue();
    const QString setConfig = requestLine("SET_CONFIG_REQUEST");
    const struct
    {
        const char *what;
        const char *leave;  // what makes the change wait
        const char *answer; // what ends it
        double limit;
        QString waiting;
        QString why;
    } cases[] = {
        {"the agent silent, no token yet", "mute agent", "unmute agent", KRAgentTokenReply::kTokenTimeout,
         text(GetParam().waitingForAgent), text(GetParam().agentSilent)},
        {"the change unanswered", "delay SET_CONFIG_REQUEST 3600", "delay SET_CONFIG_REQUEST 0",
         KRConfigD::kSetConfigTimeLimit, text(GetParam().waitingForConfiguration),
         text(GetParam().configurationSilent)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (QString::fromLatin1(c.leave).startsWith(QLatin1String("delay"))) {
            bool cached = false;
            m_Suite->configD->withConfigRights([&](const KRErrorOpt &error) { cached = !error; });
            ASSERT_TRUE(settle([&] { return cached; }));
        }
        say(c.leave);
        const int sent = m_Simulator->count(setConfig);
        const double clicked = now();
        safeSearch->performClick();
        ASSERT_TRUE(settle([&] { return strip->title() == c.waiting && !strip->isHidden(); }));
        EXPECT_EQ(safeSearch->boolValue(), !before) << "shown while it waits";
        EXPECT_FALSE(safeSearch->isEnabled());
        EXPECT_FALSE(page->categoryCheckboxes().first()->isEnabled()) << "the page takes no other change";
        safeSearch->performClick();
        ASSERT_TRUE(settle([&] { return safeSearch->isEnabled(); }));
        EXPECT_GE(now() - clicked, c.limit);
        EXPECT_EQ(safeSearch->boolValue(), before) << "not kept";
        EXPECT_EQ(strip->title(), text(GetParam().changeNotKept) + c.why);
        // Answered again, the program is whole.
        ASSERT_TRUE(wholeAgainAfter(c.answer));
        EXPECT_LE(m_Simulator->count(setConfig), sent + 1) << "one change sent for two clicks";
    }

    // Answered again: the next change is kept and the strip says nothing.
    const int sent = m_Simulator->count(setConfig);
    safeSearch->performClick();
    ASSERT_TRUE(m_Simulator->waitForCount(setConfig, sent + 1));
    ASSERT_TRUE(settle([&] { return strip->isHidden() && safeSearch->isEnabled(); }));
    ASSERT_TRUE(barrier());
    EXPECT_EQ(safeSearch->boolValue(), !before);
    EXPECT_EQ(page->config()->isSafeSearchEnabled(), !before) << "kept";
}

// Restoring the default settings while the configuration daemon goes away
// mid-way: the alert names the silent service, never the system's text
// of the lost connection.
TEST_P(DesktopSilentServiceControlsTest, ARestoreOfDefaultsCutShortByTheDaemonNamesIt)
{
    startProgram();
    auto *page = openPreferencesPage<UXMainPreferencesPageController>(UXMainPreferencesPageIdentifier);
    ASSERT_TRUE(page);
    ASSERT_TRUE(m_Suite->configRights->obtain()); // the padlock opened
    ASSERT_TRUE(settle([&] { return page->restoreToDefaultsButton()->isEnabled(); }));
    say("mute configd");
    page->restoreToDefaultsButton()->performClick();
    ASSERT_TRUE(settle([&] { return page->shownAlert() != nullptr; }));
    page->shownAlert()->endWithReturnCode(UXAlertDefaultReturn);
    ASSERT_TRUE(settle([&] { return !page->shownAlert(); }));
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("GET_DEFAULT_CONFIG"), 1));
    say("kill configd");
    ASSERT_TRUE(settle([&] { return page->shownAlert() != nullptr; }));
    EXPECT_EQ(page->shownAlert()->informativeText(), text(GetParam().configurationSilent));
    say("restart configd");
}

// Switching a stopped component on asks the agent whether its kernel module
// (not loaded) may load. The agent muted, at the question's limit the
// switch goes back and the row says that the agent is not answering: no
// sheet saying that the system does not allow the module, and no start.
TEST_P(DesktopSilentServiceControlsTest, AKernelModuleQuestionLeftUnansweredIsNoRefusal)
{
    UXCoreServices services = coreServices();
    services.kernelModules = &modules;
    startDesktopWithHandOver(services);
    ASSERT_TRUE(settle([&] { return desktop->delegate()->core() != nullptr && suiteLoaded(); }, 60000));
    say("module sentra unload");
    say("stop sentra");
    UXPopoverDashboardController &page = openDashboard();
    page.showProtectionComponents();
    ComponentsPage &components = *page.protectionComponentsController();
    UXOnOffButton *onOff = components.rowSwitch(ComponentsPage::SentraGuard);
    UXProtectionComponentButton *row = components.rowButton(ComponentsPage::SentraGuard);
    ASSERT_TRUE(settle([&] { return !onOff->boolValue() && onOff->isEnabled(); }));
    say("mute agent");
    const double clicked = now();
    onOff->performClick();
    ASSERT_TRUE(settle([&] { return row->additionalTitle() == text(GetParam().agentSilent); }))
        << row->additionalTitle().toStdString();
    EXPECT_GE(now() - clicked, KRVelkaAgentConnection::kQuestionTimeLimit);
    EXPECT_FALSE(onOff->boolValue()) << "back to stopped";
    EXPECT_TRUE(settle([&] { return onOff->isEnabled(); }));
    EXPECT_EQ(desktop->popover()->sheetView(), nullptr) << "no word of the system's refusal";
    say("unmute agent");
    ASSERT_TRUE(barrier());
    EXPECT_EQ(m_Simulator->count(requestLine("START_SENTRA_REQUEST")), 0);
}

// "Allow Always" on a camera question whose exclusion cannot be kept. The
// right held and the configuration service leaving the change unanswered
// (answering all else): the question goes at once, and at the change's
// limit a notification says that the exclusion was not kept and why,
// naming the service. The right not held and the agent silent:
// the question says that it waits for the permission and takes no answer
// meanwhile; when the agent's authorization service gives up (its wait cut
// short here), the program is allowed this time only and the notification
// names the agent.
TEST_P(DesktopSilentServiceControlsTest, AnAllowAlwaysWhoseExclusionCannotBeKeptGoesOnceAndSaysWhy)
{
    auto adminRights = std::make_shared<KRAdminRights>(KRAdminRightsName, &briefAuthority());
    UXCoreServices services = coreServices();
    services.adminRights = adminRights;
    startDesktopWithHandOver(services);
    ASSERT_TRUE(settle([&] { return desktop->delegate()->core() != nullptr && suiteLoaded(); }, 60000));
    const QString title = UX::localizedString("Privacy Protection");
    const QString answer = QStringLiteral("ANSWER_TO_QUESTION_REQUEST");
    const QString notKept = text(GetParam().cameraNotKept);
    // Asks and chooses "Allow Always" from the allow button's menu.
    const auto askAndAllowAlways = [&]() -> UXQuestionWindow * {
        say("question camera zoom");
        UXQuestionWindow *window = nullptr;
        if (!settle([&] { return (window = questionWindow(title)) != nullptr; }))
            return nullptr;
        for (QMenu *menu : window->findChildren<QMenu *>())
            for (QAction *item : menu->actions())
                if (item->text() == UX::localizedString("Allow Always")) {
                    item->trigger();
                    return window;
                }
        return nullptr;
    };
    // The count-th notification that the exclusion was not kept says why.
    const auto expectTold = [&](int count, const QString &why) {
        ASSERT_TRUE(settle([&] { return notificationTexts(notKept).size() >= count; }));
        const QStringList texts = notificationTexts(notKept);
        ASSERT_EQ(texts.size(), count);
        EXPECT_TRUE(texts.last().startsWith(why + QLatin1Char(' ')) &&
                    texts.last().endsWith(text(GetParam().cameraAllowedOnce)) &&
                    texts.last().contains(QStringLiteral("zoom")))
            << texts.last().toStdString();
    };

    // The right held, the change unanswered. (The configuration client
    // checks its own right, the suite's: held as well.)
    ASSERT_TRUE(adminRights->obtain());
    ASSERT_TRUE(m_Suite->adminRights->obtain());
    KRTest::drainEvents();
    say("delay SET_CONFIG_REQUEST 3600"); // answered after the test
    const double asked = now();
    UXQuestionWindow *window = askAndAllowAlways();
    ASSERT_TRUE(window);
    ASSERT_TRUE(m_Simulator->waitForCount(answer, 1));
    EXPECT_TRUE(settle([&] { return !window->isVisible(); }));
    ASSERT_TRUE(m_Simulator->waitForCount(requestLine("SET_CONFIG_REQUEST"), 1));
    ASSERT_TRUE(settle([&] { return now() - asked >= KRConfigD::kSetConfigTimeLimit - 1; }, 30000));
    EXPECT_TRUE(notificationTexts(notKept).isEmpty()) << "nothing said before the change's limit";
    expectTold(1, text(GetParam().configurationSilent));
    EXPECT_GE(now() - asked, KRConfigD::kSetConfigTimeLimit);
    EXPECT_FALSE(m_Suite->configD->isSilent()) << "the service answers all else";
    say("delay SET_CONFIG_REQUEST 0");

    // The right not held, the agent silent.
    adminRights->discard();
    say("mute agent");
    window = askAndAllowAlways();
    ASSERT_TRUE(window);
    EXPECT_TRUE(showsLabel(*window, UX::localizedString("Waiting for permission…")));
    EXPECT_TRUE(window->isVisible());
    UXButton *block = button(*window, UX::localizedString("Block"));
    ASSERT_TRUE(block);
    EXPECT_FALSE(block->isEnabled());
    block->performClick();
    ASSERT_TRUE(settle([&] { return !window->isVisible(); }));
    expectTold(2, text(GetParam().agentSilent));
    say("unmute agent");
    ASSERT_TRUE(barrier());
    EXPECT_EQ(answersTaken(), 2) << "one answer per question";
    EXPECT_EQ(answersTaken("allow"), 2) << "allowed both times";
    EXPECT_FALSE(adminRights->isObtained());
}

// "Enable" on the notifications page's card of a stopped component whose
// start the configuration service leaves unanswered (answering all else):
// the card says that it waits for the service and takes no second press;
// at the command's limit it says that the component was not started,
// naming the service.
TEST_P(DesktopSilentServiceControlsTest, ACardsStartWaitingOnTheConfigurationServiceSaysSoAndWhyNot)
{
    startProgram();
    say("stop sentra");
    desktop->popover()->showNotifications();
    auto *page = dynamic_cast<UXPopoverNotificationsPageControllerV2 *>(
        desktop->popover()->mainPageController()->notificationsPageController().get());
    ASSERT_TRUE(page);
    UXPopoverNotificationsStackView *stack = page->notificationsStackView();
    const auto card = [&]() -> UXPopoverNotificationsStackView::CardPtr {
        for (const auto &candidate : stack->cards())
            if (candidate->notification()->request().identifier() == kSentraGuardDisabledNotification)
                return candidate;
        return nullptr;
    };
    const auto body = [&] { return card()->notification()->request().content().body(); };
    const auto press = [&] {
        const QPointF at = card()->frame().topLeft() + card()->actionButtonFrame().center();
        card()->mouseDown(at);
        card()->mouseUp(at);
    };
    ASSERT_TRUE(settle([&] { return card() && card()->isActionEnabled(); }));
    const QString start = requestLine("START_SENTRA_REQUEST");

    say("delay START_SENTRA_REQUEST 3600"); // answered after the test
    const double pressed = now();
    press();
    ASSERT_TRUE(m_Simulator->waitForCount(start, 1));
    ASSERT_TRUE(settle([&] { return body() == text(GetParam().waitingForConfiguration); }));
    EXPECT_FALSE(card()->isActionEnabled());
    press();
    ASSERT_TRUE(settle([&] { return body() != text(GetParam().waitingForConfiguration); }));
    EXPECT_GE(now() - pressed, KRConfigD::kCommandTimeLimit);
    EXPECT_EQ(body(), text(GetParam().sentraNotStarted) + text(GetParam().configurationSilent));
    EXPECT_TRUE(card()->isActionEnabled());
    EXPECT_FALSE(m_Suite->configD->isSilent()) << "the service answers all else";
    ASSERT_TRUE(wholeAgainAfter("delay START_SENTRA_REQUEST 0"));
    EXPECT_EQ(m_Simulator->count(start), 1) << "one start for two presses";
}

INSTANTIATE_TEST_SUITE_P(Languages, DesktopSilentServiceControlsTest, testing::ValuesIn(kSilenceLanguages),
                         [](const testing::TestParamInfo<SilenceLanguage> &info) {
                             return QString::fromLatin1(info.param.name).toStdString();
                         });

} // namespace
