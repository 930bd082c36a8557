/*
 * Fetches an image from a web address and answers through a completion, with a null image for
 * every failure. Redirects are checked one by one, the byte count is watched during the download,
 * and the pixel size is checked before decoding. The reply's signals and a timeout all end in one
 * shared closure, so whichever comes first gives the answer.
 */
#include "UX/notifications/UXRemoteImageLoader.h"

#include "KR/core/KRPerform.h"
#include "KR/core/KRWhileAlive.h"
#include "UX/text/NSString+UX.h"
#include "platform/KRScheduler.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

UXRemoteImageLoader::~UXRemoteImageLoader() = default;

bool UXRemoteImageLoader::isLoadableURL(const QUrl &url)
{
    return UX::isWebURL(url);
}

QImage UXRemoteImageLoader::imageFromData(const QByteArray &data, int maximumSide)
{
    if (data.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the image header, so an oversized picture is refused before memory is
    // spent on its pixels. A format that cannot tell its size gives an invalid one and is refused
    // too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maximumSide || size.height() > maximumSide)
        return QImage();
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    image.setDevicePixelRatio(1);
    return image;
}

namespace {

class NetworkImageLoader final : public UXRemoteImageLoader, public std::enable_shared_from_this<NetworkImageLoader>
{
public:
    explicit NetworkImageLoader(Limits limits) : m_Limits(limits) {}

    void loadImage(const QUrl &url, Completion completion) override
    {
        if (!completion)
            return;
        if (!isLoadableURL(url)) {
            // Answered from the run loop, so the completion does not run inside loadImage() even
            // for a refused address.
            performAfterDelay(0, KRRunLoopCommonModes(), [completion] { completion(QImage()); });
            return;
        }
        QNetworkRequest request(url);
        // With this policy Qt follows a redirect only after redirectAllowed() is emitted, which
        // the handler below does for loadable targets alone.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(3);
        // Made for the first image: a manager sets up proxies and caches.
        if (!m_Manager)
            m_Manager = std::make_unique<QNetworkAccessManager>();
        QNetworkReply *reply = m_Manager->get(request);
        auto done = std::make_shared<bool>(false);
        QPointer<QNetworkReply> guard(reply);
        // The copies of this closure share one flag. It is set before abort(), which can itself
        // emit finished(). The reply goes by deleteLater() because this may run inside one of its
        // own signals.
        auto finish = [done, completion, guard](const QImage &image) {
            if (*done)
                return;
            *done = true;
            if (guard) {
                guard->disconnect();
                guard->abort();
                guard->deleteLater();
            }
            completion(image);
        };
        QObject::connect(reply, &QNetworkReply::redirected, reply,
                         KR::whileAlive(reply, [](QNetworkReply *self, const QUrl &target) {
                             if (isLoadableURL(target))
                                 Q_EMIT self->redirectAllowed();
                         }));
        const qint64 cap = m_Limits.maximumBytes;
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [finish, cap](qint64 received, qint64 total) {
            // An unknown total is reported as -1 and passes, so the received count has to catch
            // that case.
            if (received > cap || total > cap)
                finish(QImage());
        });
        const int side = m_Limits.maximumSide;
        QObject::connect(reply, &QNetworkReply::finished, reply, [finish, guard, cap, side] {
            if (!guard || guard->error() != QNetworkReply::NoError) {
                finish(QImage());
                return;
            }
            // One byte beyond the cap tells a full body from one that is too long: with a cap of
            // 1000, reading 1001 bytes means refusal.
            const QByteArray data = guard->read(cap + 1);
            finish(data.size() > cap ? QImage() : imageFromData(data, side));
        });
        // The timer is not cancelled by an earlier answer; it then finds the flag set and does
        // nothing, but holds the completion until it fires.
        KRScheduler::current().post(m_Limits.timeout, [finish] { finish(QImage()); });
    }

private:
    Limits m_Limits;
    std::unique_ptr<QNetworkAccessManager> m_Manager;
};

} // namespace

std::shared_ptr<UXRemoteImageLoader> UXRemoteImageLoader::networkLoader()
{
    return networkLoader(Limits());
}

std::shared_ptr<UXRemoteImageLoader> UXRemoteImageLoader::networkLoader(Limits limits)
{
    return std::make_shared<NetworkImageLoader>(limits);
}
