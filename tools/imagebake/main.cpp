// velka-imagebake: renders the image catalogue's SVG files at the default
// render scale, as the catalogue renders them, into one baked file (see
// UX/toolkit/NSImage+UXBaked.h), each named by its file: a.svg -> "a".
//
//   velka-imagebake OUT.argb a.svg b.svg ...
#include "UX/toolkit/NSImage+UXBaked.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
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
