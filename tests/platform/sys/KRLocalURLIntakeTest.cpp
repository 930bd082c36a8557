// The single-instance hand-over of links over a local socket, and the
// desktop entries of the URL scheme and of a login item.
#include "platform/KRFakeScheduler.h"
#include "platform/KRLocalURLIntake.h"
#include "platform/KRLocalSocket.h"
#include "platform/KRLoginItems.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// These tests run the link hand-over between two program starts on real local sockets in temporary
// folders, then check its wire format, the choice of the socket's folder and the desktop entries.
// In the socket tests the handing-over side blocks, so it mostly runs on a thread of its own while
// the test's thread turns the event loop that serves the intake. Results written by such a thread
// are read only after it is joined. The reader, the answer parser and the folder check are fed
// plain values, without a socket or a folder. Tests that need another user run in full only as
// root.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets a fresh folder and socket path, so nothing is listening there until the test
// starts an intake of its own.
struct IntakeFixture : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Hands the links over from another thread (the handing-over program
    // blocks; this thread's loop serves the intake meanwhile).
    KRURLHandOverResult handOverResult(const QStringList &links)
    {
        // The thread writes the result before it sets this flag, and the result is read only after
        // the join, so the plain struct needs no lock.
        std::atomic<bool> done{false};
        KRURLHandOverResult result;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            result = KRLocalURLIntake::handOver(socketPath, links, 5000);
            done = true;
        }));
        thread->start();
        // Turning the loop here is what lets the intake accept, read and answer. A plain join
        // would block the loop the other side is waiting for.
        KRTest::waitFor([&] { return done.load(); });
        // The join comes even when the wait above gave up, because the thread holds references to
        // the locals of this call.
        thread->wait();
        return result;
    }
    // True only when everything was taken. A partly refused hand-over, a busy program, a missing
    // answer and no program at all all give false.
    bool handOver(const QStringList &links) { return handOverResult(links).status == KRURLHandOverResult::Taken; }

    QTemporaryDir dir;
    // Declared after the folder because members are initialised in that order and this path is
    // built from it.
    QString socketPath = dir.filePath(QStringLiteral("url.sock"));
};

TEST_F(IntakeFixture, TheRunningProgramReceivesTheLaunchLinksThenHandedOverOnes)
{
    // Links of the program's own start go in through the constructor and come out through the same
    // receiver as those handed over later.
    KRLocalURLIntake intake(socketPath, {QStringLiteral("velka://launch")});
    QStringList received;
    // The launch link is delivered from the event loop once start() has returned, so a receiver
    // may rely on whatever its owner sets up after the call.
    ASSERT_TRUE(intake.start([&](const QString &text) { received << text; }));
    EXPECT_TRUE(received.isEmpty()) << "never inside start()";
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(socketPath).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask strips the file type bits, leaving the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "only this user may connect";
    ASSERT_TRUE(KRTest::waitFor([&] { return received.size() == 1; }));

    EXPECT_TRUE(handOver({QStringLiteral("velka://scan?path=/tmp"), QStringLiteral("https://example.com/x")}));
    // One launch link and two handed over make three, in that order. The https link arrives too,
    // since the intake does not filter by scheme.
    ASSERT_TRUE(KRTest::waitFor([&] { return received.size() == 3; }));
    EXPECT_EQ(received, (QStringList{QStringLiteral("velka://launch"), QStringLiteral("velka://scan?path=/tmp"),
                                     QStringLiteral("https://example.com/x")}))
        << "texts as they come: the receiver judges them";

    EXPECT_TRUE(handOver({})) << "a second start without links still finds the running one";
    ASSERT_TRUE(KRTest::waitFor([&] { return received.size() == 4; }));
    EXPECT_EQ(received.last(), QString()) << "a start with nothing to open arrives as one empty text";

    // A second program cannot listen while this one does.
    KRLocalURLIntake second(socketPath);
    // A live listener is not replaced: the later start() fails and the first keeps its socket.
    EXPECT_FALSE(second.start([](const QString &) {}));
    EXPECT_TRUE(intake.isListening());

    intake.stop();
    EXPECT_FALSE(QFile::exists(socketPath)) << "the socket goes with the intake";
    // With the socket gone the answer is NotRunning, which differs from Busy and NoAnswer, where a
    // program does hold the socket.
    EXPECT_EQ(handOverResult({QStringLiteral("velka://late")}).status, KRURLHandOverResult::NotRunning)
        << "nobody listens: the caller runs itself";
    EXPECT_EQ(received.size(), 4);
}

TEST_F(IntakeFixture, AStaleSocketIsReplacedAndWhatIsTooMuchIsRefusedWhileTheRestIsTaken)
{
    {
        // A socket file left by a program that crashed.
        KRLocalURLIntake crashed(socketPath);
        // When this scope ends the intake is destroyed. If its socket file went with it, a plain
        // file is put at the same path below, so the next start() finds the path occupied either
        // way.
        ASSERT_TRUE(crashed.start([](const QString &) {}));
    }
    QFile stale(socketPath);
    if (!stale.exists()) {
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // the file stays after a crash
    }
    KRLocalURLIntake intake(socketPath);
    QStringList received;
    ASSERT_TRUE(intake.start([&](const QString &text) { received << text; }));

    // The prefix adds 8 characters to kMaxLine of them, so the first text is over the limit by 8.
    // The short one behind it shows that reading goes on after a refused line.
    const KRURLHandOverResult tooLong =
        handOverResult({QStringLiteral("velka://") + QString(KRLocalURLIntake::kMaxLine, QLatin1Char('a')),
                        QStringLiteral("velka://short")});
    // Refused means that at least one link was refused, not that all were: here one is taken and
    // one is not. The counts and the reason tell the rest.
    EXPECT_EQ(tooLong.status, KRURLHandOverResult::Refused) << "the program runs: the start must not";
    EXPECT_EQ(tooLong.answer.taken, 1);
    EXPECT_EQ(tooLong.answer.refused, 1);
    EXPECT_EQ(tooLong.answer.reason, QStringLiteral("1 longer than 64 KiB"));
    ASSERT_TRUE(KRTest::waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received, QStringList{QStringLiteral("velka://short")}) << "what fits is taken";

    QStringList many;
    // One more than the limit, so 65 links: the first 64 are taken and the last is counted as
    // refused.
    for (int i = 0; i < KRLocalURLIntake::kMaxLinks + 1; ++i)
        many << QStringLiteral("velka://%1").arg(i);
    const KRURLHandOverResult tooMany = handOverResult(many);
    EXPECT_EQ(tooMany.status, KRURLHandOverResult::Refused);
    EXPECT_EQ(tooMany.answer.taken, KRLocalURLIntake::kMaxLinks);
    EXPECT_EQ(tooMany.answer.reason, QStringLiteral("1 over the limit of 64 at once"));
    // Checked without a further wait: the texts have to be delivered by the time the hand-over is
    // over. One from before and 64 new ones make 65.
    EXPECT_EQ(received.size(), 1 + KRLocalURLIntake::kMaxLinks) << "the first 64 are taken";
    EXPECT_TRUE(handOver({QStringLiteral("velka://after")})) << "the intake goes on";
}

// Another user's program is dropped unread, even where the socket's mode
// would let it in. Needs root, to be another user.
TEST_F(IntakeFixture, APeerOfAnotherUserIsDroppedUnread)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can connect as another user";
    KRFakeScheduler clock; // no idle drop: a kept connection stays kept
    KRLocalURLIntake intake(socketPath);
    QStringList received;
    ASSERT_TRUE(intake.start([&](const QString &text) { received << text; }));
    const QByteArray path = QFile::encodeName(socketPath);
    // Connecting needs write permission on the socket and search permission on its folder. Both
    // are opened here, so that the only thing left to turn the child away is the intake's own
    // check of who is connecting.
    ASSERT_EQ(::chmod(path.constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The structure was zeroed, so the byte after the copied path ends it. The path has to be
    // shorter than sun_path for that.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // The child: nobody, who hands a link over and reads until the
    // connection ends. Exit 0: it ended with no answer; 1: an answer; 2: no
    // connection; 3: still open after a minute (a guard against a hang, far
    // beyond what a loaded machine takes). Plain system calls only: this
    // process has other threads, whose locks (the sanitizers', the C
    // library's) the child may have copied held.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user is no longer root, changing the group would be
        // denied.
        if (::syscall(SYS_setgid, 65534) != 0 || ::syscall(SYS_setuid, 65534) != 0)
            ::_exit(2);
        const int fd = int(::syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0));
        // Sixty seconds for the read, less than the ninety the parent waits, so that a connection
        // kept open ends as exit code 3 and not as a killed child.
        const timeval guard = {60, 0};
        if (fd < 0 || ::syscall(SYS_setsockopt, fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard) != 0
            || ::syscall(SYS_connect, fd, &address, sizeof address) != 0)
            ::_exit(2);
        // The first line break ends the link and the empty line ends the hand-over, so this would
        // be a complete request. The size less one leaves out the string's closing null.
        const char line[] = "velka://evil\n\n";
        // Dropped before it wrote is as good as unread (and no SIGPIPE then).
        (void)::syscall(SYS_sendto, fd, line, sizeof line - 1, MSG_NOSIGNAL, nullptr, 0);
        char answer[64];
        // More than zero bytes is an answer and gives 1. Zero is the end of the connection and
        // gives 0, as does an error such as a reset. Only the receive time-out, EAGAIN or
        // EWOULDBLOCK, gives 3.
        const long got = ::syscall(SYS_read, fd, answer, sizeof answer);
        // Reset or ended: dropped; the guard: kept waiting.
        ::_exit(got > 0 ? 1 : got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 3 : 0);
    }
    int status = -1;
    bool ended = false;
    // The child is polled without blocking because the intake needs this thread's loop to deal
    // with it. Once it is reaped the flag keeps waitpid from being called again, which would fail
    // as there is no such child any more.
    if (!KRTest::waitFor([&] { return ended || (ended = ::waitpid(child, &status, WNOHANG) == child); }, 90000)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child did not end";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it was answered, 2: it could not connect, 3: it was kept waiting";
    // Events still queued are run first, so that a link delivered late would show in the check
    // below.
    KRTest::drainEvents();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(intake.connectionCount(), 0);
    EXPECT_TRUE(handOver({QStringLiteral("velka://mine")})) << "this user's still get through";
}

// At most kMaxConnections are read at a time; the next wait their turn
// and are taken once a place is free (here when the silent ones are
// dropped after five seconds).
TEST_F(IntakeFixture, IdleConnectionsAreCappedAndDroppedAfterFiveSecondsWhileTheNextWait)
{
    // Time moves only through advance(), so the test decides exactly when the idle time-out is
    // reached, however slow the machine is.
    KRFakeScheduler clock;
    KRLocalURLIntake intake(socketPath);
    // What it reports: each line at its level.
    QList<std::pair<QString, KRLogLevel>> reports;
    intake.setReportBlock([&](const QString &line, KRLogLevel level) { reports.append({line, level}); });
    QStringList received;
    ASSERT_TRUE(intake.start([&](const QString &text) { received << text; }));
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    // Two more than are read at once. These connect as well, because the system completes a
    // connection while it still waits in the listening queue, before the program accepts it.
    for (int i = 0; i < KRLocalURLIntake::kMaxConnections + 2; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(socketPath);
        ASSERT_TRUE(idle.back()->waitForConnected(5000));
    }
    // Part of a line does not count as a request: this connection is dropped in the end like those
    // that sent nothing.
    idle.front()->write("velka://half"); // a line never ended
    ASSERT_TRUE(KRTest::waitFor([&] { return intake.connectionCount() == KRLocalURLIntake::kMaxConnections; }));
    // Reaching the cap is not enough. The loop is drained so that a connection accepted beyond it
    // would raise the count before it is checked again.
    KRTest::drainEvents();
    EXPECT_EQ(intake.connectionCount(), KRLocalURLIntake::kMaxConnections) << "the others wait";
    for (const auto &socket : idle)
        EXPECT_EQ(socket->state(), QLocalSocket::ConnectedState) << "none is dropped for a newer one";

    // A real start waits behind them; the silent ones go after five seconds.
    std::atomic<bool> done{false};
    KRURLHandOverResult result;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // The long time-out keeps the hand-over from giving up while the test plays through the
        // idle rounds.
        result = KRLocalURLIntake::handOver(socketPath, {QStringLiteral("velka://wanted")}, 60000);
        done = true;
    }));
    thread->start();
    KRTest::drainEvents();
    EXPECT_FALSE(done.load());
    // A tenth of a second before the limit nothing may be dropped yet, so with a time-out of 5 the
    // clock stands at 4.9 and the count is unchanged.
    clock.advance(KRLocalURLIntake::kIdleTimeout - 0.1);
    KRTest::drainEvents();
    EXPECT_EQ(intake.connectionCount(), KRLocalURLIntake::kMaxConnections);
    // The first eight go; the two that waited take their places, are
    // silent in turn and go five seconds later; the real start is served
    // as soon as it has a place.
    for (int round = 0; round < 3 && !done; ++round) {
        // The first step takes the clock from 4.9 to 5.0 and drops the first eight. After a short
        // wait in real time for the freed places to be filled, it moves on by 4.9 to 9.9, so that
        // the next round's tenth ends the five seconds of those that came in between. The loop
        // stops once the hand-over is done.
        clock.advance(0.1);
        KRTest::waitFor([&] { return done.load(); }, 500);
        clock.advance(KRLocalURLIntake::kIdleTimeout - 0.1);
    }
    ASSERT_TRUE(KRTest::waitFor([&] { return done.load(); }));
    thread->wait();
    EXPECT_EQ(result.status, KRURLHandOverResult::Taken);
    EXPECT_EQ(received, QStringList{QStringLiteral("velka://wanted")});
    // Twice the time-out is past the limit of whichever connection was accepted last, so none may
    // be left.
    clock.advance(2 * KRLocalURLIntake::kIdleTimeout);
    EXPECT_TRUE(KRTest::waitFor([&] { return intake.connectionCount() == 0; })) << "silent ones are dropped";
    for (const auto &socket : idle)
        EXPECT_TRUE(KRTest::waitFor([&] { return socket->state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(intake.isListening());
    // A full queue and silent starts are what it recovers from: info.
    bool full = false;
    // Every line reported has to be at info level, and at least one has to tell of the full set of
    // connections.
    for (const auto &[line, level] : reports) {
        full = full || line.contains(QStringLiteral("read at once"));
        EXPECT_EQ(level, KRLogLevelInfo) << line.toStdString();
    }
    EXPECT_TRUE(full);
}

// Many starts at once (a script that starts one program per file): every
// one is taken, none is dropped for a newer one.
TEST_F(IntakeFixture, ManyStartsAtOnceAreAllTaken)
{
    KRLocalURLIntake intake(socketPath);
    QStringList received;
    ASSERT_TRUE(intake.start([&](const QString &text) { received << text; }));
    // Far more than the eight read at a time, so most of these starts have to wait in the queue
    // for a place.
    constexpr int kStarts = 40;
    std::atomic<int> done{0};
    // Sized before the threads start: each writes only its own element and the vector never moves,
    // so no lock is needed.
    std::vector<KRURLHandOverResult> results(kStarts);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < kStarts; ++i) {
        // The index is captured by value, since the loop variable has changed or is gone by the
        // time the thread runs.
        threads.emplace_back(QThread::create([&, i] {
            results[size_t(i)] = KRLocalURLIntake::handOver(socketPath, {QStringLiteral("velka://%1").arg(i)}, 60000);
            ++done;
        }));
    }
    // Started in a loop of their own, after all have been made, so that they connect as close
    // together as possible.
    for (const auto &thread : threads)
        thread->start();
    ASSERT_TRUE(KRTest::waitFor([&] { return done.load() == kStarts; }, 60000));
    for (const auto &thread : threads)
        thread->wait();
    for (int i = 0; i < kStarts; ++i)
        EXPECT_EQ(results[size_t(i)].status, KRURLHandOverResult::Taken) << i;
    EXPECT_EQ(received.size(), kStarts);
}

// A start that finds the program's queue full until its time-out sent
// nothing and says so; one that gives up waiting for its answer has
// nothing taken.
TEST_F(IntakeFixture, AStartThatIsNotAnsweredHasNothingTaken)
{
    {
        // A listener that never takes a connection, with its queue full.
        const int server = KR::listenLocalSocket(socketPath, 0);
        ASSERT_GE(server, 0);
        std::vector<int> queued;
        // Runs also when an assertion leaves the test early. Removing the socket file frees the
        // path for the intake that listens on it further down.
        const auto closeAll = qScopeGuard([&] {
            for (const int fd : queued)
                ::close(fd);
            ::close(server);
            QFile::remove(socketPath);
        });
        // Connects until the queue takes no more. The size is tested first, so no descriptor is
        // opened that would not be stored and closed.
        for (int fd; queued.size() < 64 && (fd = KR::connectLocalSocket(socketPath)) >= 0;)
            queued.push_back(fd);
        // Shows that the loop ended because a connection failed and not because it reached its own
        // bound of 64. Otherwise the queue might not be full.
        ASSERT_LT(queued.size(), 64u);
        // The queue stays full for the whole time-out, so the start is told Busy: somebody holds
        // the socket, which is not the same as NotRunning.
        EXPECT_EQ(KRLocalURLIntake::handOver(socketPath, {QStringLiteral("velka://x")}, 100).status,
                  KRURLHandOverResult::Busy);
    }

    // The program's loop does not turn while this start waits: it gives up,
    // and the program, reading it later, answers to nobody and delivers
    // nothing.
    KRTest::LogCapture log;
    KRLocalURLIntake intake(socketPath);
    intake.setReportBlock([](const QString &line, KRLogLevel level) { KR_LOG(level, line); });
    QStringList received;
    ASSERT_TRUE(intake.start([&](const QString &text) { received << text; }));
    // Called on this thread on purpose: while it blocks, the loop cannot turn and the intake
    // cannot answer. The system still accepts the connection and the bytes, so the request lies
    // ready when the loop turns again.
    EXPECT_EQ(KRLocalURLIntake::handOver(socketPath, {QStringLiteral("velka://late")}, 100).status,
              KRURLHandOverResult::NoAnswer);
    // Now the loop turns, and the intake reads a complete request whose sender has already left.
    ASSERT_TRUE(KRTest::waitFor([&] { return log.contains(QStringLiteral("gave up before its answer")); }));
    KRTest::drainEvents();
    EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("gave up before its answer")), 1)
        << "the program goes on: " << log.text().toStdString();
    // This is what NoAnswer promises: the link was not delivered, so a caller that then deals with
    // it itself does not open it twice.
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(intake.connectionCount(), 0);
}

TEST(KRURLHandOverReader, ReadsWhatFitsSkipsTheRestAndAnswersWhatItRefused)
{
    // One byte over the limit and, below, exactly at it: the first must be refused and the second
    // taken.
    const QByteArray longLine = QByteArray(KRURLHandOverReader::kMaxLine + 1, 'x');
    const QByteArray longest = QByteArray(KRURLHandOverReader::kMaxLine, 'y');
    QByteArray many;
    for (int i = 0; i < KRURLHandOverReader::kMaxLinks + 2; ++i)
        many += "velka://" + QByteArray::number(i) + '\n';
    // One input with the number of texts it yields, whether the hand-over is complete after it,
    // and the answer, which is compared only when it is complete.
    struct Case
    {
        QByteArray input;
        int texts;
        bool ended;
        QByteArray answer;
    };
    // Each line is one text and an empty line ends the hand-over. The answer is "ok", or "partial"
    // with the taken count, the refused count and the reasons. A refused line uses up none of the
    // 64 places: one long line and 66 links give 64 taken and 1 + 2 = 3 refused. A lone empty line
    // gives one empty text, but after a refused line it gives none.
    const QList<Case> cases{
        {"\n", 1, true, "ok\n"}, // a plain start: one empty text
        {"velka://a\nvelka://b\n\n", 2, true, "ok\n"},
        {"velka://a\nvelka://b", 1, false, {}},
        {longLine + "\nvelka://a\n\n", 1, true, "partial 1 1 1 longer than 64 KiB\n"},
        {longLine + "\n\n", 0, true, "partial 0 1 1 longer than 64 KiB\n"},
        {longest + "\n\n", 1, true, "ok\n"},
        {many + "\n", KRURLHandOverReader::kMaxLinks, true, "partial 64 2 2 over the limit of 64 at once\n"},
        {longLine + "\n" + many + "\n", KRURLHandOverReader::kMaxLinks, true,
         "partial 64 3 1 longer than 64 KiB, 2 over the limit of 64 at once\n"},
        {"velka://a\n\nvelka://after\n\n", 1, true, "ok\n"}, // nothing read after the end
    };
    for (const Case &c : cases) {
        // A socket may split the bytes anywhere, so the outcome must be the same byte by byte, in
        // blocks of 4096 and all at once.
        for (const qsizetype chunk : {qsizetype(1), qsizetype(4096), c.input.size()}) {
            KRURLHandOverReader reader;
            QStringList texts;
            for (qsizetype from = 0; from < c.input.size(); from += chunk)
                texts += reader.read(c.input.mid(from, chunk));
            const std::string label = c.input.left(20).toStdString() + " by " + std::to_string(chunk);
            EXPECT_EQ(texts.size(), c.texts) << label;
            EXPECT_EQ(reader.isEnded(), c.ended) << label;
            if (c.ended) {
                EXPECT_EQ(reader.answer(), c.answer) << label;
                // The answer is read back by the parser the handing-over side relies on, so that
                // both ends keep to one format.
                const auto parsed = KRURLHandOverAnswer::parse(reader.answer());
                ASSERT_TRUE(parsed.has_value()) << label;
                EXPECT_EQ(parsed->refused, reader.refused()) << label;
            }
        }
    }

    KRURLHandOverReader endless;
    const QByteArray block(1024 * 1024, 'z');
    // Runs one block more than fit into kMaxBytes, so the total passes the limit whatever the
    // remainder. There is no line break in it, so no text may come out.
    for (int i = 0; i <= KRURLHandOverReader::kMaxBytes / block.size() && !endless.isOverrun(); ++i)
        EXPECT_TRUE(endless.read(block).isEmpty());
    EXPECT_TRUE(endless.isOverrun()) << "a sender that never ends is cut off";

    // An unknown word, a count that is not a number, a partial answer that refused nothing, a
    // negative count and an empty answer. None may be taken for a valid reply.
    for (const QByteArray &bad : {QByteArray("nope\n"), QByteArray("partial x 1 r\n"), QByteArray("partial 1 0 r\n"),
                                  QByteArray("partial -1 2 r\n"), QByteArray("")})
        EXPECT_FALSE(KRURLHandOverAnswer::parse(bad).has_value()) << bad.toStdString();
}

TEST(KRLocalURLIntake, TheDesktopEntryNamesTheSchemeAndQuotesTheProgram)
{
    EXPECT_EQ(KRLocalURLIntake::execArgument(QStringLiteral("/usr/bin/velka")), QStringLiteral("/usr/bin/velka"));
    EXPECT_EQ(KRLocalURLIntake::execArgument(QStringLiteral("/opt/My Apps/velka")),
              QStringLiteral("\"/opt/My Apps/velka\""));
    // The dollar sign is escaped for the quoted argument, and that backslash is doubled because
    // the entry's value is unescaped once before it. The percent sign is doubled because a single
    // one starts a field code such as %u.
    EXPECT_EQ(KRLocalURLIntake::execArgument(QStringLiteral("/opt/a$b/100%/velka")),
              QStringLiteral("\"/opt/a\\\\$b/100%%/velka\""));
    const QString entry = KRLocalURLIntake::desktopEntry(QStringLiteral("/usr/bin/velka"));
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=/usr/bin/velka %u\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=x-scheme-handler/velka;\n")));
    // Only arguments of the program's own scheme are kept, in any case and with or without the
    // slashes. The program's path, the option and the https link are left out.
    EXPECT_EQ(KRLocalURLIntake::launchLinks({QStringLiteral("/usr/bin/velka"), QStringLiteral("--suite"),
                                             QStringLiteral("VELKA://x"), QStringLiteral("https://y"),
                                             QStringLiteral("velka:z")}),
              (QStringList{QStringLiteral("VELKA://x"), QStringLiteral("velka:z")}));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("share/applications"));
    QString error;
    // The folder does not exist yet, nor does its parent, so the install has to make both.
    ASSERT_TRUE(KRLocalURLIntake::installDesktopEntry(folder, QStringLiteral("/usr/bin/velka"), &error))
        << error.toStdString();
    const QString path = folder + QStringLiteral("/velka-url-handler.desktop");
    EXPECT_EQ(readFile(path), entry.toUtf8());
    EXPECT_TRUE(KRLocalURLIntake::installDesktopEntry(folder, QStringLiteral("/usr/bin/velka"), &error));
    // A relative path is refused, and so is one with a line break, which would add a second Exec
    // line to the entry.
    EXPECT_FALSE(KRLocalURLIntake::installDesktopEntry(folder, QStringLiteral("velka"), &error));
    EXPECT_FALSE(KRLocalURLIntake::installDesktopEntry(folder, QStringLiteral("/usr/bin/velka\nExec=/bin/sh"), &error));
    EXPECT_EQ(readFile(path), entry.toUtf8()) << "a refused path writes nothing";
}

// An environment variable set for a test, put back at its end.
class SocketFolderVariable
{
public:
    // The old value is saved in the initialiser list, before the body overwrites it.
    SocketFolderVariable(const char *name, const QString &value) : m_Name(name), m_Saved(qgetenv(name))
    {
        qputenv(name, value.toUtf8());
    }
    ~SocketFolderVariable()
    {
        // A null value means that the variable was not set, which is different from set but empty,
        // so it is removed and not set to nothing.
        if (m_Saved.isNull())
            qunsetenv(m_Name);
        else
            qputenv(m_Name, m_Saved);
    }

private:
    const char *m_Name;
    QByteArray m_Saved;
};

// The check works on a filled-in stat structure and a user number, so owners and types that only
// root could create are tried without touching the disk.
TEST(KRLocalURLIntake, OnlyAFolderOfThisUsersOwnThatOnlyItCanWriteToHoldsTheSocket)
{
    const uid_t me = 1000;
    struct Case
    {
        const char *what;
        mode_t mode;
        uid_t owner;
        // Empty when the folder will do, otherwise the reason in words.
        QString refusal;
    };
    // Write permission for group or others decides: 0755 has neither, 0770 has the group's and
    // 0707 the others'. The sticky bit in 1777 does not excuse it. The type is judged before the
    // mode, so a link with mode 0777 is refused as a link.
    const Case cases[] = {
        {"a private folder", S_IFDIR | 0700, me, QString()},
        {"a folder others can read", S_IFDIR | 0755, me, QString()},
        {"a folder its group can write to", S_IFDIR | 0770, me, QStringLiteral("others can write to it (mode 0770)")},
        {"a folder others can write to, not its group", S_IFDIR | 0707, me,
         QStringLiteral("others can write to it (mode 0707)")},
        {"a folder anyone can write to", S_IFDIR | 01777, me, QStringLiteral("others can write to it (mode 1777)")},
        {"another user's folder", S_IFDIR | 0700, 1001, QStringLiteral("it belongs to user 1001, not to this user (1000)")},
        {"root's folder", S_IFDIR | 0700, 0, QStringLiteral("it belongs to user 0, not to this user (1000)")},
        {"a link", S_IFLNK | 0777, me, QStringLiteral("it is a link")},
        {"a file", S_IFREG | 0600, me, QStringLiteral("it is not a folder")},
        {"a socket", S_IFSOCK | 0700, me, QStringLiteral("it is not a folder")},
    };
    for (const Case &c : cases) {
        struct stat info = {};
        info.st_mode = c.mode;
        info.st_uid = c.owner;
        EXPECT_EQ(KRLocalURLIntake::socketFolderRefusal(info, me), c.refusal) << c.what;
    }
}

// Without a folder of its own where it looks first, the program says so
// and listens in one of the user's cache folder, where later starts look
// too; the folder it refused stays as it was.
TEST(KRLocalURLIntake, AFolderThatIsNotThisUsersOwnIsRefusedForOneThatIs)
{
    QTemporaryDir runtime;
    QTemporaryDir cache;
    ASSERT_TRUE(runtime.isValid() && cache.isValid());
    const SocketFolderVariable runtimeVariable("XDG_RUNTIME_DIR", runtime.path());
    const SocketFolderVariable cacheVariable("XDG_CACHE_HOME", cache.path());
    const QString folder = runtime.filePath(QStringLiteral("velka"));
    const QByteArray native = QFile::encodeName(folder);
    // The call does more than name the path: it makes the folder, for this user alone, as the
    // checks below show.
    EXPECT_EQ(KRLocalURLIntake::defaultSocketPath(), folder + QStringLiteral("/url-handler.sock"));
    struct stat info = {};
    // Looks at the entry itself and does not follow a link, so a link could not pass for the
    // folder.
    ASSERT_EQ(::lstat(native.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(QDir(cache.path()).isEmpty()) << "nothing made elsewhere";

    // The host name is part of the folder's name, so machines with different names that share a
    // cache folder do not meet at one socket.
    const QString fallback = cache.filePath(QStringLiteral("velka/instance-") + QSysInfo::machineHostName());
    const QString elsewhere = runtime.filePath(QStringLiteral("elsewhere"));
    struct Case
    {
        const char *what;
        // A failed assertion in here leaves only this function and not the test, so the loop
        // checks afterwards that the entry is really there.
        std::function<void()> make;
        QString said;
    };
    std::vector<Case> cases = {
        {"a folder others can write to",
         [&] {
             ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
             // The mode given to mkdir is narrowed by the process's umask, so the exact mode is
             // set in a second step.
             ASSERT_EQ(::chmod(native.constData(), 0777), 0);
         },
         QStringLiteral("others can write to it (mode 0777)")},
        {"a link to a folder of this user's",
         [&] {
             ASSERT_TRUE(QDir().mkpath(elsewhere));
             ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
             ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), native.constData()), 0);
         },
         QStringLiteral("it is a link")},
        {"a file",
         [&] {
             QFile file(folder);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         QStringLiteral("it is not a folder")},
    };
    // Only root can give a folder to another user (the check itself is
    // tested above as a table).
    if (::geteuid() == 0) {
        cases.push_back({"another user's folder",
                         [&] {
                             ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
                             ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
                         },
                         QStringLiteral("it belongs to user 65534")});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left. A link to a folder also counts as a folder here, so
        // links are sorted out and removed as files, which leaves their target alone.
        if (QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink())
            ASSERT_TRUE(QDir(folder).removeRecursively());
        else
            QFile::remove(folder);
        // Asking only whether it exists would miss a link without a target, because that question
        // follows the link.
        ASSERT_FALSE(QFileInfo(folder).exists() || QFileInfo(folder).isSymLink());
        c.make();
        // How the entry looks before the call, to be compared with how it looks after it.
        struct stat made = {};
        ASSERT_EQ(::lstat(native.constData(), &made), 0);

        {
            KRTest::LogCapture log(KRLogLevelError);
            EXPECT_EQ(KRLocalURLIntake::defaultSocketPath(), fallback + QStringLiteral("/url-handler.sock"));
            // The refusal is logged once, as an error with its reason, and the log also names the
            // folder used instead.
            EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), c.said), 1) << log.text().toStdString();
            EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), fallback), 1);
        }
        EXPECT_EQ(KRLocalURLIntake::defaultSocketPath(), fallback + QStringLiteral("/url-handler.sock"))
            << "a later start looks there too";
        struct stat own = {};
        ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &own), 0);
        EXPECT_TRUE(S_ISDIR(own.st_mode));
        EXPECT_EQ(own.st_mode & 0777, 0700u);
        EXPECT_EQ(own.st_uid, ::geteuid());
        struct stat after = {};
        ASSERT_EQ(::lstat(native.constData(), &after), 0);
        // The full mode holds the type as well, so this also shows that a link was not replaced by
        // a folder and that no permissions were put right.
        EXPECT_EQ(after.st_mode, made.st_mode) << "the refused one is left as it was";
        EXPECT_EQ(after.st_uid, made.st_uid);
    }
}

// The fallback in the cache folder is used only when the "velka" folder
// it is in will do as well: whoever owns or can write to that one can
// replace the fallback under it.
TEST(KRLocalURLIntake, TheFallbacksFolderAboveIsCheckedToo)
{
    QTemporaryDir runtime;
    QTemporaryDir cache;
    ASSERT_TRUE(runtime.isValid() && cache.isValid());
    const SocketFolderVariable runtimeVariable("XDG_RUNTIME_DIR", runtime.path());
    const SocketFolderVariable cacheVariable("XDG_CACHE_HOME", cache.path());
    {
        // A plain file where the runtime folder should be rules out the first choice, so every
        // call in this test depends on the fallback.
        QFile usual(runtime.filePath(QStringLiteral("velka")));
        ASSERT_TRUE(usual.open(QIODevice::WriteOnly)); // the usual folder will not do
    }
    const QString above = cache.filePath(QStringLiteral("velka"));
    const QByteArray native = QFile::encodeName(above);
    const QString instance = QStringLiteral("/instance-") + QSysInfo::machineHostName();
    const QString elsewhere = cache.filePath(QStringLiteral("elsewhere"));
    struct Case
    {
        const char *what;
        std::function<void()> make;
        QString said;
    };
    std::vector<Case> cases = {
        {"a folder others can write to",
         [&] {
             ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
             ASSERT_EQ(::chmod(native.constData(), 0777), 0);
         },
         QStringLiteral("others can write to it (mode 0777)")},
        {"a link to a folder of this user's",
         [&] {
             ASSERT_EQ(::mkdir(QFile::encodeName(elsewhere).constData(), 0700), 0);
             ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), native.constData()), 0);
         },
         QStringLiteral("it is a link")},
    };
    if (::geteuid() == 0) {
        cases.push_back({"another user's folder",
                         [&] {
                             ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
                             ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
                         },
                         QStringLiteral("it belongs to user 65534")});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The link or file goes first, and on a folder this call does nothing. Were the folder
        // removal first, it could go through the link and empty its target. The target is cleared
        // separately, since a fallback folder is made in it through the link.
        QFile::remove(above);
        QDir(above).removeRecursively();
        QDir(elsewhere).removeRecursively();
        c.make();
        // A fallback folder of this user's own inside it.
        ASSERT_EQ(::mkdir(QFile::encodeName(above + instance).constData(), 0700), 0);
        {
            KRTest::LogCapture log(KRLogLevelError);
            // The fallback folder itself is fine in each case, so the refusal can only come from
            // the one above it. With both places ruled out there is no path at all.
            EXPECT_EQ(KRLocalURLIntake::defaultSocketPath(), QString());
            EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), c.said), 1) << log.text().toStdString();
            EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("the folder %1 above it").arg(above)), 1);
        }
        EXPECT_EQ(KRLocalURLIntake::fallbackSocketPath(), QString()) << "later starts do not look there either";
    }
    // This user's own: taken.
    QFile::remove(above);
    QDir(above).removeRecursively();
    // With nothing at that place, the call makes both levels, the upper one also with mode 0700,
    // and the lookup for later starts then gives the same path.
    EXPECT_EQ(KRLocalURLIntake::defaultSocketPath(), above + instance + QStringLiteral("/url-handler.sock"));
    struct stat made = {};
    ASSERT_EQ(::lstat(native.constData(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0700u) << "made for this user alone";
    EXPECT_EQ(KRLocalURLIntake::fallbackSocketPath(), above + instance + QStringLiteral("/url-handler.sock"));
}

// The entry's file name is the identifier followed by ".desktop". Both directions can be repeated:
// switching off without an entry and switching on twice succeed.
TEST(KRAutostartLoginItems, SwitchingOnWritesTheEntryAndOffRemovesIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("autostart"));
    KRAutostartLoginItems items(folder, QStringLiteral("/usr/bin/velka"));
    const QString path = folder + QStringLiteral("/com.velka.VelkaBasic.LoginLauncher.desktop");
    EXPECT_TRUE(items.setEnabled(QStringLiteral("com.velka.VelkaBasic.LoginLauncher"), false)) << "nothing to remove";
    ASSERT_TRUE(items.setEnabled(QStringLiteral("com.velka.VelkaBasic.LoginLauncher"), true));
    // Unlike the URL handler's entry, this one has no %u, as a start at login has no link to open.
    EXPECT_TRUE(readFile(path).contains("\nExec=/usr/bin/velka\n"));
    EXPECT_TRUE(items.setEnabled(QStringLiteral("com.velka.VelkaBasic.LoginLauncher"), true));
    ASSERT_TRUE(items.setEnabled(QStringLiteral("com.velka.VelkaBasic.LoginLauncher"), false));
    EXPECT_FALSE(QFile::exists(path));
    // The identifier becomes a file name, so one that leads out of the folder or starts with a dot
    // is refused.
    EXPECT_FALSE(items.setEnabled(QStringLiteral("../evil"), true));
    EXPECT_FALSE(items.setEnabled(QStringLiteral(".hidden"), true));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

} // namespace
