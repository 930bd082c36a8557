#include "UX/popover/notifications/UXRemoteImageLoader.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/text/NSString+UX.h"
#include "platform/KRHTTPFetcher.h"
#include "base/KRScheduler.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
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
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maximumSide || size.height() > maximumSide)
        return QImage();
    // The size a file tells is not always the size it decodes to (an
    // animation's screen): the decoder may not make a larger image.
    const qint64 largest = qint64(maximumSide) * maximumSide * 4;
    reader.setAllocationLimit(int(std::max<qint64>(1, (largest + (1 << 20) - 1) >> 20)));
    // A decoder that stops short (a bitmap whose rows lie past the end)
    // leaves the rest of the picture as it found it: start from a cleared
    // one, which the decoder fills when the size and format match.
    QImage image;
    if (const QImage::Format format = reader.imageFormat(); format != QImage::Format_Invalid) {
        image = QImage(size, format);
        if (!image.isNull())
            image.fill(0);
    }
    if (!reader.read(&image))
        return QImage();
    if (image.isNull() || image.width() > maximumSide || image.height() > maximumSide)
        return QImage();
    image.setDevicePixelRatio(1);
    return image;
}

namespace {

class NetworkImageLoader final : public UXRemoteImageLoader, public std::enable_shared_from_this<NetworkImageLoader>
{
public:
    NetworkImageLoader(Limits limits, KRHTTPFetcher *fetcher) : m_Limits(limits), m_Fetcher(fetcher) {}

    void loadImage(const QUrl &url, Completion completion) override
    {
        if (!completion)
            return;
        if (!isLoadableURL(url)) {
            performAfterDelay(0, KRRunLoopCommonModes(), [completion] { completion(QImage()); });
            return;
        }
        KRHTTPRequest request;
        request.url = url;
        request.maximumRedirects = 3;
        request.allowsInsecureRedirects = true;
        request.maximumBytes = m_Limits.maximumBytes;
        // The fetch lives until the first of its answer and the time-out.
        struct Load
        {
            Completion completion;
            std::unique_ptr<KRHTTPFetch> fetch;
            void finish(const QImage &image)
            {
                if (!completion)
                    return;
                fetch.reset();
                const Completion done = std::exchange(completion, nullptr);
                done(image);
            }
        };
        auto load = std::make_shared<Load>();
        load->completion = std::move(completion);
        const int side = m_Limits.maximumSide;
        KRHTTPFetcher &fetcher = m_Fetcher ? *m_Fetcher : KRHTTPFetcher::current();
        load->fetch = fetcher.fetch(request, [weak = std::weak_ptr<Load>(load), side](const KRHTTPResponse &response) {
            const auto load = weak.lock();
            if (!load)
                return;
            const bool answered = response.error == KRHTTPResponse::NoError && response.status >= 200 &&
                                  response.status < 300;
            load->finish(answered ? imageFromData(response.body, side) : QImage());
        });
        KRScheduler::current().post(m_Limits.timeout, [load] { load->finish(QImage()); });
    }

private:
    Limits m_Limits;
    KRHTTPFetcher *m_Fetcher;
};

} // namespace

std::shared_ptr<UXRemoteImageLoader> UXRemoteImageLoader::networkLoader()
{
    return networkLoader(Limits());
}

std::shared_ptr<UXRemoteImageLoader> UXRemoteImageLoader::networkLoader(Limits limits, KRHTTPFetcher *fetcher)
{
    return std::make_shared<NetworkImageLoader>(limits, fetcher);
}
