// The network module (velka-net): KRHTTPFetcher over Qt Network, which only
// this module links. Loaded by KRModuleHTTPFetcher on the first fetch.
#include "platform/KRHTTPFetcher.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

bool isWebURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// Errors that mean no answer came (as against an answer whose status is an
// error: those give the status).
bool isTransportError(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure);
}

class QtFetch final : public KRHTTPFetch
{
public:
    QtFetch(QNetworkAccessManager &manager, const KRHTTPRequest &request, KRHTTPFetcher::Completion completion)
        : m_Completion(std::move(completion)), m_Url(request.url), m_MaximumBytes(request.maximumBytes),
          m_RedirectsLeft(request.maximumRedirects), m_AllowsInsecureRedirects(request.allowsInsecureRedirects)
    {
        if (!isWebURL(request.url)) {
            KRHTTPResponse refused;
            refused.error = KRHTTPResponse::Failed;
            refused.reason = QStringLiteral("only http and https addresses are fetched");
            // On a later turn; dropped when this fetch or the session is gone first.
            QMetaObject::invokeMethod(
                &manager,
                [this, alive = std::weak_ptr<bool>(m_Alive), refused] {
                    if (!alive.expired())
                        finish(refused);
                },
                Qt::QueuedConnection);
            return;
        }
        m_Call = QNetworkRequest(request.url);
        m_Call.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        m_Call.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // Redirects are followed here, one request each, so that each target is judged.
        m_Call.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto &[name, value] : request.headers)
            m_Call.setRawHeader(name, value);
        m_Manager = &manager;
        get();
    }

    ~QtFetch() override { stop(); }

private:
    void get()
    {
        m_Call.setUrl(m_Url);
        QNetworkReply *reply = m_Manager->get(m_Call);
        m_Reply = reply;
        // The network thread reads no further ahead than the cap: a body that
        // is too large is not taken in whole before this thread can end it.
        if (m_MaximumBytes > 0)
            reply->setReadBufferSize(m_MaximumBytes + 1);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [this](qint64 received, qint64 total) {
            if (m_MaximumBytes > 0 && (received > m_MaximumBytes || total > m_MaximumBytes))
                finishTooLarge();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { readAvailable(); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this] { finished(); });
    }

    // Follows a redirect answer to target, or ends the fetch when it may not.
    void redirect(const QUrl &target)
    {
        const QUrl next = m_Url.resolved(target);
        const bool downgrade = m_Url.scheme().toLower() == QLatin1String("https") &&
                               next.scheme().toLower() == QLatin1String("http");
        KRHTTPResponse refused;
        refused.error = KRHTTPResponse::Failed;
        if (m_RedirectsLeft <= 0) {
            refused.reason = QStringLiteral("too many redirects");
            finish(refused);
            return;
        }
        if (!isWebURL(next) || (downgrade && !m_AllowsInsecureRedirects) || !m_Manager) {
            refused.reason = QStringLiteral("a redirect from %1 to %2 was refused").arg(m_Url.scheme(), next.scheme());
            finish(refused);
            return;
        }
        --m_RedirectsLeft;
        m_Url = next;
        dropReply();
        m_Body.clear();
        get();
    }

    void readAvailable()
    {
        if (!m_Reply)
            return;
        m_Body += m_Reply->readAll();
        if (m_MaximumBytes > 0 && m_Body.size() > m_MaximumBytes)
            finishTooLarge();
    }

    void finished()
    {
        if (!m_Reply)
            return;
        m_Body += m_Reply->readAll();
        if (m_MaximumBytes > 0 && m_Body.size() > m_MaximumBytes) {
            finishTooLarge();
            return;
        }
        KRHTTPResponse response;
        response.status = m_Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl target = m_Reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (response.status >= 300 && response.status < 400 && !target.isEmpty()) {
            redirect(target);
            return;
        }
        const QNetworkReply::NetworkError error = m_Reply->error();
        if (isTransportError(error) || (error != QNetworkReply::NoError && response.status == 0)) {
            response.error = KRHTTPResponse::Failed;
            response.reason = m_Reply->errorString();
        } else {
            response.body = std::exchange(m_Body, QByteArray());
        }
        finish(response);
    }

    void finishTooLarge()
    {
        KRHTTPResponse response;
        response.error = KRHTTPResponse::TooLarge;
        response.reason = QStringLiteral("more than %1 bytes").arg(m_MaximumBytes);
        finish(response);
    }

    void dropReply()
    {
        if (QNetworkReply *reply = m_Reply.data()) {
            m_Reply = nullptr;
            // Aborting emits finished at once: silence the reply first.
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            if (reply->isRunning())
                reply->abort();
            reply->deleteLater();
        }
    }

    void stop()
    {
        m_Alive.reset();
        dropReply();
        m_Body.clear();
    }

    // Calls the completion once and last: it may end this fetch.
    void finish(const KRHTTPResponse &response)
    {
        KRHTTPFetcher::Completion completion = std::move(m_Completion);
        m_Completion = nullptr;
        stop();
        if (completion)
            completion(response);
    }

    KRHTTPFetcher::Completion m_Completion;
    QUrl m_Url; // where the fetch stands, after the redirects taken
    qint64 m_MaximumBytes;
    int m_RedirectsLeft;
    bool m_AllowsInsecureRedirects;
    QNetworkRequest m_Call;
    QPointer<QNetworkAccessManager> m_Manager;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
    QPointer<QNetworkReply> m_Reply;
    QByteArray m_Body;
};

class QtHTTPFetcher final : public KRHTTPFetcher
{
public:
    ~QtHTTPFetcher() override { delete m_Manager.data(); }

    std::unique_ptr<KRHTTPFetch> fetch(const KRHTTPRequest &request, Completion completion) override
    {
        // Made for the first fetch: a manager sets up proxies and TLS.
        // The application's child: it ends with the loop, not after.
        if (!m_Manager)
            m_Manager = new QNetworkAccessManager(QCoreApplication::instance());
        return std::make_unique<QtFetch>(*m_Manager, request, std::move(completion));
    }

private:
    QPointer<QNetworkAccessManager> m_Manager;
};

} // namespace

extern "C" Q_DECL_EXPORT KRHTTPFetcher *vk_http_fetcher_make()
{
    return new QtHTTPFetcher;
}
