// KRModuleHTTPFetcher: the system's KRHTTPFetcher. The fetching itself is
// the network module's (velka-net, the one part of the program that links
// Qt Network), loaded on the first fetch: a program that fetches nothing
// holds neither it nor Qt Network, TLS, proxies and their libraries. Each
// fetcher has a network session of its own, which ends with it (its fetches
// end without their completions). Without the module every fetch fails
// with KRHTTPResponse::Unavailable on a later turn (and the log says why once).
// Main thread only.
#pragma once

#include "platform/KRHTTPFetcher.h"

namespace KRHTTPFetchModule {

// The module's one entry point: a new fetcher (owned by the caller).
using Make = KRHTTPFetcher *(*)();
inline constexpr const char kMakeSymbol[] = "vk_http_fetcher_make";
// The module's file name without its suffix.
inline constexpr const char kModuleName[] = "velka-net";

} // namespace KRHTTPFetchModule

class KRModuleHTTPFetcher : public KRHTTPFetcher
{
public:
    // moduleName: the module to load (tests name one that is not there).
    explicit KRModuleHTTPFetcher(QString moduleName = QLatin1String(KRHTTPFetchModule::kModuleName));
    ~KRModuleHTTPFetcher() override;

    std::unique_ptr<KRHTTPFetch> fetch(const KRHTTPRequest &request, Completion completion) override;

private:
    QString m_ModuleName;
    std::unique_ptr<KRHTTPFetcher> m_Module;
    bool m_Tried = false;
    QString m_Error;
};
