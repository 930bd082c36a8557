/*
 * Renders gallery areas on demand and remembers the outcome for the life of the process. A picture
 * request first obtains its area, then loads the file from that area's folder under one shared
 * temporary root. The language is switched around the rendering and reset before the result is
 * handed out.
 */
#include "tests/tools/gallery/GalleryPictures.h"

#include "UX/text/UXLocale.h"

#include <QDir>
#include <QTemporaryDir>
#include <map>

namespace GalleryPictures {

const Area &area(const QString &name)
{
    static QTemporaryDir root;
    static std::map<QString, Area> areas;
    auto found = areas.find(name);
    if (found != areas.end())
        return found->second;

    // A failed area stays in the map too and is not tried again. References handed out stay valid,
    // as std::map does not move its elements.
    Area &made = areas[name];
    made.directory = QDir(root.path()).filePath(name);
    QString error;
    // In English, whatever the machine's language; put back after.
    UXGallery::useLanguage(QStringLiteral("en"), &error);
    UXGallery gallery;
    made.rendered = QDir().mkpath(made.directory) && gallery.render(made.directory, name, &error);
    UXLocale::reset();
    made.error = error.toStdString();
    made.pictures = gallery.pictures();
    return made;
}

UXTest::Picture picture(const QString &areaName, const QString &entry, const QString &state, bool rtl, double scale)
{
    const Area &rendered = area(areaName);
    if (!rendered.rendered)
        return UXTest::Picture();
    const QString path = UXGallery::picturePath(
        areaName, entry, state,
        rtl ? UXUserInterfaceLayoutDirectionRightToLeft : UXUserInterfaceLayoutDirectionLeftToRight, scale);
    return UXTest::Picture::load(QDir(rendered.directory).filePath(path), scale);
}

} // namespace GalleryPictures
