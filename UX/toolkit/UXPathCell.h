// Used by tables that list files with their icons; nothing in this program makes one yet.
//
// UXPathCell: a table cell showing a file's icon and its path. The icon is
// a square as high as the cell, 2 points from the leading edge; the text
// keeps to the rest, h + 4 points in from the leading side, for drawing,
// its title and hit testing alike.
//
//   UXPathCell cell;
//   cell.setObjectValue(QStringLiteral("/home/ann/Documents"));
#pragma once

#include "UX/toolkit/UXTextFieldCell.h"

#include <QPointF>

struct UXPathCellStyle
{
    QColor textColor; // velkaPreferencesControlTitleColor
    double fontSize = 13;
    double iconInset = 2;   // from the leading edge
    double textSpacing = 4; // added to the icon's side

    static const UXPathCellStyle &standard();
};

class UXPathCell : public UXTextFieldCell
{
public:
    UXTextAttributes attributes() const override;

    QRectF iconRectForBounds(const QRectF &frame) const;
    // The frame with the icon's area cut off the leading side.
    QRectF drawingRectForBounds(const QRectF &frame) const override;
    // Whether a point of the control view hits the text.
    bool hitTest(const QPointF &point, const QRectF &frame) const;

    // The file's icon (UXWorkspace), then the text.
    void draw(QPainter &painter, const QRectF &frame, UXView &controlView) const override;
};
