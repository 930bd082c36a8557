/*
 * Implements a bordered plain text editor that can underline faulty ranges, and a red-framed box
 * that shows a message. The scroll view stores ranges of text positions, and an overlay above the
 * editor's viewport asks for their rectangles at each paint, so the lines follow scrolling and
 * rewrapping without being stored as geometry. The border is separate: two flags choose a colour
 * or none, and drawRect() fills the ring that layout() leaves free around the editor. The tooltip
 * measures its title at its present width and reports the height it needs.
 */
#include "UX/shared/UXFRScrollView.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UXSystemColors.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

// --- UXFRScrollView ------------------------------------------------------------

namespace {

// Draws the scroll view's error underlines over the text view's viewport. A
// child of the text view, not of the viewport, so that scrolling the text
// does not move it; it takes no mouse events.
class UXFRUnderlineOverlay final : public QWidget
{
public:
    UXFRUnderlineOverlay(UXFRScrollView &owner, QPlainTextEdit &text)
        : QWidget(&text), m_Owner(owner), m_Viewport(text.viewport())
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        // The viewport can change size without the text view doing so, for instance when the
        // vertical scroll bar appears.
        m_Viewport->installEventFilter(this);
    }
    // Gives the overlay the viewport's geometry in the text view's coordinates and raises it,
    // since the two are siblings and the viewport would otherwise cover it.
    void follow()
    {
        if (!m_Viewport || !parentWidget())
            return;
        setGeometry(QRect(m_Viewport->mapTo(parentWidget(), QPoint(0, 0)), m_Viewport->size()));
        raise();
        update();
    }
    QColor color;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The viewport, not the text view: this runs while the text view is being taken apart too.
        if (watched == m_Viewport.data() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
            follow();
        // The event is only observed; returning true would keep it from the viewport.
        return false;
    }
    // The rectangles are in viewport coordinates and need no translation, because follow() keeps
    // both widgets at the same place and size.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        for (const QRectF &rect : m_Owner.errorUnderlineRects())
            painter.fillRect(rect, color);
    }

private:
    // Used only for painting. follow() must stay off it, as the event filter can call it while the
    // widgets are being destroyed.
    UXFRScrollView &m_Owner;
    QPointer<QWidget> m_Viewport;
};

} // namespace

UXFRScrollView::UXFRScrollView(const QRectF &frame, QWidget *parent) : UXView(frame, parent)
{
    auto *text = new QPlainTextEdit(this);
    text->setFrameShape(QFrame::NoFrame);
    text->setFont(UX::systemFontOfSize(13));
    // Tab moves on to the next control instead of inserting a tab character.
    text->setTabChangesFocus(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_TextView = text;
    auto *overlay = new UXFRUnderlineOverlay(*this, *text);
    overlay->hide();
    m_UnderlineOverlay = overlay;
    // Scrolling or new text moves the underlined words.
    connect(text, &QPlainTextEdit::updateRequest, overlay, [overlay] { overlay->update(); });
    // Comes last because it places both the editor and the overlay created above.
    layout();
}

// The editor is inset one point more than the border's width; as a child widget it would otherwise
// paint over the ring.
void UXFRScrollView::layout()
{
    if (m_TextView)
        m_TextView->setGeometry(widgetRectForRect(bounds().adjusted(kBorderWidth + 1, kBorderWidth + 1,
                                                                    -kBorderWidth - 1, -kBorderWidth - 1)));
    if (auto *overlay = static_cast<UXFRUnderlineOverlay *>(m_UnderlineOverlay.data()))
        overlay->follow();
}

// The ranges are kept as given and clipped to the document only when drawn. Editing the text does
// not shift them here, so the caller has to set new ones.
void UXFRScrollView::setErrorUnderlines(const QList<UXRange> &ranges, const QColor &color)
{
    m_ErrorUnderlines = ranges;
    m_ErrorUnderlineColor = color;
    auto *overlay = static_cast<UXFRUnderlineOverlay *>(m_UnderlineOverlay.data());
    if (!overlay)
        return;
    overlay->color = color;
    overlay->setHidden(ranges.isEmpty());
    overlay->follow();
}

QList<QRectF> UXFRScrollView::errorUnderlineRects() const
{
    QList<QRectF> rects;
    if (!m_TextView)
        return rects;
    QTextDocument *document = m_TextView->document();
    // characterCount() includes the final paragraph separator: "abc" counts 4, giving a length of
    // 3.
    const int length = document->characterCount() - 1;
    const auto caret = [&](int position) {
        QTextCursor cursor(document);
        // QTextCursor refuses a position outside the document, so it is clamped first.
        cursor.setPosition(std::clamp(position, 0, std::max(0, length)));
        return m_TextView->cursorRect(cursor);
    };
    for (const UXRange &range : m_ErrorUnderlines) {
        if (range.length <= 0 || range.location >= length)
            continue;
        // A range that runs past the text is cut: location 3 and length 10 in a text of 5 end at
        // 5.
        const int end = int(std::min<qsizetype>(range.end(), length));
        // One line segment per visual line the range runs over.
        int from = int(range.location);
        QRect start = caret(from);
        // Carets are compared one position at a time, and a new top means a new visual line. For a
        // range from 2 to 8 where the text wraps at 5, position 5 closes a segment from caret 2 to
        // the right edge of character 4, and position 8 closes one from caret 5 to caret 8. The
        // caret at 5 already stands on the next line, so the first right edge is caret 4 plus that
        // character's width.
        for (int position = from + 1; position <= end; ++position) {
            const QRect here = caret(position);
            const bool lineEnds = here.top() != start.top();
            if (lineEnds || position == end) {
                const QRect last = lineEnds ? caret(position - 1) : here;
                const double right = lineEnds ? last.x() + QFontMetricsF(m_TextView->font()).horizontalAdvance(
                                                               document->characterAt(position - 1))
                                              : here.x();
                rects.append(QRectF(start.x(), start.bottom() - kErrorUnderlineThickness, right - start.x(),
                                    kErrorUnderlineThickness));
                start = here;
                from = position;
            }
        }
    }
    return rects;
}

// Showing either border clears the other's flag, so the latest call decides the colour.
void UXFRScrollView::showBorder()
{
    m_IsBorderVisisble = true;
    m_IsErrorBorderVisible = false;
    setNeedsDisplay();
}

void UXFRScrollView::hideBorder()
{
    m_IsBorderVisisble = false;
    setNeedsDisplay();
}

void UXFRScrollView::showErrorBorder()
{
    m_IsErrorBorderVisible = true;
    m_IsBorderVisisble = false;
    setNeedsDisplay();
}

// Does not bring back a normal border that showErrorBorder() replaced; showBorder() has to be
// called again.
void UXFRScrollView::hideErrorBorder()
{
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
    // The inner rectangle lies inside both outlines, so the odd-even rule leaves it unpainted.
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
    if (m_Title.isEmpty())
        return std::nullopt;
    UXParagraphStyle paragraph;
    paragraph.lineBreakMode = UXLineBreakByWordWrapping;
    return UXAttributedString(m_Title, {{NSFontAttributeName, font()},
                                        {NSForegroundColorAttributeName, titleColor()},
                                        {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}});
}

// The text is inset 6.5 on each side, 13 in total. In a box of 200 by 40 the title gets 187 by at
// least 27; if it wraps to a height of 45, it gets 45.
QRectF UXFRTooltip::titleRect() const
{
    const double width = bounds().width() - 13;
    double height = bounds().height() - 13;
    if (const auto title = attributedTitle())
        height = std::max(UX::boundingRectWithSize(*title, QSizeF(width, UXTextLayoutUnlimited)).height(), height);
    return QRectF(6.5, 6.5, width, height);
}

// Keeps the present width and only ever asks for more height: the 45-high title in a 200 by 40 box
// gives 200 by 58, a shorter one 200 by 40.
QSizeF UXFRTooltip::intrinsicContentSize() const
{
    if (!attributedTitle())
        return bounds().size();
    const QRectF title = titleRect();
    return QSizeF(title.width() + 13, title.height() + 13);
}

void UXFRTooltip::drawRect(QPainter &painter, const QRectF &)
{
    // The inset is half the 1.5-point stroke, which keeps the outline within the bounds.
    const QPainterPath box = UX::bezierPathWithRoundedRect(bounds().adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    UX::fillPath(painter, box, Qt::white);
    UX::strokePath(painter, box, Qt::red, 1.5);
    if (const auto title = attributedTitle()) {
        const QRectF rect = titleRect();
        UX::drawText(painter, [&] { UX::drawInRect(*title, &painter, rect); });
    }
}
