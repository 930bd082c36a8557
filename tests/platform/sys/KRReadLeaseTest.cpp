// A read lease tells whether a file is open for writing anywhere: refused
// while a descriptor of this process or of another program is, granted
// once none is. It is let go with the object, and a writer's open that
// breaks it meanwhile does not end the process.
#include "platform/KRReadLease.h"
#include "tests/support/WriterProcess.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// A descriptor that closes itself.
struct Fd
{
    explicit Fd(int value) : value(value) {}
    ~Fd()
    {
        if (value >= 0)
            ::close(value);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int value;
};

int openAt(const QString &path, int flags)
{
    return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
}

// A file in a folder where the system grants leases, open for reading.
class KRReadLeaseTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const QString folder = WriterProcess::folderWithLeases();
        ASSERT_FALSE(folder.isEmpty()) << "no folder here with leases";
        dir = std::make_unique<QTemporaryDir>(folder + QStringLiteral("/velka-lease-XXXXXX"));
        ASSERT_TRUE(dir->isValid());
        path = dir->filePath(QStringLiteral("file"));
        ASSERT_TRUE(Fd(openAt(path, O_WRONLY | O_CREAT)).value >= 0);
        reader = std::make_unique<Fd>(openAt(path, O_RDONLY | O_NONBLOCK));
        ASSERT_GE(reader->value, 0);
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    std::unique_ptr<Fd> reader;
};

TEST_F(KRReadLeaseTest, IsRefusedWhileTheFileIsOpenForWritingAnywhere)
{
    EXPECT_TRUE(KRReadLease(reader->value).isHeld()) << "nobody writes";
    {
        const Fd here(openAt(path, O_RDWR));
        ASSERT_GE(here.value, 0);
        EXPECT_EQ(KRReadLease(reader->value).error(), EAGAIN) << "a descriptor of this process";
    }
    EXPECT_TRUE(KRReadLease(reader->value).isHeld());
    {
        WriterProcess writer(path);
        ASSERT_TRUE(writer.write("a piece"));
        EXPECT_EQ(KRReadLease(reader->value).error(), EAGAIN) << "another program, between its writes";
        ASSERT_TRUE(writer.close());
    }
    EXPECT_TRUE(KRReadLease(reader->value).isHeld()) << "closed";
}

// While the lease is held a writer's open is held up (one that may not
// wait is refused) and the system tells this process of the break; once
// the lease has gone, the writer opens at once.
TEST_F(KRReadLeaseTest, AWriterBreakingItLeavesTheProcessAliveAndOpensOnceItHasGone)
{
    {
        const KRReadLease lease(reader->value);
        ASSERT_TRUE(lease.isHeld());
        const Fd breaker(openAt(path, O_WRONLY | O_NONBLOCK));
        EXPECT_EQ(breaker.value, -1);
        EXPECT_EQ(errno, EWOULDBLOCK) << "held up by the lease";
    }
    const Fd writer(openAt(path, O_WRONLY | O_NONBLOCK));
    EXPECT_GE(writer.value, 0) << "the lease is gone";
}

} // namespace
