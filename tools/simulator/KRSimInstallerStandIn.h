// KRSimInstallerStandIn: a stand-in for the suite's installer helper
// (velka-install-agent), for trying the program's installation of a missing
// agent against the simulator. It is a shell script: run as
// "FILE install com.velka.agent" (by the program, through pkexec) it runs
// "velka-sim --dir DIR --command 'agent install'", which has the simulator in
// DIR start its agent anew, and ends with 0 once the agent listens.
//
//   QString error;
//   if (!KRSimInstallerStandIn::write(prefix + "/libexec/velka/velka-install-agent",
//                                     simulatorPath, directory, &error)) ...
//
// The program runs its helper from the place fixed when it was configured
// (VK_AGENT_INSTALLER), and only a file that root owns, in root's folders:
// a person copies the stand-in there as root (README). Run as root for
// another user, it runs the simulator as that user (setpriv), so root runs
// no file of the user's. A file that is
// there and is no stand-in is never replaced or removed.
#pragma once

#include <QString>

#include <sys/types.h>

namespace KRSimInstallerStandIn {

// The first lines that mark a stand-in.
extern const QString kMark;

// The script for a simulator program and its directory, whose user and
// group run the simulator.
QString text(const QString &simulator, const QString &directory, uid_t owner, gid_t group);
// Writes it for this process's user (folders made, executable by everyone,
// replaced whole); false with the reason when it cannot, or when the file
// is something else.
bool write(const QString &path, const QString &simulator, const QString &directory, QString *error);
bool write(const QString &path, const QString &simulator, const QString &directory, uid_t owner, gid_t group,
           QString *error);
// Removes the file when it is a stand-in.
void remove(const QString &path);
// Whether the file is a stand-in.
bool isStandIn(const QString &path);

} // namespace KRSimInstallerStandIn
