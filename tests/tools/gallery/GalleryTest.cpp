// The gallery renders every entry in both directions at both scales (one
// test per area, so they run side by side) without a warning from Qt, and
// its pictures show what the classes draw (probed at a few points).
#include "UX/toolkit/NSColor+UX.h"
#include "tests/tools/gallery/GalleryPictures.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

class GalleryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Rendered = true;
        for (const char *area : {"toolkit", "text", "fields", "certificatewell"}) {
            const GalleryPictures::Area &rendered = GalleryPictures::area(QString::fromLatin1(area));
            if (!rendered.rendered) {
                s_Rendered = false;
                s_Error = rendered.error;
                break;
            }
        }
    }

    static UXTest::Picture picture(const QString &entry, const QString &state, bool rtl, double scale)
    {
        return picture(QStringLiteral("toolkit"), entry, state, rtl, scale);
    }
    static UXTest::Picture picture(const QString &area, const QString &entry, const QString &state, bool rtl,
                                   double scale)
    {
        return GalleryPictures::picture(area, entry, state, rtl, scale);
    }

    static bool s_Rendered;
    static std::string s_Error;
};

bool GalleryTest::s_Rendered = false;
std::string GalleryTest::s_Error;


class GalleryAreaTest : public ::testing::TestWithParam<std::string>
{
protected:
    static QString area() { return QString::fromStdString(GetParam()); }
};

std::vector<std::string> galleryAreas()
{
    std::vector<std::string> names;
    for (const QString &area : UXGallery::registeredAreas())
        names.push_back(area.toStdString());
    return names;
}

TEST_P(GalleryAreaTest, RendersEveryEntryInBothDirectionsAndScalesWithAnIndex)
{
    ASSERT_TRUE(UXGallery().areas().contains(area()));
    const GalleryPictures::Area &rendered = GalleryPictures::area(area());
    ASSERT_TRUE(rendered.rendered) << rendered.error;
    QFile index(QDir(rendered.directory).filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(index.readAll());
    int perEntry[4] = {0, 0, 0, 0};
    for (const UXGallery::Picture &p : rendered.pictures) {
        EXPECT_TRUE(QFile::exists(QDir(rendered.directory).filePath(p.path))) << p.path.toStdString();
        EXPECT_TRUE(html.contains(p.path)) << p.path.toStdString();
        ++perEntry[(p.direction == UXUserInterfaceLayoutDirectionRightToLeft ? 1 : 0) + (p.scale == 2.0 ? 2 : 0)];
    }
    EXPECT_GT(perEntry[0], 0);
    EXPECT_EQ(perEntry[0], perEntry[1]);
    EXPECT_EQ(perEntry[0], perEntry[2]);
    EXPECT_EQ(perEntry[0], perEntry[3]);
    // In English no text is cut without an ellipsis (the other languages:
    // GalleryTextsTest).
    QStringList cuts;
    for (const UXGallery::Picture &p : rendered.pictures)
        cuts += UXGallery::describeCutTexts(p.path, p.cutTexts);
    EXPECT_TRUE(cuts.isEmpty()) << cuts.size() << " texts cut without an ellipsis:\n"
                                << cuts.join(QLatin1Char('\n')).toStdString();
    // Nothing is drawn on a device that is not there (a painter on an empty
    // image), nor anything else Qt warns of.
    QStringList warnings;
    for (const UXGallery::Picture &p : rendered.pictures)
        warnings += UXGallery::describeWarnings(p.path, p.warnings);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.size() << " warnings while drawing:\n"
                                    << warnings.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Areas, GalleryAreaTest, ::testing::ValuesIn(galleryAreas()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

TEST_F(GalleryTest, PicturesAtScaleTwoAreTwiceAsLarge)
{
    ASSERT_TRUE(s_Rendered) << s_Error;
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

TEST_F(GalleryTest, LabelTableAndWellPictures)
{
    ASSERT_TRUE(s_Rendered) << s_Error;
    for (double scale : {1.0, 2.0}) {
        // A leading label's text is at the left, or at the right in right to left.
        auto inkAt = [](const UXTest::Picture &p, double x) {
            for (double y = 0.5; y < p.size().height(); y += 1) {
                if (!UXTest::colorNear(p.pixel({x, y}), UX::velkaWindowBackgroundColor(), 30))
                    return true;
            }
            return false;
        };
        const UXTest::Picture ltr = picture(QStringLiteral("text"), QStringLiteral("label"), QStringLiteral("leading"),
                                            false, scale);
        const UXTest::Picture rtl = picture(QStringLiteral("text"), QStringLiteral("label"), QStringLiteral("leading"),
                                            true, scale);
        EXPECT_TRUE(inkAt(ltr, 4));
        EXPECT_FALSE(inkAt(ltr, 214));
        EXPECT_TRUE(inkAt(rtl, 214));
        EXPECT_FALSE(inkAt(rtl, 4));

        // The selected row of the table is highlighted, the others not.
        const UXTest::Picture table = picture(QStringLiteral("fields"), QStringLiteral("table-view"),
                                              QStringLiteral("selected"), false, scale);
        const double header = 110 - 23; // y up from the bottom
        EXPECT_TRUE(UXTest::colorNear(table.pixel({355, header - 21 - 10.5}), UX::velkaPopoverWindowBackgroundColor(), 8));
        EXPECT_FALSE(UXTest::colorNear(table.pixel({355, header - 10.5}), UX::velkaPopoverWindowBackgroundColor(), 40));

        // The well's frame is fainter unless highlighted.
        const UXTest::Picture empty = picture(QStringLiteral("certificatewell"), QStringLiteral("certificate-well"),
                                              QStringLiteral("empty"), false, scale);
        const UXTest::Picture highlighted = picture(QStringLiteral("certificatewell"),
                                                    QStringLiteral("certificate-well"), QStringLiteral("highlighted"),
                                                    false, scale);
        EXPECT_LT(highlighted.pixel({110, 20}).red(), empty.pixel({110, 20}).red());
    }
}

} // namespace
