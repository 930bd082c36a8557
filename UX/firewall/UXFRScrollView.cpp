/*
 * Draws a plain-text editor inside a coloured ring, and a separate rounded box with wrapped text.
 * For the editor, two flags choose the normal or the error ring; each show method sets one and
 * clears the other, and ringColor turns them into a colour, or none, for drawRect. The box takes
 * its text area from its bounds, and both its drawing and its intrinsic size rely on that area.
 * Colours and the font stay unset until given, and their defaults are looked up at each read.
 */
#include "UX/firewall/UXFRScrollView.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UXSystemColors.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"

#include <QPainter>
#include <QPlainTextEdit>

#include <algorithm>

// --- UXFRScrollView ------------------------------------------------------------

UXFRScrollView::UXFRScrollView(const QRectF &frame, QWidget *parent) : UXView(frame, parent)
{
    // The view is the editor's Qt parent and deletes it.
    auto *text = new QPlainTextEdit(this);
    text->setFrameShape(QFrame::NoFrame);
    text->setFont(UX::systemFontOfSize(13));
    // Tab moves the focus on instead of putting a tab character into the text.
    text->setTabChangesFocus(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lines wrap at the editor's width, so there is no need to scroll sideways.
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_TextView = text;
    // The first placement has to wait until m_TextView is set, as layout does nothing without it.
    layout();
}

void UXFRScrollView::layout()
{
    // The inset is one point more than the ring's width on each side: the editor is a child and is
    // painted over the view, so it must not reach the ring.
    if (m_TextView)
        m_TextView->setGeometry(widgetRectForRect(bounds().adjusted(kBorderWidth + 1, kBorderWidth + 1,
                                                                    -kBorderWidth - 1, -kBorderWidth - 1)));
}

void UXFRScrollView::showBorder()
{
    m_IsBorderVisisble = true;
    m_IsErrorBorderVisible = false;
    setNeedsDisplay();
}

void UXFRScrollView::hideBorder()
{
    // Leaves the error flag alone, so an error ring stays visible after this call.
    m_IsBorderVisisble = false;
    setNeedsDisplay();
}

void UXFRScrollView::showErrorBorder()
{
    m_IsErrorBorderVisible = true;
    m_IsBorderVisisble = false;
    setNeedsDisplay();
}

void UXFRScrollView::hideErrorBorder()
{
    // The normal ring does not come back by itself: showErrorBorder cleared its flag, and the
    // owner has to call showBorder again.
    m_IsErrorBorderVisible = false;
    setNeedsDisplay();
}

QColor UXFRScrollView::borderColor() const
{
    return m_BorderColor.value_or(UX::gridColor());
}

void UXFRScrollView::setBorderColor(const QColor &color)
{
    m_BorderColor = color;
    setNeedsDisplay();
}

QColor UXFRScrollView::errorBorderColor() const
{
    return m_ErrorBorderColor.value_or(QColor(Qt::red));
}

void UXFRScrollView::setErrorBorderColor(const QColor &color)
{
    m_ErrorBorderColor = color;
    setNeedsDisplay();
}

std::optional<QColor> UXFRScrollView::ringColor() const
{
    if (m_IsBorderVisisble)
        return borderColor();
    if (m_IsErrorBorderVisible)
        return errorBorderColor();
    return std::nullopt;
}

void UXFRScrollView::drawRect(QPainter &painter, const QRectF &)
{
    const std::optional<QColor> color = ringColor();
    if (!color)
        return;
    // The ring between the bounds and the bounds inset by the width.
    QPainterPath ring;
    // With this rule the inner rectangle, enclosed twice, counts as outside. The winding rule
    // would fill the whole view, as both rectangles run the same way round.
    ring.setFillRule(Qt::OddEvenFill);
    ring.addRect(bounds());
    ring.addRect(bounds().adjusted(kBorderWidth, kBorderWidth, -kBorderWidth, -kBorderWidth));
    UX::fillPath(painter, ring, *color);
}

// --- UXFRTooltip -----------------------------------------------------------------

UXFRTooltip::UXFRTooltip(const QRectF &frame, QWidget *parent) : UXView(frame, parent) {}

void UXFRTooltip::setTitle(const QString &title)
{
    m_Title = title;
    setNeedsDisplay();
}

QFont UXFRTooltip::font() const
{
    return m_Font.value_or(UX::systemFontOfSize(12));
}

void UXFRTooltip::setFont(const QFont &font)
{
    m_Font = font;
    setNeedsDisplay();
}

QColor UXFRTooltip::titleColor() const
{
    return m_TitleColor.value_or(QColor(Qt::red));
}

void UXFRTooltip::setTitleColor(const QColor &color)
{
    m_TitleColor = color;
    setNeedsDisplay();
}

std::optional<UXAttributedString> UXFRTooltip::attributedTitle() const
{
    // Null and empty titles are treated alike: the box is drawn without text and keeps its current
    // size.
    if (m_Title.isEmpty())
        return std::nullopt;
    UXParagraphStyle paragraph;
    // titleRect measures with a fixed width and a free height, which calls for text that wraps.
    paragraph.lineBreakMode = UXLineBreakByWordWrapping;
    return UXAttributedString(m_Title, {{NSFontAttributeName, font()},
                                        {NSForegroundColorAttributeName, titleColor()},
                                        {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}});
}

QRectF UXFRTooltip::titleRect() const
{
    // The 13 is the margin of 6.5 on both sides.
    const double width = bounds().width() - 13;
    double height = bounds().height() - 13;
    // The text can make the area taller but not lower. In bounds of 200 × 40 the area is 187 × 27;
    // a text 48 high makes it 187 × 48 and the intrinsic size 200 × 61, while one 16 high leaves
    // 200 × 40.
    if (const auto title = attributedTitle())
        height = std::max(UX::boundingRectWithSize(*title, QSizeF(width, UXTextLayoutUnlimited)).height(), height);
    return QRectF(6.5, 6.5, width, height);
}

QSizeF UXFRTooltip::intrinsicContentSize() const
{
    if (!attributedTitle())
        return bounds().size();
    const QRectF title = titleRect();
    return QSizeF(title.width() + 13, title.height() + 13);
}

void UXFRTooltip::drawRect(QPainter &painter, const QRectF &)
{
    // The inset is half of the 1.5 line width, so the outer edge of the outline falls on the
    // bounds and is not cut off.
    const QPainterPath box = UX::bezierPathWithRoundedRect(bounds().adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    UX::fillPath(painter, box, Qt::white);
    UX::strokePath(painter, box, Qt::red, 1.5);
    if (const auto title = attributedTitle()) {
        const QRectF rect = titleRect();
        UX::drawText(painter, [&] { UX::drawInRect(*title, &painter, rect); });
    }
}
