// Pictures of the animation and window areas: a switch caught midway, the
// custom window with and without its buttons and with a sheet, the
// collapsible box in both directions.
#include "UX/toolkit/NSColor+UX.h"
#include "tests/tools/gallery/GalleryPictures.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

class AnimationGalleryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Rendered = true;
        for (const char *area : {"animations", "windows"}) {
            const GalleryPictures::Area &rendered = GalleryPictures::area(QString::fromLatin1(area));
            if (!rendered.rendered) {
                s_Rendered = false;
                s_Error = rendered.error;
                break;
            }
        }
    }

    static UXTest::Picture picture(const QString &area, const QString &entry, const QString &state, bool rtl,
                                   double scale)
    {
        return GalleryPictures::picture(area, entry, state, rtl, scale);
    }

    static bool s_Rendered;
    static std::string s_Error;
};

bool AnimationGalleryTest::s_Rendered = false;
std::string AnimationGalleryTest::s_Error;


TEST_F(AnimationGalleryTest, SwitchesAreCaughtMidway)
{
    ASSERT_TRUE(s_Rendered) << s_Error;
    const QColor oldHeader = UX::velkaPopoverWindowBackgroundColor();
    const QColor newHeader = UX::velkaRedButtonBackgroundColor();
    for (double scale : {1.0, 2.0}) {
        for (bool rtl : {false, true}) {
            // Expand: the new page unrolls from the top, the old one is
            // squeezed into the bottom edge (headers at the top of each).
            const UXTest::Picture expand =
                picture(QStringLiteral("animations"), QStringLiteral("multi-view-switch"), QStringLiteral("expand"),
                        rtl, scale);
            EXPECT_TRUE(UXTest::colorNear(expand.pixel({240.5, 140.5}), newHeader, 3));
            EXPECT_TRUE(UXTest::colorNear(expand.pixel({240.5, 50.5}), oldHeader, 3));
            // Collapse: the other way round.
            const UXTest::Picture collapse =
                picture(QStringLiteral("animations"), QStringLiteral("multi-view-switch"), QStringLiteral("collapse"),
                        rtl, scale);
            EXPECT_TRUE(UXTest::colorNear(collapse.pixel({240.5, 146.5}), oldHeader, 3));
            EXPECT_TRUE(UXTest::colorNear(collapse.pixel({240.5, 115.5}), newHeader, 3));
        }
    }
}

TEST_F(AnimationGalleryTest, CustomWindowPictures)
{
    ASSERT_TRUE(s_Rendered) << s_Error;
    const QString area = QStringLiteral("windows");
    const QString entry = QStringLiteral("custom-window");
    for (double scale : {1.0, 2.0}) {
        const UXTest::Picture plain = picture(area, entry, QStringLiteral("plain"), false, scale);
        const UXTest::Picture none = picture(area, entry, QStringLiteral("no-buttons"), false, scale);
        const UXTest::Picture hover = picture(area, entry, QStringLiteral("hover"), false, scale);
        const UXTest::Picture sheet = picture(area, entry, QStringLiteral("sheet"), true, scale);
        // The close button: grey in an inactive window, its own colour under
        // the pointer, absent without the style bits.
        EXPECT_TRUE(UXTest::colorNear(plain.pixel({17.5, 261.5}), QColor(208, 208, 208), 3));
        EXPECT_TRUE(UXTest::colorNear(hover.pixel({13.5, 261.5}), UX::velkaRedButtonBackgroundColor(), 3));
        EXPECT_TRUE(UXTest::colorNear(none.pixel({17.5, 261.5}), QColor(246, 246, 246), 2));
        // The sheet hangs from the caption; the content shows elsewhere.
        EXPECT_TRUE(UXTest::colorNear(sheet.pixel({100.5, 140.5}), UX::velkaSheetWindowBackgroundColor()));
        EXPECT_TRUE(UXTest::colorNear(plain.pixel({100.5, 140.5 - 80}), UX::velkaWindowBackgroundColor()));
        // Rounded corners.
        EXPECT_EQ(plain.pixel({0.25, 279.75}).alpha(), 0);
    }
}

TEST_F(AnimationGalleryTest, ExpandableBoxTriangleSitsAtTheLeadingEdge)
{
    ASSERT_TRUE(s_Rendered) << s_Error;
    const QColor triangle = UX::mixLighterAmount(UX::velkaPreferencesControlTitleColor(), 0.4);
    for (double scale : {1.0, 2.0}) {
        const UXTest::Picture ltr = picture(QStringLiteral("windows"), QStringLiteral("expandable-box"),
                                            QStringLiteral("expanded"), false, scale);
        const UXTest::Picture rtl = picture(QStringLiteral("windows"), QStringLiteral("expandable-box"),
                                            QStringLiteral("expanded"), true, scale);
        EXPECT_TRUE(UXTest::colorNear(ltr.pixel({12.5, 116.5}), triangle, 6));
        EXPECT_TRUE(UXTest::colorNear(ltr.pixel({307.5, 116.5}), UX::velkaWindowBackgroundColor(), 2));
        EXPECT_TRUE(UXTest::colorNear(rtl.pixel({307.5, 116.5}), triangle, 6));
        EXPECT_TRUE(UXTest::colorNear(rtl.pixel({12.5, 116.5}), UX::velkaWindowBackgroundColor(), 2));
    }
}

} // namespace
