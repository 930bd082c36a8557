// KRUser and KRUserGroup: local users and groups as value objects over one
// identity of the password or group database (KRIdentityAuthority).
//
//   if (KRUser::currentUser() && KRUser::currentUser()->isMemberOfGroup(KRUserGroup::administrators())) ...
//
// Lookups by name or id and the lists use the default authority (the name
// service); localUsers() and localGroups() read the local files. The
// administrators' group is the first of a list of names that exists
// (setAdministratorsGroupNames; default "sudo", "wheel", "admin").
// Password checks go to the authorization service (KRCurrentAuthority).
// Thread-safe; the shared objects are made once, on first use.
#pragma once

#include "platform/KRIdentityAuthority.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

class KRUserGroup;

class KRUser
{
public:
    // initWithIdentity: null unless the identity is a user's.
    static std::shared_ptr<KRUser> create(const KRIdentity &identity);

    // The user with the process's real user id (null when it has no entry).
    static const std::shared_ptr<KRUser> &currentUser();
    static std::shared_ptr<KRUser> userWithName(const QString &name);
    static std::shared_ptr<KRUser> userWithUID(quint32 uid);
    static std::optional<QList<std::shared_ptr<KRUser>>> allUsers();
    static std::optional<QList<std::shared_ptr<KRUser>>> localUsers();

    const KRIdentity &identity() const { return m_Identity; }
    bool isHidden() const { return m_Identity.isHidden(); }
    bool isEnabled() const { return m_Identity.isEnabled(); }
    // The full name, or the account name when the entry has none.
    QString fullName() const;
    QString posixName() const { return m_Identity.posixName; }
    quint32 posixUID() const { return m_Identity.posixID; }

    bool isMemberOfGroup(const std::shared_ptr<KRUserGroup> &group) const;
    // False for a null password; else whether it is this user's.
    bool authenticateWithPassword(const QString &password) const;
    // The same as the authority's status: KRAuthorityDenied for a null or
    // wrong password, KRAuthorityUnavailable when the authority was not
    // reached. Waits for the authority: not on the main thread.
    int authenticationStatus(const QString &password) const;

    explicit KRUser(KRIdentity identity) : m_Identity(std::move(identity)) {}

private:
    KRIdentity m_Identity;
};

class KRUserGroup
{
public:
    using Member = std::variant<std::shared_ptr<KRUser>, std::shared_ptr<KRUserGroup>>;

    // initWithIdentity: null unless the identity is a group's.
    static std::shared_ptr<KRUserGroup> create(const KRIdentity &identity);

    // The group with the process's real group id (null when it has no entry).
    static const std::shared_ptr<KRUserGroup> &currentUserGroup();
    // The administrators' group, or null when none of the names exists.
    static const std::shared_ptr<KRUserGroup> &administrators();
    // The names tried for administrators(); takes effect if set before its first use.
    static void setAdministratorsGroupNames(const QStringList &names);
    static QStringList administratorsGroupNames();
    // The first group of the list that exists.
    static std::shared_ptr<KRUserGroup> firstExistingGroup(const QStringList &names);

    static std::shared_ptr<KRUserGroup> userGroupWithName(const QString &name);
    static std::shared_ptr<KRUserGroup> userGroupWithGID(quint32 gid);
    static std::optional<QList<std::shared_ptr<KRUserGroup>>> allGroups();
    static std::optional<QList<std::shared_ptr<KRUserGroup>>> localGroups();

    const KRIdentity &identity() const { return m_Identity; }
    bool isHidden() const { return m_Identity.isHidden(); }
    QString fullName() const { return m_Identity.fullName.isEmpty() ? m_Identity.posixName : m_Identity.fullName; }
    QString posixName() const { return m_Identity.posixName; }
    quint32 posixGID() const { return m_Identity.posixID; }

    // The listed members, each a user when one has that name, else a group.
    QList<Member> members() const;
    // The members that are users, or nothing when there are none.
    std::optional<QList<std::shared_ptr<KRUser>>> users() const;
    // The members that are groups, or nothing when there are none.
    std::optional<QList<std::shared_ptr<KRUserGroup>>> groups() const;

    explicit KRUserGroup(KRIdentity identity) : m_Identity(std::move(identity)) {}

private:
    KRIdentity m_Identity;
};
