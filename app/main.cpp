// velka: the desktop program of the Velka suite: its status icon and
// popover, notifications, preferences and threat panel.
//
//   velka [--suite DIR] [--tour FOLDER] [FILE...]
//   velka --report [--suite DIR] [--timeout SECONDS]
//   velka --help | --version
//
// --suite DIR reaches a simulated suite (velka-sim) whose sockets are in DIR;
// its agent runs as this user and takes this user as its administrator.
// Every file of the suite (version file, kernel-module list, news server) is
// read in DIR. Without it the installed suite's agent is asked (running as
// root). Files (and links of the program's "velka"
// scheme) on the command line are scanned (opened), once the file checker
// is known to run (see UXPopoverControllerPro); when the program runs
// already, they are handed to it and this start ends. --tour takes the
// program through its main screens, saves a picture of each step in the
// folder, prints their paths and ends.
//
// --report connects to the suite and prints its state: its components, the
// updates, the threats and the quarantine. It exits 0 when every part of
// the suite answered, 1 when one did not (named in words on the error
// output, its only line; what it did not send shows as "not answered"). It
// writes no log. The command line is read before
// anything needs a display: --help and --version print and exit 0, a bad
// argument exits 2 (see VelkaCommandLine); a start whose hand-over the running program refused
// in part, or did not answer, exits 1.
#include "app/AppDelegate.h"
#include "app/AppOpenIntake.h"
#include "app/KRSuiteClients.h"
#include "app/KRSuiteReport.h"
#include "app/KRSuiteWatch.h"
#include "app/VelkaCommandLine.h"
#include "app/VelkaDesktop.h"
#include "app/VelkaLaunch.h"
#include "app/VelkaSignals.h"
#include "app/VelkaTour.h"

#include "KR/agent/KRUser.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVersionFile.h"
#include "KR/core/KRTimer.h"
#include "KR/scan/KRFileCheck.h"
#include "UX/application/UXURLHandler.h"
#include "UX/popover/UXSystemStatusBar.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/UXApplication.h"
#include "platform/KRLocalURLIntake.h"
#include "base/KRLog.h"
#include "base/KRScheduler.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSessionManager>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

void printLine(FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

QStringList rawArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int runReport(int argc, char *argv[], const VelkaCommandLine &command)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velka"));
    const double timeout = command.timeout;
    // The report is the output, for scripts: what did not answer is said
    // in words on the error output; the clients' log lines (which name
    // objects by their addresses) go nowhere.
    KRLog::defaultLog().setDestination(nullptr);

    KRVelkaAgentSettings settings = KRVelkaAgentSettings::shared();
    if (command.suite) {
        const QDir dir(*command.suite);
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
    KRSuiteWatch watch(*suite->configD, *suite->fileCheck, suite->agent);

    int status = 0;
    auto poll = KRTimer::scheduledTimerWithTimeInterval(0.1, true, [&](KRTimer &timer) {
        const bool settled = watch.isSettled();
        const bool late = clock.now() - started >= timeout;
        if (!settled && !late)
            return;
        timer.invalidate();
        if (const auto failure = watch.failure()) {
            status = 1;
            if (watch.isFinal())
                printLine(stderr, QStringLiteral("velka: %1").arg(*failure));
            else
                printLine(stderr, QStringLiteral("velka: %1 within %2 s").arg(*failure).arg(timeout));
        }
        if (command.suite)
            printLine(stdout, QStringLiteral("Velka suite at %1").arg(QDir(*command.suite).absolutePath()));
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
    KRScheduler::current().dropPendingTasks();
    return result;
}

int runDesktop(int argc, char *argv[], const VelkaCommandLine &command)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velka"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velka"));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    QString suiteDirectory;
    if (command.suite) {
        const QDir dir(*command.suite);
        suiteDirectory = dir.absolutePath();
        KRVelkaAgentSettings::setShared({dir.absoluteFilePath(QStringLiteral("agent.sock")), quint32(getuid())});
        // The simulated suite is this user's: its agent takes the user as its
        // administrator, so the user's own group stands for the administrators'.
        if (const auto group = KRUserGroup::currentUserGroup())
            KRUserGroup::setAdministratorsGroupNames({group->identity().posixName});
    }

    // From here a signal ends the program through the loop, on its first
    // turn at the earliest (before, it ends the process at once); the
    // user's quit may be refused, the session's end and signals end it.
    std::shared_ptr<VelkaLaunch> launch;
    auto endFor = [&launch](UXTerminationRequest request) {
        if (!launch || launch->shouldEnd(request))
            QCoreApplication::quit();
    };
    const VelkaSignals ending([endFor](int) { endFor(UXTerminationRequestSignal); });

    // A second start hands its files and links to the running program.
    const QStringList texts = AppOpenIntake::launchTexts(command.files);
    const QString socketPath = command.tour ? QString() : KRLocalURLIntake::defaultSocketPath();
    KRURLHandOverResult handOver = KRLocalURLIntake::handOver(socketPath, texts, 3000);
    if (handOver.status == KRURLHandOverResult::NotRunning && !socketPath.isEmpty()) {
        // One started while the usual folder would not do listens in the other.
        const QString fallback = KRLocalURLIntake::fallbackSocketPath();
        if (!fallback.isEmpty() && fallback != socketPath)
            handOver = KRLocalURLIntake::handOver(fallback, texts, 3000);
    }
    const AppOpenIntake::HandOverOutcome handed = AppOpenIntake::handOverOutcome(handOver, texts.size());
    if (!handed.runs) {
        if (!handed.line.isEmpty())
            printLine(handed.exitCode == 0 ? stdout : stderr, handed.line);
        return handed.exitCode;
    }

    UX::setUpInterface(UX::InterfaceFont::LoadLater);

    // The status item first, the rest of the program on the turns after it
    // (see VelkaLaunch).
    std::shared_ptr<VelkaTour> tour;
    int status = 0;
    VelkaLaunch::Steps steps;
    steps.statusBar = UXSystemStatusBar::create();
    steps.prepare = [] { UX::loadInterfaceFont(); };
    steps.environment = [suiteDirectory, socketPath, texts](const std::shared_ptr<UXStatusBar> &statusBar) {
        VelkaDesktop::Environment environment = VelkaDesktop::Environment::shared(suiteDirectory, statusBar);
        if (!socketPath.isEmpty())
            environment.intake = std::make_shared<KRLocalURLIntake>(socketPath, texts);
        return environment;
    };
    if (command.tour) {
        steps.started = [&tour, &status, folder = *command.tour, suiteDirectory](const std::shared_ptr<VelkaDesktop> &desktop) {
            tour = VelkaTour::start(desktop, QDir(folder), [&status](const QStringList &files) {
                for (const QString &file : files)
                    printLine(stdout, file);
                fflush(stdout);
                status = files.size() == 6 ? 0 : 1;
                QCoreApplication::quit();
            }, suiteDirectory);
        };
    }
    // The shared clients close their connections while the loop's queues exist.
    steps.ended = [] {
        KRFileCheck::sharedInstance()->terminate();
        KRConfigD::sharedInstance()->disconnect();
    };
    launch = VelkaLaunch::start(std::move(steps));
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [endFor](QSessionManager &) { endFor(UXTerminationRequestSessionEnd); });

    const int result = app.exec();
    tour.reset();
    // Everything of the program ends, and what the loop holds goes, while
    // the application object exists.
    VelkaLaunch::end(std::move(launch));
    return status ? status : result;
}

int main(int argc, char *argv[])
{
    // Read before any application object: help, the version and a bad
    // argument need no display.
    const VelkaCommandLine command = VelkaCommandLine::read(rawArguments(argc, argv));
    switch (command.mode) {
    case VelkaCommandLine::Help:
    case VelkaCommandLine::Version:
        printLine(stdout, command.message);
        return command.exitCode();
    case VelkaCommandLine::Error:
        printLine(stderr, command.message);
        return command.exitCode();
    case VelkaCommandLine::Report:
        return runReport(argc, argv, command);
    case VelkaCommandLine::Desktop:
        break;
    }
    return runDesktop(argc, argv, command);
}
