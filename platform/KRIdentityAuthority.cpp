/*
 * Answers user and group queries from two sources that produce the same KRIdentity values: the C
 * library's name service calls and a direct parse of passwd and group files. Single lookups in the
 * name service go through one retrying helper, while listings walk its enumeration calls under a
 * lock. The file authority keeps no cache, so each lookup or listing parses its file again. Two
 * atomic pointers decide which authority callers get, with function-local statics as the fallback.
 * Installed authorities are not owned here and must outlive their use.
 */
#include "platform/KRIdentityAuthority.h"

#include "base/KRSmallFile.h"

#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<KRIdentityAuthority *> g_default{nullptr};
std::atomic<KRIdentityAuthority *> g_local{nullptr};

// Keeps the text before the first comma: "Web Server,Room 5" gives "Web Server". A null pointer
// gives an empty string.
QString firstCommentField(const char *gecos)
{
    const QString comment = QString::fromUtf8(gecos ? gecos : "");
    return comment.section(QLatin1Char(','), 0, 0);
}

// Copies every string out of the entry, because its pointers lead into a lookup buffer or into
// storage that the next enumeration call reuses.
KRIdentity userFrom(const passwd &entry)
{
    KRIdentity identity;
    identity.identityClass = KRIdentity::User;
    identity.posixName = QString::fromUtf8(entry.pw_name);
    identity.posixID = entry.pw_uid;
    identity.primaryGID = entry.pw_gid;
    identity.fullName = firstCommentField(entry.pw_gecos);
    identity.shell = QString::fromUtf8(entry.pw_shell ? entry.pw_shell : "");
    return identity;
}

KRIdentity groupFrom(const group &entry)
{
    KRIdentity identity;
    identity.identityClass = KRIdentity::Group;
    identity.posixName = QString::fromUtf8(entry.gr_name);
    identity.posixID = entry.gr_gid;
    // The member array ends with a null pointer, and the array itself may be null.
    for (char **member = entry.gr_mem; member && *member; ++member)
        identity.memberNames.append(QString::fromUtf8(*member));
    return identity;
}

// Calls a reentrant lookup with a buffer that grows until the entry fits;
// the entry's strings point into the buffer.
template <class Entry, class Call>
bool lookup(Entry *entry, std::vector<char> &buffer, Call &&call)
{
    buffer.resize(4096);
    // The size doubles from 4096 up to 16777216 bytes, twelve doublings. ERANGE at that last size
    // is no longer retried and returns false, so the loop always ends.
    for (;;) {
        Entry *result = nullptr;
        const int rc = call(entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An entry that does not exist gives rc 0 with a null result, so both are checked. Callers
        // get the same false for a missing entry and for a failed call.
        return rc == 0 && result;
    }
}

// The name service: every source the system is configured with.
class SystemIdentityAuthority : public KRIdentityAuthority
{
public:
    std::optional<KRIdentity> userNamed(const QString &name) const override
    {
        const QByteArray key = name.toUtf8();
        passwd entry{};
        // Declared beside the entry so that it outlives lookup(): userFrom() still reads strings
        // stored in it.
        std::vector<char> buffer;
        if (!lookup(&entry, buffer, [&](passwd *e, char *b, size_t n, passwd **r) {
                return getpwnam_r(key.constData(), e, b, n, r);
            }))
            return std::nullopt;
        return userFrom(entry);
    }
    std::optional<KRIdentity> userWithID(quint32 uid) const override
    {
        passwd entry{};
        std::vector<char> buffer;
        if (!lookup(&entry, buffer, [&](passwd *e, char *b, size_t n, passwd **r) { return getpwuid_r(uid, e, b, n, r); }))
            return std::nullopt;
        return userFrom(entry);
    }
    std::optional<KRIdentity> groupNamed(const QString &name) const override
    {
        const QByteArray key = name.toUtf8();
        group entry{};
        std::vector<char> buffer;
        if (!lookup(&entry, buffer, [&](group *e, char *b, size_t n, group **r) {
                return getgrnam_r(key.constData(), e, b, n, r);
            }))
            return std::nullopt;
        return groupFrom(entry);
    }
    std::optional<KRIdentity> groupWithID(quint32 gid) const override
    {
        group entry{};
        std::vector<char> buffer;
        if (!lookup(&entry, buffer, [&](group *e, char *b, size_t n, group **r) { return getgrgid_r(gid, e, b, n, r); }))
            return std::nullopt;
        return groupFrom(entry);
    }
    // Always returns a list, possibly empty, and leaves the error argument untouched.
    std::optional<QList<KRIdentity>> identities(KRIdentity::Class identityClass, QString *) const override
    {
        // The enumeration calls keep state of their own: one caller at a time.
        static QMutex lock;
        // Users and groups share this one lock, across all instances. It covers the whole walk,
        // since a second caller would move the position of the first.
        QMutexLocker locker(&lock);
        QList<KRIdentity> list;
        if (identityClass == KRIdentity::User) {
            // Rewinds to the first entry, so a walk does not depend on where an earlier one
            // stopped.
            setpwent();
            while (passwd *e = getpwent())
                list.append(userFrom(*e));
            endpwent();
        } else {
            setgrent();
            while (group *e = getgrent())
                list.append(groupFrom(*e));
            endgrent();
        }
        return list;
    }
    bool isMember(const KRIdentity &user, const KRIdentity &group) const override
    {
        if (user.identityClass != KRIdentity::User || group.identityClass != KRIdentity::Group)
            return false;
        // Settled from the two identities alone when possible, which spares a query to the name
        // service.
        if (user.primaryGID == group.posixID || group.memberNames.contains(user.posixName))
            return true;
        // Every group the name service gives the user (other sources included).
        const QByteArray name = user.posixName.toUtf8();
        std::vector<gid_t> groups(64);
        // A buffer that is too small makes getgrouplist() fail and put the number of groups needed
        // in count. The next try takes the larger of that and double the size: from 64, a count of
        // 300 gives 300, and a count of 100 gives 128. After eight failures the answer is false.
        for (int attempt = 0; attempt < 8; ++attempt) {
            int count = static_cast<int>(groups.size());
            if (getgrouplist(name.constData(), user.primaryGID, groups.data(), &count) >= 0) {
                for (int i = 0; i < count; ++i) {
                    if (groups[static_cast<size_t>(i)] == group.posixID)
                        return true;
                }
                return false;
            }
            groups.resize(std::max(static_cast<size_t>(count), groups.size() * 2));
        }
        return false;
    }
};

} // namespace

bool KRIdentity::isEnabled() const
{
    if (identityClass != User)
        return false;
    // Only the last path component counts: "/usr/sbin/nologin" and "/sbin/nologin" both become
    // "nologin". An empty shell matches neither name, so that user is enabled.
    const QString program = shell.section(QLatin1Char('/'), -1);
    return program != QLatin1String("nologin") && program != QLatin1String("false");
}

KRIdentityAuthority::~KRIdentityAuthority() = default;

KRIdentityAuthority &KRIdentityAuthority::defaultAuthority()
{
    // The installed pointer is looked up on each call, so a reference obtained earlier keeps
    // naming the authority that was current then.
    if (KRIdentityAuthority *installed = g_default.load())
        return *installed;
    static SystemIdentityAuthority system;
    return system;
}

KRIdentityAuthority &KRIdentityAuthority::localAuthority()
{
    if (KRIdentityAuthority *installed = g_local.load())
        return *installed;
    static KRFileIdentityAuthority files(QStringLiteral("/etc/passwd"), QStringLiteral("/etc/group"));
    return files;
}

std::pair<KRIdentityAuthority *, KRIdentityAuthority *> KRIdentityAuthority::install(
    KRIdentityAuthority *defaultAuthority, KRIdentityAuthority *localAuthority)
{
    // Both slots are replaced on every call. To change just one, pass the pointer already
    // installed for the other, since null would reset it.
    return {g_default.exchange(defaultAuthority), g_local.exchange(localAuthority)};
}

KRFileIdentityAuthority::KRFileIdentityAuthority(QString passwdPath, QString groupPath)
    : m_PasswdPath(std::move(passwdPath)), m_GroupPath(std::move(groupPath))
{
}

// Parses leniently: a malformed line is skipped and the rest of the file still counts. Only a file
// that cannot be read yields no list, which differs from an empty list.
std::optional<QList<KRIdentity>> KRFileIdentityAuthority::read(KRIdentity::Class identityClass, QString *error) const
{
    KRErrorOpt readError;
    const std::optional<QByteArray> bytes = KR::contentsOfSmallFile(
        identityClass == KRIdentity::User ? m_PasswdPath : m_GroupPath, kMaxFileSize, &readError, KRSmallFileFollowLinks);
    if (!bytes) {
        // Relies on the reader filling readError whenever it returns no bytes.
        if (error)
            *error = readError->localizedDescription();
        return std::nullopt;
    }
    QList<KRIdentity> list;
    for (const QByteArray &raw : bytes->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Lines beginning with + or - are the NIS compatibility syntax of these files, not
        // accounts of their own.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('+')) ||
            line.startsWith(QLatin1Char('-')))
            continue;
        const QStringList fields = line.split(QLatin1Char(':'));
        bool ok = false;
        KRIdentity identity;
        identity.identityClass = identityClass;
        if (identityClass == KRIdentity::User) {
            // name:password:uid:gid:comment:home:shell
            if (fields.size() != 7)
                continue;
            identity.posixID = fields[2].toUInt(&ok);
            // toUInt() returns 0 for text, negative numbers and values above 4294967295. Without
            // this check such a line would pass for id 0, which is root.
            if (!ok)
                continue;
            identity.primaryGID = fields[3].toUInt(&ok);
            if (!ok)
                continue;
            identity.fullName = fields[4].section(QLatin1Char(','), 0, 0);
            identity.shell = fields[6];
        } else {
            // name:password:gid:member,member
            if (fields.size() != 4)
                continue;
            // In a group line the third field is the group's own id, so primaryGID stays 0.
            identity.posixID = fields[2].toUInt(&ok);
            if (!ok)
                continue;
            if (!fields[3].isEmpty())
                identity.memberNames = fields[3].split(QLatin1Char(','), Qt::SkipEmptyParts);
        }
        identity.posixName = fields[0];
        if (identity.posixName.isEmpty())
            continue;
        list.append(identity);
    }
    return list;
}

// The first match in file order wins when a name is repeated. An unreadable file gives the same
// empty result as an unknown name, because the error is dropped here.
std::optional<KRIdentity> KRFileIdentityAuthority::userNamed(const QString &name) const
{
    for (const KRIdentity &identity : read(KRIdentity::User, nullptr).value_or(QList<KRIdentity>()))
        if (identity.posixName == name)
            return identity;
    return std::nullopt;
}

// Several names may share one id; the one listed first is returned.
std::optional<KRIdentity> KRFileIdentityAuthority::userWithID(quint32 uid) const
{
    for (const KRIdentity &identity : read(KRIdentity::User, nullptr).value_or(QList<KRIdentity>()))
        if (identity.posixID == uid)
            return identity;
    return std::nullopt;
}

std::optional<KRIdentity> KRFileIdentityAuthority::groupNamed(const QString &name) const
{
    for (const KRIdentity &identity : read(KRIdentity::Group, nullptr).value_or(QList<KRIdentity>()))
        if (identity.posixName == name)
            return identity;
    return std::nullopt;
}

std::optional<KRIdentity> KRFileIdentityAuthority::groupWithID(quint32 gid) const
{
    for (const KRIdentity &identity : read(KRIdentity::Group, nullptr).value_or(QList<KRIdentity>()))
        if (identity.posixID == gid)
            return identity;
    return std::nullopt;
}

// Unlike the single lookups, passes the read error on, so a caller can tell a failure from an
// empty file.
std::optional<QList<KRIdentity>> KRFileIdentityAuthority::identities(KRIdentity::Class identityClass, QString *error) const
{
    return read(identityClass, error);
}

// Reads no file: the answer reflects the two identities as they were when fetched, and later edits
// to the files do not show.
bool KRFileIdentityAuthority::isMember(const KRIdentity &user, const KRIdentity &group) const
{
    if (user.identityClass != KRIdentity::User || group.identityClass != KRIdentity::Group)
        return false;
    return user.primaryGID == group.posixID || group.memberNames.contains(user.posixName);
}
