/*
 * Keeps, for each notice identifier, whether a start is awaited and why the last one failed.
 * start() records the wait, calls the client and fires the signal; the completion comes back
 * through answered(), which ends the wait, stores a failure in words and fires again.
 */
#include "UX/popover/notifications/UXComponentStarts.h"

#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "UX/text/UXErrorText.h"

std::shared_ptr<UXComponentStarts> UXComponentStarts::create()
{
    return std::make_shared<UXComponentStarts>(Private());
}

void UXComponentStarts::start(const QString &identifier, const std::shared_ptr<KRConfigD> &client,
                              bool (KRConfigD::*canStart)() const, void (KRConfigD::*start)(KRCompletion),
                              const QString &logTag, const QString &componentName)
{
    if (!client || isWaiting(identifier) || !(client.get()->*canStart)())
        return;
    // Recorded before the client is called, so that a completion that runs at once finds the wait
    // and ends it.
    m_Waiting.insert(identifier, true);
    m_Failures.remove(identifier);
    (client.get()->*start)(KR::whileAlive(this, [identifier, logTag, componentName](const auto &self,
                                                                                    const KRErrorOpt &error) {
        if (error)
            KR_LOG(UX::silenceOf(*error) == UXSilence::None ? KRLogLevelError : KRLogLevelInfo,
                   QStringLiteral("%1: failed to start %2: %3").arg(logTag, componentName, error->description()));
        self->answered(identifier, error);
    }));
    m_Signal.fire(identifier);
}

void UXComponentStarts::answered(const QString &identifier, const KRErrorOpt &error)
{
    // Both tables are settled before the signal fires, so that a subscriber asking isWaiting() or
    // failure() gets the outcome.
    m_Waiting.remove(identifier);
    if (error)
        m_Failures.insert(identifier, UX::localizedConfigurationErrorWords(*error));
    m_Signal.fire(identifier);
}

bool UXComponentStarts::isWaiting(const QString &identifier) const
{
    return m_Waiting.value(identifier, false);
}

QString UXComponentStarts::failure(const QString &identifier) const
{
    return m_Failures.value(identifier);
}

void UXComponentStarts::forget(const QString &identifier)
{
    m_Failures.remove(identifier);
}
