/*
 * Loads the network module on the first fetch and passes that request and later ones to the
 * fetcher the module makes. Loading is tried once per object: after a failure m_Tried stays set,
 * and each fetch gets an UnavailableFetch with the stored reason.
 */
#include "platform/KRModuleHTTPFetcher.h"

#include "platform/KRLoadableModule.h"
#include "base/KRScheduler.h"

#include <QDebug>

namespace {

// The fetch of a fetcher without its module: fails on a later turn, unless
// it is gone by then.
class UnavailableFetch final : public KRHTTPFetch
{
public:
    UnavailableFetch(KRHTTPFetcher::Completion completion, const QString &reason)
    {
        auto alive = std::make_shared<bool>(true);
        m_Alive = alive;
        // Once the constructor returns, m_Alive is the only owner of the flag. Destroying the
        // fetch therefore expires the weak pointer, and the queued task ends without calling the
        // completion.
        KRScheduler::current().post(0, [weak = std::weak_ptr<bool>(alive), completion = std::move(completion), reason] {
            if (weak.expired())
                return;
            KRHTTPResponse response;
            response.error = KRHTTPResponse::Unavailable;
            response.reason = reason;
            completion(response);
        });
    }

private:
    std::shared_ptr<bool> m_Alive;
};

} // namespace

KRModuleHTTPFetcher::KRModuleHTTPFetcher(QString moduleName) : m_ModuleName(std::move(moduleName)) {}

KRModuleHTTPFetcher::~KRModuleHTTPFetcher() = default;

std::unique_ptr<KRHTTPFetch> KRModuleHTTPFetcher::fetch(const KRHTTPRequest &request, Completion completion)
{
    if (!m_Tried) {
        m_Tried = true;
        QString error;
        const QByteArray name = m_ModuleName.toUtf8();
        if (const auto make = reinterpret_cast<KRHTTPFetchModule::Make>(
                KR::moduleSymbol(name.constData(), KRHTTPFetchModule::kMakeSymbol, &error)))
            m_Module.reset(make());
        // This covers both a symbol that was not found and a make() that returned null.
        if (!m_Module) {
            m_Error = QStringLiteral("the network module %1 cannot be loaded").arg(m_ModuleName);
            qWarning().noquote() << QStringLiteral("Network: %1; nothing is fetched (%2)").arg(m_Error, error);
        }
    }
    if (!m_Module)
        return std::make_unique<UnavailableFetch>(std::move(completion), m_Error);
    return m_Module->fetch(request, std::move(completion));
}
