// The gallery renders every entry in both directions at both scales, and
// its pictures show what the classes draw (probed at a few points).
#include "UX/toolkit/NSColor+UX.h"
#include "tests/support/UXRenderProbe.h"
#include "tools/gallery/UXGallery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class GalleryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Dir = new QTemporaryDir;
        s_Gallery = new UXGallery;
        QString error;
        s_Rendered = s_Gallery->render(s_Dir->path(), QString(), &error);
        s_Error = error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_Gallery;
        delete s_Dir;
    }

    static UXTest::Picture picture(const QString &entry, const QString &state, bool rtl, double scale)
    {
        const QString path = UXGallery::picturePath(
            QStringLiteral("toolkit"), entry, state,
            rtl ? UXUserInterfaceLayoutDirectionRightToLeft : UXUserInterfaceLayoutDirectionLeftToRight, scale);
        return UXTest::Picture::load(QDir(s_Dir->path()).filePath(path), scale);
    }

    static QTemporaryDir *s_Dir;
    static UXGallery *s_Gallery;
    static bool s_Rendered;
    static std::string s_Error;
};

QTemporaryDir *GalleryTest::s_Dir = nullptr;
UXGallery *GalleryTest::s_Gallery = nullptr;
bool GalleryTest::s_Rendered = false;
std::string GalleryTest::s_Error;

} // namespace

TEST_F(GalleryTest, RendersEveryEntryInBothDirectionsAndScalesWithAnIndex)
{
    ASSERT_TRUE(s_Rendered) << s_Error;
    EXPECT_TRUE(s_Gallery->areas().contains(QStringLiteral("toolkit")));
    QFile index(QDir(s_Dir->path()).filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(index.readAll());
    int perEntry[4] = {0, 0, 0, 0};
    for (const UXGallery::Picture &p : s_Gallery->pictures()) {
        EXPECT_TRUE(QFile::exists(QDir(s_Dir->path()).filePath(p.path))) << p.path.toStdString();
        EXPECT_TRUE(html.contains(p.path)) << p.path.toStdString();
        ++perEntry[(p.direction == UXUserInterfaceLayoutDirectionRightToLeft ? 1 : 0) + (p.scale == 2.0 ? 2 : 0)];
    }
    EXPECT_GT(perEntry[0], 0);
    EXPECT_EQ(perEntry[0], perEntry[1]);
    EXPECT_EQ(perEntry[0], perEntry[2]);
    EXPECT_EQ(perEntry[0], perEntry[3]);

    const UXTest::Picture one = picture(QStringLiteral("palette"), QStringLiteral("normal"), false, 1.0);
    const UXTest::Picture two = picture(QStringLiteral("palette"), QStringLiteral("normal"), false, 2.0);
    EXPECT_EQ(two.image().size(), one.image().size() * 2);
    EXPECT_EQ(one.size(), two.size());
}

TEST_F(GalleryTest, PaletteAndGradientPictures)
{
    ASSERT_TRUE(s_Rendered) << s_Error;
    for (double scale : {1.0, 2.0}) {
        // The first swatch, top-left, is the window background.
        const UXTest::Picture palette = picture(QStringLiteral("palette"), QStringLiteral("normal"), false, scale);
        EXPECT_TRUE(UXTest::colorNear(palette.pixel({20, palette.size().height() - 20}),
                                      UX::velkaWindowBackgroundColor()));
        // The plain button gradient: white at its bottom, 238 at its top.
        const UXTest::Picture gradients = picture(QStringLiteral("gradients"), QStringLiteral("normal"), true, scale);
        const double top = gradients.size().height() - 8;
        EXPECT_TRUE(UXTest::colorNear(gradients.pixel({60, top - 25}), QColor(253, 253, 253), 3));
        EXPECT_TRUE(UXTest::colorNear(gradients.pixel({60, top - 3}), QColor(240, 240, 240), 3));
        // The pressed green one is flat.
        EXPECT_TRUE(UXTest::colorNear(gradients.pixel({60, top - 36 * 2 - 14}), QColor(90, 154, 47)));
    }
}

TEST_F(GalleryTest, MirroredRowAndSheetPictures)
{
    ASSERT_TRUE(s_Rendered) << s_Error;
    const QColor green = UX::velkaPopoverWindowBackgroundColor();
    for (double scale : {1.0, 2.0}) {
        // The pill is at the far end: right in left to right, left in right to left.
        const UXTest::Picture ltr = picture(QStringLiteral("mirrored-row"), QStringLiteral("normal"), false, scale);
        const UXTest::Picture rtl = picture(QStringLiteral("mirrored-row"), QStringLiteral("normal"), true, scale);
        EXPECT_TRUE(UXTest::colorNear(ltr.pixel({264, 22}), green));
        EXPECT_FALSE(UXTest::colorNear(ltr.pixel({36, 22}), green, 20));
        EXPECT_TRUE(UXTest::colorNear(rtl.pixel({36, 22}), green));
        EXPECT_FALSE(UXTest::colorNear(rtl.pixel({264, 22}), green, 20));
        // The icon's ink is next to the near edge.
        EXPECT_TRUE(UXTest::colorNear(ltr.pixel({22, 20}), Qt::black, 40));
        EXPECT_TRUE(UXTest::colorNear(rtl.pixel({278, 20}), Qt::black, 40));

        // A sheet hangs from the top of the window's content, centred.
        const UXTest::Picture sheet = picture(QStringLiteral("window"), QStringLiteral("sheet"), false, scale);
        const UXTest::Picture plain = picture(QStringLiteral("window"), QStringLiteral("plain"), false, scale);
        EXPECT_TRUE(UXTest::colorNear(sheet.pixel({180, 160}), UX::velkaSheetWindowBackgroundColor()));
        EXPECT_TRUE(UXTest::colorNear(sheet.pixel({180, 60}), UX::velkaWindowBackgroundColor()));
        EXPECT_TRUE(UXTest::colorNear(sheet.pixel({40, 160}), UX::velkaPopoverControlHoverColor()));
        EXPECT_TRUE(UXTest::colorNear(plain.pixel({180, 160}), UX::velkaPopoverControlHoverColor()));
    }
}
