// VelkaCommandLine: what a start of velka is asked to do, read from its
// arguments before any interface object exists (so that --help, --version
// and a bad option need no display). Pure: tests read it as a table.
//
//   const VelkaCommandLine command = VelkaCommandLine::read(arguments);
//   if (command.mode == VelkaCommandLine::Error) { print(stderr, command.message); return command.exitCode(); }
//
// Options: --suite DIR (also --suite=DIR), --tour FOLDER (not with
// --report), --report, --timeout SECONDS (only with --report; above 0 and at
// most kMaxTimeout), --help / -h, --version. "--" ends the options. Any other
// argument that starts with "-" (but "-" alone) is an unknown option; long
// options take two dashes only ("-report" is unknown). A missing or bad
// value, an unknown option and files given to --report are errors: a
// message and exit code 2. The toolkit's own options (-platform NAME,
// -style NAME, -reverse, ...; see withoutToolkitOptions()) are left to the
// toolkit.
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
        Version, // --version: the version on the standard output, exit 0
        Error,   // message on the error output, exit 2
    };

    static constexpr double kDefaultTimeout = 10;
    static constexpr double kMaxTimeout = 3600;

    Mode mode = Desktop;
    std::optional<QString> suite;
    std::optional<QString> tour;
    double timeout = kDefaultTimeout;
    QStringList files; // files, folders and links to open, in order
    // Error: one line, "velka: ..."; Help: the usage; Version: the version.
    QString message;

    // 0 for Desktop, Report, Help and Version; 2 for Error.
    int exitCode() const { return mode == Error ? 2 : 0; }

    // The arguments as the program got them (the first is the program),
    // the toolkit's options among them: parse() of what is left once they
    // are taken out.
    static VelkaCommandLine read(const QStringList &arguments);
    // The arguments without the toolkit's options (the program first).
    static VelkaCommandLine parse(const QStringList &arguments);
    // Whether the arguments ask for the report (before the toolkit is
    // chosen): "--report" before any "--".
    static bool wantsReport(const QStringList &arguments);
    static QString usage();
    // "velka 1.0.0 (1.0.0.202401011)": the version and the build.
    static QString versionText();
    // The arguments less the toolkit's own options and their values, which
    // the toolkit takes when the application object is made; "--" and what
    // follows it stay.
    static QStringList withoutToolkitOptions(const QStringList &arguments);
};
