/*
 * Turns the argument list into one VelkaCommandLine: a mode with its values, or a text to show for
 * help, version or error. read() drops the toolkit's options first, then parse() goes through the
 * rest from left to right and checks after the loop which options go together, so their order does
 * not matter there. Errors come back as values built by failed(); nothing here prints or exits.
 * The first argument is taken as the program's name and is not interpreted.
 */
#include "app/VelkaCommandLine.h"

#include "KR/core/KRBundle.h"

#include <cmath>

namespace {

const QString kSuite = QStringLiteral("--suite");
const QString kTour = QStringLiteral("--tour");
const QString kTimeout = QStringLiteral("--timeout");
const QString kReport = QStringLiteral("--report");

VelkaCommandLine failed(const QString &message)
{
    // Starts from a fresh object, so files or a suite read before the error do not reach the
    // caller.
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
    // The test is on the argument, as text is already cut: 80 characters are shown whole, 81
    // become the first 80 and an ellipsis.
    if (argument.size() > 80)
        text += QChar(0x2026);
    return QStringLiteral("\u201C%1\u201D").arg(text);
}

// The options the toolkit (Qt's application objects and its X11 platform)
// takes for itself, with one dash or two.
const QStringList kToolkitOptionsWithValue{
    QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
    QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowtitle"),
    QStringLiteral("qwindowicon"), QStringLiteral("geometry"), QStringLiteral("title"), QStringLiteral("icon"),
    QStringLiteral("display"), QStringLiteral("name"), QStringLiteral("session"), QStringLiteral("style"),
    QStringLiteral("stylesheet"),
};
// These take no value, so one argument is dropped, where a name from the list above takes the next
// one with it.
const QStringList kToolkitFlags{
    QStringLiteral("reverse"), QStringLiteral("testability"), QStringLiteral("widgetcount"),
    QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync"),
};
// Taken as "-name=value" only.
const QStringList kToolkitOptionsWithEquals{
    QStringLiteral("style"), QStringLiteral("stylesheet"), QStringLiteral("qmljsdebugger"),
};

} // namespace

// Given velka -platform xcb --suite d, this leaves velka --suite d. Without this pass parse()
// would refuse -platform as unknown.
QStringList VelkaCommandLine::withoutToolkitOptions(const QStringList &arguments)
{
    QStringList left = arguments.mid(0, 1);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QStringLiteral("--")) {
            // Copied with the "--" itself, which parse() still needs to take what follows as
            // files.
            left << arguments.mid(i);
            break;
        }
        QString name;
        if (argument.startsWith(QStringLiteral("--")))
            name = argument.mid(2);
        else if (argument.startsWith(QLatin1Char('-')))
            name = argument.mid(1);
        // Empty for a plain file name and for a single "-"; both are kept for parse().
        if (name.isEmpty()) {
            left << argument;
            continue;
        }
        if (kToolkitFlags.contains(name))
            continue;
        if (kToolkitOptionsWithValue.contains(name)) {
            // When the option is the last argument, this just ends the loop.
            ++i; // and its value
            continue;
        }
        // "-style=fusion" has its equals sign at 5, and "style" is in the list, so it goes.
        // "-platform=xcb" stays, and parse() reports it as an unknown option.
        if (const qsizetype equals = name.indexOf(QLatin1Char('='));
            equals > 0 && kToolkitOptionsWithEquals.contains(name.left(equals)))
            continue;
        left << argument;
    }
    return left;
}

VelkaCommandLine VelkaCommandLine::read(const QStringList &arguments)
{
    return parse(withoutToolkitOptions(arguments));
}

QString VelkaCommandLine::versionText()
{
    const KRBundle &bundle = KRBundle::mainBundle();
    // Both values go into one arg() call, so a percent sign in the first is not taken for a place
    // marker.
    return QStringLiteral("velka %1 (%2)")
        .arg(bundle.objectForInfoDictionaryKey(KRBundleShortVersionStringKey).toString(),
             bundle.objectForInfoDictionaryKey(KRBundleVersionKey).toString());
}

// Looks only for the word itself before a "--" and checks nothing else. True does not promise
// Report mode: with --report --tour X, parse() gives an error.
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
        // A single "-" counts as a file, and after "--" so does everything, even "--help".
        if (optionsEnded || argument == QStringLiteral("-") || !argument.startsWith(QLatin1Char('-'))) {
            command.files << argument;
            continue;
        }
        if (argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        // Returns at once, so what follows is not checked: "--help --bogus" shows the help, while
        // "--bogus --help" is an error.
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            VelkaCommandLine help;
            help.mode = Help;
            help.message = usage();
            return help;
        }
        if (argument == QStringLiteral("--version")) {
            VelkaCommandLine version;
            version.mode = Version;
            version.message = versionText();
            return version;
        }
        // Matched whole: "--report=x" goes on to the options with a value and is refused as
        // unknown.
        if (argument == kReport) {
            command.mode = Report;
            continue;
        }
        // Options with a value: "--name VALUE" or "--name=VALUE".
        QString name = argument;
        std::optional<QString> value;
        // Split at the first equals sign, so "--suite=a=b" gives the value "a=b".
        if (const qsizetype equals = argument.indexOf(QLatin1Char('=')); equals > 0) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
        }
        if (name != kSuite && name != kTour && name != kTimeout)
            return failed(QStringLiteral("unknown option %1").arg(shown(name)));
        if (!value) {
            // A next argument with two dashes is taken for an option, not a value; one dash
            // passes. A value that does begin with two dashes can be given as "--suite=--x".
            if (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith(QStringLiteral("--")))
                return failed(QStringLiteral("%1 needs a value").arg(name));
            value = arguments.at(++i);
        }
        // Catches "--suite=" as well as an empty next argument. When an option is repeated, the
        // last value holds.
        if (value->isEmpty())
            return failed(QStringLiteral("%1 needs a value").arg(name));
        if (name == kSuite)
            command.suite = *value;
        else if (name == kTour)
            command.tour = *value;
        else
            timeout = *value;
    }

    // Checked after the loop because --report may come after the options it restricts.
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
    // The default and the limit of the timeout are plain text here, not taken from the code, so a
    // change of kMaxTimeout has to be repeated in this text.
    return QStringLiteral(
        "Usage: velka [--suite DIR] [--tour FOLDER] [FILE...]\n"
        "       velka --report [--suite DIR] [--timeout SECONDS]\n"
        "\n"
        "  --suite DIR        the sockets of a simulated suite (velka-sim) are in DIR\n"
        "  --tour FOLDER      takes the program through its screens, saving pictures in FOLDER\n"
        "  --report           prints the suite's state and ends (0: every part answered,\n"
        "                     1: one did not, 2: a bad argument)\n"
        "  --timeout SECONDS  how long --report waits for the suite (default 10, at most 3600)\n"
        "  --version          shows the version\n"
        "  -h, --help         shows this text\n"
        "\n"
        "Files, folders and velka: links are scanned or opened; when the program runs\n"
        "already, they are handed to it.\n");
}
