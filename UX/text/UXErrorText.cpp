/*
 * Turns an error into words for the user in two steps. silenceOf() decides whether the failure was
 * a missing answer and whose; the wrappers for the configuration service and the agent pick a
 * sentence for that silence, and otherwise fall back to localizedErrorWords(), which prefers fixed
 * texts for known codes over the error's own description. The functions keep no state between
 * calls apart from one compiled pattern.
 */
#include "UX/text/UXErrorText.h"

#include "KR/agent/KRAgentTokenReply.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/io/KRConnectionLoss.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/text/UXLocalizedString.h"
#include "schema/error.pb.h"

#include <QRegularExpression>

#include <cerrno>

namespace {

// Names of the schema and placeholder texts that are no words for the user.
bool isInternal(const QString &description, const KRError &error)
{
    // Compiled once and anchored at both ends, so only a description that is nothing but such a
    // name matches: "vk.Abc -5" does, "vk.Abc -5 while reading" does not.
    static const QRegularExpression names(QStringLiteral("^(VLK\\w*_\\w+|vk\\.\\w+ -?\\d+)$"));
    return description.trimmed().isEmpty() || names.match(description).hasMatch()
           || description == QStringLiteral("%1 error %2").arg(error.domain()).arg(error.code());
}

} // namespace

namespace UX {

QString localizedErrorWords(const KRError &error)
{
    // Codes with words of their own are settled before the description is looked at; other codes
    // of this domain, such as plain errno values, go on to the checks below.
    if (error.domain() == KRPOSIXErrorDomain) {
        switch (error.code()) {
        case KRErrorRightNotObtained:
            return UX::localizedString(QStringLiteral("The required permission was not given"));
        case KRErrorInstallRightNotObtained:
            return UX::localizedString(QStringLiteral("The permission to install was not given"));
        case KRErrorNotConnected:
            return UX::localizedString(QStringLiteral("There is no connection"));
        default:
            break;
        }
    }
    const QString description = error.userInfo().value(KRLocalizedDescriptionKey).toString();
    // The fixed words lead here, and a readable description is added after a colon as detail
    // instead of replacing them.
    if (error.domain() == KRCocoaErrorDomain && error.code() == KRCocoaErrorXPCConnectionInterrupted) {
        const QString words = UX::localizedString(QStringLiteral("The privileged agent cannot be reached"));
        return isInternal(description, error) ? words : words + QStringLiteral(": ") + description;
    }
    if (error.domain() == KRVKErrorDomain && error.code() == vk::EC_APP_CRASHED)
        return UX::localizedString(QStringLiteral("The component crashed"));
    if (isInternal(description, error))
        return UX::localizedString(QStringLiteral("An unexpected error occurred"));
    return description;
}

UXSilence silenceOf(const KRError &error)
{
    // Asked first, so an error that also fits the timeout or connection tests below is still put
    // down to the agent.
    if (KRAgentTokenReply::isAgentSilence(error)) {
        return KRIsAgentUnreachableError(error) || error.is(KRCocoaErrorDomain, KRCocoaErrorXPCConnectionInterrupted)
                   ? UXSilence::AgentNotRunning
                   : UXSilence::AgentNotAnswering;
    }
    // A system error number may arrive plain or moved up by KRErrorPOSIXBase; both forms count as
    // the same failure.
    const auto isPOSIX = [&](int number) {
        return error.is(KRPOSIXErrorDomain, number) || error.is(KRPOSIXErrorDomain, KRErrorPOSIXBase + number);
    };
    if (error.is(KRIOErrorDomain, KRIOErrorTimedOut) || isPOSIX(ETIMEDOUT) || isPOSIX(ECONNREFUSED) ||
        error.is(KRPOSIXErrorDomain, KRErrorNotConnected) || KRIsConnectionLoss(error))
        return UXSilence::PeerNotAnswering;
    return UXSilence::None;
}

QString agentSilenceWords(UXSilence silence)
{
    switch (silence) {
    case UXSilence::AgentNotAnswering:
        return UX::localizedString(QStringLiteral("Velka's privileged agent is not answering."));
    case UXSilence::AgentNotRunning:
        return UX::localizedString(QStringLiteral("Velka's privileged agent is not running."));
    default:
        return QString();
    }
}

QString localizedConfigurationErrorWords(const KRError &error)
{
    const UXSilence silence = silenceOf(error);
    // Handled before agentSilenceWords(), which has no words for this silence and would return an
    // empty string.
    if (silence == UXSilence::PeerNotAnswering)
        return UX::localizedString(QStringLiteral("Velka's configuration service is not answering."));
    if (silence != UXSilence::None)
        return agentSilenceWords(silence);
    return localizedErrorWords(error);
}

QString localizedAgentErrorWords(const KRError &error)
{
    switch (const UXSilence silence = silenceOf(error)) {
    case UXSilence::None:
        return localizedErrorWords(error);
    // The peer of such a request is the agent itself, so a silent peer is reported as the agent
    // not answering.
    case UXSilence::PeerNotAnswering:
        return agentSilenceWords(UXSilence::AgentNotAnswering);
    default:
        return agentSilenceWords(silence);
    }
}

QString asSentence(const QString &words)
{
    const QString trimmed = words.trimmed();
    // The empty test must stay first, since back() needs at least one character. "There is no
    // connection" gains a full stop; "Wait…" is left alone.
    if (trimmed.isEmpty() || QStringLiteral(".!?\u2026").contains(trimmed.back()))
        return trimmed;
    return trimmed + QLatin1Char('.');
}

QString localizedErrorText(const KRError &error)
{
    // Numbered places let a translation put the code before the words. The code is passed as text,
    // so 100013 appears without digit grouping.
    return UX::stringWithFormat(UX::localizedString(QStringLiteral("%1$@ (error %2$@)")),
                            {localizedErrorWords(error), QString::number(error.code())});
}

} // namespace UX
