// The catalogue's SVG images as rendered, and the same images baked at build
// time (tools/imagebake) into one file of raw premultiplied ARGB that the
// program wraps in place: nothing is rendered at start, and an image's pages
// are read only when it is drawn (its size and scale are in the file's
// index, at its start, so that finding an image touches no other page).
//
// A baked file, all numbers in the machine's byte order: a header of four
// 32-bit words (magic, version, count, 0); then per image eight 32-bit words
// (name offset and length in bytes of UTF-8, width and height in pixels,
// bytes per line, the scale in thousandths, pixel offset, 0); the names;
// then each image's rows, starting at a multiple of 16 bytes from the
// file's start, each row bytesPerLine long (a multiple of 4).
//
//   QSvgRenderer renderer(QStringLiteral(":/images/lock_locked.svg"));
//   const QImage image = UX::renderedSvgImage(renderer, 2);     // what is baked
//   const QByteArray file = UX::bakedImageData({{"lock_locked", image}});
//   const UXBakedImageFile baked(file.constData(), file.size());
//   const QImage view = baked.image("lock_locked");             // no copy
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

class QSvgRenderer;

namespace UX {

// The scale the catalogue renders at unless the screens need more, and the
// one its images are baked at.
inline constexpr double kDefaultImageRenderScale = 2.0;

// The renderer's image at its default size, at the scale (device pixels per
// point), on a transparent premultiplied ARGB image.
QImage renderedSvgImage(QSvgRenderer &renderer, double scale);

// The named images as a baked file (stored premultiplied ARGB), or empty
// bytes when an image is null or a name repeats.
QByteArray bakedImageData(const QList<QPair<QString, QImage>> &images);

} // namespace UX

// A baked file's images by name. The images share the file's bytes, which
// must outlive them (a copy is made only for pixels off a 4-byte boundary).
// A file that is not whole and sound holds no image.
class UXBakedImageFile
{
public:
    UXBakedImageFile() = default;
    UXBakedImageFile(const char *data, qint64 size);

    bool isValid() const { return m_Data != nullptr; }
    QList<QString> names() const { return m_Entries.keys(); }
    // The image, or a null image when the file has none of the name.
    QImage image(const QString &name) const;

private:
    struct Entry
    {
        int width = 0;
        int height = 0;
        qsizetype bytesPerLine = 0;
        double scale = 0;
        qint64 offset = 0;
    };
    const char *m_Data = nullptr;
    QHash<QString, Entry> m_Entries;
};
