// The question windows of the program as app/ puts it together, against
// velka-sim, on a real X server under openbox (and, in the second run,
// without a window manager), where the stacking order and the keyboard are
// the window system's. A question that arrives while a modal window of the
// program is open (the key well's "cannot be used" message, the file
// chooser and the chooser's "File not found" message) waits behind it: the
// modal window stays in front and keeps the keyboard, so Return goes to the
// window the user sees; the question greys its answers and says what to
// close first, takes no click, and comes forward with the keyboard once the
// modal window has ended, taking no click at first. A question shown again
// in the same window, just after the last one went, stays in the window
// manager's "above" layer, in front of the preferences.
#include "tests/app/desktop/DesktopSuiteFixture.h"
#include "tests/app/desktop/ProgramWindows.h"
#include "tests/app/windowmanager/XServer.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/configd/KRConfigD.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/preferences/pages/UXHQAgentConnectionSheetController.h"
#include "UX/preferences/pages/UXHQAgentPreferencesPageController.h"
#include "UX/shared/UXQuestionWindow.h"
#include "UX/toolkit/UXCertificateWell.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXWindow.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXWindowSystemInput.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>

#include <sys/stat.h>

namespace {

class QuestionsUnderAWindowManagerTest : public DesktopSuiteFixture
{
protected:
    void SetUp() override
    {
        if (!XServer::skipReason().isEmpty())
            GTEST_SKIP() << XServer::skipReason().toStdString();
        SuiteTest::SetUp();
        ASSERT_TRUE(files.isValid());
        useFakeClock();
        connectClients();
    }

    void TearDown() override
    {
        // Skipped, nothing was set up.
        if (m_Simulator)
            DesktopSuiteFixture::TearDown();
    }

    // Two floating windows; the other one is to have the keyboard, as the
    // preferences do.
    struct FloatingWindows
    {
        UXBaseWindow other{QRectF(100, 100, 400, 300)};
        UXBaseWindow floating{QRectF(200, 200, 300, 200)};
        FloatingWindows()
        {
            for (auto [window, title] : {std::pair{&other, "other"}, std::pair{&floating, "floating"}}) {
                window->setWindowTitle(QString::fromLatin1(title));
                window->setLevel(UXStatusWindowLevel);
            }
        }
    };

    // The program as main() puts it together over this test's clients,
    // registered for the questions.
    void startProgram()
    {
        startDesktop(coreServices());
        ASSERT_TRUE(settle([&] {
            const auto core = desktop->delegate()->core();
            return core && core->threatRegistry() && core->threatRegistry()->count() == 3;
        }));
        ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("SUBSCRIBE_TO_QUESTION"), 1));
    }

    // The central-management connection sheet of the preferences, open.
    UXHQAgentConnectionSheetController *openConnectionSheet()
    {
        if (!m_Suite->configRights->isObtained() && !m_Suite->configRights->obtain())
            return nullptr;
        auto *page = openPreferencesPage<UXHQAgentPreferencesPageController>(UXHQAgentPreferencesPageIdentifier);
        // The installation's station is connected: off first, then on again.
        if (!page || !settle([&] {
                return page->enableHQConnectionCheckbox()->isEnabled() && page->enableHQConnectionCheckbox()->boolValue();
            }))
            return nullptr;
        page->enableHQConnectionCheckbox()->performClick();
        if (!settle([&] { return page->disconnectionSheet().isShown(); }))
            return nullptr;
        page->disconnectionSheet().disconnectButtonClicked();
        if (!settle([&] { return !page->disconnectionSheet().isShown() && !page->enableHQConnectionCheckbox()->boolValue(); }))
            return nullptr;
        page->enableHQConnectionCheckbox()->performClick();
        UXHQAgentConnectionSheetController &sheet = page->connectionSheet();
        if (!settle([&] { return sheet.isShown() && sheet.certificateFileWell()->isVisible(); }))
            return nullptr;
        return &sheet;
    }

    // The firewall's question, sent by velka-sim; its window once shown.
    UXQuestionWindow *askFirewallQuestion(const QString &program)
    {
        if (!m_Simulator->reply(QStringLiteral("question firewall %1 192.0.2.1 443").arg(program)).startsWith(QStringLiteral("ok")))
            return nullptr;
        UXQuestionWindow *question = nullptr;
        settle([&] {
            question = dynamic_cast<UXQuestionWindow *>(UXTest::shownWindow(QStringLiteral("Firewall")));
            return question && XServer::stackingOrder().contains(question->windowHandle()->winId());
        });
        return question;
    }

    // The question waits: greyed, saying what to close first.
    static testing::AssertionResult waits(UXQuestionWindow &question, const QString &note)
    {
        for (const QString &title : {QStringLiteral("Allow"), QStringLiteral("Deny")}) {
            if (DesktopTest::button(question, title)->isEnabled())
                return testing::AssertionFailure() << title.toStdString() << " is not greyed";
        }
        UXLabel *line = question.modalWindowNote();
        if (!question.isWaitingForModalWindow() || !line || line->isHidden() || line->title() != note)
            return testing::AssertionFailure() << "the note says \"" << (line ? line->title() : QString()).toStdString()
                                               << "\", shown " << (line && !line->isHidden());
        return testing::AssertionSuccess();
    }

    // The question is answered by the window system's click on its button.
    int answers() const { return m_Simulator->count(QStringLiteral("ANSWER_TO_QUESTION_REQUEST")); }

    void advancePastGuard()
    {
        m_Clock->advance(UXQuestionWindow::inputGuardDuration());
        KRTest::drainEvents();
    }

    // The question has come forward: in front of the program's windows,
    // with the keyboard, its answers live again but, for a moment, taking
    // no click; then Deny answers it.
    void expectForwardAndAnswered(UXQuestionWindow &question, const QList<const QWidget *> &behind)
    {
        ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == &question; })) << "the question takes the keyboard";
        ASSERT_TRUE(XServer::barrier());
        for (const QWidget *window : behind)
            EXPECT_TRUE(XServer::isAbove(&question, window)) << window->windowTitle().toStdString();
        EXPECT_FALSE(question.isWaitingForModalWindow());
        EXPECT_TRUE(question.modalWindowNote()->isHidden());
        UXButton *deny = DesktopTest::button(question, QStringLiteral("Deny"));
        ASSERT_TRUE(deny->isEnabled());
        const int before = answers();
        UXTest::click(deny);
        ASSERT_TRUE(barrier());
        EXPECT_EQ(answers(), before) << "a click at once answers nothing";
        advancePastGuard();
        UXTest::click(deny);
        ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST"), before + 1));
        EXPECT_FALSE(question.isVisible());
    }

    QTemporaryDir files;
};

// Mode, the connection sheet, a FIFO in the key well: "cannot be used", a
// message that blocks every window of the program. A firewall question
// comes: the message stays in front with the keyboard, the question greys
// its answers, says to close the message and takes no click. Return closes
// the message; the question comes forward.
TEST_F(QuestionsUnderAWindowManagerTest, AQuestionWaitsBehindTheKeyWellsMessage)
{
    startProgram();
    UXHQAgentConnectionSheetController *sheet = openConnectionSheet();
    ASSERT_TRUE(sheet);
    const auto giveBack = qScopeGuard([&] { m_Suite->configRights->discard(); });
    const QString fifo = files.filePath(QStringLiteral("server.pub"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    sheet->certificateFileWell()->setPath(fifo); // as the chooser hands it over
    UXBaseWindow *message = nullptr;
    ASSERT_TRUE(settle([&] {
        message = dynamic_cast<UXBaseWindow *>(QApplication::activeModalWidget());
        return message && message->isVisible() && QApplication::activeWindow() == message;
    }));
    const std::shared_ptr<UXAlert> alert = UXAlert::alertForWindow(message);
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->messageText().contains(QStringLiteral("cannot be used"))) << alert->messageText().toStdString();
    UXWindow *preferences = desktop->preferences()->window();

    UXQuestionWindow *question = askFirewallQuestion(QStringLiteral("/usr/bin/curl"));
    ASSERT_TRUE(question);
    ASSERT_TRUE(XServer::barrier());
    EXPECT_TRUE(XServer::isAbove(message, question)) << "the message stays in front";
    EXPECT_EQ(QApplication::activeWindow(), message) << "and keeps the keyboard";
    EXPECT_TRUE(waits(*question, QStringLiteral("Close the open message first.")));
    advancePastGuard();
    UXTest::click(DesktopTest::button(*question, QStringLiteral("Allow")));
    UXTest::click(DesktopTest::button(*question, QStringLiteral("Deny")));
    ASSERT_TRUE(barrier());
    EXPECT_EQ(answers(), 0) << "a question that waits takes no answer";

    // The window system's Return goes to the message on top.
    UXTest::pressReturn();
    ASSERT_TRUE(settle([&] { return !message->isVisible(); }));
    expectForwardAndAnswered(*question, {preferences});
}

// The key well's chooser is open when the question comes: it waits behind
// the chooser, saying so. A name that does not exist and Return: the
// chooser's "File not found" opens over the chooser and the question says
// to close the message; the message and the chooser stay in front of it,
// the message with the keyboard. Return closes the message, Escape the
// chooser; the question comes forward.
TEST_F(QuestionsUnderAWindowManagerTest, AQuestionWaitsBehindTheChooserAndItsMessage)
{
    startProgram();
    UXHQAgentConnectionSheetController *sheet = openConnectionSheet();
    ASSERT_TRUE(sheet);
    const auto giveBack = qScopeGuard([&] { m_Suite->configRights->discard(); });
    UXCertificateWell *well = sheet->certificateFileWell();
    const QPoint middle = well->rect().center();
    QTest::mouseClick(well, Qt::LeftButton, Qt::NoModifier, middle);
    QTest::mouseDClick(well, Qt::LeftButton, Qt::NoModifier, middle);
    QTest::mouseRelease(well, Qt::LeftButton, Qt::NoModifier, middle);
    QFileDialog *chooser = UXTest::waitForFileDialog();
    ASSERT_TRUE(chooser);
    UXWindow *preferences = desktop->preferences()->window();

    UXQuestionWindow *question = askFirewallQuestion(QStringLiteral("/usr/bin/curl"));
    ASSERT_TRUE(question);
    ASSERT_TRUE(XServer::barrier());
    EXPECT_TRUE(XServer::isAbove(chooser, question)) << "the chooser stays in front";
    EXPECT_TRUE(settle([&] { return QApplication::activeWindow() == chooser; })) << "and keeps the keyboard";
    EXPECT_TRUE(waits(*question, QStringLiteral("Close the open file chooser first.")));

    auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setText(files.filePath(QStringLiteral("no-such-key.pub")));
    // The message runs a loop of its own until it is closed: what follows
    // is looked at from inside it.
    DesktopTest::WhenAMessageShows shown([&](QMessageBox &box) {
        EXPECT_TRUE(box.text().contains(QStringLiteral("no-such-key.pub"))) << box.text().toStdString();
        EXPECT_TRUE(settle([&] { return QApplication::activeWindow() == &box; })) << "the message has the keyboard";
        ASSERT_TRUE(XServer::barrier());
        EXPECT_TRUE(XServer::isAbove(&box, question)) << "the message stays in front";
        EXPECT_TRUE(XServer::isAbove(chooser, question)) << "and the chooser";
        EXPECT_TRUE(settle([&] { return waits(*question, QStringLiteral("Close the open message first.")); }));
        UXTest::pressReturn();
        EXPECT_TRUE(settle([&] { return !box.isVisible(); })) << "Return closes the message";
    });
    UXTest::pressReturn(chooser->windowHandle());
    ASSERT_TRUE(shown.checked()) << "no message for a file that does not exist";
    ASSERT_TRUE(chooser->isVisible());
    ASSERT_TRUE(settle([&] { return waits(*question, QStringLiteral("Close the open file chooser first.")); }));
    ASSERT_TRUE(XServer::barrier());
    EXPECT_TRUE(XServer::isAbove(chooser, question)) << "the message closed";
    // Without a window manager nobody hands the keyboard back: the user
    // clicks the chooser.
    if (!XServer::hasWindowManager())
        chooser->activateWindow();
    ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == chooser; }));

    UXTest::pressEscape();
    ASSERT_TRUE(settle([&] { return !chooser->isVisible(); })) << "Escape closes the chooser";
    expectForwardAndAnswered(*question, {preferences});
}

// Two questions queued while the preferences float: the second shows in
// the same window as soon as the first goes, in the "above" layer and in
// front of the preferences, each time.
TEST_F(QuestionsUnderAWindowManagerTest, AQuestionShownAgainAtOnceStaysAbove)
{
    if (!XServer::hasWindowManager())
        GTEST_SKIP() << "the window manager's layers";
    startProgram();
    desktop->popover()->showPreferences();
    UXWindow *preferences = desktop->preferences()->window();
    ASSERT_TRUE(settle([&] { return preferences->isVisible(); }));
    ASSERT_TRUE(XServer::barrier());
    ASSERT_TRUE(XServer::isKeptAbove(preferences));

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const int before = answers();
        UXQuestionWindow *question = askFirewallQuestion(QStringLiteral("/usr/bin/curl"));
        ASSERT_TRUE(question);
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("question firewall /usr/bin/nc 192.0.2.2 80")).left(2),
                  QStringLiteral("ok"));
        ASSERT_TRUE(barrier()) << "the second question is in";
        advancePastGuard();
        UXTest::click(DesktopTest::button(*question, QStringLiteral("Deny")));
        ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST"), before + 1));
        ASSERT_TRUE(settle([&] {
            return question->isVisible() && XServer::stackingOrder().contains(question->windowHandle()->winId());
        })) << "the next question, in the same window";
        ASSERT_TRUE(XServer::barrier());
        EXPECT_TRUE(XServer::isKeptAbove(question));
        EXPECT_TRUE(XServer::isAbove(question, preferences));
        advancePastGuard();
        UXTest::click(DesktopTest::button(*question, QStringLiteral("Deny")));
        ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST"), before + 2));
        ASSERT_TRUE(settle([&] { return !question->isVisible(); }));
    }
}

// A floating window hidden and shown again in one turn, as fast as the
// program can: the window manager may still be withdrawing it from its
// last showing, and erases the state written for the new one. It is kept
// in the "above" layer each time, in front of another floating window that
// has the keyboard (as the preferences do), never under it.
TEST_F(QuestionsUnderAWindowManagerTest, AFloatingWindowShownAgainAtOnceStaysAbove)
{
    if (!XServer::hasWindowManager())
        GTEST_SKIP() << "the window manager's layers";
    FloatingWindows windows;
    UXBaseWindow &other = windows.other;
    UXBaseWindow &floating = windows.floating;
    other.makeKeyAndOrderFront();
    ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == &other; }));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        floating.orderOut();
        floating.orderFront();
        ASSERT_TRUE(settle([&] { return floating.windowHandle()->isExposed(); }));
        ASSERT_TRUE(XServer::barrier());
        EXPECT_TRUE(XServer::isKeptAbove(&floating));
        EXPECT_TRUE(XServer::isAbove(&floating, &other));
    }
}

// A floating window shown while the window manager runs behind: it takes
// in the withdrawal of an earlier showing only once the window is on screen
// again, and withdraws the window the program shows (a question shown
// again in the same window was lost so on a loaded machine). The window
// comes back on screen, kept above, in front of the other floating window.
// So too one ordered to the front without taking the keyboard (as a
// question waiting behind a modal window shows): shown again without its
// "above" state, the window manager puts it back into that layer under the
// floating window that has the keyboard; it comes in front all the same,
// and the keyboard stays where it was.
TEST_F(QuestionsUnderAWindowManagerTest, AFloatingWindowWithdrawnLateComesBackInFront)
{
    if (!XServer::hasWindowManager())
        GTEST_SKIP() << "the window manager's withdrawal";
    for (const bool withoutTheKeyboard : {false, true}) {
        SCOPED_TRACE(withoutTheKeyboard ? "without the keyboard" : "as shown");
        FloatingWindows windows;
        UXBaseWindow &other = windows.other;
        UXBaseWindow &floating = windows.floating;
        floating.setAttribute(Qt::WA_ShowWithoutActivating, withoutTheKeyboard);
        other.makeKeyAndOrderFront();
        ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == &other; }));
        floating.orderFront();
        ASSERT_TRUE(settle([&] { return floating.windowHandle()->isExposed(); }));
        ASSERT_TRUE(XServer::barrier());

        XServer::withdrawLate(&floating);
        ASSERT_TRUE(XServer::barrier());
        const WId id = floating.windowHandle()->winId();
        ASSERT_TRUE(
            settle([&] { return floating.windowHandle()->isExposed() && XServer::stackingOrder().contains(id); }))
            << "back on screen";
        ASSERT_TRUE(XServer::barrier());
        EXPECT_TRUE(XServer::isKeptAbove(&floating));
        EXPECT_TRUE(XServer::isAbove(&floating, &other));
        if (withoutTheKeyboard) {
            EXPECT_EQ(QApplication::activeWindow(), &other) << "the keyboard stays where it was";
        }
    }
}

} // namespace
