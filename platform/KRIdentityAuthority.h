// KRIdentityAuthority: the system's users and groups, as the password and
// group databases hold them.
//
//   auto user = KRIdentityAuthority::defaultAuthority().userNamed("alice");
//
// The default authority asks the name service (every source the system is
// configured with); the local authority reads the local files only. Tests
// install a file authority over files of their own. Thread-safe.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

struct KRIdentity
{
    enum Class { User = 1, Group = 2 };

    Class identityClass = User;
    QString posixName;
    quint32 posixID = 0;    // user id or group id
    quint32 primaryGID = 0; // users: the primary group
    QString fullName;       // users: the first field of the comment; groups: empty
    QString shell;          // users
    QStringList memberNames; // groups: the names listed as members

    // System accounts and groups (ids below 1000, and the overflow id).
    bool isHidden() const { return posixID < 1000 || posixID == 65534; }
    // Users whose shell refuses logins are disabled.
    bool isEnabled() const;
};

class KRIdentityAuthority
{
public:
    virtual ~KRIdentityAuthority();

    virtual std::optional<KRIdentity> userNamed(const QString &name) const = 0;
    virtual std::optional<KRIdentity> userWithID(quint32 uid) const = 0;
    virtual std::optional<KRIdentity> groupNamed(const QString &name) const = 0;
    virtual std::optional<KRIdentity> groupWithID(quint32 gid) const = 0;
    // Every identity of the class; nothing (and *error) when the query cannot run.
    virtual std::optional<QList<KRIdentity>> identities(KRIdentity::Class identityClass, QString *error) const = 0;
    // Whether the user belongs to the group, as primary or listed member.
    virtual bool isMember(const KRIdentity &user, const KRIdentity &group) const = 0;

    // The installed authorities, else the name service and the local files.
    static KRIdentityAuthority &defaultAuthority();
    static KRIdentityAuthority &localAuthority();
    // Installs authorities for the process (tests); null restores the system's.
    // Returns the two installed before, to be put back.
    static std::pair<KRIdentityAuthority *, KRIdentityAuthority *> install(KRIdentityAuthority *defaultAuthority,
                                                                           KRIdentityAuthority *localAuthority);
};

// Users and groups read from files in the password and group formats
// (through the bounded reader, at most kMaxFileSize bytes each).
class KRFileIdentityAuthority : public KRIdentityAuthority
{
public:
    KRFileIdentityAuthority(QString passwdPath, QString groupPath);
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

    std::optional<KRIdentity> userNamed(const QString &name) const override;
    std::optional<KRIdentity> userWithID(quint32 uid) const override;
    std::optional<KRIdentity> groupNamed(const QString &name) const override;
    std::optional<KRIdentity> groupWithID(quint32 gid) const override;
    std::optional<QList<KRIdentity>> identities(KRIdentity::Class identityClass, QString *error) const override;
    bool isMember(const KRIdentity &user, const KRIdentity &group) const override;

private:
    std::optional<QList<KRIdentity>> read(KRIdentity::Class identityClass, QString *error) const;

    QString m_PasswdPath;
    QString m_GroupPath;
};
