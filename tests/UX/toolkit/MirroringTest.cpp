// Right-to-left mirroring: the direction, value mirrors, rectangles,
// images, and controls mirroring their alignment.
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXUILayoutDirection.h"
#include "UX/toolkit/UXControl.h"
#include "UX/toolkit/UXImage.h"
#include "UX/text/UXBundle.h"
#include "UX/text/UXLocale.h"
#include "tests/support/UXRenderProbe.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Short names for the two directions. A UXLayoutDirectionScope holds one of them until its block
// ends, so a test can choose its direction without touching the locale or the preferred languages.
constexpr auto LTR = UXUserInterfaceLayoutDirectionLeftToRight;
constexpr auto RTL = UXUserInterfaceLayoutDirectionRightToLeft;

class EditingControl : public UXControl
{
public:
    using UXControl::UXControl;
    // Counts the calls to abortEditing, so a test can see that mirroring a control ends its
    // editing, and how often.
    int aborts = 0;
    void abortEditing() override { ++aborts; }
};

// 16 × 16: left half red, right half blue.
QImage halves()
{
    // At scale 1.0 a point is a pixel. Blue is filled first and columns 0 to 7 are then painted
    // red, so pixel (1, 1) is red as made. Flipped, it comes from column 15 - 1 = 14 and is blue,
    // which is what the flip tests look for.
    QImage image = UX::newImage(QSizeF(16, 16), 1.0);
    image.fill(Qt::blue);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixelColor(x, y, Qt::red);
    return image;
}

} // namespace

TEST(Mirroring, DirectionIsReadAfreshAndScoped)
{
    {
        UXLayoutDirectionScope rtl(RTL);
        EXPECT_EQ(UX::uiLayoutDirection(), RTL);
        EXPECT_TRUE(UX::uiLayoutDirectionRightToLeft());
        {
            // The inner scope wins while it lives, and its end has to bring back the outer
            // direction rather than clear it; the check after the block would otherwise fail.
            UXLayoutDirectionScope ltr(LTR);
            EXPECT_TRUE(UX::uiLayoutDirectionLeftToRight());
        }
        EXPECT_TRUE(UX::uiLayoutDirectionRightToLeft());
    }
    // Unset, the language the interface is shown in decides, not the
    // desktop's locale: the program ships no right-to-left language, so an
    // Arabic or Hebrew desktop gets the English interface left to right.
    const QLocale saved;
    // Both the default locale and the current one are made right to left, so the left-to-right
    // result below cannot come from either of them.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    UXLocale::setCurrentLocale(QLocale(QLocale::Hebrew, QLocale::Israel));
    for (const QStringList &languages : {QStringList{"ar-EG"}, QStringList{"he", "en"}, QStringList{"ru"}}) {
        UXLocale::setPreferredLanguages(languages);
        EXPECT_EQ(UX::uiLayoutDirection(), LTR) << languages.join(',').toStdString();
    }
    QLocale::setDefault(saved);
    UXLocale::reset();
}

TEST(Mirroring, DirectionFollowsTheLanguageShown)
{
    // The folders stay empty: their names are all that the choice of a language has to go on.
    QTemporaryDir dir;
    for (const char *folder : {"en.lproj", "he.lproj", "ar.lproj", "ru.lproj"})
        QDir(dir.path()).mkpath(QString::fromLatin1(folder));
    const UXBundle bundle(dir.path());
    // A default-constructed QLocale copies the default of that moment, so it has to be made before
    // the loop calls setDefault.
    const QLocale saved;
    // Order decides among the languages with a folder: {"fa", "he"} skips fa and lands on he,
    // while {"ru", "he"} stops at ru although a right-to-left language follows. A region is
    // dropped to find the folder, as he-IL finds he.lproj.
    const struct
    {
        QStringList languages;
        UXUserInterfaceLayoutDirection expected;
    } cases[] = {
        {{"he-IL"}, RTL}, {{"ar-EG", "en"}, RTL}, {{"fa", "he"}, RTL}, // the first language shipped
        {{"en-US"}, LTR}, {{"ru", "he"}, LTR}, {{"ja"}, LTR},           // no match: English
    };
    for (const auto &c : cases) {
        UXLocale::setPreferredLanguages(c.languages);
        // The formats' locale says the opposite; it does not count.
        QLocale::setDefault(QLocale(c.expected == RTL ? QLocale::English : QLocale::Hebrew));
        EXPECT_EQ(UX::layoutDirectionOfBundle(bundle), c.expected) << c.languages.join(',').toStdString();
    }
    QLocale::setDefault(saved);
    UXLocale::reset();
    EXPECT_EQ(UX::layoutDirectionOfLocalization(QStringLiteral("he")), RTL);
    EXPECT_EQ(UX::layoutDirectionOfLocalization(QStringLiteral("pt-BR")), LTR);
}

TEST(Mirroring, ValueMirrors)
{
    // Only left and right change places. Natural has to stay natural, because qtAlignment resolves
    // it by the direction; swapping it here as well would mirror it twice.
    struct AlignmentCase
    {
        UXTextAlignment in, out;
    } alignments[] = {{UXTextAlignmentLeft, UXTextAlignmentRight},
                      {UXTextAlignmentRight, UXTextAlignmentLeft},
                      {UXTextAlignmentCenter, UXTextAlignmentCenter},
                      {UXTextAlignmentJustified, UXTextAlignmentJustified},
                      {UXTextAlignmentNatural, UXTextAlignmentNatural}};
    for (const auto &c : alignments)
        EXPECT_EQ(UX::invertTextAlignment(c.in), c.out);

    for (int p = UXNoImage; p <= UXImageTrailing; ++p) {
        const auto position = UXCellImagePosition(p);
        const UXCellImagePosition expected =
            p == UXImageLeft ? UXImageRight : p == UXImageRight ? UXImageLeft : position;
        EXPECT_EQ(UX::invertCellImagePosition(position), expected) << p;
    }
    // Pairs of input and expected output. 2 and 3 change places, as do 4 and 5, each listed both
    // ways so that mirroring twice gives the start again; the other values pass through.
    const int styles[][2] = {{0, 0}, {1, 1}, {2, 3}, {3, 2}, {4, 5}, {5, 4}, {6, 6}, {9, 9}};
    for (const auto &s : styles)
        EXPECT_EQ(UX::invertColumnAutoresizingStyle(s[0]), s[1]);

    {
        // The conditional forms mirror only when the direction is the one in their name: in left
        // to right, style 2 stays 2 through the right-to-left form and becomes 3 through the
        // other.
        UXLayoutDirectionScope ltr(LTR);
        EXPECT_EQ(UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentLeft), UXTextAlignmentLeft);
        EXPECT_EQ(UX::invertTextAlignmentIfDirectionIsLeftToRight(UXTextAlignmentLeft), UXTextAlignmentRight);
        EXPECT_EQ(UX::invertCellImagePositionIfDirectionIsRightToLeft(UXImageLeft), UXImageLeft);
        EXPECT_EQ(UX::invertColumnAutoresizingStyleIfDirectionIsRightToLeft(2), 2);
        EXPECT_EQ(UX::invertColumnAutoresizingStyleIfDirectionIsLeftToRight(2), 3);
    }
    {
        UXLayoutDirectionScope rtl(RTL);
        EXPECT_EQ(UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentLeft), UXTextAlignmentRight);
        EXPECT_EQ(UX::invertCellImagePositionIfDirectionIsRightToLeft(UXImageLeft), UXImageRight);
        EXPECT_EQ(UX::invertCellImagePositionIfDirectionIsLeftToRight(UXImageLeft), UXImageLeft);
        EXPECT_EQ(UX::invertColumnAutoresizingStyleIfDirectionIsRightToLeft(4), 5);
    }
}

TEST(Mirroring, NaturalAlignmentIsTheLeadingEdgeAndTextsKeepTheirDirection)
{
    {
        UXLayoutDirectionScope ltr(LTR);
        // AlignAbsolute is part of the result because Qt otherwise swaps left and right itself in
        // a right-to-left layout, which would undo the choice made here.
        EXPECT_EQ(UX::qtAlignment(UXTextAlignmentNatural), Qt::AlignLeft | Qt::AlignAbsolute);
        EXPECT_EQ(UX::qtAlignment(UXTextAlignmentRight), Qt::AlignRight | Qt::AlignAbsolute);
    }
    {
        UXLayoutDirectionScope rtl(RTL);
        EXPECT_EQ(UX::qtAlignment(UXTextAlignmentNatural), Qt::AlignRight | Qt::AlignAbsolute);
        EXPECT_EQ(UX::qtAlignment(UXTextAlignmentLeft), Qt::AlignLeft | Qt::AlignAbsolute) << "left is absolute";
    }
    // U+200E, the invisible left-to-right mark. It goes on both ends because a slash or full stop
    // at an edge has no strong direction and would move to the other side in right-to-left text.
    // Hebrew and empty texts get no marks.
    const QChar mark(0x200E);
    const struct
    {
        QString in, out;
    } texts[] = {
        {QStringLiteral("/usr/bin/arecord"), mark + QStringLiteral("/usr/bin/arecord") + mark},
        {QStringLiteral("example.org."), mark + QStringLiteral("example.org.") + mark},
        {QString::fromUtf8("קובץ/"), QString::fromUtf8("קובץ/")},
        {QString(), QString()},
    };
    for (const auto &t : texts)
        EXPECT_EQ(UX::leftToRightTextForRightToLeftView(t.in), t.out) << t.in.toStdString();
}

TEST(Mirroring, RectanglesAndTreesOnlyInTheirDirection)
{
    UXView view(QRectF(0, 0, 200, 50));
    auto *child = new UXView(QRectF(10, 5, 30, 20));
    view.addSubview(child);
    {
        UXLayoutDirectionScope ltr(LTR);
        EXPECT_EQ(view.invertLayoutRectIfDirectionIsRightToLeft(QRectF(10, 0, 30, 5)), QRectF(10, 0, 30, 5));
        // The mirrored x is the view's width less the rectangle's right edge: 200 - (10 + 30) =
        // 160. The y and the size stay as they were.
        EXPECT_EQ(view.invertLayoutRectIfDirectionIsLeftToRight(QRectF(10, 0, 30, 5)), QRectF(160, 0, 30, 5));
        view.invertLayoutIfDirectionIsRightToLeft();
        EXPECT_EQ(child->frame().x(), 10);
    }
    UXLayoutDirectionScope rtl(RTL);
    EXPECT_EQ(view.invertLayoutRectIfDirectionIsRightToLeft(QRectF(10, 0, 30, 5)), QRectF(160, 0, 30, 5));
    EXPECT_EQ(view.invertLayoutRect(view.invertLayoutRect(QRectF(10, 0, 30, 5))), QRectF(10, 0, 30, 5));
    view.invertLayoutIfDirectionIsRightToLeft();
    EXPECT_EQ(child->frame().x(), 160);
    // The child is already at 160; had this call mirrored in the wrong direction, it would be back
    // at 10.
    view.invertLayoutIfDirectionIsLeftToRight();
    EXPECT_EQ(child->frame().x(), 160);
}

TEST(Mirroring, ControlsEndEditingAndMirrorTheirAlignment)
{
    UXView root(QRectF(0, 0, 100, 20));
    auto *control = new EditingControl(QRectF(10, 0, 20, 20));
    auto *inner = new EditingControl(QRectF(0, 0, 5, 5));
    control->setAlignment(UXTextAlignmentLeft);
    inner->setAlignment(UXTextAlignmentCenter);
    root.addSubview(control);
    control->addSubview(inner);
    // One call on the root mirrors the whole tree, each view within its own parent: the control
    // goes to 100 - 10 - 20 = 70 in the root, and the inner one to 20 - 0 - 5 = 15 in the control.
    root.invertLayout();
    EXPECT_EQ(control->frame().x(), 70);
    EXPECT_EQ(control->alignment(), UXTextAlignmentRight);
    EXPECT_EQ(control->aborts, 1);
    EXPECT_EQ(inner->frame().x(), 15);
    EXPECT_EQ(inner->alignment(), UXTextAlignmentCenter);
    root.invertLayout();
    EXPECT_EQ(control->alignment(), UXTextAlignmentLeft);
}

TEST(Mirroring, ImagesFollowTheDirection)
{
    const QImage image = halves();
    {
        UXLayoutDirectionScope ltr(LTR);
        // Equal cache keys show that the image came back sharing the same data, with no flipped or
        // redrawn copy made.
        EXPECT_EQ(UX::flippedByXIfDirectionIsRightToLeft(image).cacheKey(), image.cacheKey());
        EXPECT_TRUE(UXTest::colorNear(UX::flippedByXIfDirectionIsLeftToRight(image).pixelColor(1, 1), Qt::blue));
    }
    UXLayoutDirectionScope rtl(RTL);
    EXPECT_TRUE(UXTest::colorNear(UX::flippedByXIfDirectionIsRightToLeft(image).pixelColor(1, 1), Qt::blue));
    EXPECT_EQ(UX::flippedByXIfDirectionIsLeftToRight(image).cacheKey(), image.cacheKey());

    // An image view stores the mirrored image in right to left.
    UXImage view(QRectF(0, 0, 100, 40));
    view.setImage(image);
    EXPECT_TRUE(UXTest::colorNear(view.image().pixelColor(1, 1), Qt::blue));
}

TEST(Mirroring, CatalogueImagesAreMirroredInRightToLeft)
{
    UXLayoutDirectionScope ltr(LTR);
    EXPECT_TRUE(UX::imageNamed(QStringLiteral("no_such_image")).isNull());
    EXPECT_TRUE(UX::uiImageNamed(QStringLiteral("no_such_image")).isNull());
    const QImage link = UX::imageNamed(QStringLiteral("follow_link_freestanding"));
    ASSERT_FALSE(link.isNull());
    EXPECT_EQ(UX::imageSize(link), QSizeF(12, 12));
    // The size above is in points; the pixels are rendered at the render scale, which the image
    // carries as its device pixel ratio.
    EXPECT_EQ(link.devicePixelRatio(), UX::imageRenderScale());
    // The arrow, cut out of the disc, points right: its tip is right of the centre.
    const UXTest::Picture ltrPicture(UX::uiImageNamed(QStringLiteral("follow_link_freestanding")), false);
    // The two sample points lie 1.4 either side of the centre at 6. The clear one is in the
    // arrow's tip, the opaque one in the disc. Mirroring takes 7.4 to 12 - 7.4 = 4.6, so in right
    // to left the expectations change places.
    EXPECT_LT(ltrPicture.pixel({7.4, 6}).alpha(), 60);
    EXPECT_GT(ltrPicture.pixel({4.6, 6}).alpha(), 200);

    UXLayoutDirectionScope rtl(RTL);
    const UXTest::Picture rtlPicture(UX::uiImageNamed(QStringLiteral("follow_link_freestanding")), false);
    EXPECT_LT(rtlPicture.pixel({4.6, 6}).alpha(), 60);
    EXPECT_GT(rtlPicture.pixel({7.4, 6}).alpha(), 200);

    // A tinted copy keeps the arrow.
    const UXTest::Picture tinted(UX::attachedLinkImage(Qt::green), false);
    // The right-to-left scope still holds, so the tip is at 4.6 here too; the point at 1.5 is in
    // the disc and takes the tint.
    EXPECT_TRUE(UXTest::colorNear(tinted.pixel({1.5, 6}), Qt::green));
    EXPECT_LT(tinted.pixel({4.6, 6}).alpha(), 60);
}

TEST(ImageView, CentresOrScalesItsImage)
{
    // The direction is fixed because in right to left the view would mirror the image, and red and
    // blue would change sides.
    UXLayoutDirectionScope ltr(LTR);
    UXImage view(QRectF(0, 0, 100, 40));
    EXPECT_TRUE(UXTest::Picture::render(view).pixel({50, 20}).alpha() == 0); // no image: nothing
    view.setImage(halves());
    // Centred at its own size: (100 - 16) / 2 = 42 and (40 - 16) / 2 = 12. The image thus spans x
    // from 42 to 58, and the samples at 43 and 57 are just inside it, the one at 41 just outside.
    EXPECT_EQ(view.imageRect(), QRectF(42, 12, 16, 16));
    UXTest::Picture picture = UXTest::Picture::render(view);
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({43, 20}), Qt::red));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({57, 20}), Qt::blue));
    EXPECT_EQ(picture.pixel({41, 20}).alpha(), 0);

    view.setScale(true);
    // Scaling fills the bounds without keeping the proportions: the square image is stretched to
    // 100 by 40, so opposite corners show its two colours.
    EXPECT_EQ(view.imageRect(), view.bounds());
    picture = UXTest::Picture::render(view);
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({1, 1}), Qt::red));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({99, 39}), Qt::blue));
}
