/*
 * Turns a start-up state, and the error behind it, into the words the user reads.
 * deployStateText() chooses by state and hands a failed installation to deployFailureText(), which
 * sets a first line, and an invitation to try again where that can help, around the cause worded
 * by deployErrorText(). The helpers in the unnamed namespace read paths and details from the
 * error's userInfo(). Some of them build clauses without a full stop, so that the same words can
 * be followed by an error code in one text and by a full stop in another. No state is kept between
 * calls.
 */
#include "UX/popover/UXPopoverDeployText.h"

#include "UX/application/UXAgentInstaller.h"
#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/text/UXErrorText.h"
#include "UX/text/UXLocalizedString.h"

namespace {

// A path breaks only before a folder's or file's name ("/"), never inside
// a name or after a slash: U+2060 WORD JOINER holds each name together,
// U+200B ZERO WIDTH SPACE lets a line end before each inner "/".
QString unbroken(const QString &path)
{
    QString text;
    // A path of n characters gets n - 1 invisible ones between them, so twice the size is enough:
    // "/a/b" has 4 characters and gives 7.
    text.reserve(path.size() * 2);
    for (qsizetype i = 0; i < path.size(); ++i) {
        // Nothing goes before the first character, so a line cannot end ahead of the whole path
        // here.
        if (i > 0) {
            // The second test keeps a run of slashes together: in "/a//b" the line may end before
            // the first of the two slashes, while the second one is joined to it.
            const bool nameStarts = path.at(i) == u'/' && path.at(i - 1) != u'/';
            text += nameStarts ? QChar(0x200B) : QChar(0x2060);
        }
        text += path.at(i);
    }
    return text;
}

QString installPath(const KRError &error)
{
    // The result holds invisible characters, so it is for display only and not for opening a file.
    // An error without a path gives an empty string.
    return unbroken(error.userInfo().value(UXInstallPathKey).toString());
}

// Why a helper is not run, as a clause without a full stop.
QString untrustedWords(const KRError &error)
{
    const QString path = installPath(error);
    // Only the two folder cases use this. Their texts have numbered places, %1$@ for the path and
    // %2$@ for the folder, so a translation may name them in another order.
    const QString folder = unbroken(error.userInfo().value(UXInstallFolderKey).toString());
    // A missing key reads as 0. A value that matches no case leaves the switch and gives the empty
    // string at the end.
    switch (UXInstallUntrusted(error.userInfo().value(UXInstallUntrustedKey).toInt())) {
    case UXInstallUntrusted::Link:
        return UX::localizedString("Velka's installer at %@ was not run because it is a symbolic link", {path});
    case UXInstallUntrusted::NotRegular:
        return UX::localizedString("Velka's installer at %@ was not run because it is not a regular file", {path});
    case UXInstallUntrusted::NotOwnedByRoot:
        return UX::localizedString("Velka's installer at %@ was not run because it does not belong to the "
                                   "administrator (root)",
                                   {path});
    case UXInstallUntrusted::Writable:
        return UX::localizedString("Velka's installer at %@ was not run because users other than the "
                                   "administrator can change it",
                                   {path});
    case UXInstallUntrusted::FolderNotRoots:
        return UX::localizedString("Velka's installer at %1$@ was not run because the folder %2$@ does not "
                                   "belong to the administrator (root)",
                                   {path, folder});
    case UXInstallUntrusted::FolderWritable:
        return UX::localizedString("Velka's installer at %1$@ was not run because users other than the "
                                   "administrator can change the folder %2$@",
                                   {path, folder});
    }
    return QString();
}

// Why the helper was not reached, as a clause without a full stop.
QString linkLoopWords(const KRError &error)
{
    return UX::localizedString("Velka's installer at %@ was not found because its path is a loop of symbolic links",
                               {installPath(error)});
}

// What the installer lacks, as a sentence of its own.
QString missingSentence(const KRError &error)
{
    // Serves only the state in which the agent is missing. A failure outside these four gives an
    // empty string, which deployStateText() takes as having nothing to add.
    switch (UXInstallFailureOf(error)) {
    case UXInstallFailure::HelperMissing:
        return UX::localizedString("Velka's installer was not found at %@.", {installPath(error)});
    case UXInstallFailure::AuthorizationMissing:
        return UX::localizedString("pkexec, which asks for the administrator's permission, was not found at %@.",
                                   {installPath(error)});
    case UXInstallFailure::HelperUntrusted:
        // The clause is shared with deployErrorText(), which puts the code after it, so the full
        // stop is added here.
        return untrustedWords(error) + QLatin1Char('.');
    case UXInstallFailure::HelperLinkLoop:
        return linkLoopWords(error) + QLatin1Char('.');
    default:
        return QString();
    }
}

} // namespace

namespace UX {

QString deployErrorText(const KRError &error)
{
    // A case that breaks leaves its clause here and gets the error's code appended at the end. The
    // default case returns at once, because its text is used as it comes.
    QString words;
    switch (UXInstallFailureOf(error)) {
    case UXInstallFailure::HelperMissing:
        words = UX::localizedString("Velka's installer was not found at %@", {installPath(error)});
        break;
    case UXInstallFailure::AuthorizationMissing:
        words = UX::localizedString("pkexec, which asks for the administrator's permission, was not found at %@",
                                    {installPath(error)});
        break;
    case UXInstallFailure::HelperUntrusted:
        words = untrustedWords(error);
        break;
    case UXInstallFailure::HelperLinkLoop:
        words = linkLoopWords(error);
        break;
    case UXInstallFailure::TimedOut:
        // The cast drops a part of a minute: a limit of 150 seconds would be told as 2 minutes.
        words = UX::localizedString("Velka's installer did not finish within %@ minutes",
                                    {QString::number(int(UXAgentInstaller::kTimeLimit / 60))});
        break;
    case UXInstallFailure::HelperFailed: {
        // -1 stands for an error that carries no exit code. Codes from 0 up are named in the text,
        // a negative one is told as an end that was not normal.
        const int code = error.userInfo().value(UXInstallExitCodeKey, -1).toInt();
        words = code >= 0 ? UX::localizedString("Velka's installer failed with exit code %@", {QString::number(code)})
                          : UX::localizedString("Velka's installer did not end normally");
        break;
    }
    default:
        return UX::localizedErrorText(error);
    }
    // The pattern is itself looked up in the string tables, so a language can place the code
    // elsewhere. With exit code 3 the first place holds "Velka's installer failed with exit code
    // 3" and the second the error's own code, which is another number.
    return UX::stringWithFormat(UX::localizedString(QStringLiteral("%1$@ (error %2$@)")),
                                {words, QString::number(error.code())});
}

QString deployFailureText(const KRError &error)
{
    // Empty when the error names no agent version. Otherwise an agent is present but too old, and
    // the texts below speak of an update instead of a first installation.
    const QString olderAgent = error.userInfo().value(UXInstallAgentVersionKey).toString();
    switch (UXInstallFailureOf(error)) {
    // A cancelled or refused installation is explained by the user's own choice, so neither the
    // code nor the agent's version is told.
    case UXInstallFailure::Canceled:
        return UX::localizedString("The installation of Velka's service was cancelled.\n"
                                   "Open Velka again to install it.");
    case UXInstallFailure::NotAuthorized:
        return UX::localizedString("Velka's service was not installed: the permission to install was not given.\n"
                                   "Open Velka again to try again.");
    // BadLabel has no case in deployErrorText(), so its words come from UX::localizedErrorText().
    case UXInstallFailure::HelperMissing:
    case UXInstallFailure::AuthorizationMissing:
    case UXInstallFailure::HelperUntrusted:
    case UXInstallFailure::HelperLinkLoop:
    case UXInstallFailure::BadLabel:
        // Opening the program again changes nothing: the words say what is wrong.
        if (!olderAgent.isEmpty())
            return UX::localizedString("Velka's service is too old and cannot be updated.\n"
                                       "The version on this computer is %1$@.\n%2$@",
                                       {olderAgent, deployErrorText(error)});
        return UX::localizedString("Velka could not be installed.\n%@", {deployErrorText(error)});
    // The other failures, among them a time limit passed and a helper that failed, may go
    // differently next time, so these texts end by asking the user to open the program again.
    default:
        if (!olderAgent.isEmpty())
            return UX::localizedString("Velka's service is too old and could not be updated.\n"
                                       "The version on this computer is %1$@.\n%2$@\nOpen Velka again to try again.",
                                       {olderAgent, deployErrorText(error)});
        return UX::localizedString("Velka could not be installed.\n%@\nOpen Velka again to try again.",
                                   {deployErrorText(error)});
    }
}

QString deployStateText(UXDeployState state, const KRErrorOpt &reason)
{
    // The reason is read only for AgentMissing and InstallFailed; the other states have fixed
    // texts.
    switch (state) {
    case UXDeployState::Connecting:
        return UX::localizedString("Connecting to Velka's service\u2026");
    case UXDeployState::Installing:
        return UXPopoverDeployControllerPro::deployText();
    case UXDeployState::AgentMissing: {
        const QString missing = reason ? missingSentence(*reason) : QString();
        // The two cases are separate strings, so that a translator gets the whole text and no
        // stray space stays where the sentence would have been.
        if (missing.isEmpty())
            return UX::localizedString("Velka's service is not running or is not installed on this computer.\n"
                                       "Velka connects to the service as soon as it runs.");
        return UX::localizedString("Velka's service is not running or is not installed on this computer.\n"
                                   "%@ Velka connects to the service as soon as it runs.",
                                   {missing});
    }
    case UXDeployState::AgentNotAnswering:
        return UX::localizedString("Velka's service is running but does not answer.\n"
                                   "Velka connects to it as soon as it answers.");
    case UXDeployState::ConfigDNotRunning:
        return UX::localizedString("Velka's configuration service is not running.\n"
                                   "Velka connects to it as soon as it starts.");
    case UXDeployState::ConfigDNotAnswering:
        return UX::localizedString("Velka's configuration service is running but does not answer.\n"
                                   "Velka connects to it as soon as it answers.");
    case UXDeployState::InstallFailed:
        // Without a reason the place for the cause is filled with an empty string, which leaves
        // the first line alone.
        return reason ? deployFailureText(*reason) : UX::localizedString("Velka could not be installed.\n%@", {QString()});
    case UXDeployState::Done:
        // Done shares the empty result below with a value outside the enumeration.
        break;
    }
    return QString();
}

bool isDeployStateWaiting(UXDeployState state)
{
    // The states that wait for a service to appear are not counted, although the program connects
    // later by itself: nothing is in progress there, and such a wait has no known end.
    return state == UXDeployState::Connecting || state == UXDeployState::Installing;
}

} // namespace UX
