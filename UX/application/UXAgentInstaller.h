// UXAgentInstaller: installs the privileged agent's system service. One
// call is one attempt; the deploy tool repeats the failed attempts that
// are worth repeating (isWorthRetrying()).
//
//   if (const KRErrorOpt lack = installer->unavailability()) ... cannot install: lack names what is missing ...
//   installer->installAgent(KRVelkaAgentServiceName, *rights, [](const KRErrorOpt &error) { ... });
//
// The system's installer runs the suite's helper (helperPath(), beside the
// program: <prefix>/libexec/velka/velka-install-agent) as
// "pkexec HELPER install LABEL", with pkexec by its absolute path: pkexec is
// the desktop's authorization dialog, so the installation needs no right
// held beforehand (and works without any agent to grant one). Nothing is
// looked up in PATH; the label must be a plain service name.
//
// | outcome                                   | error (POSIX domain)  | UXInstallFailure      | retried |
// |-------------------------------------------|-----------------------|-----------------------|---------|
// | helper exits 0                            | none                  |                       |         |
// | dialog dismissed (pkexec exits 126)       | 100013                | Canceled              | no      |
// | not authorised, no dialog (pkexec 127)    | 100013                | NotAuthorized         | no      |
// | helper not there or not executable        | 100002                | HelperMissing         | no      |
// | pkexec not there or does not start        | 100002                | AuthorizationMissing  | no      |
// | label not a plain name                    | 100022                | BadLabel              | no      |
// | helper exits with another code, or dies   | 100005                | HelperFailed          | yes     |
//
// The errors carry the path looked for (UXInstallPathKey) or the exit code
// (UXInstallExitCodeKey), and an English description for logs; screens
// word them from the failure (UX::deployFailureText). The completion runs
// once, on a later turn, on the main thread.
#pragma once

#include "base/KRError.h"

#include <QString>
#include <memory>

class KRAdminRights;

extern const QString UXInstallFailureKey;  // int: a UXInstallFailure
extern const QString UXInstallPathKey;     // the helper or pkexec looked for
extern const QString UXInstallExitCodeKey; // int: the helper's exit code

enum class UXInstallFailure {
    None,                 // not an installer's error
    Canceled,             // the administrator dismissed the dialog
    NotAuthorized,        // the permission was not given (no dialog could ask, or it refused)
    HelperMissing,        // the suite's helper is not where it is looked for
    AuthorizationMissing, // pkexec is not there
    BadLabel,
    HelperFailed,         // the helper ran and failed
};

UXInstallFailure UXInstallFailureOf(const KRErrorOpt &error);
// The error of an installation the administrator did not allow (100013):
// the dialog dismissed (Canceled), or the permission not given (NotAuthorized).
KRError UXInstallRefusal(bool canceled);
// The error of a part the installation needs and lacks (HelperMissing or
// AuthorizationMissing), looked for at path (100002).
KRError UXInstallMissingPart(UXInstallFailure failure, const QString &path);

class UXAgentInstaller
{
public:
    virtual ~UXAgentInstaller();

    virtual void installAgent(const QString &label, const KRAdminRights &rights, KRCompletion completion) = 0;
    // Why no installation can be tried now (what is missing), or nothing.
    virtual KRErrorOpt unavailability() const { return std::nullopt; }

    // Whether an attempt that failed so may succeed when tried again:
    // never a refusal of the administrator or a missing part.
    static bool isWorthRetrying(const KRError &error);

    // The helper through pkexec.
    static std::shared_ptr<UXAgentInstaller> systemInstaller();
    // The same with another helper and pkexec (tests).
    static std::shared_ptr<UXAgentInstaller> systemInstaller(QString helper, QString pkexec);
    // Where the system's installer looks for its helper: beside the program.
    static QString helperPath();
    // The authorization program it runs the helper with.
    static QString pkexecPath(); // "/usr/bin/pkexec"
};
