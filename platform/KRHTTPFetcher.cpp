#include "platform/KRHTTPFetcher.h"

#include "platform/KRModuleHTTPFetcher.h"

#include <atomic>

namespace {

std::atomic<KRHTTPFetcher *> g_installedHTTPFetcher{nullptr};

} // namespace

KRHTTPFetcher &KRHTTPFetcher::current()
{
    if (KRHTTPFetcher *installed = g_installedHTTPFetcher.load())
        return *installed;
    // Kept for the life of the process, like the module it loads.
    static KRModuleHTTPFetcher *system = new KRModuleHTTPFetcher;
    return *system;
}

KRHTTPFetcher *KRHTTPFetcher::install(KRHTTPFetcher *fetcher)
{
    return g_installedHTTPFetcher.exchange(fetcher);
}
