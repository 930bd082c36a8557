/*
 * Parks each request with its completion until respond() names its index. Requests and entries are
 * appended together and never removed, so one index serves both lists. Dropping the returned
 * handle marks the shared entry cancelled.
 */
#include "platform/KRFakeHTTPFetcher.h"

struct KRFakeHTTPFetcher::Pending
{
    Completion completion;
    bool cancelled = false;
};

namespace {

class FakeFetch final : public KRHTTPFetch
{
public:
    explicit FakeFetch(std::weak_ptr<bool> cancelled) : m_Cancelled(std::move(cancelled)) {}
    ~FakeFetch() override
    {
        if (const auto cancelled = m_Cancelled.lock())
            *cancelled = true;
    }

private:
    // Weak, so a handle that outlives its entry writes to nothing.
    std::weak_ptr<bool> m_Cancelled;
};

} // namespace

KRFakeHTTPFetcher::KRFakeHTTPFetcher() : m_Previous(KRHTTPFetcher::install(this)) {}

KRFakeHTTPFetcher::~KRFakeHTTPFetcher()
{
    KRHTTPFetcher::install(m_Previous);
}

std::unique_ptr<KRHTTPFetch> KRFakeHTTPFetcher::fetch(const KRHTTPRequest &request, Completion completion)
{
    m_Requests.append(request);
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    m_Pending.push_back(pending);
    // The fetch marks its entry cancelled when it goes.
    return std::make_unique<FakeFetch>(std::shared_ptr<bool>(pending, &pending->cancelled));
}

bool KRFakeHTTPFetcher::isPending(qsizetype index) const
{
    return index >= 0 && size_t(index) < m_Pending.size() && m_Pending[size_t(index)] &&
           !m_Pending[size_t(index)]->cancelled;
}

void KRFakeHTTPFetcher::respond(qsizetype index, const KRHTTPResponse &response)
{
    if (!isPending(index))
        return;
    // The slot is emptied before the completion runs, so the completion may fetch again and grow
    // m_Pending, and a second respond() does nothing.
    const std::shared_ptr<Pending> pending = std::exchange(m_Pending[size_t(index)], nullptr);
    pending->completion(response);
}
