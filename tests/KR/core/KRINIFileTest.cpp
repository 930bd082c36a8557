/*
 * Pins down the INI grammar and the typed getters, mostly through one table that pairs file bytes
 * with a query and its expected answer. Each row is written to a temporary file, parsed, and
 * queried through a helper that turns results and exceptions alike into text, so one string
 * comparison covers both. The remaining tests look at what the table can't show: sections created
 * on lookup, the order of stored lines, the logged reason for a rejection, and the refusal of
 * unsuitable files. A file that can't be parsed gives a null result and a log entry, whereas a bad
 * value raises only when its getter is called.
 */
#include "base/KRError.h"
#include "KR/core/KRINIFile.h"
#include "base/KRLog.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Names the getter a table row calls, so that rows with different result types fit in one table.
enum class Get { String, Integer, Bool, Float, Double, Array };

// The getter's answer as text; "!<name>: <reason>" when it raises.
QString ask(KRINICategory &section, Get get, const QString &key)
{
    try {
        switch (get) {
        // The fallbacks passed here, such as "<default>" and -42, differ from the values stored in
        // the table's files, so a row for a missing key shows that the default was returned. The
        // boolean row stores true for the same reason, as its fallback is false.
        case Get::String: return section.stringForKey(key, QStringLiteral("<default>"));
        case Get::Integer: return QString::number(section.integerForKey(key, -42));
        case Get::Bool: return section.boolForKey(key, false) ? QStringLiteral("true") : QStringLiteral("false");
        case Get::Float: return QString::number(section.floatForKey(key, -1.0f));
        case Get::Double: return QString::number(section.doubleForKey(key, -1.0));
        // Values are joined in file order: k=1 and k=2 give "1|2". A missing key gives an empty
        // list and so an empty string.
        case Get::Array: return section.arrayForKey(key).join(QLatin1Char('|'));
        }
    } catch (const KRException &exception) {
        // The leading "!" keeps a raised error apart from a returned string. Name and reason are
        // compared in full, so a change to a message's wording breaks its row.
        return QLatin1Char('!') + exception.name() + QStringLiteral(": ") + exception.reason();
    }
    // Reached only for a value outside the enumeration, since each case above returns.
    return {};
}

class KRINIFileTest : public ::testing::Test
{
protected:
    QString write(const QByteArray &content)
    {
        // The counter gives each call its own file, so a test can hold several at once and still
        // compare their paths with the log.
        const QString path = dir.filePath(QStringLiteral("file%1.ini").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The local QFile is flushed and closed on return, before the caller parses the path.
        return path;
    }

    QTemporaryDir dir;
    int files = 0;
};

TEST_F(KRINIFileTest, GrammarAndGetters)
{
    struct Case
    {
        const char *what;
        // Raw bytes, so rows can hold invalid UTF-8. A hex escape in a C++ literal takes in all
        // hex digits that follow it, so the text after one must not start with 0-9 or a-f.
        QByteArray content;
        const char *section; // nullptr: the file must be rejected
        // This and the next two fields are placeholders in rows whose section is nullptr, as the
        // loop moves on before using them.
        Get get;
        const char *key;
        const char *expected;
    };
    // A line splits at its first "=", or at its first "," if it has no "=": "a,b=c" has the key
    // "a,b", while "a,b,c" has the key "a". Splitting comes first, then trimming, then unquoting,
    // so a separator inside a quoted key still splits, and spaces inside quotes survive. Prefixed
    // hex integers fill all 64 bits, so sixteen F digits read as -1, but decimal
    // 9223372036854775808 is one above the signed maximum and raises. An empty integer is 0; an
    // empty boolean raises.
    const Case cases[] = {
        // Line terminators and blank lines.
        {"LF", "[s]\nk=v\n", "s", Get::String, "k", "v"},
        {"CR", "[s]\rk=v\rj=w", "s", Get::String, "j", "w"},
        {"CR LF", "[s]\r\nk=v\r\n", "s", Get::String, "k", "v"},
        {"NEL", "[s]\xc2\x85k=v", "s", Get::String, "k", "v"},
        {"LS", "[s]\xe2\x80\xa8k=v", "s", Get::String, "k", "v"},
        {"PS", "[s]\xe2\x80\xa9k=v", "s", Get::String, "k", "v"},
        {"blank lines", "\n \t\n[s]\n\v\f \nk=v\n\n", "s", Get::String, "k", "v"},
        {"byte-order mark", "\xef\xbb\xbf[s]\nk=v", "s", Get::String, "k", "v"},
        {"no final terminator", "[s]\nk=v", "s", Get::String, "k", "v"},
        // Sections.
        {"spaces inside brackets", "[ s ]\nk=v", " s ", Get::String, "k", "v"},
        {"empty section name", "[]\nk=v", "", Get::String, "k", "v"},
        {"missing section", "[s]\nk=v", "other", Get::String, "k", "<default>"},
        {"first of two same-named sections", "[s]\nk=1\n[s]\nk=2", "s", Get::String, "k", "1"},
        {"header followed by a space", "[s] \nk=v", nullptr, Get::String, "", ""},
        {"header without closing bracket", "[s\nk=v", nullptr, Get::String, "", ""},
        {"lone bracket", "[", nullptr, Get::String, "", ""},
        {"header preceded by spaces", "  [s]\nk=v", nullptr, Get::String, "", ""},
        {"indented header with separator is a key", "[s]\n [t]=v", "s", Get::String, "[t]", "v"},
        // Lines before the first section.
        {"comment before first section", "; note\n[s]\nk=v", nullptr, Get::String, "", ""},
        {"key before first section", "k=v\n[s]", nullptr, Get::String, "", ""},
        // Comments and separators.
        {"comments are not pairs", "[s]\n;k=v\n#k=w\nk=x", "s", Get::String, "k", "x"},
        {"indented comment is a key line", "[s]\n ;k=v", "s", Get::String, ";k", "v"},
        {"indented comment without separator", "[s]\n ; note", nullptr, Get::String, "", ""},
        {"line without separator", "[s]\njunk", nullptr, Get::String, "", ""},
        {"= before ,", "[s]\na,b=c", "s", Get::String, "a,b", "c"},
        {", without =", "[s]\na,b,c", "s", Get::String, "a", "b,c"},
        {"value keeps later =", "[s]\nk=a=b", "s", Get::String, "k", "a=b"},
        {"empty value", "[s]\nk=", "s", Get::String, "k", ""},
        {"empty key", "[s]\n=v", "s", Get::String, "", "v"},
        {"trimmed key and value", "[s]\n\t k \t=\xc2\xa0 v w \xe2\x80\x83", "s", Get::String, "k", "v w"},
        {"first of duplicate keys", "[s]\nk=1\nk=2", "s", Get::String, "k", "1"},
        {"array of duplicate keys", "[s]\nk=1\nj=0\nk=2", "s", Get::Array, "k", "1|2"},
        {"array of a missing key", "[s]\nk=1", "s", Get::Array, "x", ""},
        // Quotes.
        {"quoted value unescapes", "[s]\nk=\"a\\tb\\\"\"", "s", Get::String, "k", "a\tb\""},
        {"unquoted value keeps escapes", "[s]\nk=a\\tb", "s", Get::String, "k", "a\\tb"},
        {"quoted key", "[s]\n\" k \"=v", "s", Get::String, " k ", "v"},
        {"quotes keep spaces", "[s]\nk= \" v \" ", "s", Get::String, "k", " v "},
        {"empty quotes", "[s]\nk=\"\"", "s", Get::String, "k", ""},
        {"one-sided quote stays", "[s]\nk=\"v", "s", Get::String, "k", "\"v"},
        {"quotes do not protect separators", "[s]\n\"a=b\"=c", "s", Get::String, "\"a", "b\"=c"},
        {"quoted value with a separator", "[s]\nk=\"a=b\"", "s", Get::String, "k", "a=b"},
        {"lone quote value", "[s]\nk=\"", nullptr, Get::String, "", ""},
        {"lone quote key", "[s]\n\"=v", nullptr, Get::String, "", ""},
        // Typed getters.
        {"integer", "[s]\nk= -17 ", "s", Get::Integer, "k", "-17"},
        {"integer 0x", "[s]\nk=0x1F", "s", Get::Integer, "k", "31"},
        {"integer $", "[s]\nk=$1F", "s", Get::Integer, "k", "31"},
        {"integer all bits", "[s]\nk=0xFFFFFFFFFFFFFFFF", "s", Get::Integer, "k", "-1"},
        {"integer unprefixed hex", "[s]\nk=1F", "s", Get::Integer, "k", "!Invalid format: 1F is not a decimal value representation!"},
        {"integer out of range", "[s]\nk=9223372036854775808", "s", Get::Integer, "k", "!Out of range!: Value 9223372036854775808 is too long"},
        {"integer empty", "[s]\nk=", "s", Get::Integer, "k", "0"},
        {"integer missing", "[s]\nk=1", "s", Get::Integer, "x", "-42"},
        {"bool true", "[s]\nk= true", "s", Get::Bool, "k", "true"},
        {"bool false", "[s]\nk=false", "s", Get::Bool, "k", "false"},
        {"bool case", "[s]\nk=True", "s", Get::Bool, "k", "!Invalid forma: True is not a boolean value!"},
        {"bool number", "[s]\nk=1", "s", Get::Bool, "k", "!Invalid forma: 1 is not a boolean value!"},
        {"bool empty", "[s]\nk=", "s", Get::Bool, "k", "!Invalid forma:  is not a boolean value!"},
        {"bool missing", "[s]\nk=true", "s", Get::Bool, "x", "false"},
        {"double", "[s]\nk=1.5", "s", Get::Double, "k", "1.5"},
        {"double comma", "[s]\nk=1,5", "s", Get::Double, "k", "!Invalid format: 1,5 is not a double value representation!"},
        {"double missing", "[s]\nk=1", "s", Get::Double, "x", "-1"},
        {"float", "[s]\nk=2.25e1", "s", Get::Float, "k", "22.5"},
        {"float junk", "[s]\nk=2.5x", "s", Get::Float, "k", "!Invalid format: 2.5x is not a float value representation!"},
        // Encoding.
        {"UTF-8 text", "[\xc5\xa1]\nk=\xc5\xbe", "\xc5\xa1", Get::String, "k", "\xc5\xbe"},
        {"invalid UTF-8", "[s]\nk=\xff", nullptr, Get::String, "", ""},
    };

    for (const Case &c : cases) {
        // Adds the row's description to a failure message, since all rows share the same
        // assertions.
        SCOPED_TRACE(c.what);
        auto file = KRINIFile::create(write(c.content));
        if (!c.section) {
            EXPECT_FALSE(file);
            continue;
        }
        // A null file ends the whole test here, so later rows don't run after an unexpected
        // rejection.
        ASSERT_TRUE(file);
        // Usable without a null check even in the "missing section" row, because looking up an
        // unknown name appends an empty section.
        auto section = file->categoryForName(QString::fromUtf8(c.section));
        EXPECT_EQ(ask(*section, c.get, QString::fromUtf8(c.key)), QString::fromUtf8(c.expected));
    }
}

TEST_F(KRINIFileTest, EmptyFileHasNoSectionsAndCategoryForNameAppends)
{
    // Content made up of blank lines is valid and has no sections, just like an empty file. Other
    // text ahead of the first header causes a rejection.
    for (const QByteArray &content : {QByteArray(), QByteArray(" \n\t\r\n")}) {
        auto file = KRINIFile::create(write(content));
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->categories().empty());
        // The lookup changes the file: an unknown name is appended as a new section, so the count
        // goes from 0 to 1.
        auto section = file->categoryForName(QStringLiteral("ControlCentre"));
        EXPECT_EQ(section->name(), QStringLiteral("ControlCentre"));
        // Without a default, a missing key yields an empty result instead of raising.
        EXPECT_FALSE(section->stringForKey(QStringLiteral("CurrentVersion")));
        EXPECT_EQ(section->integerForKey(QStringLiteral("n"), 5), 5);
        EXPECT_EQ(file->categories().size(), 1u);
        // A second lookup must return the same object and not append again, or values would be
        // spread over sections with equal names.
        EXPECT_EQ(file->categoryForName(QStringLiteral("ControlCentre")), section);
        EXPECT_EQ(file->categories().size(), 1u);
    }
}

TEST_F(KRINIFileTest, LinesKeepCommentsAndPairsInOrder)
{
    auto file = KRINIFile::create(write("[a]\n# one\nk = v\n;two\n[b]\n[a]\nk=w\n"));
    ASSERT_TRUE(file);
    // The two [a] sections are not merged, so the headers a, b, a give three entries.
    ASSERT_EQ(file->categories().size(), 3u);
    const auto &lines = file->categories()[0]->lines();
    ASSERT_EQ(lines.size(), 3u);
    // std::get throws if the variant holds the other type, so these lines check the kind of each
    // entry as well as its text. Comments keep their marker; pairs are stored trimmed.
    EXPECT_EQ(std::get<KRINICategoryComment>(lines[0]).comment(), QStringLiteral("# one"));
    EXPECT_EQ(std::get<KRINICategoryPair>(lines[1]).key(), QStringLiteral("k"));
    EXPECT_EQ(std::get<KRINICategoryPair>(lines[1]).value(), QStringLiteral("v"));
    EXPECT_EQ(std::get<KRINICategoryComment>(lines[2]).comment(), QStringLiteral(";two"));
    // The second [a] is reached by index, because a lookup by name stops at the first.
    EXPECT_EQ(file->categories()[2]->stringForKey(QStringLiteral("k")), QStringLiteral("w"));
}

TEST_F(KRINIFileTest, RejectedFilesAreLoggedWithTheReason)
{
    // Must exist before the calls to create(), whose messages it collects.
    KRTest::LogCapture log(KRLogLevelError);

    const QString bad = write("[s]\njunk");
    const QString missing = dir.filePath(QStringLiteral("missing.ini"));
    const QString header = write("[s] \n");
    // The order of these three calls fixes which log line belongs to which file below.
    EXPECT_FALSE(KRINIFile::create(bad));
    EXPECT_FALSE(KRINIFile::create(missing));
    EXPECT_FALSE(KRINIFile::create(header));

    const QStringList lines = log.lines();
    // Guards the indexing that follows, and shows that each rejection logs exactly one line.
    ASSERT_EQ(lines.size(), 3);
    // The object's address changes from run to run, so it is matched as a hex pattern.
    const QRegularExpression prefix(QStringLiteral("\\[ERROR\\]: <KRINIFile:0x[0-9a-f]+>: failed to parse file "));
    for (const QString &line : lines)
        EXPECT_TRUE(line.contains(prefix)) << line.toStdString();
    EXPECT_TRUE(lines[0].endsWith(bad + QStringLiteral(": Invalid line in INI file: junk")));
    // The path appears twice, once from the general prefix and once from the reason. Only the part
    // up to the last colon is compared, because what follows depends on the system.
    EXPECT_TRUE(lines[1].contains(missing + QStringLiteral(": Failed to read file ") + missing + QStringLiteral(": ")));
    EXPECT_TRUE(lines[2].endsWith(header + QStringLiteral(": File at path ") + header + QStringLiteral(" is not valid INI file!")));
}

// A FIFO, a device or an oversized file in place of the version file is
// refused at once, never waited on or read without end.
TEST_F(KRINIFileTest, RefusesWhatIsNotASmallRegularFile)
{
    KRTest::LogCapture log(KRLogLevelError);
    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The four header bytes come on top of the maximum, so the file is four bytes too long. The
    // rest is blank lines, which the grammar allows, so size is the only reason to reject it.
    const QString big = write("[s]\n" + QByteArray(KRINIFile::kMaxFileSize, '\n'));
    EXPECT_FALSE(KRINIFile::create(fifo));
    // This device delivers bytes without end, so a reader that waits for end of file would never
    // finish.
    EXPECT_FALSE(KRINIFile::create(QStringLiteral("/dev/zero")));
    EXPECT_FALSE(KRINIFile::create(big));

    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("The file is not a regular file"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("The file is larger than 1048576 bytes"))) << lines[2].toStdString();

    // The same grammar applies to bytes already in memory, with no file opened.
    const auto file = KRINIFile::createWithData("[ControlCentre]\nCurrentVersion=2.1\n", QStringLiteral("memory"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->categoryForName(QStringLiteral("ControlCentre"))->stringForKey(QStringLiteral("CurrentVersion")),
              QStringLiteral("2.1"));
}

TEST(KRINICategoryTest, ParseLineRaisesForALineWithoutSeparator)
{
    KRINICategory section(QStringLiteral("s"));
    // A valid line goes in first, so the final count can show that the failed one added nothing
    // and removed nothing.
    section.parseLine(QStringLiteral("k=v"));
    try {
        section.parseLine(QStringLiteral("junk"));
        // Reached only if parseLine accepts the line; without it the test would pass when nothing
        // is raised.
        FAIL() << "no exception";
    } catch (const KRException &exception) {
        EXPECT_EQ(exception.name(), QStringLiteral("Invalid format"));
        EXPECT_EQ(exception.reason(), QStringLiteral("Invalid line in INI file: junk"));
    }
    // The section stays usable after the exception and still holds just the pair k=v.
    EXPECT_EQ(section.lines().size(), 1u);
}

} // namespace
