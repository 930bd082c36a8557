// Named colours, gradients, shadows and fonts; colour mixing.
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSGradient+UX.h"
#include "UX/toolkit/NSShadow+UX.h"
#include "UX/toolkit/UXSheetView.h"
#include "UX/toolkit/UXWindow.h"
#include "UX/toolkit/UXWindowView.h"
#include "tests/support/UXRenderProbe.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {

// Ignores the dirty rectangle and paints its whole bounds, so it can stand as a plain backdrop
// under a view that lets what is behind it through.
class Fill : public UXView
{
public:
    Fill(const QRectF &frame, QColor color) : UXView(frame), m_Color(std::move(color)) {}

protected:
    void drawRect(QPainter &painter, const QRectF &) override { UXFillRect(painter, m_Color, bounds()); }

private:
    QColor m_Color;
};

// The tolerance of 2e-5 lies just above one 16-bit step, 1/65535 ≈ 1.53e-5, so a component may be
// off by one step but not by two.
void expectComponents(const QColor &color, double r, double g, double b, double a)
{
    // Components are kept in 16 bits: exact for bytes, within 1/65535 otherwise.
    EXPECT_NEAR(color.redF(), r, 2e-5);
    EXPECT_NEAR(color.greenF(), g, 2e-5);
    EXPECT_NEAR(color.blueF(), b, 2e-5);
    EXPECT_NEAR(color.alphaF(), a, 2e-5);
}

} // namespace

TEST(Palette, NamedColoursAsTheViewsDrawThem)
{
    // A window's content area: the window background.
    UXWindow window(QRectF(0, 0, 200, 120));
    // At scale 1.0 one point is one pixel, so coordinates ending in .5 hit the middle of a pixel
    // rather than the border between two.
    const UXTest::Picture windowPicture = UXTest::Picture::render(*window.windowView(), QSizeF(200, 120), 1.0);
    EXPECT_TRUE(UXTest::colorNear(windowPicture.pixel({100.5, 60.5}), QColor(236, 236, 236), 1));

    // A sheet over white, no blur: the dark sheet colour at 230/255.
    UXView parent(QRectF(0, 0, 40, 40));
    // Added before the sheet so that it lies beneath it. The sheet alone is rendered below, yet
    // the expected grey holds only if the white behind it shows through.
    parent.addSubview(new Fill(QRectF(0, 0, 40, 40), Qt::white));
    auto *sheet = new UXSheetView(QRectF(0, 0, 40, 40));
    sheet->setBlurRadius(0);
    parent.addSubview(sheet);
    const UXTest::Picture sheetPicture = UXTest::Picture::render(*sheet, 1.0);
    const double a = 230 / 255.0;
    // With a = 230/255 this is 47 · 0.902 + 255 · 0.098 = 42.4 + 25 = 67.4, rounded to 67. The
    // check then allows 65 to 69 in each channel.
    const int overWhite = int(std::lround(47 * a + 255 * (1 - a)));
    EXPECT_TRUE(UXTest::colorNear(sheetPicture.pixel({20.5, 20.5}), QColor(overWhite, overWhite, overWhite), 2));
}

TEST(Palette, NamedColoursAreSharedObjects)
{
    // Made once and shared; entries with equal components stay their own.
    EXPECT_EQ(&UX::velkaLinkColor(), &UX::velkaLinkColor());
    EXPECT_NE(&UX::velkaLinkColor(), &UX::velkaPopoverWindowBackgroundColor());
    EXPECT_EQ(UX::velkaLinkColor(), UX::velkaPopoverWindowBackgroundColor());
    // These pairs are compared by value, not by address: they may be separate objects, but
    // changing one colour of a pair without the other fails here.
    EXPECT_EQ(UX::velkaPopoverTitleColor(), UX::velkaPopoverButtonTitleColor());
    EXPECT_EQ(UX::velkaButtonBorderColor(), UX::velkaPushedButtonBorderColor());

    // Bound by reference on purpose: the last check of this test compares the list's address, and
    // a copy would have an address of its own.
    const QList<QColor> &rows = UX::velkaPreferencesToolbarAlternatingRowBackgroundColors();
    // An assertion, not an expectation: with fewer than two entries the indexing below would run
    // past the end.
    ASSERT_EQ(rows.size(), 2);
    expectComponents(rows[0], 236 / 255.0, 236 / 255.0, 236 / 255.0, 1);
    expectComponents(rows[1], 228 / 255.0, 228 / 255.0, 228 / 255.0, 1);
    EXPECT_EQ(&rows, &UX::velkaPreferencesToolbarAlternatingRowBackgroundColors());
}

TEST(Palette, Constructors)
{
    // Bytes are divided by 255, so 128 becomes 0.50196. A plain 0.5 would miss by about 0.002, a
    // hundred times the tolerance.
    expectComponents(UX::colorWithDeviceU8_RGBA(255, 0, 128, 255), 1.0, 0.0, 128 / 255.0, 1.0);
    // Four different values, so two swapped channels would show; the alpha is a byte like the
    // others, 4/255 ≈ 0.0157.
    expectComponents(UX::colorWithCalibratedU8_RGBA(1, 2, 3, 4), 1 / 255.0, 2 / 255.0, 3 / 255.0, 4 / 255.0);
    expectComponents(UX::colorWithDeviceRGBA(0.25, 0.5, 0.75, 1), 0.25, 0.5, 0.75, 1);
    expectComponents(UX::colorWithCalibratedRGBA(0.1, 0.2, 0.3, 0.4), 0.1, 0.2, 0.3, 0.4);
}

TEST(Palette, Mixing)
{
    // The two alphas are far apart, 0.85 and 0.1, so a mix that blended the alpha or took it from
    // the other colour would be noticed at once.
    const QColor c = UX::colorWithDeviceRGBA(0.2, 0.4, 0.6, 0.85);
    const QColor other = UX::colorWithDeviceRGBA(1.0, 0.0, 0.5, 0.1);
    // 0 keeps the colour, 1 takes the other's; the alpha is always the colour's.
    expectComponents(UX::mixWithColor(c, other, 0), 0.2, 0.4, 0.6, 0.85);
    expectComponents(UX::mixWithColor(c, other, 1), 1.0, 0.0, 0.5, 0.85);
    // Each channel goes half the way: red 0.2 + 0.8 · 0.5 = 0.6, green 0.4 − 0.4 · 0.5 = 0.2, blue
    // 0.6 − 0.1 · 0.5 = 0.55.
    expectComponents(UX::mixWithColor(c, other, 0.5), 0.6, 0.2, 0.55, 0.85);
    expectComponents(UX::mixLighterAmount(Qt::black, 0.5), 0.5, 0.5, 0.5, 1);
    // Darker mixes towards black, so a half simply halves the channels, and the alpha of 0.85 is
    // left alone. Lighter goes towards white in the same way.
    expectComponents(UX::mixDarkerAmount(c, 0.5), 0.1, 0.2, 0.3, 0.85);
    // The amount is not clamped.
    const QColor beyond = UX::mixLighterAmount(UX::colorWithDeviceRGBA(0.5, 0.5, 0.5, 1), 2);
    // 0.5 + (1 − 0.5) · 2 = 1.5. QColor holds a component above 1 only in its extended RGB form,
    // whose half floats are coarser, hence 1e-3 here.
    EXPECT_NEAR(beyond.redF(), 1.5, 1e-3);
    // An invalid colour counts as all zero.
    expectComponents(UX::mixWithColor(QColor(), Qt::white, 0.5), 0.5, 0.5, 0.5, 0);
}

TEST(Palette, GradientsShadowsAndFonts)
{
    const UXGradient &green = UX::velkaGreenButtonBackgroundGradient();
    EXPECT_EQ(&green, &UX::velkaGreenButtonBackgroundGradient());
    expectComponents(green.startingColor(), 99 / 255.0, 180 / 255.0, 45 / 255.0, 1);
    expectComponents(green.endingColor(), 102 / 255.0, 164 / 255.0, 60 / 255.0, 1);
    // The pressed gradients are one flat colour.
    EXPECT_EQ(UX::velkaPushedGreenButtonBackgroundGradient().startingColor(),
              UX::velkaPushedGreenButtonBackgroundGradient().endingColor());
    EXPECT_EQ(UX::velkaPushedRedButtonBackgroundGradient().startingColor(),
              UX::velkaPushedRedButtonBackgroundGradient().endingColor());
    expectComponents(UX::velkaPopoverNotificationsCounterBackgroundGradient().endingColor(), 246 / 255.0,
                     100 / 255.0, 5 / 255.0, 1);

    const UXShadow &fill = UX::velkaCircleProgressIndicatorFillShadow();
    EXPECT_EQ(fill.shadowColor, UX::velkaCircleProgressIndicatorFillShadowColor());
    EXPECT_EQ(fill.shadowOffset, QSizeF(0, -1));
    EXPECT_EQ(fill.shadowBlurRadius, 2);
    EXPECT_EQ(UX::velkaCircleProgressIndicatorSpinnerShadow().shadowOffset, QSizeF(0, -2));
    EXPECT_EQ(UX::velkaCircleProgressIndicatorBackgroundShadow().shadowBlurRadius, 4);

    EXPECT_EQ(&UX::velkaButtonTitleFont(), &UX::velkaButtonTitleFont());
    // QFont::pixelSize() gives -1 for a font whose size was set in points, so these checks also
    // hold the fonts to sizes in pixels.
    EXPECT_EQ(UX::velkaButtonTitleFont().pixelSize(), 14);
    EXPECT_EQ(UX::velkaPopoverHeaderFont().pixelSize(), 18);
    EXPECT_EQ(UX::velkaPopoverHeaderFont().weight(), QFont::Bold);
    EXPECT_EQ(UX::velkaPopoverButtonAlternateTitleFont().pixelSize(), 12);
    // The interface family is installed and used, not a fallback.
    EXPECT_EQ(QFontInfo(UX::velkaPopoverLabelFont()).family(), UX::interfaceFontFamily());
}

TEST(Palette, TextSizeIsRaisedToWholePointsPlusOneOfHeight)
{
    const QFont &font = UX::velkaPopoverLabelFont();
    // A width of 1000 leaves the word on one line, which makes this size the measure for the
    // wrapped and limited texts below.
    const QSizeF one = UX::sizeOfString(font, QStringLiteral("Scan"), 1000);
    EXPECT_EQ(one.width(), std::ceil(one.width()));
    EXPECT_GT(one.width(), 20);
    EXPECT_EQ(one.height(), std::ceil(QFontMetricsF(font).height()) + 1);

    // A narrow width wraps into lines; a height limit keeps whole lines.
    const QString text = QStringLiteral("Every file of the disk was scanned");
    const QSizeF wrapped = UX::sizeOfString(font, text, 80);
    EXPECT_LE(wrapped.width(), 80);
    // If a line is H high, rounded up, then one.height() is H + 1 and the bound is 2H. With H = 16
    // that is 32, which a single line of 17 cannot reach.
    EXPECT_GT(wrapped.height(), 2 * one.height() - 2);
    // One and a half lines leave room for one whole line only, so the height falls back to that of
    // a single line instead of filling the limit.
    const QSizeF limited = UX::sizeOfString(font, text, 80, one.height() * 1.5);
    EXPECT_EQ(limited.height(), one.height());
    EXPECT_EQ(UX::sizeOfString(font, QString(), 100).width(), 0);
}
