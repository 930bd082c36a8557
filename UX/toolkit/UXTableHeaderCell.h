// UXTableHeaderCell: the header cell of the toolkit's tables: a white cell
// framed in the grid colour with its title in the preferences' control
// title colour, the system font at 11 points, 10 points in from the leading
// edge, cut at the tail with "…".
#pragma once

#include "UX/text/UXAttributedString.h"

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;
class UXView;

struct UXTableHeaderCellStyle
{
    QColor fillColor;   // velkaFirewallTableHeaderFillColor
    QColor strokeColor; // the grid colour
    QColor textColor;   // velkaPreferencesControlTitleColor
    double fontSize = 11;
    double textInset = 10;

    static const UXTableHeaderCellStyle &standard();
};

class UXTableHeaderCell
{
public:
    explicit UXTableHeaderCell(const QString &title = QString()) : m_Title(title) {}

    QString title() const { return m_Title; }
    void setTitle(const QString &title) { m_Title = title; }

    UXTextAttributes attributes() const;
    // The frame moved 10 points in from the leading side and 10 narrower.
    QRectF titleRectForBounds(const QRectF &frame) const;
    // The fill, the frame line, then the title centred vertically; no bezel.
    void draw(QPainter &painter, const QRectF &frame, UXView *controlView = nullptr) const;

private:
    QString m_Title;
};
