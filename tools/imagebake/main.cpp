// velka-imagebake: renders the image catalogue's SVG files at the default
// render scale, as the catalogue renders them, into one baked file (see
// UX/toolkit/NSImage+UXBaked.h), each named by its file: a.svg -> "a".
// With --png it renders one SVG file as a square PNG file of a size in
// pixels (the program's icon for the icon theme's fixed sizes).
//
//   velka-imagebake OUT.argb a.svg b.svg ...
//   velka-imagebake --png SIZE OUT.png a.svg
#include "UX/toolkit/NSImage+UXBaked.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cstdio>

namespace {

int renderPNG(const QStringList &arguments)
{
    bool sized = false;
    const int size = arguments.size() == 4 ? arguments.at(1).toInt(&sized) : 0;
    if (!sized || size < 1 || size > 1024) {
        std::fprintf(stderr, "usage: velka-imagebake --png SIZE OUT.png a.svg (SIZE 1 to 1024)\n");
        return 2;
    }
    QSvgRenderer renderer(arguments.at(3));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "velka-imagebake: %s is not a valid SVG image\n", qPrintable(arguments.at(3)));
        return 1;
    }
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    QSaveFile file(arguments.at(2));
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        std::fprintf(stderr, "velka-imagebake: cannot write %s\n", qPrintable(file.fileName()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("--png"))
        return renderPNG(arguments);
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: velka-imagebake OUT.argb a.svg [b.svg ...]\n");
        return 2;
    }
    QList<QPair<QString, QImage>> images;
    for (const QString &path : arguments.mid(1)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid()) {
            std::fprintf(stderr, "velka-imagebake: %s is not a valid SVG image\n", qPrintable(path));
            return 1;
        }
        images.append({QFileInfo(path).completeBaseName(), UX::renderedSvgImage(renderer, UX::kDefaultImageRenderScale)});
    }
    const QByteArray data = UX::bakedImageData(images);
    if (data.isEmpty()) {
        std::fprintf(stderr, "velka-imagebake: an image is empty, too large or named twice\n");
        return 1;
    }
    QSaveFile file(arguments.first());
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        std::fprintf(stderr, "velka-imagebake: cannot write %s\n", qPrintable(file.fileName()));
        return 1;
    }
    return 0;
}
