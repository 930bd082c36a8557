/*
 * Lays out and draws a row whose title sits above a description, both measured against the width
 * left beside the picture and the sub-control. The layout functions are pure: they take sizes and
 * return rectangles. The button gathers those sizes from its own state in the private textRects(),
 * which both rectangle overrides call, so the two texts always come from one calculation. Dimming
 * stays apart from layout: an effect takes the rendered row and recolours its pixels with
 * dimmedColor().
 */
#include "UX/popover/UXProtectionComponentButton.h"

#include "UX/text/NSAttributedString+UX.h"

#include <QGraphicsEffect>
#include <QPainter>

namespace {

// Draws the row and its subviews with every colour's saturation taken out.
class DesaturateEffect final : public QGraphicsEffect
{
public:
    using QGraphicsEffect::QGraphicsEffect;

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull())
            return;
        // ARGB32 is not premultiplied, so dimmedColor() gets the real colour of a half-transparent
        // pixel and not one darkened by its alpha.
        QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(line[x]) != 0)
                    line[x] = UXProtectionComponentLayout::dimmedColor(QColor::fromRgba(line[x])).rgba();
            }
        }
        // The offset is in device coordinates. With the painter's transform left on, the image
        // would be moved and scaled a second time.
        const QTransform transform = painter->worldTransform();
        painter->setWorldTransform(QTransform());
        painter->drawImage(offset, image);
        painter->setWorldTransform(transform);
    }
};

} // namespace

namespace UXProtectionComponentLayout {

QColor dimmedColor(const QColor &color)
{
    // Pure red (255, 0, 0) has half lightness and becomes a middle grry of about 128. A grey has
    // hue -1, which fromHsl() accepts, and stays as it is.
    const QColor hsl = color.toHsl();
    return QColor::fromHsl(hsl.hslHue(), 0, hsl.lightness(), hsl.alpha()).toRgb();
}

double measuringWidth(const QRectF &bounds, bool hasImage, double subControlWidth)
{
    // For a 340-point row with a 62-point inset and a 36-point switch: 340 - 62 - (36 + 4 + 15) -
    // 2 = 221. Without a switch only the 15-point margin goes, which leaves 261.
    const double left = UXPopoverButtonGeometry::titleLeftInset(hasImage);
    const double right = subControlWidth > 0 ? subControlWidth + 4 + 15 : 15;
    return bounds.width() - left - right - 2;
}

std::pair<QRectF, QRectF> textRects(const QRectF &bounds, bool hasImage, const QSizeF &titleSize,
                                    const QSizeF &descriptionSize)
{
    const double left = bounds.x() + UXPopoverButtonGeometry::titleLeftInset(hasImage);
    // y runs up, so the description is placed first and the title above it. In a 64-point row with
    // a 16-point title and a 14-point description the block is 31 high, the description starts at
    // 17.5 and the title at 32.5.
    const double height = titleSize.height() + 1 + descriptionSize.height();
    const double bottom = bounds.y() + (bounds.height() - height) / 2 + 1;
    const QRectF description(left, bottom, descriptionSize.width(), descriptionSize.height());
    const QRectF title(left, bottom + descriptionSize.height() + 1, titleSize.width(), titleSize.height());
    return {title, description};
}

} // namespace UXProtectionComponentLayout

UXProtectionComponentButton::UXProtectionComponentButton(const QRectF &frame, QWidget *parent)
    : UXPopoverButton(frame, parent)
{
    setAdditionalTitleAlignment(UXTextAlignmentLeft);
}

void UXProtectionComponentButton::setDimmed(bool dimmed)
{
    if (dimmed == m_Dimmed)
        return;
    m_Dimmed = dimmed;
    // The effect is owned by the row and deleted when replaced.
    setGraphicsEffect(dimmed ? new DesaturateEffect(this) : nullptr);
    setNeedsDisplay();
}

std::pair<QRectF, QRectF> UXProtectionComponentButton::textRects() const
{
    const bool hasImage = !effectiveImage().isNull();
    // A missing or empty sub-control counts as width 0, which also drops the 4-point gap beside
    // it.
    double subControlWidth = 0;
    if (UXView *control = subControl(); control && !control->frame().size().isEmpty())
        subControlWidth = control->frame().width();
    const double width = UXProtectionComponentLayout::measuringWidth(bounds(), hasImage, subControlWidth);
    QSizeF titleSize;
    if (const auto title = attributedTitle())
        titleSize = UX::sizeConstrainedToWidth(*title, width);
    QSizeF descriptionSize;
    if (const auto description = additionalAttributedTitle())
        descriptionSize = UX::sizeConstrainedToWidth(*description, width);
    return UXProtectionComponentLayout::textRects(bounds(), hasImage, titleSize, descriptionSize);
}

QRectF UXProtectionComponentButton::titleRect() const
{
    // textRects() works left to right; mirroring happens only in these two overrides, once for
    // each rectangle.
    return invertLayoutRectIfDirectionIsRightToLeft(textRects().first);
}

QRectF UXProtectionComponentButton::additionalTitleRect() const
{
    return invertLayoutRectIfDirectionIsRightToLeft(textRects().second);
}

UXTextAttributes UXProtectionComponentButton::additionalTitleAttributes() const
{
    UXTextAttributes attributes = UXPopoverButton::additionalTitleAttributes();
    auto paragraph = attributes.value(NSParagraphStyleAttributeName).value<UXParagraphStyle>();
    paragraph.lineBreakMode = UXLineBreakByWordWrapping;
    attributes.insert(NSParagraphStyleAttributeName, QVariant::fromValue(paragraph));
    return attributes;
}
