// The whole program worked from the keyboard (offscreen, against velka-sim,
// with no panel for status items, so the popover is a window): Tab reaches
// every control of the popover and of each preferences page, the padlock
// included, in the order they are read; Space toggles a check box; Escape
// closes the popover window and the threat panel and cancels the New Rule
// sheet from its Port field; the question windows answer to Tab and Space,
// and Escape and Return answer nothing.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/ProgramWindows.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVelkaVersion.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/buttons/UXFRDiscloseButton.h"
#include "UX/buttons/UXPopUpButton.h"
#include "UX/buttons/UXRightsButon.h"
#include "UX/shared/UXFirewallAddRuleSheetController.h"
#include "UX/firewall/UXFirewallManager.h"
#include "UX/shared/UXFirewallRulesTableController.h"
#include "app/UXManagerController.h"
#include "UX/application/UXPopoverWindowController.h"
#include "UX/popover/UXPopover.h"
#include "UX/popover/UXPopoverCaptionControllerPro.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/popover/UXSystemStatusBar.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/UXPreferencesToolbarButton.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/preferences/UXProtectedPreferencesPageController.h"
#include "UX/preferences/pages/UXFirewallPreferencesPageController.h"
#include "UX/privacy/UXMediaMonitorQuestionController.h"
#include "UX/privacy/UXPrivacyProtectionManager.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "UX/toolkit/UXDisclosureTriangle.h"
#include "UX/toolkit/UXFocusRing.h"
#include "UX/toolkit/UXLinkLabel.h"
#include "UX/toolkit/UXSegmentedControl.h"
#include "UX/toolkit/UXStepper.h"
#include "UX/toolkit/UXTextField.h"
#include "UX/toolkit/UXWindow.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRFakeSystemClock.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRInstalled.h"
#include "platform/KRNotificationCenter.h"
#include "tests/platform/sys/PrivateBus.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXWindowSystemInput.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace {

// What a user works in a window: drawn controls, fields, lists (not the
// window's own title-bar buttons), shown and enabled.
bool isWorkedByTheUser(QWidget *widget)
{
    if (!widget->isVisible() || !widget->isEnabled() || widget->size().isEmpty())
        return false;
    if (auto *control = dynamic_cast<UXControl *>(widget); control && !control->isEnabled())
        return false;
    return dynamic_cast<UXButton *>(widget) || dynamic_cast<UXCheckBox *>(widget) ||
           dynamic_cast<UXRightsButon *>(widget) || dynamic_cast<UXPopUpButton *>(widget) ||
           dynamic_cast<UXSegmentedControl *>(widget) || dynamic_cast<UXStepper *>(widget) ||
           dynamic_cast<UXFRDiscloseButton *>(widget) || dynamic_cast<UXDisclosureTriangle *>(widget) ||
           (dynamic_cast<UXLinkLabel *>(widget) && static_cast<UXLinkLabel *>(widget)->hasAction()) ||
           qobject_cast<QLineEdit *>(widget) || qobject_cast<QPlainTextEdit *>(widget) ||
           (qobject_cast<QAbstractItemView *>(widget) && !qobject_cast<QHeaderView *>(widget));
}

QList<QWidget *> controlsIn(QWidget *root)
{
    QList<QWidget *> controls;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (isWorkedByTheUser(widget))
            controls << widget;
    }
    return controls;
}

QString describe(QWidget *widget)
{
    QString name = QString::fromUtf8(typeid(*widget).name());
    if (auto *button = dynamic_cast<UXButton *>(widget))
        name += QStringLiteral(" \"") + button->title() + QLatin1Char('"');
    if (auto *box = dynamic_cast<UXCheckBox *>(widget))
        name += QStringLiteral(" \"") + box->title() + QLatin1Char('"');
    return name;
}

class DesktopKeyboardTest : public SuiteTest
{
protected:
    void SetUp() override
    {
        if (!PrivateBus::isAvailable())
            GTEST_SKIP() << "dbus-daemon is not installed";
        SuiteTest::SetUp();
        ASSERT_TRUE(bus.start());
        useFakeClock();
        connectClients();
    }

    void TearDown() override
    {
        if (desktop)
            desktop->terminate();
        desktop.reset();
        config.reset();
        deployRights.reset();
        // Delivered records hold what they would call: gone before the clients.
        installedNotifications.reset();
        notifications.reset();
        SuiteTest::TearDown();
    }

    // The program as main() puts it together, over this test's clients; no
    // panel shows status items on its bus.
    void startProgram()
    {
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, m_Suite->authority.get());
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
        environment.statusBar = UXSystemStatusBar::create(bus.connect(QStringLiteral("vk-keys-program")), {});
        environment.makers.makePowerAdapterState = [] { return std::shared_ptr<UXPowerAdapterState>(); };
        desktop = VelkaDesktop::create(std::move(environment));
        desktop->start();
        ASSERT_TRUE(settle([&] {
            const auto core = desktop->delegate()->core();
            return core && core->threatRegistry() && core->threatRegistry()->count() == 3;
        }));
    }

    UXBaseWindow &popoverWindow() { return *desktop->popover()->popover()->window(); }

    // A key to the focused widget of the active window (or to the window).
    void key(UXBaseWindow &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == &window ? focus : &window, key, modifiers);
        // A drawn button clicks after its flash.
        settle([] { return false; }, 10);
        m_Clock->advance(UXButton::kFlashDuration + 0.05);
        KRTest::drainEvents();
    }

    // Tab from where the focus is until it comes round: what had the focus,
    // in order, each showing the focus ring.
    QList<QWidget *> tabRound(UXBaseWindow &window)
    {
        QList<QWidget *> seen;
        for (int i = 0; i < 300; ++i) {
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : &window, Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            if (!now || now->window() != &window || (!seen.isEmpty() && now == seen.first()))
                break;
            EXPECT_TRUE(UX::showsFocusRing(*now)) << describe(now).toStdString();
            seen << now;
        }
        return seen;
    }

    // Every control in root was reached by Tab, and going down the round
    // never jumps back up a row.
    void expectEveryControlReached(QWidget *root, const QList<QWidget *> &round, const char *where)
    {
        SCOPED_TRACE(where);
        for (QWidget *control : controlsIn(root))
            EXPECT_TRUE(round.contains(control)) << describe(control).toStdString() << " is not reached by Tab";
        for (qsizetype i = 1; i < round.size(); ++i) {
            const QRect before(round[i - 1]->mapToGlobal(QPoint(0, 0)), round[i - 1]->size());
            const QRect after(round[i]->mapToGlobal(QPoint(0, 0)), round[i]->size());
            EXPECT_GE(after.top(), before.top() - before.height() / 2)
                << describe(round[i]).toStdString() << " comes after " << describe(round[i - 1]).toStdString()
                << ", which lies below it";
        }
    }

    // Tab until the widget has the focus; false when it never gets it.
    bool tabTo(UXBaseWindow &window, QWidget *target)
    {
        for (int i = 0; i < 300 && QApplication::focusWidget() != target; ++i)
            key(window, Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    }

    // The preferences window, opened from the popover's caption and active.
    UXWindow *openPreferences()
    {
        desktop->popover()->showPreferences();
        UXWindow *found = nullptr;
        settle([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *window = dynamic_cast<UXWindow *>(widget);
                if (window && window->isVisible() && !viewsOf<UXPreferencesToolbarButton>(*window).isEmpty())
                    found = window;
            }
            return found != nullptr;
        });
        if (!found)
            return nullptr;
        found->activateWindow();
        settle([&] { return QApplication::activeWindow() == found; });
        return QApplication::activeWindow() == found ? found : nullptr;
    }

    // The home page's button of a page.
    UXPreferencesToolbarButton *homeButton(UXWindow &window, int tag)
    {
        for (UXPreferencesToolbarButton *button : viewsOf<UXPreferencesToolbarButton>(window)) {
            if (button->tag() == tag)
                return button;
        }
        return nullptr;
    }

    // The views of a type under root (our views have no meta-object of their own).
    template <class T>
    static QList<T *> viewsOf(QWidget &root)
    {
        QList<T *> views;
        for (QWidget *widget : root.findChildren<QWidget *>()) {
            if (auto *view = dynamic_cast<T *>(widget))
                views << view;
        }
        return views;
    }

    // The shown view of the given type in the window (the first one).
    template <class T>
    T *shown(QWidget &root)
    {
        for (T *view : viewsOf<T>(root)) {
            if (view->isVisible())
                return view;
        }
        return nullptr;
    }

    KRFakeSoundPlayer sounds;
    KRFakeUserDefaults defaults;
    std::shared_ptr<UXFakeUserNotificationCenter> notifications = std::make_shared<UXFakeUserNotificationCenter>();
    std::unique_ptr<KRInstalled<UXUserNotificationCenter>> installedNotifications =
        std::make_unique<KRInstalled<UXUserNotificationCenter>>(notifications.get());
    PrivateBus bus;
    std::shared_ptr<KRAdminRights> deployRights;
    std::shared_ptr<UXConfigPro> config;
    std::shared_ptr<VelkaDesktop> desktop;
};

TEST_F(DesktopKeyboardTest, TabReachesEveryControlOfThePopoverAndOfEachPreferencesPageAndSpaceTogglesACheckBox)
{
    startProgram();
    ASSERT_TRUE(settle([&] { return popoverWindow().isVisible() && QApplication::activeWindow() == &popoverWindow(); }));
    QWidget *start = QApplication::focusWidget();
    EXPECT_FALSE(start && dynamic_cast<UXControl *>(start)) << "no control looks focused when it opens";
    const QList<QWidget *> popoverRound = tabRound(popoverWindow());
    EXPECT_GE(popoverRound.size(), 5);
    expectEveryControlReached(&popoverWindow(), popoverRound, "the popover");

    // Escape closes the popover window (also where nothing draws a close button).
    key(popoverWindow(), Qt::Key_Escape);
    EXPECT_FALSE(popoverWindow().isVisible());
    EXPECT_FALSE(desktop->popover()->iconController()->isPopoverShown());

    // Every page of the preferences, unlocked so that its controls work,
    // opened from the home page and left with the back arrow, all by keys.
    ASSERT_TRUE(m_Suite->configRights->obtain());
    UXWindow *preferences = openPreferences();
    ASSERT_TRUE(preferences);
    UXWindow &window = *preferences;
    expectEveryControlReached(&window, tabRound(window), "the home page");
    bool toggled = false;
    for (int tag = 0; tag < 10; ++tag) {
        UXPreferencesToolbarButton *open = homeButton(window, tag);
        ASSERT_TRUE(open) << tag;
        const std::string page = open->title().toStdString();
        ASSERT_TRUE(tabTo(window, open)) << page;
        key(window, Qt::Key_Space);
        settle([] { return false; }, 50);
        ASSERT_FALSE(open->isVisible()) << page << " opens";
        const QList<QWidget *> round = tabRound(window);
        expectEveryControlReached(&window, round, page.c_str());
        if (tag != 1) { // every page but the scanner's needs the configuration right
            UXRightsButon *padlock = shown<UXRightsButon>(window);
            ASSERT_TRUE(padlock) << page;
            EXPECT_TRUE(round.contains(padlock))
                << page << ": the padlock " << padlock->size().width() << "x" << padlock->size().height()
                << (padlock->isEnabled() ? " enabled" : " disabled") << " focus policy " << padlock->focusPolicy()
                << " round of " << round.size();
        }
        // Space toggles the first check box that Tab brings the focus to.
        for (QWidget *widget : round) {
            auto *box = dynamic_cast<UXCheckBox *>(widget);
            if (toggled || !box)
                continue;
            ASSERT_TRUE(tabTo(window, box));
            EXPECT_TRUE(UX::showsFocusRing(*box));
            const bool before = box->boolValue();
            key(window, Qt::Key_Space);
            EXPECT_NE(box->boolValue(), before) << box->title().toStdString();
            key(window, Qt::Key_Space);
            EXPECT_EQ(box->boolValue(), before);
            toggled = true;
        }
        // Back to the home page: the caption's one enabled arrow.
        UXButton *back = nullptr;
        for (UXButton *button : viewsOf<UXButton>(*window.customCaptionView())) {
            if (button->isVisible() && button->isEnabled())
                back = button;
        }
        ASSERT_TRUE(back) << page;
        ASSERT_TRUE(tabTo(window, back)) << page;
        key(window, Qt::Key_Space);
        settle([] { return false; }, 50);
        ASSERT_TRUE(open->isVisible()) << page << ": back home";
    }
    EXPECT_TRUE(toggled) << "some page has a check box";
}

TEST_F(DesktopKeyboardTest, EscapeCancelsTheNewRuleSheetFromPortAndClosesTheThreatPanel)
{
    startProgram();
    ASSERT_TRUE(m_Suite->configRights->obtain());
    UXWindow *preferences = openPreferences();
    ASSERT_TRUE(preferences);
    UXWindow &window = *preferences;
    ASSERT_TRUE(tabTo(window, homeButton(window, 7))); // the firewall
    key(window, Qt::Key_Space);
    settle([] { return false; }, 50);
    UXPushButton *add = nullptr;
    ASSERT_TRUE(settle([&] {
        for (UXPushButton *button : viewsOf<UXPushButton>(window)) {
            if (button->isVisible() && button->title() == QStringLiteral("+") && button->isEnabled())
                add = button;
        }
        return add != nullptr;
    }));
    const int sent = m_Simulator->count(QStringLiteral("SET_CONFIG_REQUEST"));

    // "+" from the keyboard opens the New Rule sheet.
    ASSERT_TRUE(tabTo(window, add));
    key(window, Qt::Key_Space);
    ASSERT_TRUE(settle([&] { return window.attachedSheet() != nullptr; }));
    UXBaseWindow *sheetWindow = window.attachedSheet();
    UXTextField *port = shown<UXTextField>(*sheetWindow->contentView());
    ASSERT_TRUE(port);
    UXPushButton *create = nullptr;
    for (UXPushButton *button : viewsOf<UXPushButton>(*sheetWindow->contentView())) {
        if (button->style() == UXButtonStyleGreen)
            create = button;
    }
    ASSERT_TRUE(create);

    // Port has the focus, a port typed: Escape cancels.
    ASSERT_TRUE(tabTo(window, port->lineEdit()));
    QTest::keyClicks(port->lineEdit(), QStringLiteral("8080"));
    EXPECT_TRUE(create->isEnabled());
    key(window, Qt::Key_Escape);
    ASSERT_TRUE(settle([&] { return window.attachedSheet() == nullptr; })) << "Escape cancels with Port focused";
    ASSERT_TRUE(barrier());
    EXPECT_EQ(m_Simulator->count(QStringLiteral("SET_CONFIG_REQUEST")), sent) << "a cancelled rule is not sent";

    // The threat panel: Escape closes it.
    desktop->popover()->showThreats();
    UXWindow *panel = nullptr;
    ASSERT_TRUE(settle([&] {
        const auto threats = std::dynamic_pointer_cast<UXThreatPanelControllerPro>(
            desktop->popover()->footerController()->threatPanelController());
        panel = threats ? threats->window() : nullptr;
        return panel && panel->isVisible() && QApplication::activeWindow() == panel;
    }));
    key(*panel, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(DesktopKeyboardTest, TheQuestionWindowsAnswerToTheKeyboardAndReturnAllowsNothing)
{
    startProgram();
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("SUBSCRIBE_TO_QUESTION"), 1));
    const auto answers = [&](const QString &word) {
        int found = 0;
        for (const QString &line : m_Simulator->lines())
            found += line.contains(QStringLiteral("ANSWER_TO_QUESTION_REQUEST")) && line.contains(word);
        return found;
    };
    // The question window with the title, shown and active.
    const auto questionWindow = [&](const QString &title) -> UXBaseWindow * {
        UXBaseWindow *found = nullptr;
        settle([&] { return (found = dynamic_cast<UXBaseWindow *>(UXTest::shownWindow(title))) != nullptr; });
        // It comes to the front as the active window; the offscreen platform
        // does not hand the activation back to a window shown again.
        if (found && !settle([&] { return QApplication::activeWindow() == found; }, 2000))
            QApplication::setActiveWindow(found);
        return found;
    };
    using DesktopTest::button;

    // Return with nothing focused, and with Allow focused: nothing is answered.
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("question firewall /usr/bin/curl 192.0.2.1 80")).left(2),
              QStringLiteral("ok"));
    UXBaseWindow *firewall = questionWindow(QStringLiteral("Firewall"));
    ASSERT_TRUE(firewall);
    UXButton *allow = button(*firewall, QStringLiteral("Allow"));
    UXButton *deny = button(*firewall, QStringLiteral("Deny"));
    ASSERT_TRUE(allow && deny);
    key(*firewall, Qt::Key_Return);
    ASSERT_TRUE(tabTo(*firewall, allow));
    key(*firewall, Qt::Key_Return);
    key(*firewall, Qt::Key_Enter);
    ASSERT_TRUE(barrier());
    EXPECT_EQ(m_Simulator->count(QStringLiteral("ANSWER_TO_QUESTION_REQUEST")), 0) << "Return allows nothing";
    EXPECT_TRUE(firewall->isVisible());

    // Tab to Deny, Space: denied.
    ASSERT_TRUE(tabTo(*firewall, deny));
    key(*firewall, Qt::Key_Space);
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST"), 1));
    EXPECT_EQ(answers(QStringLiteral("block")), 1);
    EXPECT_FALSE(firewall->isVisible());

    // Tab to Allow, Space: allowed.
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("question firewall /usr/bin/curl 192.0.2.2 443")).left(2),
              QStringLiteral("ok"));
    ASSERT_EQ(questionWindow(QStringLiteral("Firewall")), firewall);
    ASSERT_TRUE(tabTo(*firewall, allow))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "no active window")
        << " focus " << (QApplication::focusWidget() ? describe(QApplication::focusWidget()).toStdString() : "none");
    key(*firewall, Qt::Key_Space);
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST"), 2));
    EXPECT_EQ(answers(QStringLiteral("pass")), 1);

    // Escape answers nothing; the question waits for Deny.
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("question firewall /usr/bin/curl 192.0.2.3 22")).left(2),
              QStringLiteral("ok"));
    ASSERT_EQ(questionWindow(QStringLiteral("Firewall")), firewall);
    key(*firewall, Qt::Key_Escape);
    ASSERT_TRUE(barrier());
    EXPECT_EQ(m_Simulator->count(QStringLiteral("ANSWER_TO_QUESTION_REQUEST")), 2) << "Escape answers nothing";
    EXPECT_TRUE(firewall->isVisible());
    ASSERT_TRUE(tabTo(*firewall, deny));
    key(*firewall, Qt::Key_Space);
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST"), 3));
    EXPECT_EQ(answers(QStringLiteral("block")), 2);
    EXPECT_FALSE(firewall->isVisible());

    // The camera question: Return allows nothing; Tab to Block, Space.
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("event camera-question")).left(2), QStringLiteral("ok"));
    UXBaseWindow *camera = questionWindow(QStringLiteral("Privacy Protection"));
    ASSERT_TRUE(camera) << "the camera question shows (notifications on)";
    UXButton *allowOnce = button(*camera, QStringLiteral("Allow Once"));
    UXButton *block = button(*camera, QStringLiteral("Block"));
    ASSERT_TRUE(allowOnce && block);
    key(*camera, Qt::Key_Return);
    ASSERT_TRUE(tabTo(*camera, allowOnce));
    key(*camera, Qt::Key_Return);
    ASSERT_TRUE(barrier());
    EXPECT_EQ(m_Simulator->count(QStringLiteral("ANSWER_TO_QUESTION_REQUEST")), 3);
    ASSERT_TRUE(tabTo(*camera, block));
    key(*camera, Qt::Key_Space);
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST"), 4));
    EXPECT_EQ(answers(QStringLiteral("block")), 3);
    EXPECT_FALSE(camera->isVisible());
}

} // namespace
