// Fuzz target: the logotype an administrator's message carries (image
// bytes from the central-management server, or an image fetched from its
// address), decoded as the notification page and table decode it. An
// image that comes out is at most the largest side on each side and not
// empty; the same bytes give the same picture.
//
// Input: the image file's bytes.
#include "UX/popover/notifications/UXRemoteImageLoader.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VKFuzz::setUp("UXAdminLogoFuzz");
    const QByteArray bytes = VKFuzz::bytes(data, size);
    const int side = UXRemoteImageLoader::kDefaultMaximumSide;
    const QImage image = UXRemoteImageLoader::imageFromData(bytes, side);
    if (image.isNull())
        return 0;
    if (image.width() < 1 || image.height() < 1 || image.width() > side || image.height() > side)
        std::abort();
    if (UXRemoteImageLoader::imageFromData(bytes, side) != image)
        std::abort();
    return 0;
}
