// UXRemoteImageLoader: fetches a small image from the network for a card
// (an administrator message's logotype), never waiting inside the call.
//
//   m_Loader->loadImage(url, KR::whileAlive(this, [](const auto &self, const QImage &image) {
//       ...                                                    // null when it failed
//   }));
//
// Only http and https addresses are fetched (redirects too); a fetch ends
// with a null image when it takes longer than the time-out, when more bytes
// arrive than the cap, or when they are not an image of at most the largest
// side. The completion runs once, on a later turn. The time-out runs on the
// scheduler (KRScheduler). Tests pass a fake or point it at a local server.
// Main thread only.
#pragma once

#include <QImage>
#include <QUrl>

#include <functional>
#include <memory>

class KRHTTPFetcher;

class UXRemoteImageLoader
{
public:
    using Completion = std::function<void(const QImage &image)>;

    struct Limits
    {
        double timeout = 10;               // seconds
        qint64 maximumBytes = 512 * 1024;  // of the answer
        int maximumSide = 1024;            // pixels of the image (kDefaultMaximumSide)
    };

    virtual ~UXRemoteImageLoader();
    virtual void loadImage(const QUrl &url, Completion completion) = 0;

    // http or https with a host.
    static bool isLoadableURL(const QUrl &url);
    // Bytes of an image file as an image of at most maximumSide pixels a
    // side, its size in points its size in pixels; null when not an image.
    static QImage imageFromData(const QByteArray &data, int maximumSide);
    static constexpr int kDefaultMaximumSide = 1024;
    // The loader over the network, through the fetcher (null: the
    // process's own, KRHTTPFetcher::current()).
    static std::shared_ptr<UXRemoteImageLoader> networkLoader();
    static std::shared_ptr<UXRemoteImageLoader> networkLoader(Limits limits, KRHTTPFetcher *fetcher = nullptr);
};
