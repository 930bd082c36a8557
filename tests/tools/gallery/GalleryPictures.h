// The gallery's areas for the tests, each rendered once per test process:
// the tests of several files probe the same pictures, and rendering an area
// takes seconds.
//
//   const GalleryPictures::Area &toolkit = GalleryPictures::area(QStringLiteral("toolkit"));
//   ASSERT_TRUE(toolkit.rendered) << toolkit.error;
//   UXTest::Picture p = GalleryPictures::picture(QStringLiteral("toolkit"), QStringLiteral("palette"),
//                                                QStringLiteral("normal"), false, 2.0);
#pragma once

#include "tests/support/UXRenderProbe.h"
#include "tools/gallery/UXGallery.h"

#include <QList>
#include <QString>
#include <string>

namespace GalleryPictures {

struct Area
{
    bool rendered = false;
    std::string error;
    QString directory; // the area's own folder, with its index.html
    QList<UXGallery::Picture> pictures;
};

// The area, rendered in English into a folder of its own on first use.
const Area &area(const QString &name);

// One picture of an area (rendered on first use; empty when it failed).
UXTest::Picture picture(const QString &area, const QString &entry, const QString &state, bool rtl, double scale);

} // namespace GalleryPictures
