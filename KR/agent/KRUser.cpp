/*
 * Presents the system's users and groups as shared objects around KRIdentity records. Lookups by
 * name or id ask the default identity authority, the local lists ask the local one, and create()
 * admits a record only if its class fits. Passwords go to KRCurrentAuthority() instead. The
 * current user, the current group and the administrators group are looked up once and kept for the
 * life of the process.
 */
#include "KR/agent/KRUser.h"

#include "KR/agent/KRAgentAuthority.h"
#include "base/KRLog.h"

#include <QMutex>
#include <unistd.h>

namespace {

// Fetches the identities of one class and wraps each in T. A failed lookup is logged and gives
// nullopt, while a lookup that finds nothing gives an empty list, so callers can tell the two
// apart.
template <class T>
std::optional<QList<std::shared_ptr<T>>> list(KRIdentityAuthority &authority, KRIdentity::Class identityClass,
                                              const char *className, const char *operation)
{
    QString error;
    const auto identities = authority.identities(identityClass, &error);
    if (!identities) {
        KR_LOG_DEBUG(QStringLiteral("%1: %2: %3").arg(QLatin1String(className), QLatin1String(operation), error));
        return std::nullopt;
    }
    QList<std::shared_ptr<T>> result;
    for (const KRIdentity &identity : *identities) {
        // create() returns null for an identity of another class, which is left out.
        if (auto object = T::create(identity))
            result.append(std::move(object));
    }
    return result;
}

QMutex g_administratorsLock;
// The order is the preference: firstExistingGroup() takes the first name that exists. Use the
// reference only while holding g_administratorsLock.
QStringList &administratorsNames()
{
    static QStringList names{QStringLiteral("sudo"), QStringLiteral("wheel"), QStringLiteral("admin")};
    return names;
}

} // namespace

std::shared_ptr<KRUser> KRUser::create(const KRIdentity &identity)
{
    if (identity.identityClass != KRIdentity::User)
        return nullptr;
    return std::make_shared<KRUser>(identity);
}

const std::shared_ptr<KRUser> &KRUser::currentUser()
{
    // Looked up on the first call, by the real user id and not the effective one. A null result
    // from a failed lookup is kept too and not tried again.
    static const std::shared_ptr<KRUser> user = userWithUID(::getuid());
    return user;
}

std::shared_ptr<KRUser> KRUser::userWithName(const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    const auto identity = KRIdentityAuthority::defaultAuthority().userNamed(name);
    return identity ? create(*identity) : nullptr;
}

std::shared_ptr<KRUser> KRUser::userWithUID(quint32 uid)
{
    const auto identity = KRIdentityAuthority::defaultAuthority().userWithID(uid);
    return identity ? create(*identity) : nullptr;
}

std::optional<QList<std::shared_ptr<KRUser>>> KRUser::allUsers()
{
    return list<KRUser>(KRIdentityAuthority::defaultAuthority(), KRIdentity::User, "KRUser", "allUsers");
}

std::optional<QList<std::shared_ptr<KRUser>>> KRUser::localUsers()
{
    return list<KRUser>(KRIdentityAuthority::localAuthority(), KRIdentity::User, "KRUser", "localUsers");
}

QString KRUser::fullName() const
{
    // Accounts without a full name show their login name.
    return m_Identity.fullName.isEmpty() ? m_Identity.posixName : m_Identity.fullName;
}

bool KRUser::isMemberOfGroup(const std::shared_ptr<KRUserGroup> &group) const
{
    if (!group)
        return false;
    return KRIdentityAuthority::defaultAuthority().isMember(m_Identity, group->identity());
}

bool KRUser::authenticateWithPassword(const QString &password) const
{
    // A null password is refused without asking the authority; an empty one that isn't null is
    // passed on.
    if (password.isNull())
        return false;
    return KRCurrentAuthority().authenticateUser(m_Identity.posixName, password);
}

int KRUser::authenticationStatus(const QString &password) const
{
    // Same rule as authenticateWithPassword(), but the caller gets the authority's status code
    // instead of yes or no.
    if (password.isNull())
        return KRAuthorityDenied;
    return KRCurrentAuthority().authenticateUserStatus(m_Identity.posixName, password);
}

std::shared_ptr<KRUserGroup> KRUserGroup::create(const KRIdentity &identity)
{
    if (identity.identityClass != KRIdentity::Group)
        return nullptr;
    return std::make_shared<KRUserGroup>(identity);
}

const std::shared_ptr<KRUserGroup> &KRUserGroup::currentUserGroup()
{
    static const std::shared_ptr<KRUserGroup> group = userGroupWithGID(::getgid());
    return group;
}

const std::shared_ptr<KRUserGroup> &KRUserGroup::administrators()
{
    // Resolved once, so setAdministratorsGroupNames() must run before the first call; later it
    // changes the names but not this group.
    static const std::shared_ptr<KRUserGroup> group = firstExistingGroup(administratorsGroupNames());
    return group;
}

void KRUserGroup::setAdministratorsGroupNames(const QStringList &names)
{
    QMutexLocker locker(&g_administratorsLock);
    administratorsNames() = names;
}

QStringList KRUserGroup::administratorsGroupNames()
{
    QMutexLocker locker(&g_administratorsLock);
    // Returns a copy, so the group lookups that follow run without the lock.
    return administratorsNames();
}

std::shared_ptr<KRUserGroup> KRUserGroup::firstExistingGroup(const QStringList &names)
{
    // With sudo, wheel, admin on a system that has no sudo group but has wheel, this gives wheel.
    // Null if none exists.
    for (const QString &name : names) {
        if (auto group = userGroupWithName(name))
            return group;
    }
    return nullptr;
}

std::shared_ptr<KRUserGroup> KRUserGroup::userGroupWithName(const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    const auto identity = KRIdentityAuthority::defaultAuthority().groupNamed(name);
    return identity ? create(*identity) : nullptr;
}

std::shared_ptr<KRUserGroup> KRUserGroup::userGroupWithGID(quint32 gid)
{
    const auto identity = KRIdentityAuthority::defaultAuthority().groupWithID(gid);
    return identity ? create(*identity) : nullptr;
}

std::optional<QList<std::shared_ptr<KRUserGroup>>> KRUserGroup::allGroups()
{
    return list<KRUserGroup>(KRIdentityAuthority::defaultAuthority(), KRIdentity::Group, "KRUserGroup", "allGroups");
}

std::optional<QList<std::shared_ptr<KRUserGroup>>> KRUserGroup::localGroups()
{
    return list<KRUserGroup>(KRIdentityAuthority::localAuthority(), KRIdentity::Group, "KRUserGroup", "localGroups");
}

QList<KRUserGroup::Member> KRUserGroup::members() const
{
    QList<Member> result;
    // Each name is tried as a user first, so a name that is both counts as the user; a name that
    // is neither is dropped. Nested groups are listed as they are, not expanded into their
    // members.
    for (const QString &name : m_Identity.memberNames) {
        if (auto user = KRUser::userWithName(name))
            result.append(Member(std::move(user)));
        else if (auto group = userGroupWithName(name))
            result.append(Member(std::move(group)));
    }
    return result;
}

std::optional<QList<std::shared_ptr<KRUser>>> KRUserGroup::users() const
{
    QList<std::shared_ptr<KRUser>> result;
    for (const Member &member : members()) {
        if (const auto *user = std::get_if<std::shared_ptr<KRUser>>(&member))
            result.append(*user);
    }
    // Here nullopt means no user members, not a failed lookup as in allUsers(). A group whose
    // members are all groups gives nullopt.
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<QList<std::shared_ptr<KRUserGroup>>> KRUserGroup::groups() const
{
    QList<std::shared_ptr<KRUserGroup>> result;
    for (const Member &member : members()) {
        if (const auto *group = std::get_if<std::shared_ptr<KRUserGroup>>(&member))
            result.append(*group);
    }
    // As in users(), nullopt stands for none, so callers don't get an empty list.
    if (result.isEmpty())
        return std::nullopt;
    return result;
}
