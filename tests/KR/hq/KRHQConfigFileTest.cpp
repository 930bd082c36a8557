// The central-management settings file.
#include "KR/hq/KRHQConfigFile.h"
#include "schema/hqconnection.pb.h"
#include "tests/support/LogCapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds key and certificate values the way the file carries them: UTF-8 text in Base64.
QString base64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

TEST(KRHQConfigFile, ReadsAFileWithCRLFEndsAndTheQuirksOfItsValues)
{
    // 46 characters of key text: its Base64 ends in "==".
    const QString key = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrst");
    ASSERT_TRUE(base64(key).endsWith(QStringLiteral("==")));
    const QString certificate = QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    KRTest::LogCapture log(KRLogLevelDebug);
    const QString text = QStringLiteral("SERVER = 10.0.0.5:4000\r\n"
                                        "\r\n"
                                        "  id=station-7\t\r\n"
                                        "password=a=b\r\n"
                                        "gid=g1\r\nrateid=r1\r\n"
                                        "unknown=whatever\r\n"
                                        "public_key=%1\r\n"
                                        "Certificate = %2\r\n")
                             .arg(base64(key), base64(certificate));
    const auto file = KRHQConfigFile::create(text);
    ASSERT_TRUE(file);
    // Blanks around the key name are dropped and its case is ignored, but the blank after the
    // equals sign belongs to the value. Blanks at the end of a line go, as the tab after the
    // station ID shows.
    EXPECT_EQ(file->server(), QStringLiteral(" 10.0.0.5")) << "the value as written, its leading blank included";
    EXPECT_EQ(file->port(), 4000);
    EXPECT_EQ(file->stationId(), QStringLiteral("station-7"));
    // The value ends at the second equals sign, so "a=b" gives "a". The Base64 of the public key
    // ends in two such signs and must still decode whole.
    EXPECT_EQ(file->password(), QStringLiteral("a"));
    EXPECT_EQ(file->groupId(), QStringLiteral("g1"));
    EXPECT_EQ(file->rateId(), QStringLiteral("r1"));
    // The certificate is only decoded and keeps its own line ends, while the public key is also
    // laid out as a key file.
    EXPECT_EQ(file->certificate(), certificate.toUtf8());
    ASSERT_TRUE(file->publicKey());
    // The first key line takes 36 characters, so the 46 of this key are split into 36 and 10.
    EXPECT_TRUE(QString::fromUtf8(*file->publicKey()).contains(key.left(36) + QLatin1Char('\n') + key.mid(36)))
        << "the whole key between the markers";

    // Line numbers and key names are logged, values never.
    EXPECT_TRUE(log.contains(QStringLiteral("parsing 3: password")));
    EXPECT_TRUE(log.contains(QStringLiteral("skip empty line 1")));
    for (const char *value : {"station-7", "a=b", "10.0.0.5", "whatever", "MIIB"})
        EXPECT_FALSE(log.contains(QString::fromLatin1(value))) << value;

    const vk::HQConnection connection = file->vkHqConnection();
    // Address and port are joined again as they were read, so the leading blank reaches the
    // message too.
    EXPECT_EQ(connection.server(), " 10.0.0.5:4000");
    EXPECT_EQ(connection.login(), "station-7");
    EXPECT_EQ(connection.password(), "a");
    EXPECT_EQ(connection.group_id(), "g1");
    EXPECT_FALSE(connection.has_newbie());
    EXPECT_FALSE(connection.has_compress());
}

TEST(KRHQConfigFile, ServerValues)
{
    // Without a port the server gets 2193, but a colon with nothing after it is refused. The
    // limits are tried from both sides: 0 and 65536 fail, 65535 passes. Text after the digits is
    // dropped, so "80/path" gives 80. An address with colons of its own needs brackets, and after
    // the closing one only a port may follow.
    struct Case
    {
        const char *line;
        bool accepted;
        const char *server;
        qint64 port;
    } cases[] = {
        {"server=10.0.0.1:4000", true, "10.0.0.1", 4000},
        {"server=10.0.0.1", true, "10.0.0.1", 2193},
        {"server=hq.example:65535", true, "hq.example", 65535},
        {"server=hq.example:80/path", true, "hq.example", 80},
        {"server=[fe80::1]:4000", true, "[fe80::1]", 4000},
        {"server=[fe80::1]", true, "[fe80::1]", 2193},
        {"server=hq.example:0", false, nullptr, 0},
        {"server=hq.example:", false, nullptr, 0},
        {"server=hq.example:65536", false, nullptr, 0},
        {"server=hq.example:99999999999999999999", false, nullptr, 0},
        {"server=fe80::1", false, nullptr, 0}, // an address without brackets: port "" after the first ":"
        {"server=[fe80::1", false, nullptr, 0},
        {"server=[fe80::1]x", false, nullptr, 0},
    };
    KRTest::LogCapture quiet(KRLogLevelNotice + 1);
    for (const Case &c : cases) {
        const auto file = KRHQConfigFile::create(QString::fromLatin1(c.line));
        ASSERT_EQ(bool(file), c.accepted) << c.line;
        // A refused line has no file to look into and no expected server text.
        if (!file)
            continue;
        EXPECT_EQ(file->server(), QString::fromLatin1(c.server)) << c.line;
        EXPECT_EQ(file->port(), c.port) << c.line;
    }
    // The default port belongs to a server line without a port. A file with no server line at all
    // is accepted and reports 0.
    EXPECT_EQ(KRHQConfigFile::create(QStringLiteral("id=x"))->port(), 0) << "no server line";
}

TEST(KRHQConfigFile, RejectedFilesGiveNothing)
{
    KRTest::LogCapture log(KRLogLevelError);
    // Valid Base64 that decodes to bytes which are not UTF-8, so the certificate passes the first
    // check and fails the second.
    const QString notUtf8 = QString::fromLatin1(QByteArray("\xff\xfe").toBase64());
    for (const QString &text : {QStringLiteral("server=h\nno equals sign here\n"),
                                QStringLiteral("public_key=***not base64***"),
                                QStringLiteral("certificate=") + notUtf8}) {
        EXPECT_FALSE(KRHQConfigFile::create(text)) << text.toStdString();
    }
    EXPECT_FALSE(log.contains(QStringLiteral("no equals sign here")));

    const auto empty = KRHQConfigFile::create(QStringLiteral("\n  \n\t\n"));
    // A file of blank lines is accepted with its fields absent, which is not the same as a refused
    // file.
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->server() || empty->stationId() || empty->password() || empty->publicKey());

    // A key given twice takes its last value.
    EXPECT_EQ(KRHQConfigFile::create(QStringLiteral("id=a\nID=b"))->stationId(), QStringLiteral("b"));
}

TEST(KRHQConfigFile, LoadsFromAFileOfUTF8TextOnly)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good"));
    const QString bad = dir.filePath(QStringLiteral("bad"));
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("server=hq.example:5000\nid=s\n");
    // Closing writes out what is still buffered, so the load below sees the whole file.
    file.close();
    QFile other(bad);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // These bytes stand in the file as they are, without Base64, so it is the reading of the file
    // as text that must fail.
    other.write("id=\xff\xfe\n");
    other.close();
    KRTest::LogCapture quiet(KRLogLevelNotice + 1);
    const auto loaded = KRHQConfigFile::loadFromFileAtPath(good);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->port(), 5000);
    EXPECT_FALSE(KRHQConfigFile::loadFromFileAtPath(bad));
    EXPECT_FALSE(KRHQConfigFile::loadFromFileAtPath(dir.filePath(QStringLiteral("missing"))));
    EXPECT_TRUE(KRHQConfigFile::pathInDMG().endsWith(QStringLiteral("/.hq_config.bin")));
}

TEST(KRHQConfigFile, PublicKeyFiles)
{
    // The expected frame of a key file: two lines before the key and one after it, each ended by a
    // line feed.
    const QString head = KRHQPublicKeyFileTitleLine + QLatin1Char('\n') + KRHQPublicKeyFileDoNotEditLine + QLatin1Char('\n');
    const QString tail = KRHQPublicKeyFileEndLine + QLatin1Char('\n');
    const QString twenty = QString(20, QLatin1Char('k'));
    EXPECT_EQ(KRHQConfigFile::_reformatPublicKey(twenty), head + twenty + QLatin1Char('\n') + tail);

    QString hundred;
    // The letters run in a cycle, so a lost or swapped stretch would show when the lines are
    // joined again.
    for (int i = 0; i < 100; ++i)
        hundred.append(QLatin1Char('a' + i % 26));
    const QString wrapped = KRHQConfigFile::_reformatPublicKey(hundred);
    const QStringList lines = wrapped.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 7); // four lines of key file, key in three, trailing line feed
    // The first key line holds 36 characters and the next up to 50, so 100 are split into 36, 50
    // and 14.
    EXPECT_EQ(lines[2].size(), 36);
    EXPECT_EQ(lines[3].size(), 50);
    EXPECT_EQ(lines[4].size(), 14);
    EXPECT_EQ(lines[2] + lines[3] + lines[4], hundred);

    // 37 to 72 characters: the rest in one line.
    for (int n : {37, 50, 71, 72}) {
        const QString key(n, QLatin1Char('z'));
        const QStringList parts = KRHQConfigFile::_reformatPublicKey(key).split(QLatin1Char('\n'));
        // Two head lines, two key lines, the end line and the empty part after the last line feed
        // make six. A key of 37 leaves one character for the second line, one of 72 leaves 36.
        ASSERT_EQ(parts.size(), 6) << n;
        EXPECT_EQ(parts[2] + parts[3], key) << n;
    }

    // Several lines are joined; a key file is kept byte for byte.
    EXPECT_EQ(KRHQConfigFile::_reformatPublicKey(QStringLiteral("ab\ncd\n")), head + QStringLiteral("abcd\n") + tail);
    const QString keyFile = head + QStringLiteral("xyz\r\n") + tail;
    // Text that already has the frame is returned untouched, so even its carriage return stays.
    EXPECT_EQ(KRHQConfigFile::_reformatPublicKey(keyFile), keyFile);
}

} // namespace
