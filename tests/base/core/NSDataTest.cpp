/*
 * Checks the byte array helpers in KR against fixed values and Qt's own results: digests, hex
 * text, strict decoding, line extraction and trimming. getLine appends to its output argument and
 * the trim functions change their argument in place, so those tests look at the variables after
 * each call.
 */
#include "base/NSData+KR.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {

TEST(NSDataKR, DigestsOfDataAcrossChunkBoundaries)
{
    EXPECT_EQ(KR::md5(QByteArray("abc")).toHex(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(KR::sha1(QByteArray()).toHex(), QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709"));

    // 3 MiB plus 5 bytes, so the data ends in an uneven tail after the last full block.
    QByteArray large(3 * (1 << 20) + 5, Qt::Uninitialized);
    // The shifted term changes the pattern every 2048 bytes. With i * 31 alone the bytes would
    // repeat every 256, and blocks read twice or in the wrong order could go unnoticed.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 31 + (i >> 11));
    EXPECT_EQ(KR::md5(large), QCryptographicHash::hash(large, QCryptographicHash::Md5));
    EXPECT_EQ(KR::sha1(large), QCryptographicHash::hash(large, QCryptographicHash::Sha1));
    EXPECT_EQ(KR::md5(large).size(), 16);
    EXPECT_EQ(KR::sha1(large).size(), 20);
}

TEST(NSDataKR, HexStringIsLowerCaseWithoutSeparators)
{
    // The length is given because the first byte is zero and would otherwise end the literal.
    // Bytes below 0x10 keep their leading zero.
    EXPECT_EQ(KR::hexString(QByteArray("\x00\x0f\xa0\xff", 4)), QStringLiteral("000fa0ff"));
    EXPECT_EQ(KR::hexString(QByteArray()), QString());
}

TEST(NSDataKR, StringWithEncodingRefusesInvalidBytes)
{
    EXPECT_EQ(KR::stringWithEncoding("caf\xc3\xa9", QStringConverter::Utf8), QString::fromUtf8("caf\u00e9"));
    // Empty input decodes to an empty string, not to the empty optional that signals invalid
    // bytes.
    EXPECT_EQ(KR::stringWithEncoding(QByteArray(), QStringConverter::Utf8), QString());
    // In UTF-8 the byte E9 announces two more bytes, and none follow. Read as Latin-1 below, the
    // same byte is a whole letter.
    EXPECT_FALSE(KR::stringWithEncoding("caf\xe9", QStringConverter::Utf8).has_value());
    EXPECT_FALSE(KR::stringWithEncoding("caf\xc3", QStringConverter::Utf8).has_value()); // cut sequence
    EXPECT_EQ(KR::stringWithEncoding("caf\xe9", QStringConverter::Latin1), QString::fromUtf8("caf\u00e9"));
}

TEST(NSDataKR, GetLineTakesTheFirstLineOrTheRestAtStreamEnd)
{
    struct Case
    {
        QByteArray data;
        bool streamEnd;
        bool found;
        QByteArray line;
    };
    // The newline belongs to the line. Text without one counts as a line only at the stream's end,
    // and an empty rest is not a line even there.
    const Case cases[] = {
        {"ab\ncd", false, true, "ab\n"},
        {"ab\ncd", true, true, "ab\n"},
        {"\n", false, true, "\n"},
        {"cd", false, false, ""},
        {"cd", true, true, "cd"},
        {"", false, false, ""},
        {"", true, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data.toStdString() + (c.streamEnd ? " at end" : ""));
        QByteArray line("prefix:");
        // A value no line can have, so the check below shows that the length stays untouched when
        // no line is found.
        qsizetype length = -1;
        const QByteArray data = c.data;
        EXPECT_EQ(KR::getLine(data, line, c.streamEnd, &length), c.found);
        EXPECT_EQ(line, "prefix:" + c.line); // appended, never replaced
        EXPECT_EQ(length, c.found ? c.line.size() : -1);
        EXPECT_EQ(data, c.data);
    }
    QByteArray line;
    EXPECT_TRUE(KR::getLine("x\n", line, false)); // the length is optional
}

TEST(NSDataKR, TrimRemovesFromEitherEnd)
{
    QByteArray data("abcdef");
    KR::trimFromBegin(data, 2);
    EXPECT_EQ(data, "cdef");
    KR::trimFromEnd(data, 1);
    EXPECT_EQ(data, "cde");
    // Trimming nothing leaves "cde" as it is, and trimming its full length of 3 leaves an empty
    // array.
    KR::trimFromBegin(data, 0);
    KR::trimFromEnd(data, 3);
    EXPECT_TRUE(data.isEmpty());
}

} // namespace
