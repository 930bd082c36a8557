// velka: connects to the suite through the privileged agent, the
// configuration daemon and the file checker, and prints the suite's state:
// its components, the updates, the threats and the quarantine.
//
//   velka [--suite DIR] [--timeout SECONDS]
//
// --suite DIR reaches a simulated suite (velka-sim) whose sockets are in DIR;
// its agent runs as this user. Without it the installed suite's agent is
// asked (running as root).
//
// Exits 0 when every part of the suite answered, 1 when one did not (named
// on the error output; what it did not send shows as "not answered"), 2 on
// a bad argument.
#include "app/KRSuiteClients.h"
#include "app/KRSuiteReport.h"
#include "app/KRSuiteWatch.h"

#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVersionFile.h"
#include "KR/core/KRTimer.h"
#include "KR/scan/KRFileCheck.h"
#include "platform/KRScheduler.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <cstdio>
#include <unistd.h>

namespace {

void printLine(FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velka"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows the state of the Velka suite."));
    parser.addHelpOption();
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
