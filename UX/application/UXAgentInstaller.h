// UXAgentInstaller: installs the privileged agent's system service. One
// call is one installation; nothing is tried again by itself (each pkexec
// run is a new authorization).
//
//   if (const KRErrorOpt lack = installer->unavailability()) ... cannot install: lack names what is missing ...
//   installer->installAgent(KRVelkaAgentServiceName, *rights, [](const KRErrorOpt &error) { ... });
//
// The system's installer runs the suite's helper (helperPath(), fixed when
// the program is built: VK_AGENT_INSTALLER) as "pkexec HELPER install LABEL",
// with pkexec by its absolute path: pkexec is the desktop's authorization
// dialog, so the installation needs no right held beforehand (and works
// without any agent to grant one). Nothing is looked up in PATH; the label
// must be a plain service name.
//
// The helper runs as root, so only a file that no one but root could have
// changed is run: a regular file, not a link, owned by root and writable by
// no one else, in folders (every one up to /) owned by root and writable by
// no one else; a sticky folder (as /tmp) above the helper's own folder
// passes, since only root can rename or remove root's entries in it. The
// path is walked once, from /, as the system resolves it, without the
// system following a link (KR::pathTrust): a link on the way counts as an
// entry of its folder (root's, or the helper is not run) and what it names
// is walked in its place; ".." climbs from the folder reached, also after
// a link. pkexec is given the path of the folders that walk opened (no
// link in it), so it runs the very file that was looked at.
//
// | outcome                                   | error (POSIX domain)  | UXInstallFailure      |
// |-------------------------------------------|-----------------------|-----------------------|
// | helper exits 0                            | none                  |                       |
// | dialog dismissed (pkexec exits 126)       | 100013                | Canceled              |
// | not authorised, no dialog (pkexec 127)    | 100013                | NotAuthorized         |
// | helper not there or not executable        | 100002                | HelperMissing         |
// | a loop of links (or too many) on its way  | 100040                | HelperLinkLoop        |
// | helper others could have changed          | 100001                | HelperUntrusted       |
// | pkexec not there or does not start        | 100002                | AuthorizationMissing  |
// | label not a plain name                    | 100022                | BadLabel              |
// | helper exits with another code, or dies   | 100005                | HelperFailed          |
// | not ended within kTimeLimit               | 100110                | TimedOut              |
//
// The errors carry the path looked for (UXInstallPathKey), the exit code
// (UXInstallExitCodeKey), why a helper is refused (UXInstallUntrustedKey,
// UXInstallFolderKey), the last kOutputTail bytes of what pkexec and the
// helper wrote to their error output (UXInstallOutputKey, for the log), and
// an English description for logs; screens word them from the failure
// (UX::deployFailureText). The completion runs once, on a later turn, on the
// main thread. An installation still running when the installer goes, or
// after its time limit, is stopped as far as this user can: the shell of
// the user's that pkexec runs under is sent SIGTERM and ends pkexec (its
// dialog) with it, waited for 250 ms when the installer goes; a helper
// already running as root is beyond this user's reach and ends by itself.
#pragma once

#include "base/KRError.h"

#include <QString>
#include <memory>

class KRAdminRights;

extern const QString UXInstallFailureKey;  // int: a UXInstallFailure
extern const QString UXInstallPathKey;     // the helper or pkexec looked for
extern const QString UXInstallExitCodeKey; // int: the helper's exit code
extern const QString UXInstallUntrustedKey; // int: a UXInstallUntrusted
extern const QString UXInstallFolderKey;    // the folder others can change
extern const QString UXInstallOutputKey;    // the error output's tail
// Set by the deploy tool: the version of the older agent that was to be updated.
extern const QString UXInstallAgentVersionKey;

enum class UXInstallFailure {
    None,                 // not an installer's error
    Canceled,             // the administrator dismissed the dialog
    NotAuthorized,        // the permission was not given (no dialog could ask, or it refused)
    HelperMissing,        // the suite's helper is not where it is looked for
    AuthorizationMissing, // pkexec is not there
    BadLabel,
    HelperFailed,         // the helper ran and failed
    HelperUntrusted,      // the helper could have been changed by others than root: not run
    TimedOut,             // the installation did not end within the time limit
    HelperLinkLoop,       // the way to the helper is a loop of links (or too many links)
};

// Why a helper is not run.
enum class UXInstallUntrusted {
    Link,             // the helper is a symbolic link
    NotRegular,       // not a regular file
    NotOwnedByRoot,   // the helper's owner is another user
    Writable,         // group or others may write it
    FolderNotRoots,   // a folder above it belongs to another user
    FolderWritable,   // group or others may change a folder above it
};

UXInstallFailure UXInstallFailureOf(const KRErrorOpt &error);
// The error of an installation the administrator did not allow (100013):
// the dialog dismissed (Canceled), or the permission not given (NotAuthorized).
KRError UXInstallRefusal(bool canceled);
// The error of a part the installation needs and lacks (HelperMissing or
// AuthorizationMissing), looked for at path (100002).
KRError UXInstallMissingPart(UXInstallFailure failure, const QString &path);
// The error of a helper whose path leads through a loop of links, or
// through more links than the system follows (HelperLinkLoop, 100040).
KRError UXInstallLinkLoop(const QString &path);
// The error of a helper that is not run: why, and the folder concerned.
KRError UXInstallUntrustedHelper(const QString &path, UXInstallUntrusted why, const QString &folder = QString());

class UXAgentInstaller
{
public:
    virtual ~UXAgentInstaller();

    virtual void installAgent(const QString &label, const KRAdminRights &rights, KRCompletion completion) = 0;
    // Why no installation can be tried now (what is missing), or nothing.
    virtual KRErrorOpt unavailability() const { return std::nullopt; }

    // How long an installation may take: pkexec's dialog waits for the
    // administrator, then the helper installs.
    static constexpr double kTimeLimit = 300;
    // How much of the error output is kept for the log.
    static constexpr qsizetype kOutputTail = 4096;

    // The helper through pkexec.
    static std::shared_ptr<UXAgentInstaller> systemInstaller();
    // The same with another helper and pkexec (tests); the helper is
    // checked the same way.
    static std::shared_ptr<UXAgentInstaller> systemInstaller(QString helper, QString pkexec);
    // Where the system's installer looks for its helper: the path fixed at
    // build time (VK_AGENT_INSTALLER).
    static QString helperPath();
    // Why root should not run the file at path: it is missing or not
    // executable (HelperMissing), its way is a loop of links
    // (HelperLinkLoop), or others than root could have changed it or a
    // folder or link on its way (HelperUntrusted); nothing when it may be
    // run. resolved gets the path to hand to pkexec: the folders
    // the check walked through, no link in it.
    static KRErrorOpt checkHelper(const QString &path, QString *resolved = nullptr);
    // The authorization program it runs the helper with.
    static QString pkexecPath(); // "/usr/bin/pkexec"
};
