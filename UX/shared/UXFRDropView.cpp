/*
 * Lays out and paints two kinds of drop well, with y measured upwards from the bezel's bottom
 * edge. In UXFRDropView effectiveImage() decides the state: while it is null the dashed bezel,
 * placeholder and title are painted, otherwise the image alone fills the bezel. Its title is built
 * in one place, so measuring and drawing use the same text attributes, and the placeholder is
 * stacked on the measured title. UXFirewallDropView leaves most of the painting to UXDropView and
 * adds its own placeholder on top.
 */
#include "UX/shared/UXFRDropView.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXPainting.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr double kPlaceholderSide = 27;
constexpr double kTitleBottom = 20;
constexpr double kImageTitleGap = 4;
constexpr double kStrokeRadius = 2;
constexpr double kDash = 3;
constexpr double kDashPhase = 10;

} // namespace

// --- UXFRDropView -------------------------------------------------------------

UXFRDropView::UXFRDropView(const QRectF &frame, QWidget *parent)
    : UXDropView(frame, parent), m_PlaceholderImage(UX::imageNamed(QStringLiteral("firewall_any_application_icon")))
{
}

QFont UXFRDropView::titleFont() const
{
    return UX::systemFontOfSize(11);
}

QColor UXFRDropView::titleColor() const
{
    return UX::velkaFirewallDropViewPlaceholderTitleColor();
}

QPainterPath UXFRDropView::bezelPath() const
{
    return UXDropView::bezelPath();
}

QPainterPath UXFRDropView::bezelStrokePath() const
{
    // Half a point of inset puts the 1-point line wholly inside the bezel: its centre lies at 0.5,
    // so it covers 0 to 1.
    return UX::bezierPathWithRoundedRect(bezelRect().adjusted(0.5, 0.5, -0.5, -0.5), kStrokeRadius);
}

QColor UXFRDropView::bezelColor() const
{
    return UX::velkaFirewallDropViewFillColor();
}

QColor UXFRDropView::bezelStrokeColor() const
{
    return UX::velkaFirewallDropViewStrokeColor();
}

std::optional<UXAttributedString> UXFRDropView::placeholderTitle() const
{
    const QString text = title();
    // Null and empty titles both give nullopt, so titleRect() gets a zero size and drawTitle()
    // paints nothing.
    if (text.isEmpty())
        return std::nullopt;
    UXParagraphStyle paragraph;
    paragraph.alignment = Qt::AlignHCenter;
    return UXAttributedString(text, {{NSForegroundColorAttributeName, titleColor()},
                                     {NSFontAttributeName, titleFont()},
                                     {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}});
}

QRectF UXFRDropView::titleRect() const
{
    const QRectF b = bezelRect();
    const std::optional<UXAttributedString> text = placeholderTitle();
    // Measured at the bezel's width with no height limit, so a long title wraps and grows upwards
    // from its fixed bottom edge.
    const QSizeF size = text ? UX::boundingRectWithSize(*text, QSizeF(b.width(), UXTextLayoutUnlimited)).size()
                             : QSizeF(0, 0);
    return mirrored(QRectF(b.x() + (b.width() - size.width()) / 2, b.y() + kTitleBottom, size.width(), size.height()));
}

QRectF UXFRDropView::imageRect() const
{
    const QRectF b = bezelRect();
    if (hasApplicationImage())
        return b;
    double height = kPlaceholderSide;
    if (!title().isNull()) {
        const std::optional<UXAttributedString> text = placeholderTitle();
        // With a title 14 high this is 14 + 27 + 4 = 45, so the image starts at 45 - 7 = 38, which
        // is 4 above the title's top at 20 + 14 = 34. With a null title it starts at 27 - 7 = 20,
        // where the title would have stood.
        height = text ? titleRect().height() + kPlaceholderSide + kImageTitleGap : kPlaceholderSide + kImageTitleGap;
    }
    // The image's bottom edge lies at height − 7 above the bezel's bottom.
    return mirrored(QRectF(b.x() + (b.width() - kPlaceholderSide) / 2, b.y() + height - 7, kPlaceholderSide,
                           kPlaceholderSide));
}

void UXFRDropView::drawBezel(QPainter &painter)
{
    if (hasApplicationImage())
        return;
    painter.save();
    UX::fillPath(painter, bezelPath(), bezelColor());
    QPen pen = UX::defaultPen(bezelStrokeColor(), 1);
    pen.setDashPattern(QList<qreal>{kDash, kDash});
    // Dashes and gaps repeat every 6 points, so an offset of 10 starts the path 4 into the
    // pattern: 2 points of gap, then the first full dash.
    pen.setDashOffset(kDashPhase);
    pen.setMiterLimit(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(bezelStrokePath());
    painter.restore();
}

void UXFRDropView::drawImage(QPainter &painter)
{
    if (hasApplicationImage()) {
        UX::drawInRect(painter, effectiveImage(), bezelRect(), 1.0);
        return;
    }
    // Flipped at each draw, so placeholderImage() keeps returning the image as it was loaded.
    if (!m_PlaceholderImage.isNull())
        UX::drawInRect(painter, UX::flippedByXIfDirectionIsRightToLeft(m_PlaceholderImage), imageRect(), 1.0);
}

void UXFRDropView::drawTitle(QPainter &painter)
{
    if (hasApplicationImage())
        return;
    const std::optional<UXAttributedString> text = placeholderTitle();
    if (!text)
        return;
    const QRectF rect = titleRect();
    UX::drawText(painter, [&] { UX::drawInRect(*text, &painter, rect); });
}

// --- UXFirewallDropView --------------------------------------------------------

UXFirewallDropView::UXFirewallDropView(const QRectF &frame, QWidget *parent) : UXDropView(frame, parent) {}

void UXFirewallDropView::setPlaceholderImage(const QImage &image)
{
    m_PlaceholderImage = UX::flippedByXIfDirectionIsRightToLeft(image);
    setNeedsDisplay();
}

QRectF UXFirewallDropView::placeholderImageRect() const
{
    if (m_PlaceholderImage.isNull())
        return QRectF();
    const QRectF b = bezelRect();
    return QRectF(b.x() + (b.width() - 24) / 2, b.y() + 10, 24, 24);
}

QRectF UXFirewallDropView::titleRect() const
{
    QRectF b = bezelRect();
    const std::optional<UXAttributedString> text = attributedTitle();
    QSizeF size = text ? UX::boundingRectWithSize(*text, QSizeF(b.width(), UXTextLayoutUnlimited)).size() : QSizeF();
    // Widens the measured text slightly to a whole number, 40.3 becoming 41, unless it nearly
    // fills the bezel. Without a title QSizeF() has the width -1, which becomes 0 here.
    if (size.width() < b.width() - 2)
        size.setWidth(std::round(size.width() + 1));
    const double x = b.x() + (b.width() - size.width()) / 2;
    if (!m_PlaceholderImage.isNull()) {
        // Above the placeholder, over the rest of the height.
        const double below = placeholderImageRect().y() + 24 + 5;
        // In a bezel 96 high that starts at 0, the title begins at 10 + 24 + 5 = 39 and gets the
        // remaining 57.
        b.setHeight(b.height() - below);
        return QRectF(x, below, size.width(), b.height());
    }
    // Centres the text but extends the rectangle up to the bezel's top: for 14 in 96 it starts at
    // 41 and is 55 high.
    return QRectF(x, b.y() + (b.height() - size.height()) / 2, size.width(), (b.height() + size.height()) / 2);
}

QRectF UXFirewallDropView::imageRect() const
{
    return bezelRect();
}

void UXFirewallDropView::drawBezel(QPainter &painter)
{
    if (effectiveImage().isNull())
        UXDropView::drawBezel(painter);
}

void UXFirewallDropView::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    UXDropView::drawRect(painter, dirtyRect);
    // Painted after the base class, so the placeholder lies over whatever that drew.
    if (!m_PlaceholderImage.isNull())
        UX::drawInRect(painter, m_PlaceholderImage, placeholderImageRect(), 1.0);
}
