// Files opened with the program right after it starts, before its client of
// the configuration daemon has heard of the file checker: they wait for it
// and are scanned once it runs, or, when it never comes, are logged as not
// scanned after the wait. In the whole program (test clock, velka-sim) and
// as processes: the real `velka --suite DIR FILE`, and a second start
// handing a file over while the configuration daemon is down.
#include "tests/app/desktop/DesktopSuiteFixture.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVelkaVersion.h"
#include "base/KRLog.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRInstalled.h"
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/ProgramProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

class DesktopOpenedFilesTest : public DesktopSuiteFixture
{
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        ASSERT_TRUE(files.isValid());
        file = files.filePath(QStringLiteral("report.txt"));
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("plain text\n");
    }

    void makeDesktop()
    {
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, m_Suite->authority.get());
        desktop = VelkaDesktop::create(DesktopTest::environmentWithoutTray(m_Suite, coreServices(), deployRights,
                                                                         std::make_shared<DesktopTest::FailingInstaller>(), defaults));
    }

    // The simulator's requests to scan the file.
    int scansOfFile() const
    {
        const QString path = QStringLiteral("included_path: \"%1\"").arg(file);
        int scans = 0;
        for (const QString &line : m_Simulator->lines())
            scans += line.contains(QStringLiteral("START_SCAN_REQUEST")) && line.contains(path);
        return scans;
    }

    QTemporaryDir files;
    QString file;
};

// Opened at once after the start, with the configuration daemon down: the
// file waits; the daemon starts and it is scanned, or it never does and
// the file is let go after the wait, with a log line that says why.
TEST_F(DesktopOpenedFilesTest, FilesOpenedBeforeTheFileCheckerIsKnownWaitForIt)
{
    for (const bool daemonComes : {true, false}) {
        SCOPED_TRACE(daemonComes ? "the daemon starts" : "the daemon never starts");
        if (desktop) {
            desktop->terminate();
            desktop.reset();
        }
        ASSERT_TRUE(m_Simulator->reply(QStringLiteral("kill configd")).startsWith(QStringLiteral("ok")));
        if (!m_Clock) {
            useFakeClock();
            connectClients();
        }
        ASSERT_TRUE(settle([&] { return !m_Suite->configD->isConnected(); }));
        makeDesktop();
        desktop->start();
        KRTest::LogCapture log(KRLogLevelInfo);
        desktop->openFiles({file});
        EXPECT_EQ(desktop->popover()->waitingFiles(), QSet<QString>{file});
        EXPECT_FALSE(log.contains(QStringLiteral("not scanned"))) << log.text().toStdString();

        const int before = scansOfFile();
        if (daemonComes) {
            ASSERT_TRUE(settle([&] { return m_Suite->configD->error().has_value(); }));
            ASSERT_TRUE(m_Simulator->reply(QStringLiteral("restart configd")).startsWith(QStringLiteral("ok")));
            ASSERT_TRUE(settle([&] { return scansOfFile() > before; })) << log.text().toStdString();
            EXPECT_TRUE(desktop->popover()->waitingFiles().isEmpty());
            EXPECT_FALSE(log.contains(QStringLiteral("not scanned"))) << log.text().toStdString();
        } else {
            // Just before the end of the wait it still waits; then it is let go.
            m_Clock->advance(UXPopoverControllerPro::kOpenedFilesWait - 0.5);
            KRTest::drainEvents();
            EXPECT_EQ(desktop->popover()->waitingFiles(), QSet<QString>{file});
            m_Clock->advance(1);
            KRTest::drainEvents();
            EXPECT_TRUE(desktop->popover()->waitingFiles().isEmpty());
            EXPECT_TRUE(log.contains(QStringLiteral(
                "1 file(s) not scanned: the configuration service did not answer within 30 s")))
                << log.text().toStdString();
            EXPECT_EQ(scansOfFile(), before);
        }
    }
}

// The real program: a file named on its command line, and one handed over
// by a second start while the configuration daemon is down, are scanned.
TEST_F(DesktopOpenedFilesTest, TheProgramScansFilesHandedOverAtItsStart)
{
    {
        ProgramProcess program;
        ASSERT_TRUE(program.start({QStringLiteral("--suite"), m_Dir.path(), file}));
        ASSERT_TRUE(program.waitUntilUp());
        EXPECT_TRUE(KRTest::waitFor([&] { return scansOfFile() == 1; }, 30000)) << m_Simulator->lines().join('\n').toStdString();
        EXPECT_EQ(program.terminate(), 0) << program.errors().toStdString();
        EXPECT_FALSE(sanitizerReported(program.errors())) << program.errors().toStdString();
    }
    {
        ASSERT_TRUE(m_Simulator->reply(QStringLiteral("kill configd")).startsWith(QStringLiteral("ok")));
        ProgramProcess program;
        ASSERT_TRUE(program.start({QStringLiteral("--suite"), m_Dir.path()}));
        ASSERT_TRUE(program.waitUntilUp());
        EXPECT_EQ(ProgramProcess::startAgain(program.runtime(), {file}), 0) << "handed over";
        ASSERT_TRUE(m_Simulator->reply(QStringLiteral("restart configd")).startsWith(QStringLiteral("ok")));
        EXPECT_TRUE(KRTest::waitFor([&] { return scansOfFile() == 2; }, 30000)) << m_Simulator->lines().join('\n').toStdString();
        EXPECT_EQ(program.terminate(), 0) << program.errors().toStdString();
        EXPECT_FALSE(sanitizerReported(program.errors())) << program.errors().toStdString();
    }
}

} // namespace
