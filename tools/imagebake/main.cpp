// velka-imagebake: renders the image catalogue's SVG files at the default
// render scale, as the catalogue renders them, into baked files (see
// UX/toolkit/NSImage+UXBaked.h) named by the image: a.svg -> OUT/a.argb.
//
//   velka-imagebake OUT a.svg b.svg ...
#include "UX/toolkit/NSImage+UXBaked.h"

#include <QDir>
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
        std::fprintf(stderr, "usage: velka-imagebake OUT a.svg [b.svg ...]\n");
        return 2;
    }
    const QDir out(arguments.first());
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "velka-imagebake: cannot make %s\n", qPrintable(out.path()));
        return 1;
    }
    for (const QString &path : arguments.mid(1)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid()) {
            std::fprintf(stderr, "velka-imagebake: %s is not a valid SVG image\n", qPrintable(path));
            return 1;
        }
        const QByteArray data = UX::bakedImageData(UX::renderedSvgImage(renderer, UX::kDefaultImageRenderScale));
        QSaveFile file(out.filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".argb")));
        if (data.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            std::fprintf(stderr, "velka-imagebake: cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
