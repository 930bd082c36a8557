/*
 * Renders SVG images, packs named images into one block of bytes, and reads such a block back
 * without unpacking it. bakedImageData and the UXBakedImageFile constructor share the header and
 * entry structs, so the two must change together. The constructor checks the whole index before it
 * accepts the data; after that, image only looks up an entry and wraps its pixels.
 */
#include "UX/toolkit/NSImage+UXBaked.h"

#include "UX/toolkit/NSBitmapImageRep+UX.h"

#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>
#include <cstring>

namespace {

// Copied to and from the file byte for byte, so the order and size of the fields are the format. A
// change here needs a new kBakedFileVersion, or older files would be misread.
struct BakedFileHeader
{
    quint32 magic;
    quint32 version;
    quint32 count;
    quint32 reserved;
};

struct BakedFileEntry
{
    quint32 nameOffset;
    quint32 nameLength;
    quint32 width;
    quint32 height;
    quint32 bytesPerLine;
    quint32 scaleThousandths;
    quint32 pixelOffset;
    quint32 reserved;
};
static_assert(sizeof(BakedFileHeader) == 16 && sizeof(BakedFileEntry) == 32);

constexpr quint32 kBakedFileMagic = 0x4b42'4956; // "VIBK" in little-endian bytes
constexpr quint32 kBakedFileVersion = 1;
constexpr qsizetype kBakedPixelAlignment = 16;
constexpr quint32 kBakedLargestSide = 0x4000;

// Rounds up to the next multiple of 16: 85 becomes 96, and 96 stays 96.
qsizetype bakedAligned(qsizetype offset)
{
    return (offset + kBakedPixelAlignment - 1) / kBakedPixelAlignment * kBakedPixelAlignment;
}

} // namespace

namespace UX {

// The painter works in points on an image with a pixel ratio, so a 16 × 16 drawing at scale 2
// fills 32 × 32 pixels. The renderer has to be valid already.
QImage renderedSvgImage(QSvgRenderer &renderer, double scale)
{
    QImage image = newImage(renderer.defaultSize(), scale);
    QPainter p(&image);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(renderer.defaultSize())));
    return image;
}

// Works in passes: convert and check the images, lay out names and then pixels, and write. With
// two images the index ends at 16 + 2 * 32 = 80; names of 2 and 3 bytes go at 80 and 82, and the
// first pixels at 96. An empty list gives a bare header, which reads back as a valid file.
QByteArray bakedImageData(const QList<QPair<QString, QImage>> &images)
{
    QList<QImage> pixels;
    QByteArray names;
    QSet<QString> seen;
    for (const auto &[name, image] : images) {
        const QImage converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (converted.isNull() || seen.contains(name) || quint32(converted.width()) > kBakedLargestSide
            || quint32(converted.height()) > kBakedLargestSide)
            return QByteArray();
        seen.insert(name);
        pixels.append(converted);
    }
    QList<BakedFileEntry> entries(images.size());
    qint64 offset = qint64(sizeof(BakedFileHeader) + sizeof(BakedFileEntry) * entries.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const QByteArray name = images[i].first.toUtf8();
        entries[i].nameOffset = quint32(offset + names.size());
        entries[i].nameLength = quint32(name.size());
        names += name;
    }
    offset = bakedAligned(offset + names.size());
    for (qsizetype i = 0; i < pixels.size(); ++i) {
        const QImage &image = pixels[i];
        BakedFileEntry &entry = entries[i];
        entry.width = quint32(image.width());
        entry.height = quint32(image.height());
        entry.bytesPerLine = quint32(image.bytesPerLine());
        entry.scaleThousandths = quint32(std::lround(image.devicePixelRatio() * 1000));
        entry.pixelOffset = quint32(offset);
        offset = bakedAligned(offset + qint64(image.bytesPerLine()) * image.height());
        // Keeps the total within 31 bits, so that the pixel offsets fit their 32-bit fields.
        if (offset > 0x7fff'ffff)
            return QByteArray();
    }

    QByteArray data;
    data.reserve(qsizetype(offset));
    const BakedFileHeader header{kBakedFileMagic, kBakedFileVersion, quint32(entries.size()), 0};
    data.append(reinterpret_cast<const char *>(&header), sizeof header);
    data.append(reinterpret_cast<const char *>(entries.constData()), qsizetype(sizeof(BakedFileEntry) * entries.size()));
    data += names;
    for (qsizetype i = 0; i < pixels.size(); ++i) {
        // Fills the gap up to the offset already written in the index; in the example above, 96 -
        // 85 = 11 zeros.
        data.append(entries[i].pixelOffset - data.size(), '\0');
        for (int y = 0; y < pixels[i].height(); ++y)
            data.append(reinterpret_cast<const char *>(pixels[i].constScanLine(y)), pixels[i].bytesPerLine());
    }
    data.append(qsizetype(offset) - data.size(), '\0');
    return data;
}

} // namespace UX

UXBakedImageFile::UXBakedImageFile(const char *data, qint64 size)
{
    BakedFileHeader header;
    if (!data || size < qint64(sizeof header))
        return;
    std::memcpy(&header, data, sizeof header);
    // The count is checked by division, before space is reserved for it: 80 bytes leave room for
    // (80 - 16) / 32 = 2 entries. Each early return leaves the object empty and invalid.
    if (header.magic != kBakedFileMagic || header.version != kBakedFileVersion
        || qint64(header.count) > (size - qint64(sizeof header)) / qint64(sizeof(BakedFileEntry)))
        return;
    QHash<QString, Entry> entries;
    entries.reserve(header.count);
    for (quint32 i = 0; i < header.count; ++i) {
        BakedFileEntry entry;
        std::memcpy(&entry, data + sizeof header + i * sizeof entry, sizeof entry);
        const qint64 pixelBytes = qint64(entry.bytesPerLine) * qint64(entry.height);
        // Sums are done in 64 bits so that they cannot wrap. Dividing bytesPerLine by 4, rather
        // than multiplying the width, checks that a row holds its pixels. One bad entry rejects
        // the whole file.
        if (entry.width == 0 || entry.height == 0 || entry.width > kBakedLargestSide
            || entry.height > kBakedLargestSide || entry.bytesPerLine % 4 != 0
            || entry.bytesPerLine / 4 < entry.width || entry.scaleThousandths == 0
            || qint64(entry.nameOffset) + entry.nameLength > size || qint64(entry.pixelOffset) + pixelBytes > size)
            return;
        const QString name = QString::fromUtf8(data + entry.nameOffset, qsizetype(entry.nameLength));
        if (entries.contains(name))
            return;
        entries.insert(name, Entry{int(entry.width), int(entry.height), qsizetype(entry.bytesPerLine),
                                   entry.scaleThousandths / 1000.0, qint64(entry.pixelOffset)});
    }
    // Set once every entry has passed, so a half-read index is never visible.
    m_Data = data;
    m_Entries = std::move(entries);
}

QImage UXBakedImageFile::image(const QString &name) const
{
    const auto it = m_Entries.constFind(name);
    if (it == m_Entries.constEnd())
        return QImage();
    const Entry &entry = it.value();
    const auto *pixels = reinterpret_cast<const uchar *>(m_Data + entry.offset);
    QImage image;
    // QImage needs 32-bit aligned rows. Pixel offsets are written aligned to the file's start, so
    // this depends on where the data itself begins in memory. The copy goes row by row because the
    // new image may have another row length.
    if (reinterpret_cast<quintptr>(pixels) % 4 == 0) {
        image = QImage(pixels, entry.width, entry.height, entry.bytesPerLine, QImage::Format_ARGB32_Premultiplied);
    } else {
        image = QImage(entry.width, entry.height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < entry.height; ++y)
            std::memcpy(image.scanLine(y), pixels + qint64(y) * entry.bytesPerLine, size_t(entry.width) * 4);
    }
    image.setDevicePixelRatio(entry.scale);
    return image;
}
