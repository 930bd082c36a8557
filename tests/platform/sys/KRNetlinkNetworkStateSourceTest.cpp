/*
 * Checks that network state is read correctly from a resolver configuration and from the kernel's
 * interfaces, and that a started source calls back when either changes. The parser is tested on
 * plain text, the file watch on a temporary file, and the link watch in a network namespace of the
 * test's own. The watching tests set a counter to zero, make a change, run the event loop until
 * the counter moves and only then query the source.
 */
#include "platform/KRNetlinkNetworkStateSource.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Truncates and rewrites the file in place, so an existing file keeps its inode; the rename in the
// test below is the case where it does not.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The socket carries no traffic, it only gives the ioctls something to work on. SIOCSIFFLAGS
// replaces the whole set of flags, so the present ones are read first and IFF_UP is added to them;
// if that read fails, nothing is set.
bool setLinkUp(const char *name)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    struct ifreq request;
    std::memset(&request, 0, sizeof request);
    // Copies at most IFNAMSIZ - 1 bytes into the zeroed struct, so the name always ends in a null
    // byte.
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

// Blanks before the keyword and a tab after it are accepted; lines commented out with # or ; and a
// keyword without an address do not count.
TEST(KRNetlinkNetworkStateSource, NameServerLines)
{
    const struct
    {
        const char *text;
        bool expected;
    } cases[] = {
        {"nameserver 10.0.0.1\n", true},
        {"# generated\nsearch example\n  nameserver\t::1  \n", true},
        {"search example\noptions edns0\n", false},
        {"#nameserver 10.0.0.1\n; nameserver 10.0.0.2\n", false},
        {"nameserver\n", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KRNetlinkNetworkStateSource::hasNameServer(c.text), c.expected) << c.text;
}

TEST(KRNetlinkNetworkStateSource, ResolverConfigurationChangesAreNotified)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("resolv.conf"));
    ASSERT_TRUE(writeFile(path, "search example\n"));

    KRNetlinkNetworkStateSource source(path);
    int changes = 0;
    ASSERT_TRUE(source.start([&] { ++changes; }));
    EXPECT_FALSE(source.hasGlobalDNS());
    // start() takes the present state as its baseline and does not report it as a change.
    EXPECT_EQ(changes, 0);

    ASSERT_TRUE(writeFile(path, "nameserver 192.0.2.1\n"));
    ASSERT_TRUE(KRTest::waitFor([&] { return changes > 0; }));
    EXPECT_TRUE(source.hasGlobalDNS());

    // Replaced by rename, as resolver managers do.
    const QString staged = dir.filePath(QStringLiteral("resolv.conf.new"));
    ASSERT_TRUE(writeFile(staged, "search example\n"));
    changes = 0;
    // The rename puts another inode at the path. A watch tied to the old file would go silent from
    // here on, which the in-place write further down would reveal.
    ASSERT_EQ(::rename(QFile::encodeName(staged).constData(), QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(KRTest::waitFor([&] { return changes > 0; }));
    EXPECT_FALSE(source.hasGlobalDNS());

    changes = 0;
    ASSERT_TRUE(writeFile(path, "nameserver 192.0.2.2\n"));
    ASSERT_TRUE(KRTest::waitFor([&] { return changes > 0; })) << "the replaced file is watched again";

    source.stop();
    changes = 0;
    ASSERT_TRUE(writeFile(path, "search example\n"));
    // Gives a notification still under way the chance to arrive, so that the zero below means
    // something.
    KRTest::drainEvents();
    EXPECT_EQ(changes, 0);
}

TEST(KRNetlinkNetworkStateSource, LinkChangesInAPrivateNetworkAreNotified)
{
    // A network namespace of our own: only a loopback interface, down.
    if (::unshare(CLONE_NEWNET) != 0)
        GTEST_SKIP() << "no private network namespace here: " << std::strerror(errno);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Created after unshare(), because a netlink socket belongs to the namespace it was opened in.
    // The resolver file does not exist here: start() must succeed all the same and report no DNS.
    KRNetlinkNetworkStateSource source(dir.filePath(QStringLiteral("resolv.conf")));
    int changes = 0;
    ASSERT_TRUE(source.start([&] { ++changes; }));
    EXPECT_EQ(source.interfaceNames(), QStringList{QStringLiteral("lo")});
    EXPECT_FALSE(source.isMediaActive(QStringLiteral("lo")));
    EXPECT_FALSE(source.hasGlobalDNS());
    EXPECT_FALSE(source.isMediaActive(QStringLiteral("no-such-interface")));

    ASSERT_TRUE(setLinkUp("lo"));
    ASSERT_TRUE(KRTest::waitFor([&] { return changes > 0; }));
    EXPECT_TRUE(source.isMediaActive(QStringLiteral("lo")));
    EXPECT_TRUE(source.hasIPv4(QStringLiteral("lo")));
}

} // namespace
