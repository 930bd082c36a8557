// What a start of velka is asked to do, and what it does when a program
// runs already, as tables.
#include "app/AppOpenIntake.h"
#include "app/VelkaCommandLine.h"
#include "platform/KRLocalURLIntake.h"

#include <gtest/gtest.h>

namespace {

// Runs tables of arguments through the command line's parser and compares the mode, the values and
// the message that come out, then checks what a start does with each result of handing its files
// to a running program. The rows hold only what follows the program's name, which is put in front
// before the call. How the detail is checked depends on the table: the refusals look for it in the
// message, while the toolkit's table compares it with the joined files for a desktop start and
// searches the message for the other modes. No process is started and no socket is opened here.
struct Case
{
    QStringList arguments; // after the program
    VelkaCommandLine::Mode mode;
    QString detail; // a part of the error message, the suite, or the files joined by "|"
};

// The parser takes the whole argument list with the program first, so a path is put there; without
// it the first real argument would stand in the program's place.
VelkaCommandLine parse(const QStringList &arguments)
{
    return VelkaCommandLine::parse(QStringList{QStringLiteral("/usr/bin/velka")} + arguments);
}

TEST(VelkaCommandLine, BadArgumentsAreRefusedWithAMessageAndExitTwo)
{
    // The time limit has to be above 0 and at most 3600. "nan" and "inf" are there because common
    // number conversions accept them, and 1e308 because it is finite yet far too large. "--suite"
    // followed by "--timeout" lacks its value: the next option is not taken for a directory. In
    // the last row the escape character comes out as a space, so "--bad", escape, "[2J" is quoted
    // as "--bad [2J" and cannot clear the terminal it is printed on.
    const QList<Case> cases{
        {{"--report", "--timeout", "nan"}, VelkaCommandLine::Error, "“nan”"},
        {{"--report", "--timeout", "inf"}, VelkaCommandLine::Error, "“inf”"},
        {{"--report", "--timeout", "-inf"}, VelkaCommandLine::Error, "“-inf”"},
        {{"--report", "--timeout", "1e308"}, VelkaCommandLine::Error, "“1e308”"},
        {{"--report", "--timeout", "0"}, VelkaCommandLine::Error, "above 0"},
        {{"--report", "--timeout", "-5"}, VelkaCommandLine::Error, "“-5”"},
        {{"--report", "--timeout", "10s"}, VelkaCommandLine::Error, "“10s”"},
        {{"--report", "--timeout=3601"}, VelkaCommandLine::Error, "at most 3600"},
        {{"--report", "--timeout"}, VelkaCommandLine::Error, "--timeout needs a value"},
        {{"--report", "--timeout="}, VelkaCommandLine::Error, "--timeout needs a value"},
        {{"--report", "--suite", "--timeout", "5"}, VelkaCommandLine::Error, "--suite needs a value"},
        {{"--suite"}, VelkaCommandLine::Error, "--suite needs a value"},
        {{"--tour"}, VelkaCommandLine::Error, "--tour needs a value"},
        {{"-report"}, VelkaCommandLine::Error, "unknown option “-report”"},
        {{"--reprot"}, VelkaCommandLine::Error, "unknown option “--reprot”"},
        {{"--report", "--verbose"}, VelkaCommandLine::Error, "unknown option “--verbose”"},
        {{"--report", "-x"}, VelkaCommandLine::Error, "unknown option “-x”"},
        {{"--report", "--tour", "/tmp/t"}, VelkaCommandLine::Error, "--tour does not go with --report"},
        {{"--report", "/tmp/a"}, VelkaCommandLine::Error, "takes no files"},
        {{"--timeout", "5"}, VelkaCommandLine::Error, "only with --report"},
        {{QStringLiteral("--bad\x1b[2J")}, VelkaCommandLine::Error, "“--bad [2J”"},
    };
    for (const Case &c : cases) {
        const VelkaCommandLine command = parse(c.arguments);
        const std::string label = c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(command.mode, c.mode) << label;
        EXPECT_EQ(command.exitCode(), 2) << label;
        EXPECT_TRUE(command.message.startsWith(QStringLiteral("velka: "))) << label;
        EXPECT_TRUE(command.message.contains(c.detail)) << label << ": " << command.message.toStdString();
        EXPECT_FALSE(command.message.contains(QLatin1Char('\n'))) << label << ": one line";
    }
}

TEST(VelkaCommandLine, GoodArgumentsGiveTheModeTheValuesAndTheFiles)
{
    {
        const VelkaCommandLine command = parse({"--report", "--suite", "/tmp/s", "--timeout", "2.5"});
        EXPECT_EQ(command.mode, VelkaCommandLine::Report);
        EXPECT_EQ(command.suite, QStringLiteral("/tmp/s"));
        // 2.5 has an exact binary form, so comparing for equality holds.
        EXPECT_EQ(command.timeout, 2.5);
        EXPECT_EQ(command.exitCode(), 0);
    }
    {
        const VelkaCommandLine command = parse({"--suite=/tmp/s", "--report"});
        EXPECT_EQ(command.mode, VelkaCommandLine::Report);
        EXPECT_EQ(command.suite, QStringLiteral("/tmp/s"));
        EXPECT_EQ(command.timeout, VelkaCommandLine::kDefaultTimeout);
        // The upper limit itself is allowed; 3601 is refused in the table of bad arguments.
        EXPECT_EQ(parse({"--report", "--timeout", "3600"}).timeout, 3600);
    }
    {
        // Of the eight arguments, "--suite" with its value and the first "--" are used up, which
        // leaves five files. A lone "-" is a file and not an option, and a link stays among the
        // files at this stage. The "--report" behind "--" must not change the mode, nor "-x" be
        // refused.
        const VelkaCommandLine command =
            parse({"/home/u/a b", "--suite", "/tmp/s", "velka://threats", "-", "--", "--report", "-x"});
        EXPECT_EQ(command.mode, VelkaCommandLine::Desktop);
        EXPECT_EQ(command.files, (QStringList{"/home/u/a b", "velka://threats", "-", "--report", "-x"}))
            << "after \"--\" everything is a file";
        EXPECT_FALSE(command.tour.has_value());
    }
    {
        const VelkaCommandLine command = parse({"--tour", "/tmp/tour"});
        EXPECT_EQ(command.mode, VelkaCommandLine::Desktop);
        // An empty optional equals no string, so this also shows that the tour was set.
        EXPECT_EQ(command.tour, QStringLiteral("/tmp/tour"));
        EXPECT_TRUE(command.files.isEmpty());
    }
    for (const QString &help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        // Help wins over the mode asked for before it and over the bad option after it, which
        // alone would end with 2.
        const VelkaCommandLine command = parse({"--report", help, "--bad"});
        EXPECT_EQ(command.mode, VelkaCommandLine::Help);
        EXPECT_EQ(command.exitCode(), 0);
        EXPECT_TRUE(command.message.contains(QStringLiteral("--timeout SECONDS")));
        EXPECT_TRUE(command.message.contains(QStringLiteral("--version")));
    }
    {
        const VelkaCommandLine command = parse({"--suite", "/tmp/s", "--version", "--bad"});
        EXPECT_EQ(command.mode, VelkaCommandLine::Version);
        EXPECT_EQ(command.exitCode(), 0);
        // Tied to major version 1: a new major version has to change this line too.
        EXPECT_TRUE(command.message.startsWith(QStringLiteral("velka 1."))) << command.message.toStdString();
        EXPECT_FALSE(command.message.contains(QLatin1Char('\n')));
    }

    // wantsReport() is asked with the raw arguments, apart from parse(). It has to agree with it
    // on the exact spelling and on "--", and a path that merely ends in "--report" does not count.
    const QList<std::pair<QStringList, bool>> report{
        {{"--report"}, true},
        {{"--suite", "/s", "--report"}, true},
        {{"-report"}, false},
        {{"--", "--report"}, false},
        {{"/tmp/--report"}, false},
    };
    for (const auto &[arguments, wanted] : report)
        EXPECT_EQ(VelkaCommandLine::wantsReport(QStringList{"velka"} + arguments), wanted)
            << arguments.join(QLatin1Char(' ')).toStdString();
}

// The toolkit's own options are its: read() leaves them out, whatever the
// dashes and wherever they stand, but not after "--".
TEST(VelkaCommandLine, TheToolkitsOptionsAreLeftToTheToolkit)
{
    // An option with a value has to take that value along: if "offscreen" were left behind, it
    // would be a file, which --report refuses. A switch such as "-reverse" or "-widgetcount" must
    // not do so, or it would swallow the file after it. Names match as a whole, so "-platformx" is
    // unknown.
    const QList<Case> cases{
        {{"-platform", "offscreen", "--report"}, VelkaCommandLine::Report, ""},
        {{"--platform", "xcb", "-style=fusion", "-reverse", "/tmp/a"}, VelkaCommandLine::Desktop, "/tmp/a"},
        {{"-style", "fusion", "-display", ":1", "--suite", "/tmp/s", "b"}, VelkaCommandLine::Desktop, "b"},
        {{"-qmljsdebugger=port:1", "-widgetcount", "c"}, VelkaCommandLine::Desktop, "c"},
        {{"--", "-reverse", "-platform"}, VelkaCommandLine::Desktop, "-reverse|-platform"},
        {{"-platformx", "offscreen"}, VelkaCommandLine::Error, "unknown option “-platformx”"},
        {{"-platform"}, VelkaCommandLine::Desktop, ""}, // its value missing: the toolkit's to say
        {{"--helpme"}, VelkaCommandLine::Error, "unknown option “--helpme”"},
        {{"-reverse", "--version"}, VelkaCommandLine::Version, "velka "},
    };
    for (const Case &c : cases) {
        const std::string label = c.arguments.join(QLatin1Char(' ')).toStdString();
        const VelkaCommandLine command = VelkaCommandLine::read(QStringList{QStringLiteral("velka")} + c.arguments);
        EXPECT_EQ(command.mode, c.mode) << label;
        // For a desktop start an empty detail is a claim of its own: no files at all. For the
        // other modes it means that the message is not checked.
        if (c.mode == VelkaCommandLine::Desktop) {
            EXPECT_EQ(command.files.join(QLatin1Char('|')), c.detail) << label;
        } else if (!c.detail.isEmpty()) {
            EXPECT_TRUE(command.message.contains(c.detail)) << label << ": " << command.message.toStdString();
        }
    }
    EXPECT_EQ(VelkaCommandLine::read({"velka", "-platform", "offscreen", "--suite", "/tmp/s"}).suite,
              QStringLiteral("/tmp/s"));
}

TEST(AppOpenIntake, ASecondStartNeverRunsBesideTheProgramAndSaysWhatWasRefused)
{
    // One result is carried through all the steps, each changing only what it needs. Its default
    // status has to mean that nobody listens.
    KRURLHandOverResult result;
    AppOpenIntake::HandOverOutcome outcome = AppOpenIntake::handOverOutcome(result, 3);
    EXPECT_TRUE(outcome.runs) << "nobody listens: this start is the program";

    result.status = KRURLHandOverResult::Taken;
    outcome = AppOpenIntake::handOverOutcome(result, 0);
    EXPECT_FALSE(outcome.runs);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(outcome.line.isEmpty()) << "a plain second start says nothing";
    EXPECT_FALSE(AppOpenIntake::handOverOutcome(result, 2).line.isEmpty());

    result.status = KRURLHandOverResult::Refused;
    // The numbers are 64 taken and 1 refused, then the reason with its own count of 1; together
    // they make the 65 passed below. The text must stay one that parse() accepts, as its result is
    // dereferenced at once.
    result.answer = *KRURLHandOverAnswer::parse("partial 64 1 1 over the limit of 64 at once\n");
    outcome = AppOpenIntake::handOverOutcome(result, 65);
    EXPECT_FALSE(outcome.runs);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.line, QStringLiteral("velka: the running program took 64 and refused 1 of what was handed "
                                           "over (1 over the limit of 64 at once)"));

    // The answer from the step before, with its 64 taken, is still in the result: the line has to
    // follow the status and say that nothing was handed over.
    result.status = KRURLHandOverResult::NoAnswer;
    outcome = AppOpenIntake::handOverOutcome(result, 1);
    EXPECT_FALSE(outcome.runs) << "a program runs: never a second one";
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.line.contains(QStringLiteral("did not answer")));
    EXPECT_TRUE(outcome.line.contains(QStringLiteral("nothing was handed over")));

    result.status = KRURLHandOverResult::Busy;
    outcome = AppOpenIntake::handOverOutcome(result, 1);
    EXPECT_FALSE(outcome.runs);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.line.contains(QStringLiteral("too many other starts")));
    EXPECT_TRUE(outcome.line.contains(QStringLiteral("nothing was handed over")));
}

} // namespace
