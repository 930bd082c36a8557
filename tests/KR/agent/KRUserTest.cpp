/*
 * These tests check user and group lookups, membership, listings and password checks. Most run
 * against small passwd and group files written to a temporary directory, which a file-backed
 * authority serves for both users and groups. That authority is installed globally during set-up
 * and the previous pair is put back at tear-down, so the static lookups need no argument to find
 * it. The last test uses no fixture and asks the system's own name service.
 */
#include "KR/agent/KRUser.h"
#include "platform/KRFakeAuthority.h"
#include "tests/support/LogCapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Users and groups from files of the test's own, as both authorities.
struct UsersFixture : ::testing::Test
{
    QTemporaryDir dir;
    std::unique_ptr<KRFileIdentityAuthority> files;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Each entry serves a case: bob has no full name and a nologin shell, carol has group 27
        // as her primary group, and the comment and the broken line must be skipped.
        write(QStringLiteral("passwd"),
              "root:x:0:0:root:/root:/bin/bash\n"
              "# a comment\n"
              "alice:x:1000:1000:Alice Liddell,Room 1,,:/home/alice:/bin/bash\n"
              "bob:x:1001:1001::/home/bob:/usr/sbin/nologin\n"
              "broken line\n"
              "carol:x:1002:27:Carol:/home/carol:/bin/zsh\n");
        // Here nested lists two groups as its members, and ghost is a name that no entry defines.
        // Changing these lines changes the counts expected below.
        write(QStringLiteral("group"),
              "root:x:0:\n"
              "sudo:x:27:alice\n"
              "alice:x:1000:\n"
              "bob:x:1001:\n"
              "nested:x:2000:sudo,staff\n"
              "staff:x:2001:ghost,bob\n");
        files = std::make_unique<KRFileIdentityAuthority>(dir.filePath(QStringLiteral("passwd")),
                                                          dir.filePath(QStringLiteral("group")));
        // One object fills both roles. The pair returned is what was installed before, kept for
        // the tear-down.
        m_Previous = KRIdentityAuthority::install(files.get(), files.get());
    }
    // Runs before the fixture's members are destroyed, so the global pointers stop referring to
    // the file authority while it still exists.
    void TearDown() override { KRIdentityAuthority::install(m_Previous.first, m_Previous.second); }
    std::pair<KRIdentityAuthority *, KRIdentityAuthority *> m_Previous;

    // The file is flushed and closed when the function returns, so the authority finds the
    // complete text.
    void write(const QString &name, const char *text)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
};

TEST_F(UsersFixture, LookupsFindOnlyTheirOwnKind)
{
    // There is also a group called alice, so the lookup has to choose by kind and not by name
    // alone.
    auto alice = KRUser::userWithName(QStringLiteral("alice"));
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->posixUID(), 1000u);
    EXPECT_EQ(alice->posixName(), QStringLiteral("alice"));
    // The field reads "Alice Liddell,Room 1,,", and only the part before the first comma is the
    // name.
    EXPECT_EQ(alice->fullName(), QStringLiteral("Alice Liddell"));
    EXPECT_FALSE(alice->isHidden());
    EXPECT_TRUE(alice->isEnabled());
    EXPECT_EQ(KRUser::userWithUID(1001)->posixName(), QStringLiteral("bob"));
    EXPECT_FALSE(KRUser::userWithUID(1001)->isEnabled()) << "a nologin shell";
    EXPECT_EQ(KRUser::userWithUID(1001)->fullName(), QStringLiteral("bob")) << "no full name: the account name";
    EXPECT_TRUE(KRUser::userWithUID(0)->isHidden());

    EXPECT_FALSE(KRUser::userWithName(QStringLiteral("sudo"))) << "a group's name";
    EXPECT_FALSE(KRUserGroup::userGroupWithName(QStringLiteral("carol"))) << "a user's name";
    EXPECT_FALSE(KRUser::userWithName(QString()));
    EXPECT_FALSE(KRUser::userWithUID(4242));
    EXPECT_EQ(KRUserGroup::userGroupWithGID(27)->posixName(), QStringLiteral("sudo"));

    // A valid identity of the wrong kind: each class must refuse the other's.
    KRIdentity group = KRUserGroup::userGroupWithGID(27)->identity();
    EXPECT_FALSE(KRUser::create(group)) << "a user needs a user identity";
    EXPECT_FALSE(KRUserGroup::create(alice->identity()));
}

TEST_F(UsersFixture, MembershipCountsPrimaryAndListedGroups)
{
    auto sudo = KRUserGroup::userGroupWithName(QStringLiteral("sudo"));
    EXPECT_TRUE(KRUser::userWithName(QStringLiteral("alice"))->isMemberOfGroup(sudo)) << "listed";
    EXPECT_TRUE(KRUser::userWithName(QStringLiteral("carol"))->isMemberOfGroup(sudo)) << "primary group";
    EXPECT_FALSE(KRUser::userWithName(QStringLiteral("bob"))->isMemberOfGroup(sudo));
    // No group at all is answered with false, so a failed group lookup can be passed straight in.
    EXPECT_FALSE(KRUser::userWithName(QStringLiteral("alice"))->isMemberOfGroup(nullptr));
}

TEST_F(UsersFixture, MembersAreUsersOrGroupsAndEmptyKindsAreNothing)
{
    auto nested = KRUserGroup::userGroupWithName(QStringLiteral("nested"));
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->members().size(), 2);
    EXPECT_FALSE(nested->users().has_value()) << "only groups: nothing, not an empty list";
    ASSERT_TRUE(nested->groups().has_value());
    // Position 1 is the second name in the file's member list, so the listed order is kept.
    EXPECT_EQ(nested->groups()->at(1)->posixName(), QStringLiteral("staff"));

    auto staff = KRUserGroup::userGroupWithName(QStringLiteral("staff"));
    ASSERT_TRUE(staff->users().has_value());
    EXPECT_EQ(staff->users()->size(), 1) << "a name nobody has is dropped";
    EXPECT_FALSE(staff->groups().has_value());
    // Root has this as its primary group, yet the list is empty: members come from the group's own
    // entry, whereas the membership test also counts primary groups.
    EXPECT_TRUE(KRUserGroup::userGroupWithName(QStringLiteral("root"))->members().isEmpty());
}

TEST_F(UsersFixture, ListsSkipMalformedEntriesAndAMissingDatabaseGivesNothing)
{
    const auto users = KRUser::allUsers();
    ASSERT_TRUE(users.has_value());
    QStringList names;
    for (const auto &user : *users)
        names << user->posixName();
    // Six lines were written and four remain, in file order.
    EXPECT_EQ(names, (QStringList{"root", "alice", "bob", "carol"}));
    EXPECT_EQ(KRUserGroup::localGroups()->size(), 6);

    KRFileIdentityAuthority missing(dir.filePath(QStringLiteral("none")), dir.filePath(QStringLiteral("none")));
    // Replaces the fixture's authority for the rest of this test. The tear-down restores the pair
    // from before the fixture, so nothing is undone here.
    KRIdentityAuthority::install(&missing, &missing);
    KRTest::LogCapture log(KRLogLevelDebug);
    // An unreadable database gives no list at all, which callers can tell apart from an empty one.
    EXPECT_FALSE(KRUser::localUsers().has_value());
    EXPECT_FALSE(KRUserGroup::allGroups().has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("KRUser: localUsers: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("KRUserGroup: allGroups: ")));
}

TEST_F(UsersFixture, AdministratorsAreTheFirstExistingGroupOfTheSetting)
{
    EXPECT_EQ(KRUserGroup::administratorsGroupNames(), (QStringList{"sudo", "wheel", "admin"}));
    // The order of the argument decides, not that of the file: wheel and admin do not exist, so
    // staff wins although sudo exists too and comes earlier in the file.
    EXPECT_EQ(KRUserGroup::firstExistingGroup({"wheel", "admin", "staff", "sudo"})->posixName(), QStringLiteral("staff"));
    EXPECT_FALSE(KRUserGroup::firstExistingGroup({"wheel", "admin"}));
}

TEST_F(UsersFixture, PasswordsAreCheckedByTheAuthority)
{
    KRFakeAuthority authority;
    authority.addAccount(QStringLiteral("alice"), QStringLiteral("secret"));
    auto alice = KRUser::userWithName(QStringLiteral("alice"));
    EXPECT_TRUE(alice->authenticateWithPassword(QStringLiteral("secret")));
    EXPECT_FALSE(alice->authenticateWithPassword(QStringLiteral("Secret")));
    // Taken after the two real checks, so the comparison below shows that the null password added
    // no call.
    const int asked = authority.count(QStringLiteral("authenticateUser"));
    EXPECT_FALSE(alice->authenticateWithPassword(QString()));
    EXPECT_EQ(authority.count(QStringLiteral("authenticateUser")), asked) << "a null password is not passed on";
}

// The accounts depend on the machine, so only relations are checked: looking up by name and by
// number must lead to the same user.
TEST(KRUserSystem, TheNameServiceKnowsTheProcessUser)
{
    const auto user = KRUser::userWithUID(::getuid());
    if (!user)
        GTEST_SKIP() << "the process's user has no entry";
    EXPECT_EQ(KRUser::userWithName(user->posixName())->posixUID(), ::getuid());
    ASSERT_TRUE(KRUser::currentUser());
    EXPECT_EQ(KRUser::currentUser()->posixUID(), ::getuid());
    const auto all = KRUser::allUsers();
    ASSERT_TRUE(all.has_value());
    EXPECT_FALSE(all->isEmpty());
    // The primary group may have no entry of its own, and then there is no membership to test.
    if (const auto group = KRUserGroup::userGroupWithGID(user->identity().primaryGID)) {
        EXPECT_TRUE(user->isMemberOfGroup(group));
    }
}

} // namespace
