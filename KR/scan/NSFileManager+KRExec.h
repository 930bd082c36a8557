// Where programs and mail live, for the express scan's paths: the system's
// executable directories, the programs started automatically at login or boot
// (desktop autostart entries and service units of the system, of every user
// and of the current user) and the current user's mail folders.
//
//   QStringList paths = KR::systemExecDirectories();
//   paths += KR::allKnownAutorunExecutables();
//   paths += KR::allKnownMailDirectories();
//
// Launch lists on this platform are the "autostart" folders (XDG desktop
// entries, their Exec line) and the systemd unit folders (a service's
// ExecStart, ExecStartPre and ExecStartPost lines). Nothing is executed; files
// are only read, and files over 1 MiB are skipped.
//
// Every call reads the file system at the moment of the call, on the calling
// thread (the scanner gathers paths on a background thread). The forms taking
// directories exist for tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace KR {

// The standard executable directories, then those of $PATH not already
// listed (absolute entries only). Existence is not tested.
QStringList systemExecDirectories();
QStringList systemExecDirectories(const QString &pathVariable);

// The launch-list folders directly below a configuration folder D:
// D/autostart, D/systemd/user and D/systemd/system, each when it is a folder.
QStringList plistDirectoriesInDir(const QString &directory);
// Those of the system: the XDG configuration folders, /etc and the unit
// folders of /usr/local/lib, /usr/lib and /lib.
QStringList systemKnownPlistDirectories();
// Those of every entry directly under the users folder (/home/N/.config).
QStringList allUsersKnownPlistDirectories();
QStringList allUsersKnownPlistDirectories(const QString &usersDirectory);
// Those of the current user (the real home's .config).
QStringList userKnownPlistDirectories();
// The three lists without duplicates (the same folder reached by two paths
// counts once).
QStringList allKnownPlistDirectories();

// The current user's mail folders that exist (Mail, Maildir, mail, the
// Thunderbird and Evolution stores).
QStringList allKnownMailDirectories();
QStringList allKnownMailDirectories(const QString &homeDirectory);

// The absolute programs named by every launch list found below the folders
// (subfolders included), without duplicates, sorted.
QStringList allKnownAutorunExecutables();
QStringList allKnownAutorunExecutables(const QStringList &directories);
// The absolute programs one launch list names (a desktop entry's Exec, a
// unit's ExecStart lines); none for anything else.
QStringList executablePathsFromLaunchList(const QByteArray &contents);

} // namespace KR
