// VelkaCommandLine: what a start of velka is asked to do, read from its
// arguments (after the toolkit took its own). Pure: tests read it as a table.
//
//   const VelkaCommandLine command = VelkaCommandLine::parse(QCoreApplication::arguments());
//   if (command.mode == VelkaCommandLine::Error) { print(stderr, command.message); return command.exitCode(); }
//
// Options: --suite DIR (also --suite=DIR), --tour FOLDER (not with
// --report), --report, --timeout SECONDS (only with --report; above 0 and at
// most kMaxTimeout), --help / -h. "--" ends the options. Any other argument
// that starts with "-" (but "-" alone) is an unknown option; long options
// take two dashes only ("-report" is unknown). A missing or bad value, an
// unknown option and files given to --report are errors: a message and
// exit code 2.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct VelkaCommandLine
{
    enum Mode {
        Desktop, // the program (or a hand-over to the running one)
        Report,  // --report
        Help,    // --help: the usage on the standard output, exit 0
        Error,   // message on the error output, exit 2
    };

    static constexpr double kDefaultTimeout = 10;
    static constexpr double kMaxTimeout = 3600;

    Mode mode = Desktop;
    std::optional<QString> suite;
    std::optional<QString> tour;
    double timeout = kDefaultTimeout;
    QStringList files; // files, folders and links to open, in order
    // Error: one line, "velka: ..."; Help: the usage.
    QString message;

    // 0 for Desktop, Report and Help; 2 for Error.
    int exitCode() const { return mode == Error ? 2 : 0; }

    // The arguments as the program got them (the first is the program).
    static VelkaCommandLine parse(const QStringList &arguments);
    // Whether the arguments ask for the report (before the toolkit is
    // chosen): "--report" before any "--".
    static bool wantsReport(const QStringList &arguments);
    static QString usage();
};
