#include "app/VelkaCommandLine.h"

#include <cmath>

namespace {

const QString kSuite = QStringLiteral("--suite");
const QString kTour = QStringLiteral("--tour");
const QString kTimeout = QStringLiteral("--timeout");
const QString kReport = QStringLiteral("--report");

VelkaCommandLine failed(const QString &message)
{
    VelkaCommandLine command;
    command.mode = VelkaCommandLine::Error;
    command.message = QStringLiteral("velka: ") + message + QStringLiteral(" (see velka --help)");
    return command;
}

// An argument shown in a message: quoted, control characters as blanks, cut.
QString shown(const QString &argument)
{
    QString text = argument.left(80);
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    if (argument.size() > 80)
        text += QChar(0x2026);
    return QStringLiteral("\u201C%1\u201D").arg(text);
}

} // namespace

bool VelkaCommandLine::wantsReport(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QStringLiteral("--"))
            return false;
        if (arguments.at(i) == kReport)
            return true;
    }
    return false;
}

VelkaCommandLine VelkaCommandLine::parse(const QStringList &arguments)
{
    VelkaCommandLine command;
    std::optional<QString> timeout;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (optionsEnded || argument == QStringLiteral("-") || !argument.startsWith(QLatin1Char('-'))) {
            command.files << argument;
            continue;
        }
        if (argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            VelkaCommandLine help;
            help.mode = Help;
            help.message = usage();
            return help;
        }
        if (argument == kReport) {
            command.mode = Report;
            continue;
        }
        // Options with a value: "--name VALUE" or "--name=VALUE".
        QString name = argument;
        std::optional<QString> value;
        if (const qsizetype equals = argument.indexOf(QLatin1Char('=')); equals > 0) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
        }
        if (name != kSuite && name != kTour && name != kTimeout)
            return failed(QStringLiteral("unknown option %1").arg(shown(name)));
        if (!value) {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith(QStringLiteral("--")))
                return failed(QStringLiteral("%1 needs a value").arg(name));
            value = arguments.at(++i);
        }
        if (value->isEmpty())
            return failed(QStringLiteral("%1 needs a value").arg(name));
        if (name == kSuite)
            command.suite = *value;
        else if (name == kTour)
            command.tour = *value;
        else
            timeout = *value;
    }

    if (command.mode == Report) {
        if (command.tour)
            return failed(QStringLiteral("--tour does not go with --report"));
        if (!command.files.isEmpty())
            return failed(QStringLiteral("--report takes no files (%1)").arg(shown(command.files.first())));
        if (timeout) {
            bool number = false;
            const double seconds = timeout->toDouble(&number);
            if (!number || !std::isfinite(seconds) || seconds <= 0 || seconds > kMaxTimeout)
                return failed(QStringLiteral("--timeout wants a number of seconds above 0 and at most %1, not %2")
                                  .arg(kMaxTimeout)
                                  .arg(shown(*timeout)));
            command.timeout = seconds;
        }
    } else if (timeout) {
        return failed(QStringLiteral("--timeout goes only with --report"));
    }
    return command;
}

QString VelkaCommandLine::usage()
{
    return QStringLiteral(
        "Usage: velka [--suite DIR] [--tour FOLDER] [FILE...]\n"
        "       velka --report [--suite DIR] [--timeout SECONDS]\n"
        "\n"
        "  --suite DIR        the sockets of a simulated suite (velka-sim) are in DIR\n"
        "  --tour FOLDER      takes the program through its screens, saving pictures in FOLDER\n"
        "  --report           prints the suite's state and ends (0: every part answered,\n"
        "                     1: one did not, 2: a bad argument)\n"
        "  --timeout SECONDS  how long --report waits for the suite (default 10, at most 3600)\n"
        "  -h, --help         shows this text\n"
        "\n"
        "Files, folders and velka: links are scanned or opened; when the program runs\n"
        "already, they are handed to it.\n");
}
