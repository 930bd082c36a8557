// UXSegmentedCell: the segments of a segmented control, side by side in
// equal widths (in reverse order in right to left) while every label fits
// its share; otherwise each segment is as wide as its label, the room left
// shared equally, and when even that is too wide the short labels stay
// whole and the longest share what is left. The segments are drawn
// plainly (a framed rounded bar, the selected one filled), then each
// label at its own size centred in its segment: white on the selected one,
// in the segmented-control title colour on the others, in the system font
// at 13 points, cut in the middle with "…" when too wide.
//
//   UXSegmentedCell cell;
//   cell.setLabels({UX::localizedString("Allow"), UX::localizedString("Deny")});
//   cell.setSelectedSegment(0);
//   cell.draw(painter, bounds(), *this);
#pragma once

#include "UX/text/UXAttributedString.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QStringList>

class QPainter;
class UXView;

struct UXSegmentedCellStyle
{
    double fontSize = 13;
    QColor selectedTitleColor; // white
    QColor titleColor;         // velkaPreferencesSegmentedControlTitleColor
    // The segments themselves.
    QColor fillColor;
    QColor selectedFillColor;
    QColor borderColor;
    double cornerRadius = 4;
    double titleInset = 4; // of a segment's title rectangle, on both sides
    double labelPadding = 6; // around a label, in a segment sized to it

    static const UXSegmentedCellStyle &standard();
};

class UXSegmentedCell
{
public:
    QStringList labels() const { return m_Labels; }
    void setLabels(const QStringList &labels) { m_Labels = labels; }
    int segmentCount() const { return int(m_Labels.size()); }
    // -1: none.
    int selectedSegment() const { return m_SelectedSegment; }
    void setSelectedSegment(int segment) { m_SelectedSegment = segment; }

    // The segments' widths in a frame of that width, in segment order.
    QList<double> segmentWidths(double width) const;
    QRectF rectForSegment(int segment, const QRectF &frame) const;
    QRectF titleRectForSegment(int segment, const QRectF &frame) const;
    UXTextAttributes labelAttributes(int segment) const;
    // The label's own size (no wider than the title rectangle) centred in it.
    QRectF labelRectForSegment(int segment, const QRectF &frame) const;
    // The segment under a point, or -1.
    int segmentAtPoint(const QPointF &point, const QRectF &frame) const;

    void draw(QPainter &painter, const QRectF &frame, UXView &controlView) const;

private:
    QStringList m_Labels;
    int m_SelectedSegment = -1;
};
