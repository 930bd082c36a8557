/*
 * Checks the reader for small files from both sides: it has to refuse whatever is not a regular
 * file within the size cap, with the right error domain and code, and give the exact bytes of what
 * is. The fixture's helpers place files in a temporary directory, and both tests use a cap of 1000
 * bytes.
 */
#include "KR/core/KRSmallFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class KRSmallFileTest : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    // The local QFile is closed, and so flushed, on return, which lets callers read the file at
    // once.
    QString write(const char *name, const QByteArray &content) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }
    QTemporaryDir dir;
};

// Every kind of thing that is not a small regular file is refused at once:
// nothing here may wait for a writer or read without end.
TEST_F(KRSmallFileTest, RefusesWhatIsNotASmallRegularFile)
{
    // Nothing opens the other end, so a plain blocking open for reading would hang the test.
    const QString fifo = path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = write("big", QByteArray(2000, 'x'));
    const QString link = path("link");
    ASSERT_TRUE(QFile::link(write("target", "abc"), link));
    const QString fifoLink = path("fifolink");
    // Following a link must not get round the check: the target is judged, so this is refused just
    // as the fifo is.
    ASSERT_TRUE(QFile::link(fifo, fifoLink));

    struct Case {
        QString path;
        bool followLinks;
        QString domain;
        qint64 code;
    } cases[] = {
        {fifo, false, KRFileErrorDomain, KRFileErrorNotRegularFile},
        {fifoLink, true, KRFileErrorDomain, KRFileErrorNotRegularFile},
        {QStringLiteral("/dev/zero"), true, KRFileErrorDomain, KRFileErrorNotRegularFile},
        {dir.path(), false, KRFileErrorDomain, KRFileErrorNotRegularFile},
        {big, false, KRFileErrorDomain, KRFileErrorTooLarge},
        {link, false, KRPOSIXErrorDomain, KRErrorPOSIXBase + ELOOP},
        {path("missing"), false, KRPOSIXErrorDomain, KRErrorPOSIXBase + ENOENT},
    };
    for (const Case &c : cases) {
        KRErrorOpt error;
        EXPECT_FALSE(KR::contentsOfSmallFile(c.path, 1000, &error, c.followLinks)) << c.path.toStdString();
        ASSERT_TRUE(error) << c.path.toStdString();
        EXPECT_TRUE(error->is(c.domain, c.code)) << c.path.toStdString() << ": " << error->description().toStdString();
    }
}

TEST_F(KRSmallFileTest, ReadsARegularFileUpToTheCap)
{
    const QByteArray content(1000, 'y');
    // Starts out set, so that the check after the read proves that success clears it.
    KRErrorOpt error = KRError::posix(KRErrorNotConnected);
    EXPECT_EQ(KR::contentsOfSmallFile(write("exact", content), 1000, &error), content);
    EXPECT_FALSE(error);
    EXPECT_EQ(KR::contentsOfSmallFile(write("empty", {}), 1000, &error), QByteArray());

    const QString link = path("link");
    ASSERT_TRUE(QFile::link(write("target", "abc"), link));
    EXPECT_EQ(KR::contentsOfSmallFile(link, 1000, &error, true), QByteArray("abc"));
}

} // namespace
