// UXLabelTileCellView: a plain text in one font and colour, drawn in a tile
// as tall as its lines, centred vertically one point above the middle.
//
//   auto *name = UXTileCellView::addToView<UXLabelTileCellView>(*rootView(), QRectF(10, 180, 126, 36));
//   name->setTitle(threatName);
//   name->setAlignment(UXTextAlignmentCenter);
//   name->setLineBreakMode(UXLineBreakByTruncatingMiddle);
//
// Setting a property does not redraw (tiles are filled before they are
// first drawn and rebuilt when their content changes). The alignment is
// mirrored when drawn in a right-to-left layout. A label without a title
// draws nothing. It takes no events. The text's layout is kept between
// paints while the text and size stay, and taken from the tile view's kept
// layouts (UXTileTextLayouts) when the tile is built again. Main thread.
#pragma once

#include "UX/text/UXAttributedString.h"
#include "UX/text/UXTextLayout.h"
#include "UX/tiles/UXTileCellView.h"
#include "UX/tiles/UXTileTextLayouts.h"
#include "UX/toolkit/NSView+UXUILayoutDirection.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <memory>

class UXLabelTileCellView : public UXTileCellView
{
public:
    UXLabelTileCellView(const QRectF &frame, UXTileCellView *superview);

    // A null string is no title.
    QString title() const { return m_Title; }
    void setTitle(const QString &title) { m_Title = title; }
    // The interface font at 13 points at first.
    QFont font() const { return m_Font; }
    void setFont(const QFont &font) { m_Font = font; }
    // A dark grey (0.2) at first.
    QColor color() const { return m_Color; }
    void setColor(const QColor &color) { m_Color = color; }
    // Left at first.
    UXTextAlignment alignment() const { return m_Alignment; }
    void setAlignment(UXTextAlignment alignment) { m_Alignment = alignment; }
    // Word wrapping at first.
    UXLineBreakMode lineBreakMode() const { return m_LineBreakMode; }
    void setLineBreakMode(UXLineBreakMode mode) { m_LineBreakMode = mode; }

    void draw(QPainter &painter) override;
    // As wide as the bounds, as high as the title's lines there.
    QRectF titleRect() const;
    // Built afresh on each call: paragraph (mirrored alignment, line-break
    // mode), colour, font.
    UXTextAttributes attributes() const;
    // The title with the attributes; a subclass may add to it.
    virtual UXAttributedString attributedTitle() const;

private:
    // What a paint lays out, kept for the next paint of the same text in
    // the same size.
    UXTileTextLayouts::LayoutPtr layout(const UXAttributedString &text) const;

    mutable UXTileTextLayouts::LayoutPtr m_Layout;
    UXTextAlignment m_Alignment = UXTextAlignmentLeft;
    UXLineBreakMode m_LineBreakMode = UXLineBreakByWordWrapping;
    QString m_Title;
    QFont m_Font;
    QColor m_Color;
};
