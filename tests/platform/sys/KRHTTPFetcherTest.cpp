// Fetching over HTTP through the network module: loaded on the first
// fetch, answers within the caps, and nothing called once a fetch or its
// fetcher is gone.
#include "platform/KRModuleHTTPFetcher.h"
#include "tests/UX/news/NewsTestServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Drives KRModuleHTTPFetcher, mostly against a local test server, and records what reaches the
// completion. The callback made by block() writes into its Received, which therefore has to stay
// in place for as long as the fetch can still answer. Completions arrive through the event loop,
// so the tests wait for the call count to change and then drain pending events to catch a call too
// many. The handle returned by fetch() has to be kept, because letting go of it cancels the fetch.
struct Received
{
    // Empty until the first completion, so it may be read only once calls is above 0.
    std::optional<KRHTTPResponse> response;
    int calls = 0;
    KRHTTPFetcher::Completion block()
    {
        return [this](const KRHTTPResponse &r) {
            response = r;
            ++calls;
        };
    }
};

// Qt Network comes with the module, loaded on the first fetch, never before.
TEST(KRModuleHTTPFetcher, TheNetworkModuleIsLoadedOnTheFirstFetch)
{
    // In a child started afresh: another test of this process may have loaded it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Searches the list of files mapped into this process. An unreadable list counts as not
    // mapped, which would still fail the test at the check after the fetch.
    auto mapped = [](const char *library) {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
    };
    // The child exits with 0 only if all three checks hold, and the line on stderr tells which one
    // did not. The file URL needs no server: it is refused, yet asking is enough to load the
    // module.
    EXPECT_EXIT(
        {
            const bool absentBefore = !mapped("velka-net");
            KRModuleHTTPFetcher fetcher;
            Received received;
            KRHTTPRequest request;
            request.url = QUrl(QStringLiteral("file:///etc/hostname"));
            auto fetch = fetcher.fetch(request, received.block());
            const bool loadedAfter = mapped("velka-net.so");
            const bool refused = KRTest::waitFor([&] { return received.calls == 1; }) &&
                                 received.response->error == KRHTTPResponse::Failed;
            std::fprintf(stderr, "before %d after %d refused %d\n", absentBefore, loadedAfter, refused);
            std::_Exit(absentBefore && loadedAfter && refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "before 1 after 1 refused 1");
}

TEST(KRModuleHTTPFetcher, AnswersWithinTheCapAndSaysWhatFailed)
{
    NewsTestServer server;
    ASSERT_TRUE(server.isListening());
    server.answer("/ok", {200, "twelve bytes"});
    server.answer("/missing", {404, "gone"});
    // Points to /ok, and the case below expects that page's status and body, so the redirect has
    // to be followed.
    server.answer("/moved", {301, {}, false, 0, false, "/ok"});
    server.answer("/announced", {200, {}, false, 50ll * 1024 * 1024});
    // 65537 bytes, one more than the cap of 65536 set on each request.
    server.answer("/capped", {200, QByteArray(64 * 1024 + 1, 'x')});
    // Status is compared only where no error is expected, and a body only where one is given here;
    // the 404 text is thus not checked.
    const struct
    {
        QUrl url;
        KRHTTPResponse::Error error;
        int status;
        QByteArray body;
    } cases[] = {
        {server.url("/ok"), KRHTTPResponse::NoError, 200, "twelve bytes"},
        {server.url("/missing"), KRHTTPResponse::NoError, 404, {}}, // an answer: its status tells
        {server.url("/moved"), KRHTTPResponse::NoError, 200, "twelve bytes"},
        {server.url("/announced"), KRHTTPResponse::TooLarge, 0, {}},
        {server.url("/capped"), KRHTTPResponse::TooLarge, 0, {}},
        {QUrl(QStringLiteral("http://127.0.0.1:1/closed")), KRHTTPResponse::Failed, 0, {}},
        {QUrl(QStringLiteral("file:///etc/hostname")), KRHTTPResponse::Failed, 0, {}},
    };
    KRModuleHTTPFetcher fetcher;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        Received received;
        KRHTTPRequest request;
        request.url = c.url;
        request.maximumBytes = 64 * 1024;
        auto fetch = fetcher.fetch(request, received.block());
        // The caller must have its handle before any answer comes, even for a URL that is refused
        // outright.
        EXPECT_EQ(received.calls, 0) << "never inside the call";
        ASSERT_TRUE(KRTest::waitFor([&] { return received.calls > 0; }));
        // Gives a second completion the chance to arrive before the count is checked.
        KRTest::drainEvents();
        EXPECT_EQ(received.calls, 1);
        EXPECT_EQ(received.response->error, c.error) << received.response->reason.toStdString();
        if (c.error == KRHTTPResponse::NoError) {
            EXPECT_EQ(received.response->status, c.status);
            if (!c.body.isEmpty()) {
                EXPECT_EQ(received.response->body, c.body);
            }
        } else {
            EXPECT_FALSE(received.response->reason.isEmpty());
        }
    }
    // The limit lies far above the 64 KiB cap and far below the 50 MiB announced, so it leaves
    // room for data already under way but not for a full transfer.
    EXPECT_LT(server.bytesStreamed, 16ll * 1024 * 1024) << "the announced length ended it early";
}

TEST(KRModuleHTTPFetcher, NothingIsCalledOnceTheFetchOrTheFetcherIsGone)
{
    NewsTestServer server;
    ASSERT_TRUE(server.isListening());
    server.answer("/held", {200, "late", false, 0, true});
    // Declared before the fetcher and the handles, so they are destroyed after them and a callback
    // never outlives its target.
    Received dropped, orphaned, kept;
    KRModuleHTTPFetcher fetcher;
    KRHTTPRequest request;
    request.url = server.url("/held");
    auto first = fetcher.fetch(request, dropped.block());
    std::unique_ptr<KRHTTPFetch> second;
    {
        KRModuleHTTPFetcher shortLived;
        second = shortLived.fetch(request, orphaned.block());
        // Both requests must have reached the server before the short-lived fetcher goes;
        // otherwise the silence checked below could just mean that nothing was sent.
        ASSERT_TRUE(KRTest::waitFor([&] { return server.requests("/held") == 2; }));
    }
    // The control: its answer shows that releasing the server does deliver, so that no call for
    // the other two means something.
    auto third = fetcher.fetch(request, kept.block());
    ASSERT_TRUE(KRTest::waitFor([&] { return server.requests("/held") == 3; }));
    // Dropped while the server still holds the answer, so the fetch is cancelled in flight.
    first.reset();
    server.release();
    ASSERT_TRUE(KRTest::waitFor([&] { return kept.calls == 1; }));
    second.reset(); // after its fetcher: nothing to cancel
    // Late calls for the dropped fetches would arrive here, before their counts are checked.
    KRTest::drainEvents();
    EXPECT_EQ(kept.response->body, QByteArray("late"));
    EXPECT_EQ(dropped.calls, 0);
    EXPECT_EQ(orphaned.calls, 0);
}

} // namespace
