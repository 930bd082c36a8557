// UXTextFieldCell: a cell that draws one value as a line of text, the base
// of the toolkit's table cells (URL, path). A cell is a plain object, not a
// view: the control that owns it (a table's column, a tile) calls draw()
// from its own drawing with the cell's frame in its coordinates.
//
//   UXURLCell cell;
//   cell.setObjectValue(QStringLiteral("https://example.org/"));
//   cell.draw(painter, rowRect, tableView);
//
// The text is one line, centred vertically in the title rectangle, at the
// leading edge (mirrored in right to left), cut at the tail with "…" when
// it does not fit.
#pragma once

#include "UX/text/UXAttributedString.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QVariant>

class QPainter;
class UXView;

class UXTextFieldCell
{
public:
    UXTextFieldCell();
    virtual ~UXTextFieldCell();

    QVariant objectValue() const { return m_ObjectValue; }
    void setObjectValue(const QVariant &value) { m_ObjectValue = value; }
    QString stringValue() const { return m_ObjectValue.toString(); }
    void setStringValue(const QString &value) { m_ObjectValue = value; }

    // The attributes of the text.
    virtual UXTextAttributes attributes() const;
    UXAttributedString attributedStringValue() const;

    // The area the cell draws its content in, and its text in.
    virtual QRectF drawingRectForBounds(const QRectF &frame) const { return frame; }
    virtual QRectF titleRectForBounds(const QRectF &frame) const { return drawingRectForBounds(frame); }

    // Draws the cell in its frame, in the coordinates of the control view.
    virtual void draw(QPainter &painter, const QRectF &frame, UXView &controlView) const;

protected:
    // The text in the rectangle, centred vertically, inside UX::drawText.
    void drawTitle(QPainter &painter, const QRectF &rect) const;

private:
    QVariant m_ObjectValue;
};
