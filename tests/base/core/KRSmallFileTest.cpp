/*
 * Checks how KR::contentsOfSmallFile and KR::openSmallFile treat what they find at a path: what
 * they refuse and with which error, how the options loosen the checks, and that the size cap
 * holds. The fixture supplies a temporary directory in which the tests create regular files, links
 * and a fifo. Some tests also read device, /proc and /sys files, so they depend on a Linux system.
 * Results come back as an optional or a descriptor, with the reason for a refusal in the error
 * argument.
 */
#include "base/KRSmallFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// GoogleTest builds a new fixture object for each test, so each test starts with an empty
// directory, which is removed again together with the object.
class KRSmallFileTest : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    // Returns the full path so that a call can be nested in another. The QFile closes on return
    // and flushes the content, so the caller can read it right away.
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
    const QString fifo = path("fifo");
    // No process opens the other end of this fifo, so a plain blocking open for reading would hang
    // the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Twice the cap of 1000 bytes that the loop below passes.
    const QString big = write("big", QByteArray(2000, 'x'));
    const QString link = path("link");
    ASSERT_TRUE(QFile::link(write("target", "abc"), link));
    const QString fifoLink = path("fifolink");
    ASSERT_TRUE(QFile::link(fifo, fifoLink));

    // POSIX errors are expected as KRErrorPOSIXBase plus errno. An unfollowed link gives ELOOP,
    // and a path below a regular file gives ENOTDIR. With KRSmallFileFollowLinks the target is
    // judged instead, so the link to the fifo is refused for not being a regular file.
    struct Case {
        QString path;
        KRSmallFileOptions options;
        QString domain;
        qint64 code;
    } cases[] = {
        {fifo, 0, KRFileErrorDomain, KRFileErrorNotRegularFile},
        {fifo, KRSmallFileKernelFile | KRSmallFileFirstBytes, KRFileErrorDomain, KRFileErrorNotRegularFile},
        {fifoLink, KRSmallFileFollowLinks, KRFileErrorDomain, KRFileErrorNotRegularFile},
        {QStringLiteral("/dev/zero"), KRSmallFileFollowLinks | KRSmallFileKernelFile, KRFileErrorDomain,
         KRFileErrorNotRegularFile},
        {QStringLiteral("/dev/null"), KRSmallFileFollowLinks, KRFileErrorDomain, KRFileErrorNotRegularFile},
        {dir.path(), 0, KRFileErrorDomain, KRFileErrorNotRegularFile},
        {big, 0, KRFileErrorDomain, KRFileErrorTooLarge},
        {big, KRSmallFileKernelFile, KRFileErrorDomain, KRFileErrorTooLarge}, // counted while reading
        {link, 0, KRPOSIXErrorDomain, KRErrorPOSIXBase + ELOOP},
        {path("missing"), 0, KRPOSIXErrorDomain, KRErrorPOSIXBase + ENOENT},
        {path("big/below"), 0, KRPOSIXErrorDomain, KRErrorPOSIXBase + ENOTDIR},
        {QStringLiteral(":/no/such/resource"), 0, KRPOSIXErrorDomain, KRErrorPOSIXBase + ENOENT},
    };
    for (const Case &c : cases) {
        // A fresh error for each row, so that one left by an earlier row cannot pass for this
        // one's.
        KRErrorOpt error;
        EXPECT_FALSE(KR::contentsOfSmallFile(c.path, 1000, &error, c.options)) << c.path.toStdString();
        ASSERT_TRUE(error) << c.path.toStdString();
        EXPECT_TRUE(error->is(c.domain, c.code)) << c.path.toStdString() << ": " << error->description().toStdString();
        // The path is reported as the caller gave it, so for a link it is the link's path and not
        // the target's.
        EXPECT_EQ(error->userInfo().value(KRFilePathErrorKey).toString(), c.path) << "the error names the file";
    }

    // What is kept open for watching passes the same checks.
    for (const QString &refused : {fifo, dir.path(), link}) {
        KRErrorOpt error;
        EXPECT_EQ(KR::openSmallFile(refused, &error), -1) << refused.toStdString();
        EXPECT_TRUE(error) << refused.toStdString();
    }
    KRErrorOpt error;
    // No cap is passed here, and the same file that was too large to read at once can be opened.
    const int fd = KR::openSmallFile(big, &error);
    ASSERT_GE(fd, 0) << (error ? error->description().toStdString() : std::string());
    EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    // Close-on-exec keeps the descriptor from leaking into programs that the process starts.
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    ::close(fd);
}

// The kernel's files give no size (or a page) to stat: only what is read
// counts, and still nothing but a regular file is read.
TEST_F(KRSmallFileTest, KernelFilesAreReadUpToTheCapWhateverSizeTheyClaim)
{
    KRErrorOpt error;
    // The cap is 65536 bytes, far more than this file holds. The same file is read again below
    // with a cap of 16 and must then fail, because the bytes read exceed it.
    const auto status = KR::contentsOfSmallFile(QStringLiteral("/proc/self/status"), 1 << 16, &error,
                                                KRSmallFileKernelFile);
    ASSERT_TRUE(status) << error->description().toStdString();
    EXPECT_TRUE(status->startsWith("Name:"));
    EXPECT_FALSE(KR::contentsOfSmallFile(QStringLiteral("/proc/self/status"), 16, &error, KRSmallFileKernelFile));
    EXPECT_TRUE(error && error->is(KRFileErrorDomain, KRFileErrorTooLarge));

    const QString page = QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled");
    struct stat info = {};
    // Not every system has this file or reports a size over 256 for it, so the checks run only
    // where the claimed size and the short real content can differ.
    if (::stat(QFile::encodeName(page).constData(), &info) == 0 && info.st_size > 256) {
        EXPECT_FALSE(KR::contentsOfSmallFile(page, 256, &error)) << "the claimed size is over the cap";
        // With KRSmallFileKernelFile the claimed size is ignored and the bytes actually read are
        // counted, so the same cap now suffices.
        const auto bytes = KR::contentsOfSmallFile(page, 256, &error, KRSmallFileKernelFile);
        ASSERT_TRUE(bytes) << error->description().toStdString();
        // The kernel marks the active setting with brackets, which shows that real content
        // arrived.
        EXPECT_TRUE(bytes->contains('['));
    }
}

TEST_F(KRSmallFileTest, FirstBytesOfALargerFile)
{
    const QString big = write("big", QByteArray(1000, 'a') + QByteArray(1000, 'b'));
    KRErrorOpt error;
    // The option turns a refusal for size into a cut at the cap: of 2000 bytes exactly the first
    // 1000 come back, without an error.
    EXPECT_EQ(KR::contentsOfSmallFile(big, 1000, &error, KRSmallFileFirstBytes), QByteArray(1000, 'a'));
    EXPECT_FALSE(error);
    EXPECT_EQ(KR::contentsOfSmallFile(big, 1000, &error, KRSmallFileFirstBytes | KRSmallFileKernelFile),
              QByteArray(1000, 'a'));
    // A cap above the file's size neither pads nor fails: all 2000 bytes are returned.
    EXPECT_EQ(KR::contentsOfSmallFile(big, 5000, &error, KRSmallFileFirstBytes)->size(), 2000);
}

TEST_F(KRSmallFileTest, ReadsARegularFileUpToTheCap)
{
    const QByteArray content(1000, 'y');
    // The error starts out set, so the check after the read proves that success clears it.
    KRErrorOpt error = KRError::posix(KRErrorNotConnected);
    // The cap is inclusive: 1000 bytes pass a cap of 1000.
    EXPECT_EQ(KR::contentsOfSmallFile(write("exact", content), 1000, &error), content);
    EXPECT_FALSE(error);
    // An empty file is a success with an empty array, which differs from the empty optional of a
    // refusal.
    EXPECT_EQ(KR::contentsOfSmallFile(write("empty", {}), 1000, &error), QByteArray());

    const QString link = path("link");
    ASSERT_TRUE(QFile::link(write("target", "abc"), link));
    EXPECT_EQ(KR::contentsOfSmallFile(link, 1000, &error, KRSmallFileFollowLinks), QByteArray("abc"));
}

} // namespace
