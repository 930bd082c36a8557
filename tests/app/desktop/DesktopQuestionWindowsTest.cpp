// The question windows of the program as app/ puts it together, in this
// process (offscreen, test clock) over the fake daemons, worked with keys,
// clicks and close requests as the window system delivers them: Escape,
// Return and a close request answer nothing (the windows have no close
// button and wait for their answer); Tab to a button and Space answers,
// once. Each question opens with nothing focused and takes no click or key
// for a moment, so a stray Space or the second click of a double-click
// answers nothing; a window minimised with a question waiting comes back.
// The firewall question names the program the daemon reported, isolated
// from the sentence around it. A question stays in front of the program's
// other windows, whatever opens or closes around it and however the window
// manager restacks them, without taking their keyboard. One that arrives
// while a modal file chooser is open waits behind it, and behind the
// message the chooser opens, greyed and saying what to close first, and
// takes the keyboard once the chooser is closed.
#include "tests/UX/application/CoreTestSupport.h"
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/FakeDaemonsTest.h"
#include "tests/app/desktop/ProgramOverFakeDaemonsTest.h"
#include "tests/app/desktop/ProgramWindows.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/buttons/UXButton.h"
#include "UX/shared/UXQuestionWindow.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/preferences/pages/UXHQAgentConnectionSheetController.h"
#include "UX/preferences/pages/UXHQAgentPreferencesPageController.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXCertificateWell.h"
#include "UX/toolkit/UXControl.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXOpenPanel.h"
#include "UX/toolkit/UXView.h"
#include "UX/toolkit/UXWindow.h"
#include "UX/toolkit/UXWindowStacking.h"
#include "app/AppDelegate.h"
#include "app/KRSuiteClients.h"
#include "app/UXManagerController.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRInstalled.h"
#include "schema/configd_public_ipc.pb.h"
#include "schema/mediamonitor_config.pb.h"
#include "schema/question.pb.h"
#include "schema/rules.pb.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXWindowSystemInput.h"
#include "tools/fakes/KRFakeConfigD.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

using Request = vk::Public2ConfigdMessage;

vk::Question firewallQuestion(quint32 serial, const QString &program)
{
    vk::Question question;
    question.set_serial(serial);
    question.set_origin(vk::APP_MAC_FIREWALL);
    vk::ConnectionInfo *connection = question.mutable_connection();
    connection->set_exe_path(program.toStdString());
    connection->mutable_dst_address()->set_address("192.0.2.44");
    connection->mutable_dst_address()->set_port(443);
    connection->set_divert(vk::ConnectionInfo::OUTPUT);
    return question;
}

vk::Question cameraQuestion(quint32 serial, vk::MediaDeviceInfo::DeviceMediaType type = vk::MediaDeviceInfo::VIDEO)
{
    vk::Question question;
    question.set_serial(serial);
    question.set_origin(vk::APP_MAC_MEDIA_MONITOR);
    vk::MediaDeviceInfo *device = question.mutable_mediadevice();
    device->set_pid(quint32(QCoreApplication::applicationPid())); // a live process: this one
    device->set_mediatype(type);
    return question;
}

vk::Question microphoneQuestion(quint32 serial)
{
    return cameraQuestion(serial, vk::MediaDeviceInfo::AUDIO);
}

// What the program asks of the window system about its windows' stacking,
// in order: a window shown, hidden, made active, raised.
class StackingRequests : public QObject
{
public:
    StackingRequests() { qApp->installEventFilter(this); }
    ~StackingRequests() override { qApp->removeEventFilter(this); }

    // The window's last request of any kind (-1: none).
    qsizetype last(const QWidget *window, std::optional<QEvent::Type> type = std::nullopt) const
    {
        for (qsizetype i = m_Requests.size() - 1; i >= 0; --i) {
            if (m_Requests[i].first == window && (!type || m_Requests[i].second == *type))
                return i;
        }
        return -1;
    }
    // The question was raised after the other window last came up, went or
    // was raised: the window manager leaves the question in front.
    bool raisedAfter(const QWidget *question, const QWidget *other) const
    {
        const qsizetype raised = last(question, QEvent::ZOrderChange);
        return raised >= 0 && raised > last(other);
    }
    // The upper window showed or was raised after the lower one last did:
    // the lower one is not stacked over it.
    bool inFrontOf(const QWidget *upper, const QWidget *lower) const
    {
        const auto cameUp = [&](const QWidget *window) {
            return std::max(last(window, QEvent::Show), last(window, QEvent::ZOrderChange));
        };
        return cameUp(upper) > cameUp(lower);
    }
    qsizetype raises(const QWidget *window) const
    {
        return std::count(m_Requests.begin(), m_Requests.end(), std::pair(window, QEvent::ZOrderChange));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto *widget = qobject_cast<const QWidget *>(watched);
        const QEvent::Type type = event->type();
        if (widget && widget->isWindow() &&
            (type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowActivate ||
             type == QEvent::ZOrderChange))
            m_Requests.append({widget, type});
        return false;
    }

private:
    QList<std::pair<const QWidget *, QEvent::Type>> m_Requests;
};

// The window manager's stacking order, as a test tells it.
class ToldStacking : public UXWindowStacking
{
public:
    ToldStacking() : m_Previous(install(this)) {}
    ~ToldStacking() override { install(m_Previous); }

    std::optional<QList<WId>> order() override { return m_Order; }
    // Bottom to top.
    void tell(const QList<const QWidget *> &windows)
    {
        m_Order.emplace();
        for (const QWidget *window : windows)
            m_Order->append(window->windowHandle()->winId());
        tellChanged();
    }
    void tell(QList<WId> order)
    {
        m_Order = std::move(order);
        tellChanged();
    }

private:
    std::optional<QList<WId>> m_Order;
    UXWindowStacking *m_Previous;
};

class DesktopQuestionWindowsTest : public DesktopTest::ProgramOverFakeDaemonsTest
{
protected:
    // The program over the fake daemons; its question managers registered.
    void startProgram()
    {
        desktop = VelkaDesktop::create(programEnvironment());
        desktop->start();
        ASSERT_TRUE(settle([&] {
            return desktop->managers() && desktop->managers()->firewallManager() &&
                   desktop->managers()->privacyProtectionManager() && suite->configD->macMediaMonitor()->appConfig() &&
                   suite->configD->macMediaMonitor()->appConfig()->camera_access_protection();
        }));
        KRTest::drainEvents();
    }

    // A key as the window system delivers it; a drawn button clicks after its flash.
    void press(UXBaseWindow &window, int key, const QString &text)
    {
        UXTest::pressKey(key, text, window.windowHandle());
        clock.advance(UXButton::kFlashDuration + 0.05);
        KRTest::drainEvents();
    }

    bool tabTo(UXBaseWindow &window, QWidget *target)
    {
        for (int i = 0; i < 40 && window.focusWidget() != target; ++i)
            press(window, Qt::Key_Tab, QStringLiteral("\t"));
        return window.focusWidget() == target;
    }

    // The moment after a question shows, when it takes no click and no key, is over.
    void advancePastGuard()
    {
        clock.advance(UXQuestionWindow::inputGuardDuration());
        KRTest::drainEvents();
    }

    static QStringList labelTexts(UXBaseWindow &window)
    {
        QStringList texts;
        for (QWidget *widget : window.findChildren<QWidget *>()) {
            if (auto *label = dynamic_cast<UXLabel *>(widget))
                texts << label->title();
        }
        return texts;
    }

    static bool hasFocusedControl(UXBaseWindow &window)
    {
        return dynamic_cast<UXControl *>(window.focusWidget()) != nullptr;
    }

    QList<vk::Answer> answers() const
    {
        QList<vk::Answer> list;
        for (const auto &record : configd->records(Request::ANSWER_TO_QUESTION_REQUEST))
            list << record.request.answer();
        return list;
    }

    KRFakeSoundPlayer sounds;
    std::shared_ptr<UXFakeUserNotificationCenter> notifications = std::make_shared<UXFakeUserNotificationCenter>();
    KRInstalled<UXUserNotificationCenter> installedNotifications{notifications.get()};
};

TEST_F(DesktopQuestionWindowsTest, EscapeReturnAndCloseAnswerNothingAndTabAndSpaceAnswerOnce)
{
    startProgram();
    enum Action { Pass, BlockAsBlacklist, BlockAsMatch };
    struct Case
    {
        const char *what;
        vk::Question question;
        QString title;
        QString buttonTitle;
        Action action;
    };
    const Case cases[] = {
        {"firewall, Deny", firewallQuestion(1, QStringLiteral("/usr/bin/curl")), QStringLiteral("Firewall"),
         QStringLiteral("Deny"), BlockAsBlacklist},
        {"firewall, Allow", firewallQuestion(2, QStringLiteral("/usr/bin/curl")), QStringLiteral("Firewall"),
         QStringLiteral("Allow"), Pass},
        {"camera, Block", cameraQuestion(3), QStringLiteral("Privacy Protection"), QStringLiteral("Block"),
         BlockAsMatch},
        {"camera, Allow Once", cameraQuestion(4), QStringLiteral("Privacy Protection"), QStringLiteral("Allow Once"),
         Pass},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        configd->clearRecords();
        configd->pushQuestions({c.question});
        UXBaseWindow *window = questionWindow(c.title);
        ASSERT_TRUE(window);
        UXButton *answer = button(*window, c.buttonTitle);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint) << "no close button";

        // Nothing focused, then the answer's button focused: Escape, Return
        // and Enter answer nothing; nor does a close request.
        EXPECT_FALSE(hasFocusedControl(*window));
        advancePastGuard();
        press(*window, Qt::Key_Escape, QStringLiteral("\x1b"));
        press(*window, Qt::Key_Return, QStringLiteral("\r"));
        ASSERT_TRUE(tabTo(*window, answer));
        press(*window, Qt::Key_Escape, QStringLiteral("\x1b"));
        press(*window, Qt::Key_Return, QStringLiteral("\r"));
        press(*window, Qt::Key_Enter, QStringLiteral("\r"));
        EXPECT_FALSE(UXTest::requestClose(window));
        KRTest::drainEvents();
        ASSERT_TRUE(configDBarrier());
        EXPECT_TRUE(answers().isEmpty());
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->focusWidget(), answer);

        // Space presses the focused button: one answer with the question's serial.
        press(*window, Qt::Key_Space, QStringLiteral(" "));
        ASSERT_TRUE(settle([&] { return !answers().isEmpty(); }));
        EXPECT_FALSE(window->isVisible());
        settle([] { return false; }, 200);
        ASSERT_TRUE(configDBarrier());
        ASSERT_EQ(answers().size(), 1);
        EXPECT_EQ(answers()[0].serial(), c.question.serial());
        EXPECT_EQ(answers()[0].action().has_pass(), c.action == Pass);
        EXPECT_EQ(answers()[0].action().has_block_as_blacklist(), c.action == BlockAsBlacklist);
        EXPECT_EQ(answers()[0].action().has_block_as_match(), c.action == BlockAsMatch);
    }
}

// A program in an application folder without a property list: the question
// names the program, never "All Applications".
TEST_F(DesktopQuestionWindowsTest, TheFirewallQuestionNamesTheProgramTheDaemonReported)
{
    startProgram();
    const QString payload = dir.filePath(QStringLiteral("Apps/Foo.app/Contents/MacOS/payload"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(payload).path()));
    QFile file(payload);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    configd->pushQuestions({firewallQuestion(9, payload)});
    UXBaseWindow *window = questionWindow(QStringLiteral("Firewall"));
    ASSERT_TRUE(window);
    QStringList texts;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (auto *label = dynamic_cast<UXLabel *>(widget))
            texts << label->title();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral(u"\u2068payload\u2069 wants to connect to the network. Allow it?")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.join(QLatin1Char('|')).contains(QStringLiteral("All Applications")));
    UXButton *deny = button(*window, QStringLiteral("Deny"));
    ASSERT_TRUE(deny);
    deny->performClick();
    ASSERT_TRUE(settle([&] { return answers().size() == 1; }));
}

// One question answered from the keyboard, then the next in the same
// window (the camera's next one a microphone question): it opens with
// nothing focused, so a Space typed for another program presses nothing,
// and within its first moment neither Tab nor Space reach a button. After
// that, Tab and Space answer it.
TEST_F(DesktopQuestionWindowsTest, AQuestionShownAfterAKeyboardAnswerTakesNoStrayKey)
{
    startProgram();
    struct Case
    {
        const char *what;
        vk::Question first;
        vk::Question second;
        QString title;
        QString buttonTitle;
        QString secondText;
    };
    const Case cases[] = {
        {"firewall", firewallQuestion(11, QStringLiteral("/usr/bin/curl")), firewallQuestion(12, QStringLiteral("/usr/bin/nc")),
         QStringLiteral("Firewall"), QStringLiteral("Deny"), QStringLiteral("wants to connect")},
        {"camera, then microphone", cameraQuestion(13), microphoneQuestion(14), QStringLiteral("Privacy Protection"),
         QStringLiteral("Block"), QStringLiteral("Microphone Access")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        configd->clearRecords();
        configd->pushQuestions({c.first, c.second});
        UXBaseWindow *window = questionWindow(c.title);
        ASSERT_TRUE(window);
        UXButton *answer = button(*window, c.buttonTitle);
        ASSERT_TRUE(answer);
        advancePastGuard();
        ASSERT_TRUE(tabTo(*window, answer));
        press(*window, Qt::Key_Space, QStringLiteral(" "));
        // No turn of the test clock from here: the next question's moment runs.
        ASSERT_TRUE(KRTest::waitFor([&] { return answers().size() == 1; }));
        EXPECT_EQ(answers()[0].serial(), c.first.serial());
        ASSERT_TRUE(window->isVisible()) << "the next question, in the same window";
        EXPECT_TRUE(labelTexts(*window).join(QLatin1Char('|')).contains(c.secondText));
        EXPECT_FALSE(hasFocusedControl(*window)) << "no button keeps the focus of the last answer";

        // A Space while typing elsewhere; Tab and Space at once.
        press(*window, Qt::Key_Space, QStringLiteral(" "));
        press(*window, Qt::Key_Tab, QStringLiteral("\t"));
        press(*window, Qt::Key_Space, QStringLiteral(" "));
        EXPECT_FALSE(hasFocusedControl(*window));
        advancePastGuard();
        press(*window, Qt::Key_Space, QStringLiteral(" "));
        ASSERT_TRUE(configDBarrier());
        EXPECT_EQ(answers().size(), 1) << "no stray key answers the next question";
        EXPECT_TRUE(window->isVisible());

        ASSERT_TRUE(tabTo(*window, answer));
        press(*window, Qt::Key_Space, QStringLiteral(" "));
        ASSERT_TRUE(settle([&] { return answers().size() == 2; }));
        EXPECT_EQ(answers()[1].serial(), c.second.serial());
        EXPECT_FALSE(window->isVisible());
    }
}

// Two questions queued: the next shows at once where the first was. The
// second click of a double-click on the first question's button (60 ms
// later, or 350 ms) answers nothing; a click after the moment answers it.
TEST_F(DesktopQuestionWindowsTest, ADoubleClickOverTwoQueuedQuestionsAnswersOnlyTheFirst)
{
    startProgram();
    struct Case
    {
        const char *what;
        vk::Question first;
        vk::Question second;
        QString title;
        QString buttonTitle;
    };
    const Case cases[] = {
        {"firewall", firewallQuestion(21, QStringLiteral("/usr/bin/curl")), firewallQuestion(22, QStringLiteral("/usr/bin/nc")),
         QStringLiteral("Firewall"), QStringLiteral("Deny")},
        {"camera", cameraQuestion(23), cameraQuestion(24), QStringLiteral("Privacy Protection"), QStringLiteral("Block")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        configd->clearRecords();
        configd->pushQuestions({c.first, c.second});
        UXBaseWindow *window = questionWindow(c.title);
        ASSERT_TRUE(window);
        UXButton *answer = button(*window, c.buttonTitle);
        ASSERT_TRUE(answer);
        advancePastGuard();
        UXTest::click(answer);
        KRTest::drainEvents();
        ASSERT_TRUE(KRTest::waitFor([&] { return answers().size() == 1; }));
        EXPECT_EQ(answers()[0].serial(), c.first.serial());
        ASSERT_TRUE(window->isVisible()) << "the next question, at once";

        clock.advance(0.06);
        UXTest::click(answer);
        KRTest::drainEvents();
        clock.advance(0.29);
        UXTest::click(answer);
        KRTest::drainEvents();
        ASSERT_TRUE(configDBarrier());
        EXPECT_EQ(answers().size(), 1) << "the question the user never saw stays";
        EXPECT_TRUE(window->isVisible());

        advancePastGuard();
        UXTest::click(answer);
        KRTest::drainEvents();
        ASSERT_TRUE(settle([&] { return answers().size() == 2; }));
        EXPECT_EQ(answers()[1].serial(), c.second.serial());
        EXPECT_FALSE(window->isVisible());
    }
}

// A program whose name holds bidirectional controls: the sentence keeps its
// order (the name between U+2068 and U+2069) and the name shows as it is
// stored, its controls as U+FFFD, never turned round; the tool tip's path too.
TEST_F(DesktopQuestionWindowsTest, AProgramNameWithBidirectionalControlsIsShownIsolatedAndAsItIs)
{
    startProgram();
    const struct
    {
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral(u"evil\u202Efdp.exe"), QStringLiteral(u"evil\uFFFDfdp.exe")},
        {QStringLiteral(u"a\u2066b\u2067c\u2068d\u2069.sh"), QStringLiteral(u"a\uFFFDb\uFFFDc\uFFFDd\uFFFD.sh")},
        {QStringLiteral(u"tool\u200F"), QStringLiteral(u"tool\uFFFD")},
    };
    quint32 serial = 30;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        configd->clearRecords();
        const QString path = QStringLiteral("/opt/tools/") + c.name;
        configd->pushQuestions({firewallQuestion(++serial, path)});
        UXBaseWindow *window = questionWindow(QStringLiteral("Firewall"));
        ASSERT_TRUE(window);
        const QStringList texts = labelTexts(*window);
        EXPECT_TRUE(texts.contains(QStringLiteral(u"\u2068") + c.shown + QStringLiteral(u"\u2069 wants to connect to the network. Allow it?")))
            << texts.join(QLatin1Char('|')).toStdString();
        QString toolTips;
        for (QWidget *widget : window->findChildren<QWidget *>())
            toolTips += widget->toolTip();
        EXPECT_TRUE(toolTips.contains(QStringLiteral(u"\u2068/opt/tools/") + c.shown + QStringLiteral(u"\u2069")))
            << toolTips.toStdString();
        for (const QString &text : texts + QStringList{toolTips})
            EXPECT_FALSE(text.contains(QChar(0x202E)) || text.contains(QChar(0x200F)) || text.contains(QChar(0x2066)));
        advancePastGuard();
        UXButton *deny = button(*window, QStringLiteral("Deny"));
        ASSERT_TRUE(deny);
        UXTest::click(deny);
        ASSERT_TRUE(settle([&] { return answers().size() == 1; }));
    }
}

// The window manager sees a dialog of fixed size that asks for no minimise,
// maximise or close. Minimised (or maximised) with a question waiting, the
// window comes back on a later turn, and as any showing it takes no click
// at first.
TEST_F(DesktopQuestionWindowsTest, AMinimisedQuestionWindowComesBackWhileAQuestionWaits)
{
    startProgram();
    struct Case
    {
        const char *what;
        vk::Question question;
        QString title;
        QString buttonTitle;
    };
    const Case cases[] = {
        {"firewall", firewallQuestion(41, QStringLiteral("/usr/bin/curl")), QStringLiteral("Firewall"), QStringLiteral("Deny")},
        {"camera", cameraQuestion(42), QStringLiteral("Privacy Protection"), QStringLiteral("Block")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        configd->clearRecords();
        configd->pushQuestions({c.question});
        UXBaseWindow *window = questionWindow(c.title);
        ASSERT_TRUE(window);
        UXButton *answer = button(*window, c.buttonTitle);
        ASSERT_TRUE(answer);
        const Qt::WindowFlags flags = window->windowFlags();
        EXPECT_EQ(window->windowType(), Qt::Dialog);
        EXPECT_FALSE(flags.testAnyFlags(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                        Qt::WindowCloseButtonHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        EXPECT_EQ(window->size(), window->minimumSize());

        for (const Qt::WindowState state : {Qt::WindowMinimized, Qt::WindowMaximized, Qt::WindowFullScreen}) {
            SCOPED_TRACE(int(state));
            advancePastGuard();
            window->setWindowState(state);
            ASSERT_TRUE(KRTest::waitFor([&] {
                return !window->windowState().testAnyFlags(Qt::WindowMinimized | Qt::WindowMaximized |
                                                           Qt::WindowFullScreen);
            }));
            EXPECT_TRUE(window->isVisible());
            EXPECT_FALSE(hasFocusedControl(*window));
            UXTest::click(answer);
            KRTest::drainEvents();
        }
        ASSERT_TRUE(configDBarrier());
        EXPECT_TRUE(answers().isEmpty()) << "a window back on screen takes no click at first";

        advancePastGuard();
        UXTest::click(answer);
        ASSERT_TRUE(settle([&] { return answers().size() == 1; }));
        EXPECT_EQ(answers()[0].serial(), c.question.serial());
        EXPECT_FALSE(window->isVisible());
    }
}

// A question waits while the user opens another window of the program,
// works in it (a click: the window manager raises the window clicked) and
// closes it: each time the question is raised again after that window, and
// the keyboard stays where the user put it. A second question window that
// comes up is not pushed back by the first.
TEST_F(DesktopQuestionWindowsTest, AQuestionStaysInFrontOfTheProgramsOtherWindowsWithoutTakingTheirKeyboard)
{
    startProgram();
    struct Case
    {
        const char *what;
        vk::Question question;
        QString title;
        QString buttonTitle;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"firewall, preferences", firewallQuestion(51, QStringLiteral("/usr/bin/curl")), QStringLiteral("Firewall"),
         QStringLiteral("Deny"), [&] { desktop->popover()->showPreferences(); }},
        {"camera, threats", cameraQuestion(52), QStringLiteral("Privacy Protection"), QStringLiteral("Block"),
         [&] { desktop->popover()->showThreats(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        configd->clearRecords();
        StackingRequests requests;
        configd->pushQuestions({c.question});
        UXBaseWindow *question = questionWindow(c.title);
        ASSERT_TRUE(question);
        ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == question; })) << "a question takes the keyboard";

        c.open();
        QWidget *other = nullptr;
        ASSERT_TRUE(settle([&] {
            other = QApplication::activeWindow();
            return other && other != question && other->isVisible();
        }));
        KRTest::drainEvents();
        EXPECT_TRUE(requests.raisedAfter(question, other)) << "opened";
        EXPECT_EQ(QApplication::activeWindow(), other) << "the opened window keeps the keyboard";

        // The user clicks in it (in a corner, away from its controls), and
        // brings it forward again.
        UXView *content = UXBaseWindow::windowOf(other)->contentView();
        UXTest::clickAt(content, QPoint(1, content->height() - 2));
        KRTest::drainEvents();
        EXPECT_GT(requests.last(question, QEvent::ZOrderChange), requests.last(other))
            << "a click, which the window manager answers by raising the window";
        UXBaseWindow::windowOf(other)->makeKeyAndOrderFront();
        KRTest::drainEvents();
        EXPECT_TRUE(requests.raisedAfter(question, other)) << "brought forward";
        EXPECT_EQ(QApplication::activeWindow(), other);
        EXPECT_TRUE(question->isVisible());

        other->close();
        KRTest::drainEvents();
        EXPECT_FALSE(other->isVisible());
        EXPECT_TRUE(requests.raisedAfter(question, other)) << "closed";

        advancePastGuard();
        UXButton *answer = button(*question, c.buttonTitle);
        ASSERT_TRUE(answer);
        UXTest::click(answer);
        ASSERT_TRUE(settle([&] { return answers().size() == 1; }));
        EXPECT_EQ(answers()[0].serial(), c.question.serial());
    }

    // Two questions at once: the later one stays where it came up.
    configd->clearRecords();
    StackingRequests requests;
    configd->pushQuestions({firewallQuestion(53, QStringLiteral("/usr/bin/curl"))});
    UXBaseWindow *firewall = questionWindow(QStringLiteral("Firewall"));
    ASSERT_TRUE(firewall);
    KRTest::drainEvents();
    const qsizetype raised = requests.raises(firewall);
    configd->pushQuestions({cameraQuestion(54)});
    UXBaseWindow *camera = questionWindow(QStringLiteral("Privacy Protection"));
    ASSERT_TRUE(camera);
    ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == camera; }));
    KRTest::drainEvents();
    EXPECT_EQ(requests.raises(firewall), raised);
    EXPECT_TRUE(requests.raisedAfter(camera, firewall));
    advancePastGuard();
    for (auto [window, title] : {std::pair(firewall, QStringLiteral("Deny")), std::pair(camera, QStringLiteral("Block"))})
        UXTest::click(button(*window, title));
    ASSERT_TRUE(settle([&] { return answers().size() == 2; }));
}

// A question arrives while the user chooses a file for the preferences in
// the program's modal file chooser. It shows without asking for the
// keyboard, which the chooser keeps, and is not raised over the chooser:
// the chooser is raised again after it, and stays in front while the user
// works in it. Meanwhile the question's answers are greyed and a line says
// to close the chooser first; a click answers nothing. The chooser closed,
// the question comes to the front of the preferences and takes the
// keyboard, its answers live again but, for a moment, taking no click.
TEST_F(DesktopQuestionWindowsTest, AQuestionThatArrivesDuringAFileChooserWaitsBehindItUntilItCloses)
{
    startProgram();
    desktop->popover()->showPreferences();
    UXPreferencesWindowControllerPro *preferences = desktop->preferences();
    ASSERT_TRUE(preferences);
    UXWindow *window = preferences->window();
    ASSERT_TRUE(settle([&] { return window->isVisible() && QApplication::activeWindow() == window; }));
    const struct
    {
        const char *what;
        vk::Question question;
        QString title;
        QStringList answers; // the first answers the question
    } cases[] = {
        {"firewall", firewallQuestion(61, QStringLiteral("/usr/bin/curl")), QStringLiteral("Firewall"),
         {QStringLiteral("Deny"), QStringLiteral("Allow")}},
        {"camera", cameraQuestion(62), QStringLiteral("Privacy Protection"),
         {QStringLiteral("Block"), QStringLiteral("Allow Once")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        configd->clearRecords();
        window->makeKeyAndOrderFront();
        UXOpenPanel::Options options;
        options.window = window;
        options.directory = dir.path();
        std::optional<QStringList> chosen;
        UXOpenPanel::run(options, [&](const QStringList &paths) { chosen = paths; });
        QFileDialog *chooser = UXTest::waitForFileDialog();
        ASSERT_TRUE(chooser);
        ASSERT_EQ(QApplication::activeModalWidget(), chooser);

        StackingRequests requests;
        configd->pushQuestions({c.question});
        auto *question = dynamic_cast<UXQuestionWindow *>(questionWindow(c.title));
        ASSERT_TRUE(question);
        KRTest::drainEvents();
        EXPECT_TRUE(requests.inFrontOf(chooser, question)) << "the chooser stays in front";
        // (The offscreen platform makes every window it shows active.)
        EXPECT_TRUE(question->testAttribute(Qt::WA_ShowWithoutActivating))
            << "the window manager is not asked to give it the keyboard, which it would hand on to the chooser";
        EXPECT_TRUE(question->isWaitingForModalWindow());
        ASSERT_TRUE(question->modalWindowNote());
        EXPECT_FALSE(question->modalWindowNote()->isHidden());
        EXPECT_EQ(question->modalWindowNote()->title(), QStringLiteral("Close the open file chooser first."));
        for (const QString &title : c.answers)
            EXPECT_FALSE(button(*question, title)->isEnabled()) << title.toStdString() << " greyed";

        // The user works in the chooser, which the window manager raises:
        // the question is not raised over it.
        const qsizetype raised = requests.raises(question);
        chooser->activateWindow();
        UXTest::click(chooser);
        chooser->raise();
        KRTest::drainEvents();
        EXPECT_EQ(requests.raises(question), raised);
        EXPECT_EQ(QApplication::activeWindow(), chooser);
        advancePastGuard();
        UXTest::click(button(*question, c.answers.first()));
        KRTest::drainEvents();
        ASSERT_TRUE(configDBarrier());
        EXPECT_TRUE(answers().isEmpty()) << "a question that waits takes no answer";

        // Closed: in front of the preferences, with the keyboard, guarded anew.
        chooser->reject();
        ASSERT_TRUE(KRTest::waitFor([&] { return chosen.has_value(); }));
        ASSERT_TRUE(KRTest::waitFor([&] { return QApplication::activeWindow() == question; }));
        KRTest::drainEvents();
        EXPECT_TRUE(requests.raisedAfter(question, window));
        EXPECT_TRUE(requests.raisedAfter(question, chooser));
        EXPECT_FALSE(hasFocusedControl(*question));
        EXPECT_FALSE(question->isWaitingForModalWindow());
        EXPECT_TRUE(question->modalWindowNote()->isHidden());
        UXButton *answer = button(*question, c.answers.first());
        ASSERT_TRUE(answer->isEnabled());
        UXTest::click(answer);
        KRTest::drainEvents();
        ASSERT_TRUE(configDBarrier());
        EXPECT_TRUE(answers().isEmpty()) << "a click at once answers nothing";
        advancePastGuard();
        const qsizetype beforeAnswer = requests.last(question);
        UXTest::click(answer);
        ASSERT_TRUE(settle([&] { return answers().size() == 1; }));
        EXPECT_EQ(answers()[0].serial(), c.question.serial());
        EXPECT_FALSE(question->isVisible());
        EXPECT_LT(requests.last(question, QEvent::Show), beforeAnswer) << "answered, it goes without showing anew first";
    }
}

// The question is in front of the preferences while they keep the keyboard;
// then the window manager restacks the windows on its own (a click on a
// frame it draws) and tells its new order. A question it puts below another
// window of the program is raised again, once for each new order: an order
// told again unchanged (the window manager kept it despite the raise) asks
// nothing, nor one where the question is in front or below another
// program's window only. Answered, it follows the order no more.
TEST_F(DesktopQuestionWindowsTest, AQuestionTheWindowManagerStacksBelowAnotherWindowIsRaisedAgain)
{
    ToldStacking stacking;
    startProgram();
    desktop->popover()->showPreferences();
    ASSERT_TRUE(desktop->preferences());
    UXWindow *window = desktop->preferences()->window();
    ASSERT_TRUE(settle([&] { return window->isVisible(); }));
    configd->pushQuestions({firewallQuestion(81, QStringLiteral("/usr/bin/curl"))});
    UXBaseWindow *question = questionWindow(QStringLiteral("Firewall"));
    ASSERT_TRUE(question);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == window; }));
    KRTest::drainEvents();

    StackingRequests requests;
    const WId another = 0x7e0001; // another program's window
    const struct
    {
        const char *what;
        QList<const QWidget *> order; // bottom to top
        bool raised;
    } steps[] = {
        {"the preferences over it", {question, window}, true},
        {"told again unchanged", {question, window}, false},
        {"in front", {window, question}, false},
        {"the preferences over it again", {question, window}, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        const qsizetype raised = requests.raises(question);
        stacking.tell(step.order);
        KRTest::drainEvents();
        EXPECT_EQ(requests.raises(question), raised + (step.raised ? 1 : 0));
        EXPECT_EQ(QApplication::activeWindow(), window) << "the keyboard stays in the preferences";
    }
    const qsizetype raised = requests.raises(question);
    stacking.tell({window->windowHandle()->winId(), question->windowHandle()->winId(), another});
    KRTest::drainEvents();
    EXPECT_EQ(requests.raises(question), raised) << "below another program's window only";

    advancePastGuard();
    UXTest::click(button(*question, QStringLiteral("Deny")));
    ASSERT_TRUE(settle([&] { return answers().size() == 1; }));
    ASSERT_FALSE(question->isVisible());
    stacking.tell({question, window});
    KRTest::drainEvents();
    EXPECT_EQ(requests.raises(question), raised) << "answered";
    EXPECT_FALSE(question->isVisible());
}

// The central-management connection sheet of the preferences, its key
// well, Space: the chooser opens. A question arrives and waits behind it. A
// name that does not exist and Return: the chooser's own message ("File
// not found") opens over the chooser, and the question says to close the
// message. When the window manager tells it stacked the question over the
// message, the chooser and the message are raised again, not the question;
// the message keeps the keyboard and Return closes it. The chooser has the
// keyboard back, the question saying to close the chooser; the chooser
// closed, the question takes the keyboard.
TEST_F(DesktopQuestionWindowsTest, AQuestionWaitsBehindTheChoosersMessageThatHasTheKeyboard)
{
    ToldStacking stacking;
    startProgram();
    ASSERT_TRUE(suite->configRights->obtain()) << "the page's padlock open";
    // Given back while the agent's clients live.
    const auto giveBack = qScopeGuard([&] { suite->configRights->discard(); });
    desktop->popover()->showPreferences();
    UXPreferencesWindowControllerPro *preferences = desktop->preferences();
    ASSERT_TRUE(preferences);
    UXWindow *window = preferences->window();
    preferences->showPage(UXHQAgentPreferencesPageIdentifier);
    auto *page = dynamic_cast<UXHQAgentPreferencesPageController *>(
        preferences->pageWithIdentifier(UXHQAgentPreferencesPageIdentifier));
    ASSERT_TRUE(page);
    ASSERT_TRUE(settle([&] {
        return window->isVisible() && page->enableHQConnectionCheckbox() &&
               page->enableHQConnectionCheckbox()->isEnabled();
    }));
    ASSERT_FALSE(page->enableHQConnectionCheckbox()->boolValue()) << "not connected: the switch opens the sheet";
    page->enableHQConnectionCheckbox()->performClick();
    UXHQAgentConnectionSheetController &sheet = page->connectionSheet();
    ASSERT_TRUE(settle([&] { return sheet.isShown() && sheet.certificateFileWell()->isVisible(); }));
    window->activateWindow();
    ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == window; }));
    sheet.certificateFileWell()->setFocus(Qt::TabFocusReason);
    UXTest::pressKey(Qt::Key_Space, QStringLiteral(" "), window->windowHandle());
    QFileDialog *chooser = UXTest::waitForFileDialog();
    ASSERT_TRUE(chooser);
    ASSERT_EQ(QApplication::activeModalWidget(), chooser);

    StackingRequests requests;
    configd->pushQuestions({firewallQuestion(71, QStringLiteral("/usr/bin/curl"))});
    auto *question = dynamic_cast<UXQuestionWindow *>(questionWindow(QStringLiteral("Firewall")));
    ASSERT_TRUE(question);
    KRTest::drainEvents();
    ASSERT_TRUE(requests.inFrontOf(chooser, question));
    // (The offscreen platform makes every window it shows active; the window
    // system hands the keyboard to the chooser, which blocks the question.)
    chooser->activateWindow();
    ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == chooser; }));
    EXPECT_EQ(question->modalWindowNote()->title(), QStringLiteral("Close the open file chooser first."));

    auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setFocus();
    name->setText(dir.filePath(QStringLiteral("no-such-key.pub")));
    // The message runs a loop of its own until it is closed: what follows is
    // looked at from inside it.
    DesktopTest::WhenAMessageShows message([&](QMessageBox &box) {
        KRTest::drainEvents();
        EXPECT_TRUE(box.text().contains(QStringLiteral("no-such-key.pub"))) << box.text().toStdString();
        EXPECT_TRUE(requests.inFrontOf(&box, question))
            << "the message is in front";
        EXPECT_EQ(QApplication::activeWindow(), &box) << "the message keeps the keyboard";
        EXPECT_TRUE(question->isWaitingForModalWindow());
        EXPECT_EQ(question->modalWindowNote()->title(), QStringLiteral("Close the open message first."));

        const qsizetype raised = requests.raises(question);
        stacking.tell({window, chooser, &box, question});
        KRTest::drainEvents();
        EXPECT_TRUE(requests.inFrontOf(chooser, question)) << "stacked over them by the window manager";
        EXPECT_TRUE(requests.inFrontOf(&box, chooser));
        EXPECT_EQ(requests.raises(question), raised);
        const qsizetype boxRaises = requests.raises(&box);
        stacking.tell({window, chooser, &box, question});
        KRTest::drainEvents();
        EXPECT_EQ(requests.raises(&box), boxRaises) << "the same order told again asks nothing";
        stacking.tell({question, window, chooser, &box});
        KRTest::drainEvents();
        EXPECT_EQ(requests.raises(&box), boxRaises) << "already in front";
        EXPECT_EQ(QApplication::activeWindow(), &box);
        UXTest::pressReturn();
    });
    UXTest::pressReturn(chooser->windowHandle());
    ASSERT_TRUE(message.checked()) << "no message for a file that does not exist";
    ASSERT_TRUE(chooser->isVisible());
    // The window system hands the keyboard back to the chooser (the
    // offscreen one leaves it nowhere).
    chooser->activateWindow();
    ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == chooser; }));
    KRTest::drainEvents();
    EXPECT_EQ(question->modalWindowNote()->title(), QStringLiteral("Close the open file chooser first."));
    EXPECT_FALSE(question->modalWindowNote()->isHidden());

    chooser->reject();
    ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == question; }));
    EXPECT_TRUE(question->isVisible());
    EXPECT_FALSE(question->isWaitingForModalWindow());
}

} // namespace
