// UXPopUpButtonCell: the cell of a pop-up button whose title is drawn in
// black: all of the title takes the attributes of its first character, with
// a black foreground. An empty title keeps the plain attributes.
//
//   UXPopUpButtonCell cell;
//   cell.setTitle(UX::localizedString("Every day"));
//   cell.draw(painter, bounds(), *this);
#pragma once

#include "UX/text/UXAttributedString.h"

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;
class UXView;

struct UXPopUpButtonCellStyle
{
    double fontSize = 13;
    QColor titleColor;  // the plain title's colour (the control text colour)
    QColor borderColor; // velkaButtonBorderColor
    double cornerRadius = 4;
    double titleInset = 8;     // from the leading edge
    double indicatorWidth = 22; // the arrows at the trailing edge

    static const UXPopUpButtonCellStyle &standard();
};

class UXPopUpButtonCell
{
public:
    QString title() const { return m_Title.string(); }
    void setTitle(const QString &title);
    // A title with attributes of its own (the plain one is replaced).
    void setAttributedTitle(const UXAttributedString &title) { m_Title = title; }
    // The title as drawn (see above).
    UXAttributedString attributedTitle() const;
    static UXAttributedString blackTitle(const UXAttributedString &title);

    QRectF titleRectForBounds(const QRectF &frame) const;
    QRectF indicatorRectForBounds(const QRectF &frame) const;
    // A bezel, the title, and the up-and-down arrows.
    void draw(QPainter &painter, const QRectF &frame, UXView &controlView) const;

private:
    UXAttributedString m_Title;
};
