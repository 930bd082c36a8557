// Text drawing in views.
//
//   UX::drawString(painter, title, titleRect, UX::velkaButtonTitleFont(),
//                  UX::velkaPopoverTitleColor(), Qt::AlignHCenter | Qt::AlignVCenter);
//
// drawString lays the text out upright in the rectangle whatever the view's
// flippedness (see UX::drawUpright) and never lets Qt mirror the alignment:
// mirror it yourself with UX::invertTextAlignmentIfDirectionIsRightToLeft.
// Every title, label and cell text of the toolkit is drawn inside drawText.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

namespace UX {

// Runs block with antialiased text and shapes, then restores the painter.
// Nothing happens without a block. (Subpixel glyph positioning comes with
// the interface fonts, which are unhinted.)
void drawText(QPainter &painter, const std::function<void()> &block);

// One text in a rectangle, upright, inside drawText. Alignment is absolute
// (Qt::AlignLeft is the left); flags are Qt::TextFlag values, for example
// Qt::TextWordWrap.
void drawString(QPainter &painter, const QString &text, const QRectF &rect, const QFont &font, const QColor &color,
                Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, int flags = 0);

} // namespace UX
