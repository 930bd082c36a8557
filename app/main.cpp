// velka: connects to the suite through the privileged agent, the
// configuration daemon and the file checker, and prints the suite's state:
// its components, the updates, the threats and the quarantine.
//
//   velka [--suite DIR] [--timeout SECONDS]
//
// --suite DIR reaches a simulated suite (velka-sim) whose sockets are in DIR;
// its agent runs as this user. Without it the installed suite's agent is
// asked (running as root).
#include "app/KRSuiteClients.h"
#include "app/KRSuiteReport.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/core/KRTimer.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "platform/KRScheduler.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <cstdio>
#include <unistd.h>

namespace {

// How long the state must stay unchanged before it is printed, and how long
// after the file checker connects its threats and quarantine take to come.
constexpr double kQuietSeconds = 0.5;
constexpr double kSubscriptionSeconds = 1.2;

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
    }
    auto suite = KRSuiteClients::create(settings);

    // Follows every change until the state has settled.
    KRScheduler &clock = KRScheduler::current();
    const double started = clock.now();
    double lastChange = started;
    std::optional<double> connectedAt;
    KRSubscriptions subscriptions;
    auto changed = [&] { lastChange = clock.now(); };
    for (const auto &component : suite->configD->components()) {
        subscriptions.add(component->subscribeToStateUpdate([&](auto &&...) { changed(); }));
        subscriptions.add(component->subscribeToConfigUpdate([&](auto &&...) { changed(); }));
    }
    subscriptions.add(suite->configD->updateProcess()->subscribe([&](auto &&...) { changed(); }));
    // The lists the report shows; a list that could not be read is kept, so
    // that the report says why.
    KRFileThreatRegistry::Ptr threats;
    KRFileThreatRegistry::Ptr quarantine;
    const auto unreadable = [&] {
        return (threats && KRSuiteReport::unreadableReason(*threats)) ||
               (quarantine && KRSuiteReport::unreadableReason(*quarantine));
    };
    std::function<void()> watchFileCheck = [&] {
        subscriptions.add(suite->fileCheck->waitForReady([&] {
            connectedAt = clock.now();
            changed();
            if (unreadable())
                return;
            threats = suite->fileCheck->threatRegistry();
            quarantine = suite->fileCheck->quarantine();
            for (const auto &registry : {threats, quarantine}) {
                if (registry)
                    subscriptions.add(registry->subscribe([&](auto &&...) { changed(); }));
            }
            subscriptions.add(suite->fileCheck->waitForDisconnect([&] {
                connectedAt.reset();
                watchFileCheck();
            }));
        }));
    };
    watchFileCheck();

    int status = 0;
    auto poll = KRTimer::scheduledTimerWithTimeInterval(0.1, true, [&](KRTimer &timer) {
        const double now = clock.now();
        const bool settled = suite->configD->isReady() &&
                             (unreadable() || (connectedAt && now - *connectedAt >= kSubscriptionSeconds &&
                                               now - lastChange >= kQuietSeconds));
        const bool late = now - started >= timeout;
        if (!settled && !late)
            return;
        timer.invalidate();
        if (!settled) {
            status = 1;
            printLine(stderr, QStringLiteral("velka: the suite did not answer within %1 s (%2)")
                                  .arg(timeout)
                                  .arg(!suite->configD->isReady()
                                           ? QStringLiteral("no configuration daemon")
                                           : QStringLiteral("no file checker")));
        }
        if (unreadable()) {
            status = 1;
            printLine(stderr, QStringLiteral("velka: a list of the file checker could not be read"));
        }
        if (parser.isSet(suiteOption))
            printLine(stdout, QStringLiteral("Velka suite at %1").arg(QDir(parser.value(suiteOption)).absolutePath()));
        for (const QString &line : KRSuiteReport::lines(*suite->configD, *suite->fileCheck,
                                                        QDateTime::currentDateTimeUtc(), threats, quarantine))
            printLine(stdout, line);
        fflush(stdout);
        QCoreApplication::exit(status);
    });

    const int result = app.exec();
    poll->invalidate();
    subscriptions.clear();
    threats.reset();
    quarantine.reset();
    suite->terminate();
    suite.reset();
    return result;
}
