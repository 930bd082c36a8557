// velka: the desktop program of the Velka suite: its status icon and
// popover, notifications, preferences and threat panel.
//
//   velka [--suite DIR] [--tour FOLDER] [FILE...]
//   velka --report [--suite DIR] [--timeout SECONDS]
//
// --suite DIR reaches a simulated suite (velka-sim) whose sockets are in DIR;
// its agent runs as this user and takes this user as its administrator.
// Every file of the suite (version file, kernel-module list, news server) is
// read in DIR. Without it the installed suite's agent is asked (running as
// root). Files (and links of the program's "velka"
// scheme) on the command line are scanned (opened); when the program runs
// already, they are handed to it and this start ends. --tour takes the
// program through its main screens, saves a picture of each step in the
// folder, prints their paths and ends.
//
// --report connects to the suite and prints its state: its components, the
// updates, the threats and the quarantine. It exits 0 when every part of
// the suite answered, 1 when one did not (named on the error output; what
// it did not send shows as "not answered"), 2 on a bad argument.
#include "app/AppDelegate.h"
#include "app/AppOpenIntake.h"
#include "app/KRSuiteClients.h"
#include "app/KRSuiteReport.h"
#include "app/KRSuiteWatch.h"
#include "app/VelkaDesktop.h"
#include "app/VelkaTour.h"

#include "KR/agent/KRUser.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVersionFile.h"
#include "KR/core/KRTimer.h"
#include "KR/scan/KRFileCheck.h"
#include "UX/core/UXURLHandler.h"
#include "UX/toolkit/UXApplication.h"
#include "platform/KRLocalURLIntake.h"
#include "platform/KRScheduler.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void printLine(FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Termination signals reach the loop through a socket pair.
int g_SignalSockets[2] = {-1, -1};

void signalHandler(int)
{
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(g_SignalSockets[0], &byte, 1);
    errno = saved;
}

bool watchTerminationSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_SignalSockets) != 0)
        return false;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &signalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

bool wantsReport(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--report") == 0 || std::strcmp(argv[i], "-report") == 0)
            return true;
        if (std::strcmp(argv[i], "--") == 0)
            return false;
    }
    return false;
}

} // namespace

int runReport(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velka"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows the state of the Velka suite."));
    parser.addHelpOption();
    parser.addOption(QCommandLineOption(QStringLiteral("report"), QStringLiteral("Prints the suite's state and ends.")));
    const QCommandLineOption suiteOption(QStringLiteral("suite"),
                                         QStringLiteral("Directory of a simulated suite's sockets (velka-sim)."),
                                         QStringLiteral("DIR"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
                                           QStringLiteral("Seconds to wait for the suite (default 10)."),
                                           QStringLiteral("SECONDS"), QStringLiteral("10"));
    parser.addOptions({suiteOption, timeoutOption});
    parser.process(app);

    bool validTimeout = false;
    const double timeout = parser.value(timeoutOption).toDouble(&validTimeout);
    if (!validTimeout || timeout <= 0) {
        printLine(stderr, QStringLiteral("velka: not a number of seconds: %1").arg(parser.value(timeoutOption)));
        return 2;
    }

    KRVelkaAgentSettings settings = KRVelkaAgentSettings::shared();
    if (parser.isSet(suiteOption)) {
        const QDir dir(parser.value(suiteOption));
        settings.socketPath = dir.absoluteFilePath(QStringLiteral("agent.sock"));
        settings.peerUid = getuid();
        // The simulated suite keeps its version file beside its sockets.
        KRVersionFile::setDefaultPath(dir.absoluteFilePath(QStringLiteral("version/centreversion.ini")));
    }
    auto suite = KRSuiteClients::create(settings);

    // Follows every change until each part has answered and the state has
    // settled, or until the time is up.
    KRScheduler &clock = KRScheduler::current();
    const double started = clock.now();
    KRSuiteWatch watch(*suite->configD, *suite->fileCheck);

    int status = 0;
    auto poll = KRTimer::scheduledTimerWithTimeInterval(0.1, true, [&](KRTimer &timer) {
        const bool settled = watch.isSettled();
        const bool late = clock.now() - started >= timeout;
        if (!settled && !late)
            return;
        timer.invalidate();
        if (const auto failure = watch.failure()) {
            status = 1;
            if (watch.unreadable())
                printLine(stderr, QStringLiteral("velka: %1").arg(*failure));
            else
                printLine(stderr, QStringLiteral("velka: %1 within %2 s").arg(*failure).arg(timeout));
        }
        if (parser.isSet(suiteOption))
            printLine(stdout, QStringLiteral("Velka suite at %1").arg(QDir(parser.value(suiteOption)).absolutePath()));
        for (const QString &line :
             KRSuiteReport::lines(*suite->configD, *suite->fileCheck, QDateTime::currentDateTimeUtc(),
                                  watch.threats(), watch.quarantine()))
            printLine(stdout, line);
        fflush(stdout);
        QCoreApplication::exit(status);
    });

    const int result = app.exec();
    poll->invalidate();
    suite->terminate();
    suite.reset();
    return result;
}

int runDesktop(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velka"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velka"));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Velka suite's desktop program."));
    parser.addHelpOption();
    const QCommandLineOption suiteOption(QStringLiteral("suite"),
                                         QStringLiteral("Directory of a simulated suite's sockets (velka-sim)."),
                                         QStringLiteral("DIR"));
    const QCommandLineOption tourOption(QStringLiteral("tour"),
                                        QStringLiteral("Takes the program through its screens, saving pictures in FOLDER."),
                                        QStringLiteral("FOLDER"));
    const QCommandLineOption reportOption(QStringLiteral("report"), QStringLiteral("Prints the suite's state and ends."));
    parser.addOptions({suiteOption, tourOption, reportOption});
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Files and folders to scan."), QStringLiteral("[FILE...]"));
    parser.process(app);

    QString suiteDirectory;
    if (parser.isSet(suiteOption)) {
        const QDir dir(parser.value(suiteOption));
        suiteDirectory = dir.absolutePath();
        KRVelkaAgentSettings::setShared({dir.absoluteFilePath(QStringLiteral("agent.sock")), quint32(getuid())});
        // The simulated suite is this user's: its agent takes the user as its
        // administrator, so the user's own group stands for the administrators'.
        if (const auto group = KRUserGroup::currentUserGroup())
            KRUserGroup::setAdministratorsGroupNames({group->identity().posixName});
    }

    // A second start hands its files and links to the running program.
    const QStringList texts = AppOpenIntake::launchTexts(parser.positionalArguments());
    const QString socketPath = parser.isSet(tourOption) ? QString() : KRLocalURLIntake::defaultSocketPath();
    if (!socketPath.isEmpty() && KRLocalURLIntake::handOver(socketPath, texts, 3000)) {
        if (!texts.isEmpty())
            printLine(stdout, QStringLiteral("velka: handed to the running program"));
        return 0;
    }

    UX::setUpInterface();

    VelkaDesktop::Environment environment = VelkaDesktop::Environment::shared(suiteDirectory);
    if (!socketPath.isEmpty())
        environment.intake = std::make_shared<KRLocalURLIntake>(socketPath, texts);
    std::shared_ptr<VelkaDesktop> desktop = VelkaDesktop::create(std::move(environment));

    // The user's quit may be refused; the session's end and signals end it.
    auto endFor = [&desktop](UXTerminationRequest request) {
        if (desktop->delegate()->applicationShouldTerminate(request) == UXTerminateNow)
            QCoreApplication::quit();
    };
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (watchTerminationSignals()) {
        signalNotifier = std::make_unique<QSocketNotifier>(g_SignalSockets[1], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &app, [endFor] {
            char bytes[16];
            while (::read(g_SignalSockets[1], bytes, sizeof bytes) > 0) {
            }
            endFor(UXTerminationRequestSignal);
        });
    }
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [endFor](QSessionManager &) { endFor(UXTerminationRequestSessionEnd); });

    desktop->start();

    std::shared_ptr<VelkaTour> tour;
    int status = 0;
    if (parser.isSet(tourOption)) {
        tour = VelkaTour::start(desktop, QDir(parser.value(tourOption)), [&status](const QStringList &files) {
            for (const QString &file : files)
                printLine(stdout, file);
            fflush(stdout);
            status = files.size() == 6 ? 0 : 1;
            QCoreApplication::quit();
        }, suiteDirectory);
    }

    const int result = app.exec();
    tour.reset();
    desktop->terminate();
    desktop.reset();
    // The shared clients close their connections while the loop's queues exist.
    KRFileCheck::sharedInstance()->terminate();
    KRConfigD::sharedInstance()->disconnect();
    return status ? status : result;
}

int main(int argc, char *argv[])
{
    if (wantsReport(argc, argv))
        return runReport(argc, argv);
    return runDesktop(argc, argv);
}
