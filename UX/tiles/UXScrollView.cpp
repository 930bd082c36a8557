/*
 * Scrolls by changing an offset instead of moving a widget: the document view keeps the size of
 * the bounds and is repainted for each new offset. Wheel events, track clicks and knob drags all
 * end in scrollPoint, which clamps the offset, stores it, asks for redraws and then signals. A new
 * document or frame size goes through the same function, so an offset past the new end is pulled
 * back. The scroller keeps no position of its own and works out its knob from the scroll view at
 * each use.
 */
#include "UX/tiles/UXScrollView.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"

#include <QPainter>

#include <algorithm>

UXScrollView::UXScrollView(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent)
{
    m_Scroller = new UXScroller(*this);
    addSubview(m_Scroller);
    m_ArrangedSize = frame.size();
    arrange();
}

UXScrollView::~UXScrollView()
{
    frameDidChange.unsubscribeAll();
    boundsDidChange.unsubscribeAll();
}

void UXScrollView::setDocumentView(UXView *view)
{
    // Setting the current view again must stop here, or the code below would delete it and then
    // install the dead pointer.
    if (view == m_DocumentView)
        return;
    if (m_DocumentView) {
        UXView *old = m_DocumentView;
        // Cleared before the removal, so documentView() answers null to whatever runs while the
        // old view is taken out.
        m_DocumentView = nullptr;
        old->removeFromSuperview();
        delete old;
    }
    m_DocumentView = view;
    if (view) {
        view->setFrame(bounds());
        view->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
        addSubview(view, false, m_Scroller);
    }
    updateScroller();
}

void UXScrollView::setDocumentSize(const QSizeF &size)
{
    if (size == m_DocumentSize)
        return;
    m_DocumentSize = size;
    // The knob's length depends on the document size even when the offset stays valid, and
    // scrollPoint returns early in that case.
    updateScroller();
    scrollPoint(m_Offset);
}

QPointF UXScrollView::clamped(const QPointF &offset) const
{
    const QSizeF content = contentSize();
    // The lower limit of 0 keeps std::clamp's range in order: a document 300 high in a view 480
    // high would otherwise give a maximum of -180.
    const double maxX = std::max(0.0, m_DocumentSize.width() - content.width());
    const double maxY = std::max(0.0, m_DocumentSize.height() - content.height());
    return QPointF(std::clamp(offset.x(), 0.0, maxX), std::clamp(offset.y(), 0.0, maxY));
}

void UXScrollView::scrollPoint(const QPointF &point)
{
    const QPointF offset = clamped(point);
    if (offset == m_Offset)
        return;
    m_Offset = offset;
    if (m_DocumentView)
        m_DocumentView->setNeedsDisplay();
    m_Scroller->setNeedsDisplay();
    boundsDidChange.fire();
}

void UXScrollView::setFrame(const QRectF &frame)
{
    UXView::setFrame(frame);
    if (frame.size() == m_ArrangedSize)
        return;
    m_ArrangedSize = frame.size();
    arrange();
    frameDidChange.fire();
    // Growing can leave the offset past the end: with a document 1000 high and offset 600, going
    // from height 400 to 500 lowers the maximum to 500. Subscribers to frameDidChange still see
    // the old offset.
    scrollPoint(m_Offset);
}

void UXScrollView::arrange()
{
    const QRectF b = bounds();
    if (m_DocumentView)
        m_DocumentView->setFrame(b);
    const double width = UXScrollerStyle::shared().width;
    m_Scroller->setFrame(invertLayoutRectIfDirectionIsRightToLeft(QRectF(b.width() - width, 0, width, b.height())));
    updateScroller();
}

void UXScrollView::updateScroller()
{
    m_Scroller->setHidden(m_DocumentSize.height() <= contentSize().height());
    m_Scroller->setNeedsDisplay();
}

void UXScrollView::scrollWheel(const UXEvent &event)
{
    // Deltas that are not precise are multiplied by 40 / 10 = 4, so a delta of 10 moves 40 points.
    const QPointF delta = event.scrollingDelta() * (event.hasPreciseScrollingDeltas() ? 1.0 : kLineScroll / 10.0);
    const QPointF before = m_Offset;
    scrollPoint(m_Offset - delta);
    if (m_Offset == before)
        UXView::scrollWheel(event); // at an end: the enclosing view may scroll
}

// --- UXScroller -------------------------------------------------------------------

const UXScrollerStyle &UXScrollerStyle::shared()
{
    static const UXScrollerStyle style;
    return style;
}

UXScroller::UXScroller(UXScrollView &scrollView)
    : UXView(QRectF(0, 0, UXScrollerStyle::shared().width, 0))
    , m_ScrollView(scrollView)
{
}

QRectF UXScroller::knobRect() const
{
    const UXScrollerStyle &style = UXScrollerStyle::shared();
    const double visible = m_ScrollView.contentSize().height();
    const double document = m_ScrollView.documentSize().height();
    // Besides hiding the knob, this keeps both divisors below above zero.
    if (document <= visible || visible <= 0)
        return QRectF();
    const double track = bounds().height() - 2 * style.inset;
    // With a view 480 high and a document of 4800, the track is 475 and the knob 47.5; its top
    // runs from 2.5 to 430 as the offset goes from 0 to 4320. A document of 48000 would give 4.75,
    // raised to 24.
    const double length = std::min(track, std::max(style.minimumKnobLength, track * visible / document));
    const double y = style.inset + (track - length) * (m_ScrollView.scrollOffset().y() / (document - visible));
    const double x = UX::uiLayoutDirectionRightToLeft() ? style.inset : bounds().width() - style.inset - style.knobWidth;
    return QRectF(x, y, style.knobWidth, length);
}

void UXScroller::drawRect(QPainter &painter, const QRectF &)
{
    const QRectF knob = knobRect();
    if (knob.isNull())
        return;
    const UXScrollerStyle &style = UXScrollerStyle::shared();
    UXFillRoundedRect(painter, m_Pressed ? style.pressedKnobColor : style.knobColor, knob, style.knobWidth / 2);
}

void UXScroller::mouseDown(const UXEvent &event)
{
    const QRectF knob = knobRect();
    if (knob.isNull())
        return;
    const QPointF start = event.locationInView(this);
    const double visible = m_ScrollView.contentSize().height();
    // A page is the visible height less 20, so 480 moves 460 and keeps a strip in sight; below 40
    // half the height is larger and is used.
    if (!(start.y() >= knob.y() && start.y() < UX::maxY(knob))) {
        // The track pages towards the click.
        const double page = std::max(visible - 20, visible / 2);
        const QPointF offset = m_ScrollView.scrollOffset();
        m_ScrollView.scrollPoint(QPointF(offset.x(), offset.y() + (start.y() < knob.y() ? -page : page)));
        return;
    }
    // The drag is measured from these starting values rather than step by step, so a pointer that
    // overshoots an end and comes back meets the knob at the same place.
    const double startOffset = m_ScrollView.scrollOffset().y();
    const UXScrollerStyle &style = UXScrollerStyle::shared();
    const double travel = bounds().height() - 2 * style.inset - knob.height();
    const double range = m_ScrollView.documentSize().height() - visible;
    m_Pressed = true;
    setNeedsDisplay();
    mouseTrackWithBlock([this, start, startOffset, travel, range](const UXEvent &e, const QPointF &location) {
        // A knob that fills the track has no travel, and the division must be skipped.
        if (travel > 0) {
            const double y = startOffset + (location.y() - start.y()) * range / travel;
            m_ScrollView.scrollPoint(QPointF(m_ScrollView.scrollOffset().x(), y));
        }
        if (e.type() == UXEventTypeLeftMouseUp) {
            m_Pressed = false;
            setNeedsDisplay();
        }
    });
}
