// KRConfigD: tokens of the configuration and administrator rights, issued
// by the privileged agent, cached until the right changes.
//
// One token request per right is in flight at a time; callers that ask
// meanwhile wait for it. A change of the right (discarded or obtained again)
// drops the cached token at once and revokes it with the daemon, so a token
// being revoked is never handed out. A reply for a request made under an
// authorization that has since gone is revoked instead of cached. The agent
// is given kTokenTimeout to answer: then the request fails with
// KRIOErrorTimedOut, its waiters are told, and a token that comes later is
// revoked (KRAgentTokenReply). A cached token is used without asking.
#include "KR/configd/KRConfigD.h"
#include "base/KRWhileAlive.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentTokenReply.h"
#include "KR/configd/KRComponents.h"
#include "base/KRLog.h"

#include <QCoreApplication>

void KRConfigD::requestTokenForRights(const KRAdminRights *rights, TokenBlock block)
{
    if (!block)
        return;
    if (!rights || !rights->isObtained() || !rights->externalForm()) {
        block(KRError::posix(KRErrorRightNotObtained), std::nullopt);
        return;
    }
    m_Environment.agent->getAutTokenForPid(
        QCoreApplication::applicationPid(), *rights->externalForm(),
        KRAgentTokenReply::withTimeLimit(
            logUUID(),
            [block](const KRErrorOpt &error, const std::optional<QByteArray> &token) {
                KR_LOG_DEBUG(QStringLiteral("Requested auth token"));
                block(error, token);
            },
            KR::whileAlive(this, [](const auto &self, const QByteArray &token) {
                self->revokeToken(token, [](const KRErrorOpt &) {});
            })));
}

void KRConfigD::withConfigRights(KRCompletion block)
{
    withRights(Right::Config, std::move(block));
}

void KRConfigD::withAdministratorRights(KRCompletion block)
{
    withRights(Right::Default, std::move(block));
}

void KRConfigD::withRights(Right right, KRCompletion block)
{
    TokenCache &entry = cache(right);
    if (entry.token) {
        if (block)
            block(std::nullopt);
        return;
    }
    if (block)
        entry.waiters.push_back(std::move(block));
    if (entry.requesting)
        return;
    entry.requesting = true;
    entry.requestInvalidated = false;
    entry.requestForm = entry.rights ? entry.rights->externalForm() : std::nullopt;
    requestTokenForRights(entry.rights.get(), KR::whileAlive(this, [right](const auto &self, const KRErrorOpt &error,
                                                                        const std::optional<QByteArray> &token) {
        TokenCache &entry = self->cache(right);
        entry.requesting = false;
        KRErrorOpt result = error;
        if (!error && entry.requestInvalidated) {
            // The authorization it was issued for is gone.
            if (token)
                self->revokeToken(token, [](const KRErrorOpt &) {});
            result = KRError::posix(KRErrorRightNotObtained);
        } else if (!error) {
            entry.token = token;
        }
        entry.requestForm.reset();
        auto waiters = std::move(entry.waiters);
        entry.waiters.clear();
        for (auto &waiter : waiters)
            waiter(result);
    }));
}

void KRConfigD::rightsDidChange(Right right)
{
    TokenCache &entry = cache(right);
    if (entry.requesting) {
        // The notice of the obtain that preceded the request changes nothing;
        // a discard or a new authorization does.
        const bool same = entry.rights && entry.rights->isObtained() && entry.rights->externalForm() == entry.requestForm;
        if (!same)
            entry.requestInvalidated = true;
    }
    if (!entry.token)
        return;
    const std::optional<QByteArray> token = std::move(entry.token);
    entry.token.reset();
    revokeToken(token, [](const KRErrorOpt &error) {
        if (error)
            KR_LOG_ERROR(QStringLiteral("Revoke default token error: %1").arg(error->description()));
    });
}
