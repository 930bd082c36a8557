/*
 * Draws text with a painter whose state is the same before and after: drawString sets its font,
 * pen and direction inside drawText's save and restore, and draws in the local rectangle that
 * drawUpright hands it.
 */
#include "UX/toolkit/NSView+UXTextDrawing.h"

#include "UX/text/UXCutTextRecorder.h"
#include "UX/toolkit/UXPainting.h"

#include <QFontMetricsF>

#include <QPainter>

namespace UX {

void drawText(QPainter &painter, const std::function<void()> &block)
{
    if (!block)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    block();
    painter.restore();
}

void drawString(QPainter &painter, const QString &text, const QRectF &rect, const QFont &font, const QColor &color,
                Qt::Alignment alignment, int flags)
{
    drawText(painter, [&] {
        drawUpright(painter, rect, [&](QPainter &p, const QRectF &local) {
            p.setFont(font);
            p.setPen(color);
            p.setLayoutDirection(Qt::LeftToRight);
            // Measuring lays the text out a second time, so it is done only while a recorder is
            // current.
            if (UXCutTextRecorder::current())
                recordIfCut(text, QFontMetricsF(font).boundingRect(local, int(alignment) | flags, text), &p, local);
            p.drawText(local, int(alignment | Qt::AlignAbsolute) | flags, text);
        });
    });
}

} // namespace UX
