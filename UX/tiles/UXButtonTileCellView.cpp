/*
 * Draws a push button from two helpers, the content manager for state, colours, font and image and
 * the layout manager for rectangles and paths, and turns mouse events into an action. The
 * highlighted flag joins the two sides: press and drag set it, drawing reads it, and a release
 * clicks if it is still set. Bezel, image and title are painted in that order, each through a
 * virtual step. The push-button variant replaces the bezel and the title attributes and keeps the
 * event handling.
 */
#include "UX/tiles/UXButtonTileCellView.h"

#include "UX/buttons/UXButton.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/tiles/UXTileCell.h"
#include "UX/tiles/UXTileView.h"
#include "UX/tiles/UXTileViewLayoutManager.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"

#include <QPainter>

UXButtonTileCellView::UXButtonTileCellView(const QRectF &frame, UXTileCellView *superview)
    : UXTileCellView(frame, superview)
    , m_LayoutManager(UXButtonLayoutManager::defaultButtonLayoutManager())
{
    // Either pointer may be null, and the content manager then keeps its own enabled state. The
    // view's state is copied once here, so later changes to it don't reach the button through this
    // code.
    const UXTileCell *tile = cell();
    const UXTileView *view = tile ? tile->view() : nullptr;
    if (view)
        m_ContentManager.setEnabled(view->contentManager().isEnabled());
}

QFont UXButtonTileCellView::defaultFont()
{
    return UXButtonContentManager().font();
}

void UXButtonTileCellView::setHighlighted(bool highlighted)
{
    // mouseDragged() calls this for each drag event, so an unchanged state must not cost a redraw.
    if (highlighted == isHighlighted())
        return;
    m_ContentManager.setHighlighted(highlighted);
    needsDisplay();
}

void UXButtonTileCellView::setLayoutManager(std::shared_ptr<UXButtonLayoutManager> layoutManager)
{
    // Null selects the default manager, since the drawing code dereferences m_LayoutManager
    // unchecked.
    m_LayoutManager = layoutManager ? std::move(layoutManager) : UXButtonLayoutManager::defaultButtonLayoutManager();
}

void UXButtonTileCellView::performClick()
{
    if (!isEnabled() || !m_Action)
        return;
    const Action action = m_Action; // the action may rebuild the tile
    action(*this);
}

void UXButtonTileCellView::draw(QPainter &painter)
{
    drawBezel(painter);
    drawImage(painter);
    drawTitle(painter);
}

void UXButtonTileCellView::drawBezel(QPainter &painter)
{
    const QRectF bezel = invertLayoutRectIfDirectionIsRightToLeft(m_LayoutManager->bezelRectForRect(bounds()));
    UX::fillPath(painter, m_LayoutManager->bezelPathForBezelRect(bezel), m_ContentManager.bezelColor());
    m_ContentManager.bezelStrokeGradient().drawInBezierPath(painter, m_LayoutManager->bezelStrokePathForBezelRect(bezel),
                                                           90);
}

void UXButtonTileCellView::drawImage(QPainter &painter)
{
    const QImage image = m_ContentManager.effectiveImage();
    if (image.isNull())
        return;
    const QRectF rect =
        invertLayoutRectIfDirectionIsRightToLeft(m_LayoutManager->imageRectForBezelRect(bounds(), title(), image));
    UX::drawInRect(painter, image, rect, 1.0);
}

void UXButtonTileCellView::drawTitle(QPainter &painter)
{
    const std::optional<UXAttributedString> text = attributedTitle();
    if (!text)
        return;
    const QRectF bezel = m_LayoutManager->bezelRectForRect(bounds());
    // The effective image is passed, the same one drawImage() paints, so the title is placed for
    // what is shown rather than for image().
    const QRectF rect = invertLayoutRectIfDirectionIsRightToLeft(
        m_LayoutManager->titleRectForBezelRect(bezel, text, m_ContentManager.effectiveImage(), true));
    UX::drawText(painter, [&] { UX::drawInRect(*text, &painter, rect); });
}

UXTextAttributes UXButtonTileCellView::titleAttributes() const
{
    UXParagraphStyle paragraph;
    paragraph.alignment = UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(alignment()));
    // One line: a title wider than the button is cut short, never spilt.
    paragraph.lineBreakMode = UXLineBreakByTruncatingTail;
    return {{NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)},
            {NSForegroundColorAttributeName, m_ContentManager.titleColor()},
            {NSFontAttributeName, font()}};
}

std::optional<UXAttributedString> UXButtonTileCellView::attributedTitle() const
{
    const QString text = title();
    // Tests for null, not empty: a default-constructed QString gives no title, while an empty
    // non-null one still gives an attributed string.
    if (text.isNull())
        return std::nullopt;
    return UXAttributedString(text, titleAttributes());
}

void UXButtonTileCellView::mouseDown(const UXEvent &)
{
    setHighlighted(true);
}

void UXButtonTileCellView::mouseDragged(const UXEvent &event)
{
    setHighlighted(UX::tileRectContainsPoint(bounds(), UX::locationInTileCellView(event, *this)));
}

void UXButtonTileCellView::mouseUp(const UXEvent &)
{
    // The release point is not examined. The flag left by the last press or drag decides, so
    // dragging out and letting go there does nothing.
    if (!isHighlighted())
        return;
    performClick();
    setHighlighted(false);
}

// --- UXPushButtonTileCellView -------------------------------------------------------

const UXGradient &UXPushButtonTileCellView::fillGradient() const
{
    return isHighlighted() ? UX::velkaPushedButtonBackgroundGradient() : UX::velkaButtonBackgroundGradient();
}

QColor UXPushButtonTileCellView::strokeColor() const
{
    return isHighlighted() ? UX::velkaPushedButtonBorderColor() : UX::velkaButtonBorderColor();
}

UXShadow UXPushButtonTileCellView::innerShadow() const
{
    return UXShadow{UX::velkaPushedButtonShadowColor(), QSizeF(0, -2), 3};
}

QPainterPath UXPushButtonTileCellView::bezelPath() const
{
    // Virtual so that the split button's halves can supply other corners; drawBezel() uses the
    // result for fill, border and shadow alike.
    return layoutManager()->bezelPathForBezelRect(
        invertLayoutRectIfDirectionIsRightToLeft(layoutManager()->bezelRectForRect(bounds())));
}

void UXPushButtonTileCellView::drawBezel(QPainter &painter)
{
    const QPainterPath path = bezelPath();
    // Saved so that painter state changed below doesn't reach the image and title drawn next.
    painter.save();
    fillGradient().drawInBezierPath(painter, path, 90);
    UX::strokePath(painter, path, strokeColor(), 0.5);
    if (isHighlighted()) {
        const UXShadow shadow = innerShadow();
        UXPushButton::drawInnerShadow(painter, path, shadow.shadowColor, shadow.shadowOffset, shadow.shadowBlurRadius);
    }
    painter.restore();
}

UXTextAttributes UXPushButtonTileCellView::titleAttributes() const
{
    UXParagraphStyle paragraph;
    paragraph.alignment = UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(alignment()));
    // One line: a title wider than the button is cut short, never spilt.
    paragraph.lineBreakMode = UXLineBreakByTruncatingTail;
    // Unlike in the base class, the colour doesn't come from the content manager, so setStyle()
    // doesn't affect it.
    return {{NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)},
            {NSForegroundColorAttributeName, UX::velkaPopoverTitleColor()},
            {NSFontAttributeName, font()}};
}
