// The toolkit's base: palette, gradients, shadows, fonts, paths, images, the
// image view, a mirrored row and a window with a sheet.
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSGradient+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSShadow+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/NSView+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXImage.h"
#include "UX/toolkit/UXView.h"
#include "UX/text/UXLocalizedString.h"
#include "tools/gallery/UXGallery.h"

#include <QPainter>

#include <functional>

namespace {

// A view that runs a drawing function: for the palette and primitives,
// which are not views themselves.
class DrawingView : public UXView
{
public:
    using Draw = std::function<void(UXView &view, QPainter &painter)>;
    // The function must not be empty, since calling an empty std::function throws. The direction
    // of the y axis is fixed here for the life of the view.
    explicit DrawingView(Draw draw, bool flipped = false) : m_Draw(std::move(draw)), m_Flipped(flipped) {}
    // False leaves y growing upwards from the bottom edge, so drawings that start at the top
    // subtract from the height. True makes y grow downwards, which suits a running list such as
    // the fonts entry.
    bool isFlipped() const override { return m_Flipped; }

protected:
    // Ignores the dirty rectangle and repeats the whole drawing. The view is passed along so that
    // the function can read the bounds as they are at paint time.
    void drawRect(QPainter &painter, const QRectF &) override { m_Draw(*this, painter); }

private:
    Draw m_Draw;
    bool m_Flipped;
};

// Returns the base pointer type, so the gallery functions that end in this call need no return
// type of their own.
std::unique_ptr<QWidget> drawing(DrawingView::Draw draw, bool flipped = false)
{
    return std::make_unique<DrawingView>(std::move(draw), flipped);
}

// A glyph for the image entries: a shield-like capsule with a bar.
QImage sampleGlyph()
{
    // The size is in logical units; the render scale makes the image sharp on dense displays while
    // callers go on working in 24 × 24.
    QImage image = UX::newImage(QSizeF(24, 24), UX::imageRenderScale());
    UXBitmapContext context(image);
    UX::fillPath(context.painter(), UX::bezierPathWithRoundedRect(QRectF(3, 3, 18, 18), 5, 5, 9, 9), Qt::black);
    // Clear mode erases whatever the next shape covers, regardless of its colour. In the normal
    // mode, filling with a transparent colour would leave the black untouched.
    context.painter().setCompositionMode(QPainter::CompositionMode_Clear);
    // Cuts the bar as a real hole from 7 to 17 across and 13 to 16 on the other axis, inside the
    // body that spans 3 to 21. Tinted and etched copies therefore keep the gap.
    UXFillRect(context.painter(), Qt::transparent, QRectF(7, 13, 10, 3));
    return image;
}

// A row laid out for left to right and mirrored through the view: an icon,
// a title and a pill at the far end.
class MirroredRow : public UXView
{
public:
    using UXView::UXView;

protected:
    // Each part is placed as for left to right and then passed through the view's mirroring, so
    // one set of numbers serves both directions. The background and border span the full bounds
    // and need no mirroring.
    void drawRect(QPainter &painter, const QRectF &) override
    {
        UXFillRoundedRect(painter, UX::velkaPopoverControlHoverColor(), bounds(), 6);
        UXStrokeRoundedRect(painter, UX::velkaButtonBorderColor(), bounds().adjusted(0.5, 0.5, -0.5, -0.5), 6);
        // In a row 300 wide the icon takes 10 to 34, or 266 to 290 when mirrored.
        const QRectF icon = invertLayoutRectIfDirectionIsRightToLeft(QRectF(10, 10, 24, 24));
        // Mirroring the rectangle moves the icon but does not turn it, so the image is flipped
        // separately.
        UX::drawInRect(painter, UX::flippedByXIfDirectionIsRightToLeft(sampleGlyph()), icon, 1.0);
        const QRectF title = invertLayoutRectIfDirectionIsRightToLeft(QRectF(44, 0, 160, bounds().height()));
        // The alignment has to follow the rectangle. A mirrored title that stayed left-aligned
        // would start at the far side of its box, away from the icon.
        const UXTextAlignment alignment = UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentLeft);
        UX::drawString(painter, UX::localizedString("Scanner"), title, UX::velkaPopoverLabelFont(),
                       UX::velkaPopoverTitleColor(), UX::qtAlignment(alignment) | Qt::AlignVCenter);
        // Measured from the far edge: 60 less the width of 48 leaves a margin of 12. At 300 wide
        // the pill runs from 240 to 288, mirrored from 12 to 60; a height of 20 at 12 centres it
        // in the 44-unit row.
        const QRectF pill = invertLayoutRectIfDirectionIsRightToLeft(QRectF(bounds().width() - 60, 12, 48, 20));
        UX::fillPath(painter, UX::bezierPathWithOvalRect(pill), UX::velkaPopoverWindowBackgroundColor());
    }
};

} // namespace

UX_GALLERY_AREA(toolkit)
{
    // The width holds ten columns of 28 after a margin of 8. The height holds six rows, the sixth
    // starting at y = 4, so more than 60 colours need a taller picture.
    gallery.add({QStringLiteral("palette"), QStringLiteral("NSColor(UX) palette"), QSizeF(288, 176),
                 {QStringLiteral("normal")}, [](UXGalleryContext &) {
                     return drawing([](UXView &view, QPainter &p) {
                         const auto &colors = UX::namedPaletteColors();
                         for (qsizetype i = 0; i < colors.size(); ++i) {
                             // Row 0 at the top of the (unflipped) view.
                             const double x = 8 + double(i % 10) * 28;
                             // The division is done on integers before the conversion, which gives
                             // whole rows. Index 23 is column 3, row 2: x = 8 + 84 = 92 and y =
                             // 176 - 32 - 56 = 88.
                             const double y = view.bounds().height() - 32 - double(i / 10) * 28;
                             UXFillRect(p, colors[i].color(), QRectF(x, y, 24, 24));
                         }
                     });
                 }});

    gallery.add({QStringLiteral("gradients"), QStringLiteral("NSGradient(UX) named gradients"), QSizeF(264, 152),
                 {QStringLiteral("normal")}, [](UXGalleryContext &) {
                     return drawing([](UXView &view, QPainter &p) {
                         // Holds addresses of the named gradients, not copies. The loop below has
                         // its count written out, so it must change together with this list.
                         const UXGradient *gradients[] = {
                             &UX::velkaButtonBackgroundGradient(),
                             &UX::velkaPushedButtonBackgroundGradient(),
                             &UX::velkaDisabledButtonBackgroundGradient(),
                             &UX::velkaGreenButtonBackgroundGradient(),
                             &UX::velkaPushedGreenButtonBackgroundGradient(),
                             &UX::velkaRedButtonBackgroundGradient(),
                             &UX::velkaPushedRedButtonBackgroundGradient(),
                             &UX::velkaPopoverNotificationsCounterBackgroundGradient()};
                         for (int i = 0; i < 8; ++i) {
                             // Two columns of four rows, filled left to right and then downwards.
                             // Index 7 gives x = 8 + 128 = 136 and y = 152 - 36 - 108 = 8, which
                             // leaves the same margin of 8 at the bottom.
                             const QRectF r(8 + (i % 2) * 128, view.bounds().height() - 36 - (i / 2) * 36, 120, 28);
                             gradients[i]->drawInRoundedRect(p, r, 4, 90);
                             // Uses the same radius as the fill, inset by half a unit so that a
                             // stroke one unit wide stays within the filled shape.
                             UXStrokeRoundedRect(p, UX::velkaButtonBorderColor(), r.adjusted(0.5, 0.5, -0.5, -0.5), 4);
                         }
                     });
                 }});

    gallery.add({QStringLiteral("shadows"), QStringLiteral("NSShadow(UX) shadows"), QSizeF(180, 80),
                 {QStringLiteral("normal")}, [](UXGalleryContext &) {
                     return drawing([](UXView &, QPainter &p) {
                         // The two arrays run in parallel: the shadow at an index belongs to the
                         // colour at the same index, so the order must match.
                         const UXShadow *shadows[] = {&UX::velkaCircleProgressIndicatorBackgroundShadow(),
                                                      &UX::velkaCircleProgressIndicatorFillShadow(),
                                                      &UX::velkaCircleProgressIndicatorSpinnerShadow()};
                         const QColor colors[] = {UX::velkaCircleProgressIndicatorBackgroundColor(),
                                                  UX::velkaCircleProgressIndicatorFillColor(),
                                                  UX::velkaCircleProgressIndicatorSpinnerColor()};
                         for (int i = 0; i < 3; ++i) {
                             // Circles of 40 stand 56 apart, leaving 16 between them for the
                             // shadows. The last one runs from 126 to 166 in a picture 180 wide.
                             const QRectF circle(14 + i * 56, 24, 40, 40);
                             // The circle is drawn through the painter handed to the callback, not
                             // through p, so that the helper decides where the shape is rendered
                             // and can derive the shadow from it.
                             UX::drawWithShadow(p, *shadows[i], circle, [&](QPainter &q) {
                                 UX::fillPath(q, UX::bezierPathWithOvalRect(circle), colors[i]);
                             });
                         }
                     });
                 }});

    gallery.add({QStringLiteral("fonts"), QStringLiteral("NSFont(UX) named fonts"), QSizeF(360, 216),
                 {QStringLiteral("normal")}, [](UXGalleryContext &) {
                     return drawing(
                         [](UXView &view, QPainter &p) {
                             // Pairs each accessor's name with its font, so the picture shows the
                             // name set in the font it stands for. The spelling follows the
                             // accessors exactly, which lets a reader search for them.
                             const std::pair<const char *, const QFont *> fonts[] = {
                                 {"velkaPopoverHeaderFont", &UX::velkaPopoverHeaderFont()},
                                 {"velkaPopoverDashbordSwitcherButtonTitleFont",
                                  &UX::velkaPopoverDashbordSwitcherButtonTitleFont()},
                                 {"velkaPopoverBacwardButtonTitleFont", &UX::velkaPopoverBacwardButtonTitleFont()},
                                 {"velkaButtonTitleFont", &UX::velkaButtonTitleFont()},
                                 {"velkaLinkTitleFont", &UX::velkaLinkTitleFont()},
                                 {"velkaPopoverLabelFont", &UX::velkaPopoverLabelFont()},
                                 {"velkaPopoverButtonTitleFont", &UX::velkaPopoverButtonTitleFont()},
                                 {"velkaPopoverButtonAlternateTitleFont", &UX::velkaPopoverButtonAlternateTitleFont()}};
                             // Only the alignment changes with the layout direction. The line
                             // boxes have a margin of 10 on both sides and would mirror onto
                             // themselves.
                             const UXTextAlignment alignment =
                                 UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentLeft);
                             // Runs downwards, because this view is created flipped by the true
                             // argument at the end. Eight lines of 25 after a start of 8 put the
                             // last box at 183 to 209, within the height of 216.
                             double y = 8;
                             for (const auto &[name, font] : fonts) {
                                 const QRectF line(10, y, view.bounds().width() - 20, 26);
                                 UX::drawString(p, QString::fromLatin1(name), line, *font, UX::velkaPopoverTitleColor(),
                                                UX::qtAlignment(alignment) | Qt::AlignVCenter);
                                 y += 25;
                             }
                         },
                         true);
                 }});

    gallery.add({QStringLiteral("paths"), QStringLiteral("NSBezierPath(UX) paths"), QSizeF(380, 132),
                 {QStringLiteral("normal")}, [](UXGalleryContext &) {
                     return drawing([](UXView &, QPainter &p) {
                         const QColor fill = UX::velkaPopoverWindowBackgroundColor();
                         // Relies on the edge enumeration covering the values 0 to 3. The shapes
                         // stand 60 apart, and the last one ends at 240, just before the next
                         // shape at 250.
                         for (int edge = 0; edge < 4; ++edge) {
                             UX::fillPath(p, UX::bezierPathWithRoundedRect(QRectF(10 + edge * 60, 76, 50, 44),
                                                                           UXRectEdge(edge), 10),
                                          fill);
                         }
                         // This overload takes a radius for each corner; zero keeps a corner
                         // square.
                         UX::fillPath(p, UX::bezierPathWithRoundedRect(QRectF(250, 76, 120, 44), 10, 0, 0, 10),
                                      UX::velkaRedButtonBorderColor());
                         // The same function is given a square and then a wide rectangle, to show
                         // how the shape follows its proportions.
                         UX::fillPath(p, UX::bezierPathWithOvalRect(QRectF(10, 14, 50, 50)), fill);
                         UX::fillPath(p, UX::bezierPathWithOvalRect(QRectF(70, 24, 100, 30)), fill);
                         QPainterPath wave;
                         // A fresh path starts at the origin, so the starting point must be set
                         // before the wave is added. The height of 39 is the middle of the oval
                         // beside it, 24 + 15.
                         wave.moveTo(180, 39);
                         UX::addWaveX(wave, 190, 10, 4, true);
                         UX::strokePath(p, wave, UX::velkaPopoverTitleColor(), 1.5);
                     });
                 }});

    gallery.add({QStringLiteral("images"), QStringLiteral("NSImage(UX) image utilities"), QSizeF(236, 52),
                 {QStringLiteral("normal")}, [](UXGalleryContext &) {
                     return drawing([](UXView &, QPainter &p) {
                         // Made once per paint and left unchanged: the tinting and rotating
                         // helpers return new images, so the last sample still shows the plain
                         // glyph.
                         const QImage glyph = sampleGlyph();
                         // Drawn at a point and hence in its own size, while the other images are
                         // fitted into boxes of 24 × 24 placed 38 apart.
                         UX::drawAtPoint(p, UX::uiImageNamed(QStringLiteral("follow_link_freestanding")),
                                         QPointF(20, 20), 1.0);
                         UX::drawInRect(p, UX::comboButtonImage(UX::velkaPopoverTitleColor()), QRectF(52, 14, 24, 24),
                                        1.0);
                         UX::drawEtchedInRect(p, glyph, QRectF(90, 14, 24, 24), 1.0);
                         UX::drawInRect(p, UX::copyTintedWithColor(glyph, UX::velkaLinkColor()), QRectF(128, 14, 24, 24),
                                        1.0);
                         UX::drawInRect(p, UX::rotatedByDegrees(glyph, 30), QRectF(166, 14, 24, 24), 1.0);
                         // The last argument is the opacity, 0.4 here against 1.0 for the others.
                         UX::drawInRect(p, glyph, QRectF(204, 14, 24, 24), 0.4);
                     });
                 }});

    // Both states load the same image; only the scale flag differs, and "centred" is the one with
    // scaling off.
    gallery.add({QStringLiteral("image-view"), QStringLiteral("UXImage"), QSizeF(100, 40),
                 {QStringLiteral("centred"), QStringLiteral("scaled")}, [](UXGalleryContext &context) {
                     auto view = std::make_unique<UXImage>();
                     view->setImage(UX::imageNamed(QStringLiteral("follow_link_freestanding")));
                     view->setScale(context.state == QStringLiteral("scaled"));
                     return view;
                 },
                 UX::velkaWindowBackgroundColor()});

    gallery.add({QStringLiteral("mirrored-row"), QStringLiteral("Right-to-left layout of a drawn row"),
                 QSizeF(300, 44), {QStringLiteral("normal")},
                 [](UXGalleryContext &) { return std::make_unique<MirroredRow>(); }});

    gallery.add({QStringLiteral("window"), QStringLiteral("UXBaseWindow with a sheet"), QSizeF(360, 220),
                 {QStringLiteral("plain"), QStringLiteral("sheet")}, [](UXGalleryContext &context) {
                     auto window = std::make_unique<UXBaseWindow>(QRectF(0, 0, 360, 220), UXWindowStyleMaskBorderless);
                     // In the unflipped content view the row reaches from 150 to 194, leaving 26
                     // above it. The side margins are 20 each: 20 + 320 + 20 = 360.
                     auto *row = new MirroredRow(QRectF(20, 150, 320, 44));
                     // The width follows the window, and the flexible margin below the row keeps
                     // its distance from the top edge fixed when the height changes.
                     row->setAutoresizingMask(UXViewWidthSizable | UXViewMinYMargin);
                     window->contentView()->addSubview(row);
                     if (context.state == QStringLiteral("sheet")) {
                         // Owned by the window, so it lives as long as the picture.
                         auto *sheet = new UXBaseWindow(QRectF(0, 0, 240, 120), UXWindowStyleMaskBorderless);
                         // The window flag keeps the sheet a separate top-level window. A plain
                         // change of parent would turn it into a child widget inside the window.
                         sheet->setParent(window.get(), Qt::Window);
                         // Reads the bounds when painting, so the fill and border fit whatever
                         // size the sheet gives its content view.
                         sheet->setContentView(new DrawingView([](UXView &view, QPainter &p) {
                             UXFillRect(p, UX::velkaSheetWindowBackgroundColor(), view.bounds());
                             UXStrokeRect(p, UX::velkaPreferencesGroupBoxBorderColor(),
                                          view.bounds().adjusted(0.5, 0.5, -0.5, -0.5));
                         }));
                         // Begun last, when the sheet already has its parent and content. Nothing
                         // has to happen when it ends, so no handler is passed.
                         window->beginSheet(sheet, nullptr);
                     }
                     return window;
                 }});
}
