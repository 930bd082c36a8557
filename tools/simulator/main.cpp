// velka-sim: the simulated suite in one process.
//
//   velka-sim [--dir DIR] [--scenario FILE] [--no-stdin] [--news-port PORT] [--news-items N]
//             [--password PASSWORD] [--helper FILE] [--strict] [--pace SECONDS]
//   velka-sim --dir DIR --command LINE
//   velka-sim --check FILE
//
// Starts the privileged agent, the configuration daemon and the file checker
// on local sockets in DIR (agent.sock, configd.sock, fcheck.sock) from the
// scenario (default: a typical installation), prints "# ready DIR" once they
// listen, then one line per request they receive. Commands (`help` lists
// them) come from standard input and from DIR/control.sock; the news
// service (KRSimNewsServer) listens on 127.0.0.1 and its address is printed
// ("# news URL") and written to DIR/news-server; the end of
// standard input ends the simulator unless --no-stdin is given. SIGINT and
// SIGTERM end it too; the sockets are removed.
//
// The agent knows one administrator: the user who runs the simulator, with
// the password given with --password or, without it, one made at start;
// both are printed ("# administrator NAME password PASSWORD") for the
// program's unlock sheet.
//
// --helper FILE writes a stand-in for the suite's installer helper there
// (KRSimInstallerStandIn; removed at the end): the program installs a
// missing agent with it. --command sends one command to the simulator
// running in DIR (its control socket), prints the reply and exits: 0 when
// it was carried out, 1 when it was not, 2 when no simulator answered.
// --strict has the daemons serve only what the program relies on (the rest
// unanswered), answering requests read together in reverse order; --pace
// SECONDS has the first list of each subscription come that late.
// --check FILE checks a scenario file and prints what it holds: 0 when it
// is sound, 2 with the reason when not. Any other argument is refused.
#include "tools/fakes/KRFakeAgent.h"
#include "tools/simulator/KRSimControl.h"
#include "tools/simulator/KRSimInstallerStandIn.h"
#include "tools/simulator/KRSimNewsServer.h"
#include "tools/simulator/KRSimScenario.h"
#include "tools/simulator/KRSimulator.h"

#include "base/KRLog.h"
#include "base/KRWriteAll.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_SignalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(g_SignalPipe[1], &byte, 1);
    (void)written;
}

// Writes a whole line to standard output; a reader that went away ends the program.
void writeLine(const QString &line)
{
    if (!KR::writeAll(STDOUT_FILENO, line.toUtf8() + '\n'))
        QCoreApplication::exit(1);
}

void writeError(const QString &text)
{
    const QByteArray bytes = QStringLiteral("velka-sim: %1\n").arg(text).toUtf8();
    const ssize_t written = ::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
    (void)written;
}

// The account name of the user who runs the simulator (empty when it has none).
QString userName()
{
    const struct passwd *entry = ::getpwuid(::getuid());
    return entry && entry->pw_name ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// Eight letters and digits that cannot be mistaken for one another.
QString newPassword()
{
    static const char kAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
    QString password;
    for (int i = 0; i < 8; ++i)
        password += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet - 1))]);
    return password;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velka-sim"));
    // The fakes' own diagnostics stay quiet unless they are errors.
    KRLog::defaultLog().setLevel(KRLogLevelError);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The simulated Velka suite: privileged agent, configuration "
                                                    "daemon and file checker on local sockets."));
    parser.addHelpOption();
    const QCommandLineOption dirOption(QStringLiteral("dir"),
                                       QStringLiteral("Directory of the sockets (made when missing; default: a new "
                                                      "temporary directory, removed at the end)."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption scenarioOption(QStringLiteral("scenario"),
                                            QStringLiteral("Scenario file (default: a typical installation)."),
                                            QStringLiteral("FILE"));
    const QCommandLineOption noStdinOption(QStringLiteral("no-stdin"),
                                           QStringLiteral("Take commands only on DIR/control.sock; run until "
                                                          "SIGINT, SIGTERM or `quit`."));
    const QCommandLineOption printOption(QStringLiteral("print-default-scenario"),
                                         QStringLiteral("Print the default scenario and exit."));
    const QCommandLineOption checkOption(QStringLiteral("check"),
                                         QStringLiteral("Check the scenario file FILE (or the one of --scenario) and "
                                                        "exit: 0 when it is sound, 2 when not."));
    const QCommandLineOption newsPortOption(QStringLiteral("news-port"),
                                            QStringLiteral("Port of the news service on 127.0.0.1 (default: any "
                                                           "free one)."),
                                            QStringLiteral("PORT"), QStringLiteral("0"));
    const QCommandLineOption newsItemsOption(QStringLiteral("news-items"),
                                             QStringLiteral("Items in each news feed (default: a few; at most "
                                                            "100000)."),
                                             QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption passwordOption(QStringLiteral("password"),
                                            QStringLiteral("The administrator's password (default: a new one, "
                                                           "printed at start)."),
                                            QStringLiteral("PASSWORD"));
    const QCommandLineOption helperOption(QStringLiteral("helper"),
                                          QStringLiteral("Write a stand-in for the suite's installer helper to FILE "
                                                         "(removed at the end): run as \"FILE install "
                                                         "com.velka.agent\" it has this simulator install its agent. "
                                                         "The program runs the file at the place it was "
                                                         "configured with (VK_AGENT_INSTALLER), and only when "
                                                         "root owns it and its folders: copy it there as root."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption commandOption(QStringLiteral("command"),
                                           QStringLiteral("Send the command to the simulator running in DIR, print "
                                                          "its reply and exit (0: carried out, 1: not, 2: no "
                                                          "simulator answered)."),
                                           QStringLiteral("LINE"));
    const QCommandLineOption strictOption(QStringLiteral("strict"),
                                          QStringLiteral("The configuration daemon and the file checker answer only "
                                                         "the requests the program relies on; the others go "
                                                         "unanswered, do nothing and are written \"(not listed: "
                                                         "unanswered)\". Answers to requests read together come "
                                                         "in reverse order."));
    const QCommandLineOption paceOption(QStringLiteral("pace"),
                                        QStringLiteral("The first list each subscription brings (configurations, "
                                                       "information, threats, quarantine, scans...) comes SECONDS "
                                                       "after it (0 to 3600); other answers at once."),
                                        QStringLiteral("SECONDS"), QStringLiteral("0"));
    parser.addOptions({dirOption, scenarioOption, noStdinOption, printOption, checkOption, newsPortOption,
                       newsItemsOption, passwordOption, helperOption, commandOption, strictOption, paceOption});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("With --check: the scenario file to check."),
                                 QStringLiteral("[--check FILE]"));
    parser.process(app);

    // Only --check takes a word of its own, and only one.
    const QStringList words = parser.positionalArguments();
    QString checked;
    if (parser.isSet(checkOption)) {
        if (words.size() > 1) {
            writeError(QStringLiteral("--check takes one file, not %1: %2").arg(words.size()).arg(words.join(QLatin1Char(' '))));
            return 2;
        }
        if (!words.isEmpty() && parser.isSet(scenarioOption)) {
            writeError(QStringLiteral("--check FILE and --scenario FILE: name the file once"));
            return 2;
        }
        checked = words.isEmpty() ? parser.value(scenarioOption) : words.first();
        if (checked.isEmpty()) {
            writeError(QStringLiteral("--check needs the scenario file to check (--check FILE)"));
            return 2;
        }
    } else if (!words.isEmpty()) {
        writeError(QStringLiteral("unexpected argument%1: %2 (see --help)")
                       .arg(words.size() > 1 ? QStringLiteral("s") : QString(), words.join(QLatin1Char(' '))));
        return 2;
    }

    if (parser.isSet(commandOption)) {
        if (!parser.isSet(dirOption)) {
            writeError(QStringLiteral("--command needs the simulator's --dir"));
            return 2;
        }
        int status = 2;
        KRSimControlClient client(KRSimulator::pathsIn(parser.value(dirOption)).control,
                                  parser.value(commandOption), [&status](const QStringList &reply, const QString &failure) {
                                      if (!failure.isEmpty())
                                          writeError(failure);
                                      for (const QString &line : reply)
                                          writeLine(line);
                                      status = failure.isEmpty() ? (KRSimControlClient::isCarriedOut(reply) ? 0 : 1) : 2;
                                      QCoreApplication::quit();
                                  });
        client.start();
        app.exec();
        return status;
    }

    if (parser.isSet(printOption)) {
        const QByteArray text = KRSimScenario::defaultText().toUtf8();
        fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return 0;
    }

    QString error;
    std::optional<KRSimScenario> scenario;
    if (!checked.isEmpty())
        scenario = KRSimScenario::load(checked, &error);
    else if (parser.isSet(scenarioOption))
        scenario = KRSimScenario::load(parser.value(scenarioOption), &error);
    else
        scenario = KRSimScenario::parse(KRSimScenario::defaultText(), &error);
    if (!scenario) {
        writeError(error);
        return 2;
    }
    if (parser.isSet(checkOption)) {
        writeLine(QStringLiteral("scenario \"%1\": %2 components, %3 scans, %4 threats, %5 quarantine entries, "
                                 "%6 events")
                      .arg(scenario->title())
                      .arg(scenario->source().component_size())
                      .arg(scenario->source().scan_size())
                      .arg(scenario->source().threat_size())
                      .arg(scenario->source().quarantine_size())
                      .arg(scenario->source().event_size()));
        return 0;
    }

    std::unique_ptr<QTemporaryDir> temporary;
    QString directory = parser.value(dirOption);
    if (directory.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("velka-sim-XXXXXX")));
        if (!temporary->isValid()) {
            writeError(QStringLiteral("cannot make a temporary directory"));
            return 1;
        }
        directory = temporary->path();
    }

    ::signal(SIGPIPE, SIG_IGN);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_SignalPipe) != 0) {
        writeError(QStringLiteral("cannot make the signal pipe"));
        return 1;
    }
    QSocketNotifier signalNotifier(g_SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    bool validPace = false;
    const double pace = parser.value(paceOption).toDouble(&validPace);
    if (!validPace || !(pace >= 0) || pace > KRSimulator::kMaxPace) {
        writeError(QStringLiteral("--pace is 0 to 3600 seconds: %1").arg(parser.value(paceOption)));
        return 2;
    }
    auto simulator = KRSimulator::create(directory, std::move(*scenario), writeLine);
    simulator->setStrict(parser.isSet(strictOption));
    simulator->setPace(pace);
    if (!simulator->start(&error)) {
        writeError(error);
        return 1;
    }
    const QString administrator = userName();
    const QString password = parser.isSet(passwordOption) ? parser.value(passwordOption) : newPassword();
    if (password.isEmpty()) {
        writeError(QStringLiteral("the password is empty"));
        simulator->stop();
        return 2;
    }
    if (!administrator.isEmpty())
        simulator->agent()->addAccount(administrator, password);
    KRSimControl control([simulator](const QString &line) { return simulator->execute(line); }, writeLine);
    if (!control.listen(simulator->paths().control, &error)) {
        writeError(error);
        simulator->stop();
        return 1;
    }
    bool validPort = false;
    const uint newsPort = parser.value(newsPortOption).toUInt(&validPort);
    KRSimNewsServer news(writeLine);
    bool validItems = false;
    const int newsItems = parser.value(newsItemsOption).toInt(&validItems);
    if (!validItems || newsItems < 0 || newsItems > KRSimNewsServer::maximumItemCount) {
        writeError(QStringLiteral("not a number of news items: %1").arg(parser.value(newsItemsOption)));
        control.close();
        simulator->stop();
        return 2;
    }
    news.setItemCount(newsItems);
    if (!validPort || newsPort > 65535 || !news.listen(quint16(newsPort), &error)) {
        writeError(validPort && newsPort <= 65535 ? error : QStringLiteral("not a port: %1").arg(parser.value(newsPortOption)));
        control.close();
        simulator->stop();
        return 1;
    }
    {
        // Replaced whole, never opened where it is (whatever stands there).
        QSaveFile file(QDir(simulator->directory()).filePath(QStringLiteral("news-server")));
        if (file.open(QIODevice::WriteOnly))
            file.write(news.base().toUtf8() + '\n');
        file.commit();
    }
    KRSubscriptions subscriptions;
    subscriptions.add(simulator->quitSignal().subscribe([] { QCoreApplication::quit(); }));
    if (!parser.isSet(noStdinOption))
        control.readCommands(STDIN_FILENO, [] { QCoreApplication::quit(); });

    const QString helper = parser.value(helperOption);
    if (!helper.isEmpty() &&
        !KRSimInstallerStandIn::write(helper, QCoreApplication::applicationFilePath(), simulator->directory(), &error)) {
        writeError(error);
        news.close();
        QFile::remove(QDir(simulator->directory()).filePath(QStringLiteral("news-server")));
        control.close();
        simulator->stop();
        return 1;
    }

    writeLine(QStringLiteral("# velka-sim: %1").arg(simulator->scenario().title()));
    writeLine(QStringLiteral("# agent %1").arg(simulator->paths().agent));
    writeLine(QStringLiteral("# configd %1").arg(simulator->paths().configd));
    writeLine(QStringLiteral("# fcheck %1").arg(simulator->paths().fcheck));
    writeLine(QStringLiteral("# control %1").arg(simulator->paths().control));
    writeLine(QStringLiteral("# news %1").arg(news.base()));
    if (!administrator.isEmpty())
        writeLine(QStringLiteral("# administrator %1 password %2").arg(administrator, password));
    if (!helper.isEmpty())
        writeLine(QStringLiteral("# helper %1").arg(QFileInfo(helper).absoluteFilePath()));
    writeLine(QStringLiteral("# ready %1").arg(simulator->directory()));

    const int status = app.exec();
    news.close();
    QFile::remove(QDir(simulator->directory()).filePath(QStringLiteral("news-server")));
    control.close();
    simulator->stop();
    if (!helper.isEmpty())
        KRSimInstallerStandIn::remove(helper);
    subscriptions.clear();
    simulator.reset();
    writeLine(QStringLiteral("# stopped"));
    return status;
}
