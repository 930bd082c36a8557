/*
 * Checks the two readers behind the text tables: property lists in XML and .strings files. Both
 * return an optional and take an error string, so the tests look at three outcomes: a value, a
 * refusal with a message, and a table that is valid but empty.
 */
#include "TextTestSupport.h"

#include "UX/text/UXPropertyList.h"
#include "UX/text/UXStringsFile.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace UXTextTest;

namespace {

TEST(UXPropertyList, ReadsEveryValueType)
{
    // Includes forms a strict reader could trip over: a document type, a comment between elements,
    // a self-closing string, and spaces around the integer.
    const std::optional<QVariant> root = UXPropertyList::read(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist SYSTEM "plist.dtd">
<plist version="1.0">
<!-- a comment -->
<dict>
  <key>text</key><string>a &amp; b &lt;c&gt;</string>
  <key>empty</key><string/>
  <key>number</key><integer> -42 </integer>
  <key>real</key><real>2.5</real>
  <key>yes</key><true/>
  <key>no</key><false/>
  <key>list</key><array><string>x</string><dict/></array>
  <key>when</key><date>2024-01-15T09:05:00Z</date>
  <key>bytes</key><data>
    aGVs
    bG8=
  </data>
</dict>
</plist>)");
    ASSERT_TRUE(root);
    const QVariantMap map = root->toMap();
    EXPECT_EQ(map.value("text").toString(), QStringLiteral("a & b <c>"));
    EXPECT_EQ(map.value("empty").toString(), QString());
    EXPECT_EQ(map.value("number").toLongLong(), -42);
    EXPECT_EQ(map.value("real").toDouble(), 2.5);
    EXPECT_EQ(map.value("yes"), QVariant(true));
    EXPECT_EQ(map.value("no"), QVariant(false));
    ASSERT_EQ(map.value("list").toList().size(), 2);
    // An empty dict must still arrive as a map, so the type is checked and not just the content.
    EXPECT_EQ(map.value("list").toList().at(1).typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(map.value("when").toDateTime(), QDateTime(QDate(2024, 1, 15), QTime(9, 5), Qt::UTC));
    // The base64 text is split over two indented lines, so white space inside it has to be
    // ignored.
    EXPECT_EQ(map.value("bytes").toByteArray(), QByteArray("hello"));
}

TEST(UXPropertyList, RefusesWhatIsNotAPropertyList)
{
    // A hundred arrays are opened and none is closed; the reader has to come back with an error.
    QByteArray deep;
    for (int i = 0; i < 100; ++i)
        deep += "<array>";
    // Some rows are well-formed XML and still refused: a dict without the plist element around it,
    // a key without a value, a value without a key, or two root values.
    const QByteArray cases[] = {
        "",
        "not xml",
        "<dict></dict>",
        plist("<dict><key>a</key></dict>"),
        plist("<dict><string>a</string></dict>"),
        plist("<dict><key>a</key><string>b</string>"),
        plist("<integer>12x</integer>"),
        plist("<real>x</real>"),
        plist("<date>yesterday</date>"),
        plist("<data>!!!</data>"),
        plist("<widget/>"),
        plist("<string>a</string><string>b</string>"),
        plist("<string><b>bold</b></string>"),
        plist("<true>x</true>"),
        plist("text"),
        plist("<string>a</string>") + "<extra/>",
        plist(deep),
    };
    for (const QByteArray &xml : cases) {
        QString error;
        EXPECT_FALSE(UXPropertyList::read(xml, &error)) << xml.left(80).toStdString();
        EXPECT_FALSE(error.isEmpty()) << xml.left(80).toStdString();
    }
}

TEST(UXStringsFile, RefusesMalformedTables)
{
    const QByteArray cases[] = {
        R"("a" = "b")",
        R"("a" "b";)",
        R"("a" = ;)",
        R"("a = "b";)",
        R"("a" = "b\q";)",
        R"("a" = "\u12";)",
        R"(/* open "a" = "b";)",
        R"(= "b";)",
        "\"a\" = \"\xFF\";",
    };
    for (const QByteArray &bytes : cases) {
        QString error;
        EXPECT_FALSE(UXStringsFile::read(bytes, &error)) << bytes.toStdString();
        EXPECT_FALSE(error.isEmpty()) << bytes.toStdString();
    }
    QString error;
    EXPECT_FALSE(UXStringsFile::read("\"a\" = \"b\";\n\n\"c\" = d e;", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("line 3"))) << error.toStdString();
    const auto empty = UXStringsFile::read("  // nothing\n/* at all */\n");
    // Comments alone make a valid table without entries, which is different from a refused one.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

} // namespace
