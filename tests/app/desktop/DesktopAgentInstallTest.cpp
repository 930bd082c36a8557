// A missing agent installed by the program as app/ puts it together, in
// this process, against velka-sim as a process whose agent is not running.
// The installer is the system's, over a scratch prefix: a stand-in pkexec
// (which records its words and runs the helper, or answers as a dismissed
// dialog does) and velka-sim's stand-in helper, which has the simulator
// start its agent. The program runs the helper, the agent appears, the
// program deploys and reaches its dashboard; a dismissed dialog is said so,
// is not asked again, and opening the program again installs the agent. A
// failing helper is run once and the page says what to do; a helper that
// others than root could have changed is never run; an installation that
// never ends is told after the time limit, with its endless error output
// bounded; an older agent that cannot be updated is said so; the page's
// path stays whole in Portuguese.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/DesktopSuiteFixture.h"

#include "UX/application/UXAgentInstaller.h"
#include "UX/popover/UXDeployWindowController.h"
#include "UX/popover/UXPopoverContentView.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/popover/UXPopoverDeployText.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/text/UXCutTextRecorder.h"
#include "UX/text/UXLocale.h"
#include "UX/text/UXTextLayout.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXSpinningIndicator.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRInstalled.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXCutTexts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace {

class DesktopAgentInstallTest : public DesktopSuiteFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Prefix.isValid());
        QDir(m_Prefix.path()).mkpath(QStringLiteral("bin"));
        DesktopSuiteFixture::SetUp();
        // velka-sim again, writing its stand-in helper where the program's
        // installer looks in the prefix; its agent not running.
        ASSERT_EQ(m_Simulator->quit(), 0);
        m_Simulator = std::make_unique<SimulatorProcess>(m_Dir.path(), QStringList{QStringLiteral("--helper"), helper()});
        ASSERT_TRUE(m_Simulator->start()) << "velka-sim did not start";
        ASSERT_TRUE(QFileInfo(helper()).isExecutable());
        // Root's folders, as an installed helper's are.
        for (const char *folder : {"libexec", "libexec/velka"})
            ::chmod(QFile::encodeName(m_Prefix.filePath(QString::fromLatin1(folder))).constData(), 0755);
        ASSERT_FALSE(UXAgentInstaller::checkHelper(helper())) << "the stand-in may be run";
        ASSERT_TRUE(m_Simulator->reply(QStringLiteral("kill agent")).startsWith(QStringLiteral("ok")));
        writePkexec();
        useFakeClock();
        connectClients();
    }

    QString helper() const { return m_Prefix.filePath(QStringLiteral("libexec/velka/velka-install-agent")); }
    // Where the program's installer looks for the helper; empty: helper().
    QString lookedFor;
    QString pkexec() const { return m_Prefix.filePath(QStringLiteral("bin/pkexec")); }
    QString dismissMark() const { return m_Prefix.filePath(QStringLiteral("dismiss")); }
    // The words pkexec was run with, one run a line.
    QStringList pkexecRuns() const
    {
        QFile file(m_Prefix.filePath(QStringLiteral("pkexec-runs")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The stand-in pkexec: it records its words, then answers as a
    // dismissed dialog does while the mark is there, or runs them.
    void writePkexec()
    {
        QFile file(pkexec());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "echo \"$*\" >> '%1'\n"
                                  "[ -e '%2' ] && exit 126\n"
                                  "exec \"$@\"\n")
                       .arg(m_Prefix.filePath(QStringLiteral("pkexec-runs")), dismissMark())
                       .toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void startProgram()
    {
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, m_Suite->authority.get());
        VelkaDesktop::Environment environment = DesktopTest::environmentWithoutTray(
            m_Suite, coreServices(), deployRights,
            UXAgentInstaller::systemInstaller(lookedFor.isEmpty() ? helper() : lookedFor, pkexec()), defaults);
        environment.deploy.showState = [this](UXDeployState state) {
            states << state;
            if (desktop)
                spinning << desktop->popover()->deployController()->spinner()->isStarted();
        };
        desktop = VelkaDesktop::create(std::move(environment));
        desktop->start();
    }

    // The helper replaced by a script of the test's.
    void writeHelper(const QString &body)
    {
        QFile::remove(helper());
        QFile file(helper());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body.toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadOther | QFileDevice::ExeOther);
    }
    void advance(double seconds)
    {
        for (int i = 0; i < int(seconds); ++i) {
            m_Clock->advance(1);
            KRTest::drainEvents();
        }
    }

    QString pageText() const { return desktop->popover()->deployController()->textLabel()->title(); }
    bool onDashboard() const
    {
        const auto &popover = desktop->popover();
        return desktop->delegate()->core() && popover->mainPageController() &&
               popover->contentView()->activeViewKey() == popover->mainPageController()->uid();
    }

    QTemporaryDir m_Prefix;
    QList<UXDeployState> states;
    QList<bool> spinning; // the page's spinner at each state told
};

TEST_F(DesktopAgentInstallTest, AMissingAgentIsInstalledThroughTheHelperAndTheProgramReachesItsDashboard)
{
    startProgram();
    ASSERT_TRUE(settle([&] { return onDashboard(); }, 60000)) << pageText().toStdString();
    EXPECT_EQ(pkexecRuns(), QStringList({helper() + QStringLiteral(" install com.velka.agent")}));
    EXPECT_TRUE(m_Simulator->waitForCount(QStringLiteral("agent DEPLOY_BUNDLE"), 1)) << "deployed by the new agent";
    const qsizetype installing = states.indexOf(UXDeployState::Installing);
    ASSERT_GE(installing, 0);
    EXPECT_TRUE(spinning.at(installing)) << "the waiting page turns its spinner";
    EXPECT_FALSE(states.contains(UXDeployState::AgentMissing));
    EXPECT_FALSE(states.contains(UXDeployState::InstallFailed));
    EXPECT_EQ(states.last(), UXDeployState::Done);
    EXPECT_FALSE(deployRights->isObtained());
}

TEST_F(DesktopAgentInstallTest, ADismissedDialogIsSaidSoNotAskedAgainAndOpeningTheProgramAgainInstalls)
{
    {
        QFile mark(dismissMark());
        ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    }
    startProgram();
    ASSERT_TRUE(settle([&] { return desktop->deployTool()->isFailed(); }, 60000));
    EXPECT_EQ(pageText(), UX::deployFailureText(UXInstallRefusal(true)));
    EXPECT_EQ(desktop->deployTool()->state(), UXDeployState::InstallFailed);
    EXPECT_FALSE(desktop->popover()->deployController()->spinner()->isStarted()) << "nothing goes on";
    // Two minutes on: one dialog, the agent still not there.
    for (int i = 0; i < 120; ++i) {
        m_Clock->advance(1);
        KRTest::drainEvents();
    }
    EXPECT_EQ(pkexecRuns().size(), 1);
    EXPECT_EQ(m_Simulator->count(QStringLiteral("agent DEPLOY_BUNDLE")), 0);
    EXPECT_FALSE(desktop->delegate()->core());
    EXPECT_EQ(pageText(), UX::deployFailureText(UXInstallRefusal(true)));

    // The user opens the program again, and lets it install this time.
    QFile::remove(dismissMark());
    desktop->reopen();
    ASSERT_TRUE(settle([&] { return onDashboard(); }, 60000)) << pageText().toStdString();
    EXPECT_EQ(pkexecRuns().size(), 2);
    EXPECT_TRUE(m_Simulator->waitForCount(QStringLiteral("agent DEPLOY_BUNDLE"), 1));
}

TEST_F(DesktopAgentInstallTest, AFailingHelperIsRunOnceAndThePageSaysWhatToDoNext)
{
    writeHelper(QStringLiteral("echo 'cannot write the service file' >&2\nexit 1\n"));
    startProgram();
    ASSERT_TRUE(settle([&] { return desktop->deployTool()->isFailed(); }, 60000));
    advance(120);
    EXPECT_EQ(pkexecRuns().size(), 1) << "one authorization per start";
    const KRErrorOpt failure = desktop->deployTool()->failure();
    ASSERT_EQ(UXInstallFailureOf(failure), UXInstallFailure::HelperFailed);
    EXPECT_EQ(failure->userInfo().value(UXInstallOutputKey).toString(), QStringLiteral("cannot write the service file"));
    EXPECT_EQ(pageText(), UX::deployFailureText(*failure));
    EXPECT_TRUE(pageText().contains(QStringLiteral("exit code 1"))) << pageText().toStdString();
    EXPECT_TRUE(pageText().endsWith(QStringLiteral("Open Velka again to try again."))) << pageText().toStdString();
    EXPECT_FALSE(deployRights->isObtained());
}

// A helper that others than root could have changed is never run, and the
// page says why to its last words, in English and in Portuguese (whose
// sentence is the longest), as the program draws it: the page is drawn
// and no text of it is cut.
TEST_F(DesktopAgentInstallTest, AHelperThatOthersCouldHaveChangedIsNeverRun)
{
    const QString velka = m_Prefix.filePath(QStringLiteral("libexec/velka"));
    const QString open = m_Prefix.filePath(QStringLiteral("open"));
    const QString sticky = m_Prefix.filePath(QStringLiteral("sticky"));
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        UXInstallUntrusted why;
        QString lookedFor = QString();
    };
    const Case cases[] = {
        {"world-writable", [&] { ::chmod(QFile::encodeName(helper()).constData(), 0777); }, UXInstallUntrusted::Writable},
        {"writable by others, not its group", [&] { ::chmod(QFile::encodeName(helper()).constData(), 0757); },
         UXInstallUntrusted::Writable},
        {"a link into a world-writable folder",
         [&] {
             QDir().mkpath(open);
             ::chmod(QFile::encodeName(open).constData(), 0777);
             QFile::remove(open + QStringLiteral("/helper"));
             QFile::rename(helper(), open + QStringLiteral("/helper"));
             QFile::link(open + QStringLiteral("/helper"), helper());
         },
         UXInstallUntrusted::Link},
        {"in a world-writable folder", [&] { ::chmod(QFile::encodeName(velka).constData(), 0777); },
         UXInstallUntrusted::FolderWritable},
        {"in a folder others may write, not its group", [&] { ::chmod(QFile::encodeName(velka).constData(), 0757); },
         UXInstallUntrusted::FolderWritable},
        // A user's entry in a sticky folder above the helper's: a link to
        // the helper's folder now, to one of the user's by the time it runs.
        {"through a user's link in a sticky folder",
         [&] {
             QDir().mkpath(sticky);
             ::chmod(QFile::encodeName(sticky).constData(), 01777);
             QFile::remove(sticky + QStringLiteral("/velka"));
             QFile::link(velka, sticky + QStringLiteral("/velka"));
             ASSERT_EQ(::lchown(QFile::encodeName(sticky + QStringLiteral("/velka")).constData(), 4242, 4242), 0);
         },
         UXInstallUntrusted::FolderNotRoots, sticky + QStringLiteral("/velka/velka-install-agent")},
    };
    struct LocaleReset
    {
        ~LocaleReset() { UXLocale::reset(); }
    } localeReset;
    for (const char *language : {"en", "pt-BR"}) {
        SCOPED_TRACE(language);
        UXLocale::setPreferredLanguages({QString::fromLatin1(language)});
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            ::chmod(QFile::encodeName(velka).constData(), 0755);
            QFile::remove(helper());
            writeHelper(QStringLiteral("exit 0\n"));
            c.arrange();
            lookedFor = c.lookedFor;
            states.clear();
            startProgram();
            ASSERT_TRUE(settle([&] { return desktop->deployTool()->state() == UXDeployState::AgentMissing; }, 60000));
            advance(5);
            EXPECT_TRUE(pkexecRuns().isEmpty()) << "never handed to pkexec";
            const KRErrorOpt reason = desktop->deployTool()->reason();
            ASSERT_EQ(UXInstallFailureOf(reason), UXInstallFailure::HelperUntrusted);
            EXPECT_EQ(UXInstallUntrusted(reason->userInfo().value(UXInstallUntrustedKey).toInt()), c.why);
            EXPECT_EQ(pageText(), UX::deployStateText(UXDeployState::AgentMissing, reason));
            EXPECT_TRUE(pageText().remove(QChar(0x2060)).remove(QChar(0x200B)).contains(lookedFor.isEmpty() ? helper() : lookedFor))
                << "names the path";
            // Drawn as the popover shows it: to the last words.
            desktop->popover()->open();
            UXTest::CutTexts cuts;
            const auto &page = desktop->popover()->deployController();
            page->view()->layoutSubtreeIfNeeded();
            page->view()->grab();
            EXPECT_TRUE(cuts.noneCut());
            desktop->terminate();
            desktop.reset();
            QFile::remove(helper());
        }
    }
}

TEST_F(DesktopAgentInstallTest, AnInstallationThatNeverEndsIsToldAfterTheLimitAndItsOutputIsBounded)
{
    // The helper says it has begun to complain (a file), so that the
    // test clock passes the limit only once its output is under way.
    const QString complaining = m_Prefix.filePath(QStringLiteral("complaining"));
    writeHelper(QStringLiteral("echo 'an endless complaint' >&2\n: > '%1'\nexec yes 'an endless complaint' >&2\n")
                    .arg(complaining));
    startProgram();
    // The test clock when the installer was started.
    std::optional<double> started;
    KRSubscriptions subscriptions;
    subscriptions += desktop->deployTool()->progressDidChange.subscribe([&] {
        if (!started && desktop->deployTool()->progress().state == UXDeployToolState::Installing)
            started = m_Clock->now();
    });
    ASSERT_TRUE(settle([&] { return pkexecRuns().size() == 1; }, 60000));
    ASSERT_TRUE(started);
    ASSERT_TRUE(KRTest::waitFor([&] { return QFile::exists(complaining); }, 60000));
    KRTest::waitFor([] { return false; }, 200); // the loop reads what is written
    advance(*started + UXAgentInstaller::kTimeLimit - 1 - m_Clock->now());
    ASSERT_EQ(desktop->deployTool()->state(), UXDeployState::Installing);
    advance(2);
    ASSERT_TRUE(settle([&] { return desktop->deployTool()->isFailed(); }, 60000));
    const KRErrorOpt failure = desktop->deployTool()->failure();
    ASSERT_EQ(UXInstallFailureOf(failure), UXInstallFailure::TimedOut);
    EXPECT_LE(failure->userInfo().value(UXInstallOutputKey).toString().size(), UXAgentInstaller::kOutputTail);
    EXPECT_TRUE(failure->userInfo().value(UXInstallOutputKey).toString().contains(QStringLiteral("an endless complaint")));
    EXPECT_EQ(pageText(), UX::deployFailureText(*failure));
    EXPECT_TRUE(pageText().contains(QStringLiteral("did not finish within 5 minutes (error 100110)")))
        << pageText().toStdString();
    EXPECT_FALSE(desktop->popover()->deployController()->spinner()->isStarted());
    EXPECT_EQ(pkexecRuns().size(), 1);
}

// The program ends while the helper runs as root (here: one that ignores
// SIGTERM): it does not wait for it, and frees what ran it (LeakSanitizer
// at the end of the tests sees no process object left).
TEST_F(DesktopAgentInstallTest, TheProgramEndsAtOnceWhileTheHelperRuns)
{
    const QString pidFile = m_Prefix.filePath(QStringLiteral("helper-pid"));
    writeHelper(QStringLiteral("trap '' TERM\necho $$ > '%1'\nwhile :; do sleep 1; done\n").arg(pidFile));
    startProgram();
    ASSERT_TRUE(settle([&] { return QFileInfo(pidFile).size() > 0; }, 60000));
    desktop->terminate();
    desktop.reset();
    KRTest::drainEvents();
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t helperPid = pid_t(file.readAll().trimmed().toInt());
    ASSERT_GT(helperPid, 0);
    EXPECT_EQ(::kill(helperPid, 0), 0) << "left to end by itself";
    ::kill(helperPid, SIGKILL);
}

TEST_F(DesktopAgentInstallTest, AnOlderAgentWithoutAnInstallerIsSaidToBeOlderAndIsNotAskedForARight)
{
    ASSERT_TRUE(m_Simulator->reply(QStringLiteral("agent install")).startsWith(QStringLiteral("ok")));
    ASSERT_TRUE(m_Simulator->reply(QStringLiteral("agent version 0.1.0.202001011")).startsWith(QStringLiteral("ok")));
    QFile::remove(helper());
    startProgram();
    ASSERT_TRUE(settle([&] { return desktop->deployTool()->isFailed(); }, 60000));
    const KRErrorOpt failure = desktop->deployTool()->failure();
    ASSERT_EQ(UXInstallFailureOf(failure), UXInstallFailure::HelperMissing);
    EXPECT_EQ(pageText(), UX::deployFailureText(*failure));
    EXPECT_TRUE(pageText().startsWith(QStringLiteral("Velka's service is too old and cannot be updated.\n"
                                                     "The version on this computer is 0.1.0.202001011.\n")))
        << pageText().toStdString();
    EXPECT_FALSE(pageText().contains(QStringLiteral("not installed")));
    EXPECT_TRUE(pkexecRuns().isEmpty());
    EXPECT_EQ(m_Simulator->count(QStringLiteral("agent COPY_RIGHTS")), 0) << "no right asked of the agent";
}

// Portuguese puts the path where a line may end after its first "/": the
// path breaks only before a folder's or file's name, never after a slash
// or inside a name (the scratch prefix's "test_app_desktop-XXXXXX").
TEST_F(DesktopAgentInstallTest, ThePagesPathBreaksOnlyBetweenFoldersInPortuguese)
{
    UXLocale::setPreferredLanguages({QStringLiteral("pt-BR")});
    QFile::remove(helper());
    startProgram();
    ASSERT_TRUE(settle([&] { return desktop->deployTool()->state() == UXDeployState::AgentMissing; }, 60000));
    UXLabel *label = desktop->popover()->deployController()->textLabel();
    EXPECT_TRUE(label->title().startsWith(QStringLiteral("O serviço do Velka"))) << label->title().toStdString();
    const UXTextLayout layout(label->attributedTitle(), label->titleRect().width());
    // Each line as shown, the invisible marks left out; the path's place.
    const auto shown = [](QString text) { return text.remove(QChar(0x2060)).remove(QChar(0x200B)); };
    const QString title = shown(label->title());
    const qsizetype path = title.indexOf(helper());
    ASSERT_GE(path, 0) << title.toStdString();
    qsizetype offset = 0;
    int inside = 0;
    for (const UXTextLayout::Line &line : layout.lines()) {
        const QString text = shown(label->title().mid(line.range.location, line.range.length));
        if (offset > path && offset < path + helper().size()) {
            ++inside;
            EXPECT_TRUE(text.startsWith(u'/')) << "a path breaks before a folder's name: " << text.toStdString();
        }
        EXPECT_FALSE(text.trimmed().endsWith(u'/')) << text.toStdString();
        offset += text.size();
    }
    EXPECT_EQ(offset, title.size());
    EXPECT_GE(inside, 1) << "this path is wider than the page";
    EXPECT_GT(layout.lines().size(), 2);
    UXLocale::reset();
}

// A helper that others may write is not run, and the page and the window
// it opens say so to their last words in each language, as the program
// draws them (the path of the scratch prefix is long: the window grows).
TEST_F(DesktopAgentInstallTest, ThePageAndTheWindowSayWhyAHelperOthersMayWriteIsNotRunInEachLanguage)
{
    writeHelper(QStringLiteral("exit 0\n"));
    ::chmod(QFile::encodeName(helper()).constData(), 0757);
    // How each language ends what it says.
    const struct
    {
        const char *language;
        const char *end;
    } languages[] = {
        {"en", "as soon as it runs."},
        {"ru", "как только она запустится."},
        {"pt-BR", "assim que ele estiver em execução."},
    };
    for (const auto &l : languages) {
        SCOPED_TRACE(l.language);
        UXLocale::setPreferredLanguages({QString::fromLatin1(l.language)});
        startProgram();
        ASSERT_TRUE(settle([&] { return desktop->deployTool()->state() == UXDeployState::AgentMissing; }, 60000));
        const KRErrorOpt reason = desktop->deployTool()->reason();
        ASSERT_EQ(UXInstallFailureOf(reason), UXInstallFailure::HelperUntrusted);
        EXPECT_EQ(UXInstallUntrusted(reason->userInfo().value(UXInstallUntrustedKey).toInt()), UXInstallUntrusted::Writable);
        EXPECT_TRUE(pageText().endsWith(QString::fromUtf8(l.end))) << pageText().toStdString();
        const auto &page = desktop->popover()->deployController();
        desktop->deployWindow()->deployPopoverContentViewClicked(*page->contentView());
        ASSERT_TRUE(desktop->deployWindow()->isWindowVisible());
        UXLabel *detail = desktop->deployWindow()->detailLabel();
        EXPECT_TRUE(detail->title().endsWith(QString::fromUtf8(l.end))) << detail->title().toStdString();
        UXTest::CutTexts cuts;
        page->view()->layoutSubtreeIfNeeded();
        page->view()->grab();
        desktop->deployWindow()->window()->contentView()->grab();
        EXPECT_TRUE(cuts.noneCut());
        EXPECT_TRUE(detail->isContentFit());
        desktop->deployWindow()->window()->orderOut();
        desktop->terminate();
        desktop.reset();
    }
    UXLocale::reset();
    EXPECT_TRUE(pkexecRuns().isEmpty()) << "never run";
}

} // namespace
