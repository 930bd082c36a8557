// KRFakeHTTPFetcher: a KRHTTPFetcher for tests. Installs itself while it
// lives; keeps each fetch until the test answers it.
//
//   KRFakeHTTPFetcher fetcher;
//   ... code under test fetches ...
//   ASSERT_EQ(fetcher.requests().size(), 1);
//   fetcher.respond(0, {KRHTTPResponse::NoError, 200, "<rss/>"});   // the completion runs now
//   EXPECT_FALSE(fetcher.isPending(0));                            // answered, or cancelled
#pragma once

#include "platform/KRHTTPFetcher.h"

#include <vector>

class KRFakeHTTPFetcher : public KRHTTPFetcher
{
public:
    KRFakeHTTPFetcher();
    ~KRFakeHTTPFetcher() override;

    std::unique_ptr<KRHTTPFetch> fetch(const KRHTTPRequest &request, Completion completion) override;

    // Every request made, in order.
    const QList<KRHTTPRequest> &requests() const { return m_Requests; }
    // Whether fetch number index still waits: neither answered nor cancelled.
    bool isPending(qsizetype index) const;
    // Answers fetch number index, if it waits.
    void respond(qsizetype index, const KRHTTPResponse &response);

private:
    struct Pending;
    QList<KRHTTPRequest> m_Requests;
    std::vector<std::shared_ptr<Pending>> m_Pending; // by index; null once answered
    KRHTTPFetcher *m_Previous = nullptr;
};
