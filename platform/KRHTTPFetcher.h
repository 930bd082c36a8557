// KRHTTPFetcher: documents fetched over HTTP and HTTPS (the news feeds, the
// notifications' images), never waiting inside the call.
//
//   KRHTTPRequest request;
//   request.url = url;
//   request.maximumBytes = 512 * 1024;
//   m_Fetch = KRHTTPFetcher::current().fetch(request, KR::whileAlive(this, [](const auto &self,
//                                                                             const KRHTTPResponse &response) {
//       ...                                                  // response.error, .status, .body
//   }));
//   m_Fetch.reset();                                         // cancels: the completion is never called
//
// The completion runs once, on a later turn of the loop of the thread that
// fetched, and never after the fetch object or the fetcher is gone; the
// fetch may be destroyed inside its own completion. No
// cache is read or written. Time-outs are the caller's (on the scheduler).
// The system's fetcher (KRModuleHTTPFetcher) is the network module
// velka-net, loaded on the first fetch; KRFakeHTTPFetcher is driven by
// tests. Main thread only.
//
// The module implements this interface: it stays inline, so that the module
// needs nothing of the program.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

struct KRHTTPRequest
{
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Redirects followed at most; to http and https only.
    int maximumRedirects = 5;
    // Whether a redirect may go from https to http.
    bool allowsInsecureRedirects = false;
    // Of the body (and of the length announced); more ends the fetch with
    // KRHTTPResponse::TooLarge as soon as it shows. 0: no cap.
    qint64 maximumBytes = 0;
};

struct KRHTTPResponse
{
    enum Error {
        NoError,  // an answer came (whatever its status)
        TooLarge, // more than the request's maximumBytes
        Failed,   // no answer: no connection, TLS refused, a redirect refused or too many...
        Unavailable, // nothing can be fetched: the network module is missing
    };
    Error error = NoError;
    // The HTTP status of the answer; 0 when none came.
    int status = 0;
    QByteArray body;
    // Why it failed, in the network's words (for the log).
    QString reason;
};

// A fetch under way; destroying it cancels it.
class KRHTTPFetch
{
public:
    virtual ~KRHTTPFetch() = default;
};

class KRHTTPFetcher
{
public:
    using Completion = std::function<void(const KRHTTPResponse &response)>;

    virtual ~KRHTTPFetcher() = default;
    // Starts fetching request.url (see above); the fetch is the caller's.
    virtual std::unique_ptr<KRHTTPFetch> fetch(const KRHTTPRequest &request, Completion completion) = 0;

    // The installed fetcher, else the system's (made once, kept).
    static KRHTTPFetcher &current();
    // Installs a fetcher for the whole process (tests); null restores the
    // system's. Returns the one installed before.
    static KRHTTPFetcher *install(KRHTTPFetcher *fetcher);
};
