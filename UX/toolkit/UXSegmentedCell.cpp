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

const UXSegmentedCellStyle &UXSegmentedCellStyle::standard()
{
    static const UXSegmentedCellStyle style{13,
                                            Qt::white,
                                            UX::velkaPreferencesSegmentedControlTitleColor(),
                                            UX::velkaButtonBackgroundColor(),
                                            UX::velkaPreferencesSegmentedControlTitleColor(),
                                            UX::velkaButtonBorderColor(),
                                            4,
                                            4};
    return style;
}

QRectF UXSegmentedCell::rectForSegment(int segment, const QRectF &frame) const
{
    const int count = segmentCount();
    if (segment < 0 || segment >= count)
        return QRectF();
    const double width = frame.width() / count;
    const int position = UX::uiLayoutDirectionRightToLeft() ? count - 1 - segment : segment;
    return QRectF(frame.x() + position * width, frame.y(), width, frame.height());
}

QRectF UXSegmentedCell::titleRectForSegment(int segment, const QRectF &frame) const
{
    const double inset = UXSegmentedCellStyle::standard().titleInset;
    const QRectF rect = rectForSegment(segment, frame);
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
        if (rectForSegment(segment, frame).contains(point))
            return segment;
    }
    return -1;
}

void UXSegmentedCell::draw(QPainter &painter, const QRectF &frame, UXView &) const
{
    const UXSegmentedCellStyle &style = UXSegmentedCellStyle::standard();
    const QRectF bar = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath outline = UX::bezierPathWithRoundedRect(bar, style.cornerRadius);
    UX::fillPath(painter, outline, style.fillColor);
    painter.save();
    painter.setClipPath(outline, Qt::IntersectClip);
    if (m_SelectedSegment >= 0 && m_SelectedSegment < segmentCount())
        UXFillRect(painter, style.selectedFillColor, rectForSegment(m_SelectedSegment, frame));
    for (int segment = 1; segment < segmentCount(); ++segment) {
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
