// The catalogue's SVG images as rendered, and the same images baked at build
// time (tools/imagebake) into raw premultiplied ARGB that the program wraps
// in place: nothing is rendered at start, and an image's pages are read only
// when it is drawn.
//
// A baked file: six 32-bit words in the machine's byte order (magic,
// version, width and height in pixels, bytes per line, the scale in
// thousandths), then the rows, each bytesPerLine long (a multiple of 4), so
// that the pixels stay 4-byte aligned wherever the file starts on a 4-byte
// boundary.
//
//   QSvgRenderer renderer(QStringLiteral(":/images/lock_locked.svg"));
//   const QImage image = UX::renderedSvgImage(renderer, 2);   // what is baked
//   const QByteArray file = UX::bakedImageData(image);
//   const QImage view = UX::bakedImage(file.constData(), file.size()); // no copy
#pragma once

#include <QByteArray>
#include <QImage>

class QSvgRenderer;

namespace UX {

// The scale the catalogue renders at unless the screens need more, and the
// one its images are baked at.
inline constexpr double kDefaultImageRenderScale = 2.0;

// The renderer's image at its default size, at the scale (device pixels per
// point), on a transparent premultiplied ARGB image.
QImage renderedSvgImage(QSvgRenderer &renderer, double scale);

// The image as a baked file (any format; stored premultiplied ARGB).
QByteArray bakedImageData(const QImage &image);
// The image a baked file holds, sharing its bytes (they must outlive every
// copy of the image; a copy is made only when the pixels are not 4-byte
// aligned), or a null image when the bytes are not a whole baked file.
QImage bakedImage(const char *data, qint64 size);

} // namespace UX
