// The program's end at any moment of its start. In this process (offscreen,
// test clock, fake daemons): a signal at each named step of the start, from
// before the loop's first turn to the popover open over the core, ends the
// launch as main() ends it (VelkaLaunch::end): then no task of the
// scheduler waits, and once the clients have gone too no window of the
// program lives: nothing is left for the application object's teardown to
// destroy (a window destroyed there waits for ever on the lock that
// teardown holds). As processes: the real
// `velka` over velka-sim ends on a signal at the moments of its start seen
// from outside, and a start whose single-instance folder is not the user's
// own listens in one that is, where a second start finds it. A settings
// file rewritten in steps around the program's save, and its end, keeps
// the whole edit and the program's changes, also when the program writing
// it holds it open and pauses longer than the settle time; one that
// another program holds with a lease at the start or around a save is
// waited for; a save that gave up is tried again before a kill.
#include "tests/UX/application/CoreTestSupport.h"
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/FakeDaemonsTest.h"
#include "tests/app/desktop/ProgramProcess.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "app/AppDelegate.h"
#include "app/KRSuiteClients.h"
#include "app/VelkaLaunch.h"
#include "app/VelkaSignals.h"
#include "base/KRScheduler.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRUserDefaults.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SettingsStoreWithASwap.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WriteLease.h"
#include "tests/support/WriterProcess.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSet>
#include <QSysInfo>
#include <QWidget>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Something a job holds: gone when the job is.
struct Held
{
};

// Runs on every turn, posting itself again, with what it holds.
void postTurnJob(std::shared_ptr<Held> held, std::shared_ptr<UXPopoverControllerPro> popover, int *runs)
{
    KRScheduler::current().post(0, [held, popover, runs] {
        ++*runs;
        postTurnJob(held, popover, runs);
    });
}

// The three signals' actions as a desktop session starts the program with
// them (this test may run where some are ignored), put back at the end.
class DefaultSignalActions
{
public:
    DefaultSignalActions()
    {
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            struct sigaction action = {};
            action.sa_handler = SIG_DFL;
            ::sigaction(kSignals[i], &action, &m_Saved[i]);
        }
    }
    ~DefaultSignalActions()
    {
        for (size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &m_Saved[i], nullptr);
    }

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

private:
    struct sigaction m_Saved[std::size(kSignals)] = {};
};

void (*signalHandlerOf(int signal))(int)
{
    struct sigaction action = {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

class DesktopEndTest : public DesktopTest::FakeDaemonsTest
{
protected:
    void TearDown() override
    {
        if (launch)
            VelkaLaunch::end(std::move(launch));
        closeSuite();
        persistentData.reset();
        if (fileStore) {
            KRUserDefaults::install(previousStore);
            fileStore.reset();
        }
        DesktopTest::FakeDaemonsTest::TearDown();
    }

    // main()'s launch over the fake daemons; at its end, the clients close
    // as main() closes the shared ones.
    void launchProgram() { launchProgram(defaults); }
    void launchProgram(KRUserDefaults &store)
    {
        suite = KRSuiteClients::create(settings);
        config = UXConfigPro::create(suite->configD, store);
        persistentData = std::make_shared<UXPersistentData>(store);
        statusBar = std::make_shared<UXFakeStatusBar>();
        statusBar->setAvailability(UXStatusBarAvailability::Available);
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, suite->authority.get());
        VelkaLaunch::Steps steps;
        steps.statusBar = statusBar;
        steps.prepare = [this] { ++prepared; };
        steps.environment = [this](const std::shared_ptr<UXStatusBar> &) {
            return DesktopTest::environmentOverFakeDaemons(suite, services(), deployRights,
                                                          std::make_shared<DesktopTest::FailingInstaller>(), config, persistentData);
        };
        steps.ended = [this] { suite->terminate(); };
        launch = VelkaLaunch::start(std::move(steps));
    }

    // One turn of the loop at a time (a step of the launch a turn; the
    // fake agent's answers as they come), the test clock moved on now and
    // then, until it holds.
    bool reach(const std::function<bool()> &reached)
    {
        const QDeadlineTimer deadline(20000);
        for (int turn = 1; !reached(); ++turn) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (turn % 200 == 0)
                clock.advance(0.25);
            std::this_thread::yield();
        }
        return true;
    }

    // The settings in a file at the path, as the program's standard store.
    template <class Store = KRSettingsUserDefaults>
    Store &useSettingsFile(const QString &path)
    {
        auto store = std::make_unique<Store>(path);
        Store &made = *store;
        fileStore = std::move(store);
        previousStore = KRUserDefaults::install(fileStore.get());
        return made;
    }

    // A settings file with a setting of an earlier run; false (with the
    // failure reported) when it is not written.
    static bool writeEarlierSettings(const QString &path)
    {
        KRSettingsUserDefaults earlier(path);
        earlier.setObject(QVariantMap{{QStringLiteral("SoundEnabled"), false}}, QStringLiteral("Config"));
        earlier.setObject(QStringLiteral("kept"), QStringLiteral("EarlierSetting"));
        if (!earlier.synchronize()) {
            ADD_FAILURE() << "the earlier settings are not written";
            return false;
        }
        return true;
    }

    // A settings file with a setting of an earlier run and the program
    // started over it, what its start saved written; null (with the
    // failure reported) when that does not come about.
    template <class Store = KRSettingsUserDefaults>
    Store *launchOverEarlierSettings(const QString &path)
    {
        if (!writeEarlierSettings(path))
            return nullptr;
        Store &store = useSettingsFile<Store>(path);
        launchProgram(store);
        if (!reach([&] { return launch->desktop() && launch->desktop()->delegate()->core(); })) {
            ADD_FAILURE() << "the program does not reach its core";
            return nullptr;
        }
        clock.advance(KRSettingsUserDefaults::kSettleSeconds + 1);
        if (store.isSavePending()) {
            ADD_FAILURE() << "what the start saved is not written";
            return nullptr;
        }
        return &store;
    }

    // The file read anew: the earlier run's setting, these keys and these
    // values of the program's own settings.
    static void expectSettingsFile(const QString &path, const QVariantMap &keys, const QVariantMap &config)
    {
        KRSettingsUserDefaults reread(path);
        EXPECT_EQ(reread.objectForKey(QStringLiteral("EarlierSetting")), QStringLiteral("kept"));
        for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
            EXPECT_EQ(reread.objectForKey(it.key()), it.value()) << it.key().toStdString();
        const QVariantMap saved = reread.objectForKey(QStringLiteral("Config")).toMap();
        for (auto it = config.constBegin(); it != config.constEnd(); ++it)
            EXPECT_EQ(saved.value(it.key()), it.value()) << "Config." << it.key().toStdString();
    }

    std::shared_ptr<UXFakeStatusBar> statusBar;
    std::shared_ptr<VelkaLaunch> launch;
    int prepared = 0;
    std::unique_ptr<KRSettingsUserDefaults> fileStore;
    KRUserDefaults *previousStore = nullptr;
};

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ino_t inodeOf(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// The file at path stays the file it is for the seconds of the program's
// clock, another program holding it meanwhile: nothing is written over it.
void expectNotWrittenOverFor(KRFakeScheduler &clock, const QString &path, ino_t file, double seconds,
                             const char *held)
{
    for (double passed = 0.25; passed <= seconds; passed += 0.25) {
        clock.advance(0.25);
        KRTest::drainEvents();
        ASSERT_EQ(inodeOf(path), file) << "written over " << passed << " s into the " << held;
    }
}

// An edit of the file in place, in two steps: opened with truncation and
// the first part written now, the rest on finish().
class EditInTwoSteps
{
public:
    EditInTwoSteps(const QString &path, const QByteArray &bytes, qsizetype cut) : m_Rest(bytes.mid(cut))
    {
        m_Fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        EXPECT_GE(m_Fd, 0);
        EXPECT_EQ(::write(m_Fd, bytes.constData(), size_t(cut)), cut);
    }
    ~EditInTwoSteps() { finish(); }
    void finish()
    {
        if (m_Fd < 0)
            return;
        EXPECT_EQ(::write(m_Fd, m_Rest.constData(), size_t(m_Rest.size())), m_Rest.size());
        ::close(m_Fd);
        m_Fd = -1;
    }

private:
    QByteArray m_Rest;
    int m_Fd = -1;
};

TEST_F(DesktopEndTest, ASignalAtAnyStepOfTheStartLeavesNothingOfTheProgramToTheApplicationsTeardown)
{
    const auto desktop = [this] { return launch ? launch->desktop() : nullptr; };
    const auto core = [desktop] { return desktop() ? desktop()->delegate()->core() : nullptr; };
    struct Moment
    {
        const char *what;
        std::function<bool()> reached;
        std::function<void()> then; // may be null
    };
    // Work spread over turns (a job that posts itself for the next turn)
    // holding the popover, as the deploy tool's check holds it while it
    // waits for its turn: it stops with the end and lets go of it.
    int jobRuns = 0;
    std::weak_ptr<Held> jobHeld;
    const Moment moments[] = {
        {"before the loop's first turn", [] { return true; }, nullptr},
        {"the interface prepared, nothing made", [&] { return prepared == 1; }, nullptr},
        {"the desktop made, not started", [&] { return desktop() && !launch->isFinished(); }, nullptr},
        {"started: the agent is asked for its version",
         [&] {
             return launch->isFinished()
                 && desktop()->deployTool()->progress().state == UXDeployToolState::Checking;
         },
         nullptr},
        {"the core requested",
         [&] { return desktop() && desktop()->deployTool()->progress().state == UXDeployToolState::RequestingCore; },
         nullptr},
        {"the core arrived", [&] { return core() != nullptr; }, nullptr},
        {"the popover open over the core", [&] { return core() != nullptr; },
         [&] {
             statusBar->item()->performClick();
             ASSERT_TRUE(desktop()->popover()->iconController()->isPopoverShown());
         }},
        {"work over turns holds the popover", [&] { return core() != nullptr; },
         [&] {
             auto held = std::make_shared<Held>();
             jobHeld = held;
             postTurnJob(held, desktop()->popover(), &jobRuns);
         }},
    };
    const int signalsSent[] = {SIGTERM, SIGINT, SIGHUP};
    int sent = 0;
    const DefaultSignalActions defaultActions;
    for (const Moment &moment : moments) {
        SCOPED_TRACE(moment.what);
        QSet<QWidget *> widgetsBefore;
        for (QWidget *widget : QApplication::allWidgets())
            widgetsBefore.insert(widget);
        launchProgram();
        ASSERT_TRUE(reach(moment.reached));
        if (moment.then)
            moment.then();

        // What main() does with a signal: the loop's next turn ends it.
        int received = 0;
        bool granted = false;
        {
            VelkaSignals ending([&](int signal) {
                received = signal;
                granted = launch->shouldEnd(UXTerminationRequestSignal);
            });
            ASSERT_TRUE(ending.isWatching());
            const int signal = signalsSent[sent++ % 3];
            ASSERT_EQ(::raise(signal), 0);
            ASSERT_TRUE(reach([&] { return received != 0; }));
            EXPECT_EQ(received, signal);
        }
        EXPECT_TRUE(granted) << "a signal ends the program";

        const std::weak_ptr<VelkaLaunch> weakLaunch = launch;
        const std::weak_ptr<VelkaDesktop> weakDesktop = desktop();
        const std::weak_ptr<UXPopoverControllerPro> weakPopover = desktop() ? desktop()->popover() : nullptr;
        const std::weak_ptr<UXPopoverIconControllerPro> weakItem = launch->statusItem();
        const int runsBefore = jobRuns;
        VelkaLaunch::end(std::move(launch));

        // Nothing waits for a turn: what waited is gone with what it held.
        EXPECT_EQ(KRQtScheduler::pendingTaskCount(), 0);
        EXPECT_EQ(clock.pendingCount(), 0);
        EXPECT_TRUE(jobHeld.expired());
        EXPECT_FALSE(statusBar->item()) << "the item has left the panel";
        KRTest::drainEvents();
        EXPECT_EQ(jobRuns, runsBefore) << "the work stopped";

        // The program's clients live as long as the process (an answer the
        // agent still owes holds its completion); once the test's go too,
        // nothing of the program is left, while the application object is.
        suite.reset();
        deployRights.reset();
        EXPECT_TRUE(weakLaunch.expired());
        EXPECT_TRUE(weakDesktop.expired());
        EXPECT_TRUE(weakPopover.expired());
        EXPECT_TRUE(weakItem.expired());
        QStringList alive;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (!widgetsBefore.contains(widget))
                alive << QString::fromLatin1(widget->metaObject()->className());
        }
        EXPECT_TRUE(alive.isEmpty()) << alive.join(QStringLiteral(", ")).toStdString();
        prepared = 0;
    }
}

// The user's settings file rewritten in place in two steps (a script, a
// copy from a slow source) while the program runs, with a save of the
// program in between: the save waits until the file has stayed unchanged,
// so the whole edit and the program's change are in the file, and the
// program's settings never take the half file's values. A save still
// waiting when the program ends is made once the file has settled, within
// a short wait.
TEST_F(DesktopEndTest, ASettingsFileRewrittenInTwoStepsAroundASaveKeepsTheEditAndTheProgramsChanges)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Velka/Velka.conf"));
    KRSettingsUserDefaults *const launched = launchOverEarlierSettings(path);
    ASSERT_TRUE(launched);
    KRSettingsUserDefaults &store = *launched;

    // The edit puts lines before the file's own; its first step ends in the
    // middle of one, before them.
    const QByteArray header = "[General]\n";
    const QByteArray before = fileContents(path);
    ASSERT_TRUE(before.startsWith(header));
    const QByteArray edit = header + "Hand1=one\nHand2=two\nHand3=three\n" + before.mid(header.size());
    {
        EditInTwoSteps writer(path, edit, edit.indexOf("Hand2=") + 8);
        const ino_t edited = inodeOf(path);
        config->setNotificationsEnabled(false);
        EXPECT_EQ(inodeOf(path), edited) << "not written over the half file";
        EXPECT_FALSE(config->soundEnabled()) << "the program's settings, not the half file's";
        EXPECT_FALSE(config->notificationsEnabled());
        EXPECT_EQ(store.objectForKey(QStringLiteral("EarlierSetting")), QStringLiteral("kept"));

        clock.advance(0.5);
        writer.finish();
        ASSERT_TRUE(reach([&] { return inodeOf(path) != edited; })) << "written once the file has settled";
    }
    expectSettingsFile(path, {{QStringLiteral("Hand1"), QStringLiteral("one")}, {QStringLiteral("Hand3"), QStringLiteral("three")}},
                       {{QStringLiteral("SoundEnabled"), false}, {QStringLiteral("NotificationsEnabled"), false}});

    // Again, and the program ends (as main() ends it once its loop has
    // returned) after the rest, with its save still waiting.
    const QByteArray saved = fileContents(path);
    const QByteArray second = header + "Hand4=four\n" + saved.mid(header.size());
    {
        EditInTwoSteps writer(path, second, header.size() + 3);
        config->setScanAutoActions(true);
        ASSERT_TRUE(store.isSavePending());
        clock.advance(0.25);
        writer.finish();
    }
    const double ending = clock.now();
    VelkaLaunch::end(std::move(launch));
    EXPECT_LE(clock.now() - ending, KRSettingsUserDefaults::kEndWaitSeconds) << "a short wait";
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_FALSE(store.isSavePending());
    expectSettingsFile(path, {{QStringLiteral("Hand4"), QStringLiteral("four")}, {QStringLiteral("Hand1"), QStringLiteral("one")}},
                       {{QStringLiteral("ScanAutoActions"), true}, {QStringLiteral("SoundEnabled"), false}});
}

// The user's settings file rewritten in place by another program that keeps
// it open and pauses 3.5 s around a save of the program (a copy from a slow
// source, a script waiting on something): nothing is written over it while
// that program holds it, so no key of its edit is lost and no value cut,
// and the program's changes follow once it has closed the file. Again with
// the program's end after the close.
TEST_F(DesktopEndTest, ASettingsFileHeldOpenByAWriterThatPausesAroundASaveIsNeverCut)
{
    const QString leases = WriterProcess::folderWithLeases();
    ASSERT_FALSE(leases.isEmpty()) << "no folder here where the system shows writers";
    QTemporaryDir dir(leases + QStringLiteral("/velka-end-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Velka/Velka.conf"));
    KRSettingsUserDefaults *const launched = launchOverEarlierSettings(path);
    ASSERT_TRUE(launched);
    KRSettingsUserDefaults &store = *launched;
    // The writer's pause, on the program's clock: nothing written over the
    // file meanwhile, and the program keeps its own settings.
    const auto pause = [&](ino_t edited) {
        ASSERT_NO_FATAL_FAILURE(expectNotWrittenOverFor(clock, path, edited, 3.5, "pause"));
        EXPECT_FALSE(config->soundEnabled()) << "the program's settings, not the half file's";
        EXPECT_EQ(store.objectForKey(QStringLiteral("EarlierSetting")), QStringLiteral("kept"));
    };

    // The edit puts lines before the file's own and pauses in the middle of
    // a value.
    const QByteArray header = "[General]\n";
    const QByteArray before = fileContents(path);
    ASSERT_TRUE(before.startsWith(header));
    const QByteArray edit = header + "Hand1=one\nHand2=two\nHand3=three\n" + before.mid(header.size());
    {
        const qsizetype cut = edit.indexOf("Hand2=") + 8;
        WriterProcess writer(path);
        ASSERT_TRUE(writer.write(edit.left(cut)));
        const ino_t edited = inodeOf(path);
        config->setNotificationsEnabled(false);
        ASSERT_TRUE(store.isSavePending());
        ASSERT_NO_FATAL_FAILURE(pause(edited));
        EXPECT_FALSE(config->notificationsEnabled());
        ASSERT_TRUE(writer.write(edit.mid(cut)));
        ASSERT_TRUE(writer.close());
        ASSERT_TRUE(reach([&] { return inodeOf(path) != edited; })) << "written once it is closed and settled";
    }
    expectSettingsFile(path,
                       {{QStringLiteral("Hand1"), QStringLiteral("one")},
                        {QStringLiteral("Hand2"), QStringLiteral("two")},
                        {QStringLiteral("Hand3"), QStringLiteral("three")}},
                       {{QStringLiteral("SoundEnabled"), false}, {QStringLiteral("NotificationsEnabled"), false}});

    // Again, and the program ends (as main() ends it once its loop has
    // returned) after the close, with its save still waiting.
    const QByteArray saved = fileContents(path);
    const QByteArray second = header + "Hand4=four\n" + saved.mid(header.size());
    {
        const qsizetype cut = header.size() + 8;
        WriterProcess writer(path);
        ASSERT_TRUE(writer.write(second.left(cut)));
        const ino_t edited = inodeOf(path);
        config->setScanAutoActions(true);
        ASSERT_TRUE(store.isSavePending());
        ASSERT_NO_FATAL_FAILURE(pause(edited));
        ASSERT_TRUE(writer.write(second.mid(cut)));
        ASSERT_TRUE(writer.close());
    }
    const double ending = clock.now();
    VelkaLaunch::end(std::move(launch));
    EXPECT_LE(clock.now() - ending, KRSettingsUserDefaults::kEndWaitSeconds) << "a short wait";
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_FALSE(store.isSavePending());
    expectSettingsFile(path, {{QStringLiteral("Hand4"), QStringLiteral("four")}, {QStringLiteral("Hand2"), QStringLiteral("two")}},
                       {{QStringLiteral("ScanAutoActions"), true},
                        {QStringLiteral("NotificationsEnabled"), false},
                        {QStringLiteral("SoundEnabled"), false}});
}

// Another program's lease on the user's settings file (a file server's
// oplocks, a tool using F_SETLEASE), held 5 s while the program starts and
// again around a change that it saves: "would block" is a wait, told at the
// default log level, never a file that cannot be read. Once the lease goes
// the file is read, the settings it held are the program's again, and what
// the user changed meanwhile is saved beside them.
TEST_F(DesktopEndTest, ASettingsFileLeasedByAnotherProgramIsWaitedForAtTheStartAndAroundASave)
{
    const QString leases = WriterProcess::folderWithLeases();
    ASSERT_FALSE(leases.isEmpty()) << "no folder here where the system grants leases";
    QTemporaryDir dir(leases + QStringLiteral("/velka-end-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Velka/Velka.conf"));
    ASSERT_TRUE(writeEarlierSettings(path));
    // The lease held 5 s on the program's clock: the file stays as it is
    // (looked at without an open, which the lease would hold up).
    const auto hold = [&](WriteLease &lease, ino_t file) {
        ASSERT_NO_FATAL_FAILURE(expectNotWrittenOverFor(clock, path, file, 5, "lease"));
        lease.release();
    };

    const ino_t earlier = inodeOf(path);
    std::unique_ptr<KRTest::LogCapture> log;
    {
        WriteLease lease(path);
        ASSERT_TRUE(lease.isHeld()) << std::strerror(lease.error());
        KRSettingsUserDefaults *made = nullptr;
        {
            KRTest::LogCapture log(KRLogLevelError); // the level until the settings arrive
            made = &useSettingsFile(path);
            EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("held by another program (a lease)")), 1)
                << qPrintable(log.text());
        }
        KRSettingsUserDefaults &store = *made;
        launchProgram(store);
        ASSERT_TRUE(reach([&] { return launch->desktop() && launch->desktop()->delegate()->core(); }));
        EXPECT_TRUE(store.isReadPending());
        log = std::make_unique<KRTest::LogCapture>(KRLogLevelError); // the core has set the program's own
        config->setNotificationsEnabled(false);
        EXPECT_TRUE(store.isSavePending());
        // What the screens read of the settings before the file came.
        int told = 0;
        KRSubscriptions watch;
        watch += config->subscribe([&] { ++told; });
        KRTest::drainEvents();
        const int toldBefore = told;
        ASSERT_NO_FATAL_FAILURE(hold(lease, earlier));
        clock.advance(KRSettingsUserDefaults::kWriterLookSeconds);
        EXPECT_FALSE(store.isReadPending()) << "read once the lease has gone";
        KRTest::drainEvents();
        EXPECT_GT(told, toldBefore) << "the screens are told to read the file's settings";
        EXPECT_FALSE(config->soundEnabled()) << "the earlier setting";
        EXPECT_FALSE(config->notificationsEnabled()) << "the user's change";
        EXPECT_EQ(store.objectForKey(QStringLiteral("EarlierSetting")), QStringLiteral("kept"));
        ASSERT_TRUE(reach([&] { return !store.isSavePending(); }));
    }
    expectSettingsFile(path, {}, {{QStringLiteral("SoundEnabled"), false}, {QStringLiteral("NotificationsEnabled"), false}});

    {
        const ino_t saved = inodeOf(path);
        WriteLease lease(path);
        ASSERT_TRUE(lease.isHeld()) << std::strerror(lease.error());
        config->setScanAutoActions(true);
        EXPECT_TRUE(fileStore->isSavePending());
        ASSERT_NO_FATAL_FAILURE(hold(lease, saved));
        clock.advance(KRSettingsUserDefaults::kWriterLookSeconds);
        EXPECT_FALSE(fileStore->isSavePending()) << "saved once the lease has gone";
    }
    expectSettingsFile(path, {},
                       {{QStringLiteral("SoundEnabled"), false},
                        {QStringLiteral("NotificationsEnabled"), false},
                        {QStringLiteral("ScanAutoActions"), true}});
    EXPECT_EQ(log->count(QStringLiteral("[INFO]"), QStringLiteral("held by another program (a lease)")), 1)
        << "the wait around the save: " << qPrintable(log->text());
    EXPECT_EQ(log->count(QStringLiteral("[ERROR]"), QStringLiteral("Settings:")), 0) << qPrintable(log->text());
}

// The user's settings file swapped for a FIFO between a save's look at it
// and its read: the save gives up, is tried again within seconds, sets the
// FIFO aside and saves, so that a kill of the program then loses nothing.
TEST_F(DesktopEndTest, ASaveThatGaveUpAfterASwapOfTheSettingsFileIsTriedAgainBeforeAKill)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Velka/Velka.conf"));
    SettingsStoreWithASwap *const store = launchOverEarlierSettings<SettingsStoreWithASwap>(path);
    ASSERT_TRUE(store);
    store->swap = [](const QString &at) { ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0); };
    KRTest::LogCapture log(KRLogLevelError);
    config->setNotificationsEnabled(false);
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("cannot be read now")), 1) << qPrintable(log.text());
    EXPECT_TRUE(store->isSavePending()) << "tried again";

    clock.advance(KRSettingsUserDefaults::kFailedSaveRetrySeconds);
    KRTest::drainEvents();
    // A kill now leaves what the file holds.
    expectSettingsFile(path, {}, {{QStringLiteral("SoundEnabled"), false}, {QStringLiteral("NotificationsEnabled"), false}});
    EXPECT_TRUE(store->setAsidePath().startsWith(path + QStringLiteral(".fifo-"))) << qPrintable(store->setAsidePath());
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("Settings:")), 1) << qPrintable(log.text());
}

// Each signal reaches the loop in turn, but one that the program was
// started with ignored (nohup) stays ignored; at the end every action is
// as it was.
TEST(VelkaSignals, EachSignalArrivesOnTheLoopButOneIgnoredAtTheStartStaysIgnored)
{
    const DefaultSignalActions defaultActions;
    ::signal(SIGHUP, SIG_IGN);
    std::vector<int> received;
    {
        VelkaSignals ending([&](int signal) { received.push_back(signal); });
        ASSERT_TRUE(ending.isWatching());
        EXPECT_EQ(signalHandlerOf(SIGHUP), SIG_IGN);
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_EQ(::raise(SIGHUP), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(received.empty()) << "on the loop, not in the handler";
        ASSERT_TRUE(KRTest::waitFor([&] { return received.size() >= 2; }));
        EXPECT_EQ(received, (std::vector<int>{SIGINT, SIGTERM}));

        VelkaSignals second([](int) {});
        EXPECT_FALSE(second.isWatching()) << "one at a time";
    }
    EXPECT_EQ(signalHandlerOf(SIGTERM), SIG_DFL);
    EXPECT_EQ(signalHandlerOf(SIGINT), SIG_DFL);
    EXPECT_EQ(signalHandlerOf(SIGHUP), SIG_IGN);
}

// The real program over velka-sim.
class DesktopEndProcessTest : public SuiteTest
{
};

// A signal at each moment of the start seen from outside ends the program:
// at once (before it has an application object the signal's own action
// does), else through its loop with 0; never a hang, nothing a sanitizer
// reports.
TEST_F(DesktopEndProcessTest, ASignalAtEachMomentOfTheStartEndsTheProgram)
{
    struct Moment
    {
        const char *what;
        QString line; // the simulator's line that marks it; empty: at once
        int signal;
    };
    const Moment moments[] = {
        {"as soon as it runs", QString(), SIGTERM},
        {"the agent asked for its version", QStringLiteral("agent GET_VERSION"), SIGINT},
        {"the configuration daemon reached", QStringLiteral("configd["), SIGHUP},
        {"the file checker reached", QStringLiteral("fcheck["), SIGTERM},
    };
    for (const Moment &moment : moments) {
        SCOPED_TRACE(moment.what);
        const int seen = moment.line.isEmpty() ? 0 : m_Simulator->count(moment.line);
        ProgramProcess program;
        ASSERT_TRUE(program.start({QStringLiteral("--suite"), m_Dir.path()}));
        if (!moment.line.isEmpty()) {
            ASSERT_TRUE(m_Simulator->waitForCount(moment.line, seen + 1));
        }
        const int code = program.endWith(moment.signal);
        ASSERT_FALSE(program.running()) << "it hangs";
        if (moment.line.isEmpty()) {
            EXPECT_TRUE(code == 0 || program.killedBy(moment.signal)) << code;
        } else {
            EXPECT_EQ(code, 0) << program.errors().toStdString();
        }
        EXPECT_FALSE(sanitizerReported(program.errors())) << program.errors().toStdString();
    }
}

// Where later starts look first is no folder of the user's own (others can
// write to it): the program says so and listens in one of the user's cache
// folder; a second start finds it there and hands over.
TEST_F(DesktopEndProcessTest, ASingleInstanceFolderOthersCanWriteToIsNotUsedAndASecondStartStillFindsTheFirst)
{
    ProgramProcess program;
    const QString refused = QDir(program.runtime()).filePath(QStringLiteral("velka"));
    ASSERT_EQ(::chmod(QFile::encodeName(refused).constData(), 0777), 0);
    const QString socket = QDir(program.runtime())
                               .filePath(QStringLiteral("cache/velka/instance-%1/url-handler.sock")
                                             .arg(QSysInfo::machineHostName()));
    ASSERT_TRUE(program.start({QStringLiteral("--suite"), m_Dir.path()}));
    ASSERT_TRUE(program.waitUntilUp(socket));
    EXPECT_FALSE(QFileInfo::exists(refused + QStringLiteral("/url-handler.sock"))) << "nothing in the refused one";

    QString secondErrors;
    EXPECT_EQ(ProgramProcess::startAgain(program.runtime(), {}, &secondErrors), 0) << secondErrors.toStdString();
    EXPECT_TRUE(secondErrors.contains(refused)) << "the second start says so too";
    EXPECT_TRUE(program.running()) << "one program";

    // The usual folder comes right while the first program runs: a later
    // start uses it, and still finds the first in the other.
    ASSERT_EQ(::chmod(QFile::encodeName(refused).constData(), 0700), 0);
    QString thirdErrors;
    EXPECT_EQ(ProgramProcess::startAgain(program.runtime(), {}, &thirdErrors), 0) << thirdErrors.toStdString();
    EXPECT_FALSE(thirdErrors.contains(refused)) << thirdErrors.toStdString();
    EXPECT_TRUE(program.running()) << "one program";
    EXPECT_EQ(program.terminate(), 0);
    EXPECT_TRUE(program.errors().contains("others can write to it (mode 0777)")) << program.errors().toStdString();
}

// The user's settings survive a start and an end of the program whatever
// the temporary folder is (it plays no part in reading them), and a line
// added by hand while the program runs is still there after its end.
TEST_F(DesktopEndProcessTest, EarlierSettingsSurviveAStartAndAnEndWhateverTheTemporaryFolder)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString aFile = scratch.filePath(QStringLiteral("a-file"));
    {
        QFile file(aFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct
    {
        const char *what;
        QString tmpdir;
    } cases[] = {
        {"TMPDIR naming a file", aFile},
        {"TMPDIR missing", scratch.filePath(QStringLiteral("missing"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramProcess program;
        const QString path = QDir(program.runtime()).filePath(QStringLiteral("config/Velka/Velka.conf"));
        {
            KRSettingsUserDefaults earlier(path);
            earlier.setObject(QVariantMap{{QStringLiteral("SoundEnabled"), false}}, QStringLiteral("Config"));
            earlier.setObject(QStringLiteral("kept"), QStringLiteral("EarlierSetting"));
            ASSERT_TRUE(earlier.synchronize());
        }
        ASSERT_TRUE(program.start({QStringLiteral("--suite"), m_Dir.path()}, QString(),
                                  {{QStringLiteral("TMPDIR"), c.tmpdir}}));
        ASSERT_TRUE(program.waitUntilUp());
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            QByteArray bytes = file.readAll();
            file.close();
            ASSERT_TRUE(bytes.contains("[General]\n"));
            bytes.replace("[General]\n", "[General]\nAddedByHand=by hand\n");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(bytes), bytes.size());
        }
        // An update ends: the program saves the time of it over the file.
        struct stat edited = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &edited), 0);
        // (The simulator refuses one while the earlier case's still runs.)
        QString reply = m_Simulator->reply(QStringLiteral("update"));
        for (QDeadlineTimer deadline(30000); !reply.startsWith(QStringLiteral("ok")) && !deadline.hasExpired();) {
            KRTest::waitFor([] { return false; }, 200);
            reply = m_Simulator->reply(QStringLiteral("update"));
        }
        ASSERT_TRUE(reply.startsWith(QStringLiteral("ok"))) << reply.toStdString();
        EXPECT_TRUE(KRTest::waitFor([&] {
            struct stat now = {};
            return ::stat(QFile::encodeName(path).constData(), &now) == 0 && now.st_ino != edited.st_ino;
        }, 30000)) << "saved after the edit";
        EXPECT_EQ(program.terminate(), 0) << program.errors().toStdString();

        KRSettingsUserDefaults after(path);
        EXPECT_TRUE(after.unreadableReason().isEmpty()) << after.unreadableReason().toStdString();
        EXPECT_EQ(after.objectForKey(QStringLiteral("Config")).toMap().value(QStringLiteral("SoundEnabled")), false);
        EXPECT_EQ(after.objectForKey(QStringLiteral("EarlierSetting")), QStringLiteral("kept"));
        EXPECT_EQ(after.objectForKey(QStringLiteral("AddedByHand")), QStringLiteral("by hand"));
        EXPECT_TRUE(after.objectForKey(QStringLiteral("PersistentData")).toMap().contains(QStringLiteral("LastUpdateTime")))
            << "the program's own save";
        EXPECT_FALSE(sanitizerReported(program.errors())) << program.errors().toStdString();
    }
}

} // namespace
