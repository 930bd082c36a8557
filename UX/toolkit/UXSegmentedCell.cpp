/*
 * Works out where the segments of a segmented control lie and paints them. The widths derived from
 * the labels feed the segment rectangles, and those feed the title and label rectangles, hit
 * testing and drawing, so a click matches what was painted as long as both use the same frame. No
 * layout is cached, so a changed label takes effect at the next query. The selection changes
 * colours only, not widths.
 */
#include "UX/toolkit/UXSegmentedCell.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXGeometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

const UXSegmentedCellStyle &UXSegmentedCellStyle::standard()
{
    // The values follow the field order of the struct, so a field added or moved there must be
    // matched here.
    static const UXSegmentedCellStyle style{13,
                                            Qt::white,
                                            UX::velkaPreferencesSegmentedControlTitleColor(),
                                            UX::velkaButtonBackgroundColor(),
                                            UX::velkaPreferencesSegmentedControlTitleColor(),
                                            UX::velkaButtonBorderColor(),
                                            4,
                                            4,
                                            6};
    return style;
}

QList<double> UXSegmentedCell::segmentWidths(double width) const
{
    const int count = segmentCount();
    // Guards the divisions by count below.
    if (count == 0)
        return {};
    const double equal = width / count;
    const UXSegmentedCellStyle &style = UXSegmentedCellStyle::standard();
    QList<double> wanted;
    bool fit = true;
    for (int segment = 0; segment < count; ++segment) {
        const UXAttributedString label(m_Labels.at(segment), labelAttributes(segment));
        const double labelWidth = UX::boundingRectWithSize(label, QSizeF(UXTextLayoutUnlimited, UXTextLayoutUnlimited)).width();
        // Rounded up so that a fraction of a point does not cut the label: one 37.2 wide wants 38
        // + 2 * (4 + 6) = 58.
        wanted.append(std::ceil(labelWidth) + 2 * (style.titleInset + style.labelPadding));
        // The equal split asks only for the title inset, not the padding; a single label that
        // misses it switches every segment to the uneven layout.
        fit = fit && labelWidth <= equal - 2 * style.titleInset;
    }
    if (fit)
        return QList<double>(count, equal);
    double total = 0;
    for (double w : std::as_const(wanted))
        total += w;
    QList<double> widths;
    // With 200 to fill and wanted widths of 40 and 120, the 40 left over adds 20 to each, giving
    // 60 and 140.
    if (total <= width) {
        // Each as wide as its label; the room left shared equally.
        for (double w : std::as_const(wanted))
            widths.append(w + (width - total) / count);
        return widths;
    }
    // Too little room for every label: the short ones stay whole and the
    // longest share what is left (cut in the middle with "…").
    QList<double> sorted = wanted;
    // From the narrowest up, the room still free is divided among the segments not yet placed; the
    // first to want more than that share sets the cap for itself and the longer ones. For 40, 100
    // and 120 in 200, the 40 fits its share of 66.7, then 100 exceeds 160 / 2, so the cap is 80
    // and the widths are 40, 80 and 80.
    std::sort(sorted.begin(), sorted.end());
    double cap = width / count;
    double below = 0;
    for (int i = 0; i < count; ++i) {
        const double share = (width - below) / (count - i);
        if (sorted.at(i) > share) {
            cap = share;
            break;
        }
        below += sorted.at(i);
        cap = sorted.at(i);
    }
    // Walks the unsorted list, so the widths come back in segment order.
    for (double w : std::as_const(wanted))
        widths.append(std::min(w, cap));
    return widths;
}

QRectF UXSegmentedCell::rectForSegment(int segment, const QRectF &frame) const
{
    const int count = segmentCount();
    if (segment < 0 || segment >= count)
        return QRectF();
    const QList<double> widths = segmentWidths(frame.width());
    // Laid out left to right, then in reverse order in right to left.
    double x = 0;
    for (int i = 0; i < segment; ++i)
        x += widths.at(i);
    const double width = widths.at(segment);
    // Mirrors the offset within the frame: widths 60 and 140 in 200 put segment 0 at 140 and
    // segment 1 at 0.
    if (UX::uiLayoutDirectionRightToLeft())
        x = frame.width() - x - width;
    return QRectF(frame.x() + x, frame.y(), width, frame.height());
}

QRectF UXSegmentedCell::titleRectForSegment(int segment, const QRectF &frame) const
{
    const double inset = UXSegmentedCellStyle::standard().titleInset;
    const QRectF rect = rectForSegment(segment, frame);
    // A null rectangle stays null, because labelRectForSegment() relies on that to recognise an
    // index out of range.
    return rect.isNull() ? rect : rect.adjusted(inset, 0, -inset, 0);
}

UXTextAttributes UXSegmentedCell::labelAttributes(int segment) const
{
    const UXSegmentedCellStyle &style = UXSegmentedCellStyle::standard();
    UXParagraphStyle paragraph;
    paragraph.alignment = Qt::AlignHCenter;
    paragraph.lineBreakMode = UXLineBreakByTruncatingMiddle;
    return {{NSFontAttributeName, UX::systemFontOfSize(style.fontSize)},
            {NSForegroundColorAttributeName, segment == m_SelectedSegment ? style.selectedTitleColor : style.titleColor},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

QRectF UXSegmentedCell::labelRectForSegment(int segment, const QRectF &frame) const
{
    const QRectF title = titleRectForSegment(segment, frame);
    if (title.isNull())
        return title;
    const UXAttributedString label(m_Labels.at(segment), labelAttributes(segment));
    const QSizeF size = UX::boundingRectWithSize(label, QSizeF(title.width(), UXTextLayoutUnlimited)).size();
    return UXGRCenterInRect(title, size);
}

int UXSegmentedCell::segmentAtPoint(const QPointF &point, const QRectF &frame) const
{
    for (int segment = 0; segment < segmentCount(); ++segment) {
        // QRectF::contains() counts the edges, so a point on the border shared by two segments
        // goes to the lower index.
        if (rectForSegment(segment, frame).contains(point))
            return segment;
    }
    return -1;
}

void UXSegmentedCell::draw(QPainter &painter, const QRectF &frame, UXView &) const
{
    const UXSegmentedCellStyle &style = UXSegmentedCellStyle::standard();
    // Half a point in from the frame, so that a one-point outline falls inside it.
    const QRectF bar = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath outline = UX::bezierPathWithRoundedRect(bar, style.cornerRadius);
    UX::fillPath(painter, outline, style.fillColor);
    painter.save();
    // Keeps the square selection fill and the separators within the rounded corners. The clip is
    // lifted before the outline is stroked, or it would cut off the outer half of that stroke.
    painter.setClipPath(outline, Qt::IntersectClip);
    if (m_SelectedSegment >= 0 && m_SelectedSegment < segmentCount())
        UXFillRect(painter, style.selectedFillColor, rectForSegment(m_SelectedSegment, frame));
    for (int segment = 1; segment < segmentCount(); ++segment) {
        // The separator goes on the side facing the previous segment, which is the right side when
        // the order is mirrored.
        const double x = UX::uiLayoutDirectionRightToLeft() ? UX::maxX(rectForSegment(segment, frame))
                                                            : UX::minX(rectForSegment(segment, frame));
        UXDrawLine(painter, style.borderColor, QPointF(x, UX::minY(frame)), QPointF(x, UX::maxY(frame)));
    }
    painter.restore();
    UX::strokePath(painter, outline, style.borderColor);

    for (int segment = 0; segment < segmentCount(); ++segment) {
        const UXAttributedString label(m_Labels.at(segment), labelAttributes(segment));
        const QRectF rect = labelRectForSegment(segment, frame);
        UX::drawText(painter, [&] { UX::drawInMeasuredRect(label, &painter, rect); });
    }
}
