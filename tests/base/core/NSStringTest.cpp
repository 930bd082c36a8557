/*
 * Checks the string helpers in KR: number parsers that raise KRException, escaping, replacement,
 * digests, path normalization, mount lookup and regular expressions. Tables pair an input with its
 * expected result. For failures, expectRaises runs a parser through raised() and compares the
 * exception's name and reason. The path tests build a small tree of links in a temporary
 * directory, and one test switches the whole process to a locale with a decimal comma while it
 * runs.
 */
#include "base/KRError.h"
#include "base/NSString+KR.h"
#include "tests/base/core/LocaleSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// One input with the exact name and reason of the exception it must raise. The name occurs both
// with and without an exclamation mark, so the texts are compared in full.
struct Failure
{
    QString text;
    QString name;
    QString reason;
};

// Runs parse on the text and returns the exception it raised, if any.
std::optional<KRException> raised(const std::function<void()> &parse)
{
    // Only KRException is turned into a result. Another exception type passes through and fails
    // the calling test.
    try {
        parse();
    } catch (const KRException &e) {
        return e;
    }
    return std::nullopt;
}

void expectRaises(const std::function<void(const QString &)> &parse, const std::vector<Failure> &failures)
{
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.text.toStdString());
        const auto e = raised([&] { parse(f.text); });
        // Needed before e is dereferenced. It also leaves the function, so the rows after a text
        // that fails to raise are not checked.
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->name(), f.name);
        EXPECT_EQ(e->reason(), f.reason);
    }
}

TEST(NSStringKR, DecimalValueAcceptsSignsAndSurroundingWhitespace)
{
    // Blank text and a lone sign count as 0. The accepted range is symmetric: the lowest value
    // here is the negated maximum, and one below it is refused in the next test.
    const std::vector<std::pair<QString, qint64>> cases = {
        {"", 0},
        {" \t\n\v\f\r", 0},
        {" 42 ", 42},
        {"+7", 7},
        {"-", 0},
        {"+", 0},
        {"- ", 0},
        {"-12\t", -12},
        {"0042", 42},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775807", -std::numeric_limits<qint64>::max()},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(KR::decimalValue(text), value) << text.toStdString();
}

TEST(NSStringKR, DecimalValueRaisesWithTheExactTexts)
{
    // The message depends on where parsing stops. Once whitespace has followed the digits, the
    // next other character is named; a wrong character before that reports the whole text. The
    // non-ASCII digit is refused too, although Unicode classes it as a digit.
    expectRaises([](const QString &t) { KR::decimalValue(t); },
                 {
                     {"4 2", "Invalid format!", "Expected whitespace, but got 2"},
                     {"42 x", "Invalid format!", "Expected whitespace, but got x"},
                     {"42x", "Invalid format", "42x is not a decimal value representation!"},
                     {"+-5", "Invalid format", "+-5 is not a decimal value representation!"},
                     {"1.5", "Invalid format", "1.5 is not a decimal value representation!"},
                     {QString::fromUtf8("\u0661"), "Invalid format",
                      QString::fromUtf8("\u0661 is not a decimal value representation!")},
                     {"9223372036854775808", "Out of range!", "Value 9223372036854775808 is too long"},
                     {"-9223372036854775808", "Out of range!", "Value -9223372036854775808 is too long"},
                     {"99999999999999999999", "Out of range!", "Value 99999999999999999999 is too long"},
                 });
}

TEST(NSStringKR, HexadecimalValueAcceptsEveryPrefixAndSuffix)
{
    // The last row has 20 digits, more than the 16 that fill a quint64, but leading zeros do not
    // count towards the limit. Upper and lower case digits are both accepted, and blank text is 0.
    const std::vector<std::pair<QString, quint64>> cases = {
        {"0x1F", 31}, {"x1F", 31}, {"$1F", 31}, {"1F", 31}, {"1Fh", 31}, {" 1f ", 31}, {"1Fh  ", 31},
        {"", 0},      {"  ", 0},   {"0", 0},    {"ffffffffffffffff", std::numeric_limits<quint64>::max()},
        {"00000000000000000001", 1},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(KR::hexadecimalValue(text), value) << text.toStdString();
}

TEST(NSStringKR, HexadecimalValueRaisesWithTheExactTexts)
{
    // Only a lower-case x is a prefix. A prefix or suffix without digits reports the whole text,
    // the suffix h must directly follow the digits and may appear once, and a seventeenth
    // significant digit is out of range.
    expectRaises([](const QString &t) { KR::hexadecimalValue(t); },
                 {
                     {"0X1F", "Invalid format", "Unexpected X"},
                     {"1G", "Invalid format", "Unexpected G"},
                     {"0x", "Invalid format", "0x is not a hexadecimal value representation!"},
                     {"$", "Invalid format", "$ is not a hexadecimal value representation!"},
                     {"x", "Invalid format", "x is not a hexadecimal value representation!"},
                     {"h", "Invalid format", "h is not a hexadecimal value representation!"},
                     {"1F h", "Invalid format!", "Expected whitespace, but got h"},
                     {"1Fhh", "Invalid format!", "Expected whitespace, but got h"},
                     {"1ffffffffffffffff", "Out of range!", "Value 1ffffffffffffffff is too long"},
                 });
}

TEST(NSStringKR, FloatAndDoubleValueAreStrict)
{
    // Hexadecimal and exponent forms are accepted, and blank text is 0 as for the integer parsers.
    const std::vector<std::pair<QString, double>> cases = {
        {"1.5", 1.5}, {" 1.5 ", 1.5}, {"", 0}, {"  ", 0}, {"-2e3", -2000}, {"0x10", 16}, {"+.25", 0.25},
    };
    for (const auto &[text, value] : cases) {
        EXPECT_EQ(KR::doubleValue(text), value) << text.toStdString();
        // These values are all exact in a float as well, so comparing for equality is sound.
        EXPECT_EQ(KR::floatValue(text), static_cast<float>(value)) << text.toStdString();
    }
    EXPECT_TRUE(std::isinf(KR::doubleValue(QStringLiteral("inf"))));
    EXPECT_TRUE(std::isnan(KR::floatValue(QStringLiteral(" nan"))));

    // The last row hides a zero character after "1.5". A parser that stopped there would accept
    // the text, so the characters behind it must be seen and reported too.
    expectRaises([](const QString &t) { KR::doubleValue(t); },
                 {
                     {"1,5", "Invalid format", "1,5 is not a double value representation!"},
                     {"abc", "Invalid format", "abc is not a double value representation!"},
                     {"1.5x", "Invalid format", "1.5x is not a double value representation!"},
                     {QStringLiteral("1.5") + QChar(0) + QStringLiteral("7"), "Invalid format",
                      QStringLiteral("1.5") + QChar(0) + QStringLiteral("7 is not a double value representation!")},
                 });
    expectRaises([](const QString &t) { KR::floatValue(t); },
                 {{"1,5", "Invalid format", "1,5 is not a float value representation!"}});
}

TEST(NSStringKR, ParsersIgnoreACommaDecimalLocale)
{
    // The locale applies to the whole process. The guard's destructor puts the old one back on
    // each way out, including the skip below.
    KRTest::ScopedCommaLocale locale;
    if (!locale.isActive())
        GTEST_SKIP() << "no de_DE locale could be made";
    // Confirms that the C library really expects a comma now. Otherwise the checks below would
    // pass without proving anything.
    ASSERT_EQ(std::string(localeconv()->decimal_point), ",");

    EXPECT_EQ(KR::doubleValue(QStringLiteral(" 1.5 ")), 1.5);
    EXPECT_EQ(KR::floatValue(QStringLiteral("2.25")), 2.25f);
    EXPECT_EQ(KR::decimalValue(QStringLiteral("-42")), -42);
    expectRaises([](const QString &t) { KR::doubleValue(t); },
                 {{"1,5", "Invalid format", "1,5 is not a double value representation!"}});
    expectRaises([](const QString &t) { KR::floatValue(t); },
                 {{"1,5", "Invalid format", "1,5 is not a float value representation!"}});
    expectRaises([](const QString &t) { KR::decimalValue(t); },
                 {{"4 2", "Invalid format!", "Expected whitespace, but got 2"}});
}

TEST(NSStringKR, UnescapedIsOneLeftToRightScan)
{
    // In these literals "\\n" is a backslash followed by the letter n. An unknown escape and a
    // lone backslash at the end are kept as they are.
    const std::vector<std::pair<QString, QString>> cases = {
        {"\\n", "\n"},
        {"no escapes", "no escapes"},
        {"\\a\\b\\f\\n\\r\\t\\v\\\\\\'\\\"", QString::fromLatin1("\a\b\f\n\r\t\v\\'\"")},
        // A doubled backslash is one backslash; the n after it stays a letter.
        {"\\\\n", "\\n"},
        {"C:\\\\temp\\\\new", "C:\\temp\\new"},
        {"\\q and \\", "\\q and \\"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(KR::unescaped(text), expected) << text.toStdString();
}

TEST(NSStringKR, EscapedIsUndoneByUnescaped)
{
    // The text holds a real backslash followed by n as well as real newlines. Escaping doubles
    // that backslash, so undoing it does not turn the pair into a newline.
    const QString text = QString::fromLatin1("tab\there \"quoted\" 'single' back\\slash\\n\a\b\f\r\v end\n");
    const QString escaped = KR::escaped(text);
    EXPECT_EQ(escaped,
              QString::fromLatin1("tab\\there \\\"quoted\\\" \\'single\\' back\\\\slash\\\\n\\a\\b\\f\\r\\v end\\n"));
    EXPECT_EQ(KR::unescaped(escaped), text);
}

TEST(NSStringKR, TransformWithAppliesReplacementsInOrderOverTheWholeText)
{
    const QString text = QStringLiteral("aaa-b");
    // The second pair works on the result of the first: "aaa-b" becomes "bbb-b" and then "ccc-c".
    // Applied side by side, the pairs would give "bbb-c".
    EXPECT_EQ(KR::transformWith(text, {{"a", "b"}, {"b", "c"}}), QStringLiteral("ccc-c"));
    EXPECT_EQ(KR::transformWith(text, {{"aa", "x"}}), QStringLiteral("xa-b")); // non-overlapping
    // An empty search text is skipped, and the pairs after it still apply.
    EXPECT_EQ(KR::transformWith(text, {{"", "x"}, {"-", "+"}}), QStringLiteral("aaa+b"));
}

TEST(NSStringKR, DigestsAndUtf8LengthOfText)
{
    EXPECT_EQ(KR::md5(QStringLiteral("abc")).toHex(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(KR::sha1(QStringLiteral("abc")).toHex(), QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
    // A null string has the digest of zero bytes.
    EXPECT_EQ(KR::md5(QString()).toHex(), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
    // UTF-8 bytes, not UTF-16 units.
    EXPECT_EQ(KR::md5(QString::fromUtf8("\u00e9")), KR::md5(QByteArray("\xc3\xa9")));

    // The third text takes 2, 3 and 4 bytes, 9 in all, for 4 UTF-16 units. The last starts with an
    // unpaired surrogate, for which the length must agree with what toUtf8() writes in its place.
    const QString texts[] = {QString(), QStringLiteral("abc"), QString::fromUtf8("\u00e9\u20ac\U0001F600"),
                             QString(QChar(0xD800)) + QStringLiteral("x")};
    for (const QString &text : texts)
        EXPECT_EQ(KR::UTF8StringLength(text), text.toUtf8().size()) << text.toStdString();
}

class NormalizedPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        // The temporary directory may itself lie behind a link. Resolving it first keeps m_Root a
        // valid prefix for the expected results, in which links are resolved.
        m_Root = QDir(m_Dir.path()).canonicalPath();
        ASSERT_TRUE(QDir(m_Root).mkpath(QStringLiteral("real/sub")));
        link(QStringLiteral("real"), QStringLiteral("rel"));                 // relative target
        link(m_Root + QStringLiteral("/real/sub"), QStringLiteral("abs"));   // absolute target
        link(QStringLiteral("rel"), QStringLiteral("chain"));                // link to a link
        link(QStringLiteral("loop"), QStringLiteral("loop"));                // loops on itself
    }

    void link(const QString &target, const QString &name)
    {
        // The target is stored as given, so a relative one is later resolved from the directory
        // that holds the link, here m_Root.
        ASSERT_TRUE(QFile::link(target, m_Root + QLatin1Char('/') + name));
    }

    QTemporaryDir m_Dir;
    QString m_Root;
};

TEST_F(NormalizedPath, ResolvesLinksAndKeepsMissingComponents)
{
    // Trace for the fourth row: chain leads to rel, rel to real, sub exists, and the missing rest
    // is appended unchanged. A purely textual treatment of "/abs/../x" would give "/x" instead of
    // "/real/x".
    const std::vector<std::pair<QString, QString>> cases = {
        {"/rel/sub", "/real/sub"},
        {"/abs", "/real/sub"},
        {"/abs/", "/real/sub"},
        {"/chain/sub/missing/file.txt", "/real/sub/missing/file.txt"},
        {"/abs/../x", "/real/x"}, // ".." after a link goes to the link target's parent
        {"/./real//sub/.", "/real/sub"},
        {"/missing/../real", "/real"},
    };
    for (const auto &[relative, expected] : cases)
        EXPECT_EQ(KR::normalizedPath(m_Root + relative), m_Root + expected) << relative.toStdString();

    EXPECT_EQ(KR::normalizedPath(QStringLiteral("/")), QStringLiteral("/"));
    // An empty path stays empty and does not become the current directory. A relative path below
    // likewise stays relative, with only its dots folded.
    EXPECT_EQ(KR::normalizedPath(QString()), QString());
    EXPECT_EQ(KR::normalizedPath(QStringLiteral("~/x")), QDir::homePath() + QStringLiteral("/x"));
    EXPECT_EQ(KR::normalizedPath(QStringLiteral("a/./b/../c")), QStringLiteral("a/c"));
    // A link loop ends without hanging; the result keeps the loop's name.
    EXPECT_TRUE(KR::normalizedPath(m_Root + QStringLiteral("/loop")).endsWith(QStringLiteral("/loop")));
}

TEST(NSStringKR, LoopMountPointsAreDiskImages)
{
    // Laid out like /proc/self/mountinfo: the fifth field is the mount point, with a space written
    // as \040, and the source device follows the file system type after the dash. The third row
    // has a loop source but device number 0:50, so that number alone cannot decide. The last line
    // must be skipped without harm.
    const QByteArray mountInfo =
        "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
        "40 22 7:0 / /media/Velka\\040Install rw,nosuid shared:20 - iso9660 /dev/loop0 ro\n"
        "41 22 0:50 / /mnt/image rw - squashfs /dev/loop3 ro\n"
        "42 22 8:1 / /mnt/usb rw - vfat /dev/sdb1 rw\n"
        "garbage\n";
    EXPECT_TRUE(KR::isLoopMountPoint(QStringLiteral("/media/Velka Install"), mountInfo));
    // A trailing slash makes no difference, but the path has to be the mount point itself: a
    // folder below it is refused further down.
    EXPECT_TRUE(KR::isLoopMountPoint(QStringLiteral("/media/Velka Install/"), mountInfo));
    EXPECT_TRUE(KR::isLoopMountPoint(QStringLiteral("/mnt/image"), mountInfo));
    EXPECT_FALSE(KR::isLoopMountPoint(QStringLiteral("/mnt/usb"), mountInfo));
    EXPECT_FALSE(KR::isLoopMountPoint(QStringLiteral("/media/Velka Install/sub"), mountInfo));
    EXPECT_FALSE(KR::isLoopMountPoint(QStringLiteral("/"), mountInfo));
    EXPECT_FALSE(KR::isLoopMountPoint(QString(), mountInfo));
    EXPECT_FALSE(KR::isDMGPath(QStringLiteral("/no/such/mount/point")));
}

TEST(NSStringKR, RegularExpressionMatchesAnywhere)
{
    const QRegularExpression digits(QStringLiteral("\\d+"));
    EXPECT_TRUE(KR::isMatchToRegularExpression(QStringLiteral("abc 12 def"), digits));
    EXPECT_FALSE(KR::isMatchToRegularExpression(QStringLiteral("abc"), digits));
    // An invalid pattern counts as no match and raises nothing.
    EXPECT_FALSE(KR::isMatchToRegularExpression(QStringLiteral("abc"), QRegularExpression(QStringLiteral("("))));
    // The anchored option allows a match only at the start. The digits here begin at index 4 and
    // are missed, while in the next text they begin at 0.
    EXPECT_FALSE(KR::isMatchToRegularExpression(QStringLiteral("abc 12"), digits,
                                                QRegularExpression::AnchorAtOffsetMatchOption));
    EXPECT_TRUE(KR::isMatchToRegularExpression(QStringLiteral("12 abc"), digits,
                                               QRegularExpression::AnchorAtOffsetMatchOption));
}

} // namespace
