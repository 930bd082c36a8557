/*
 * Measures, draws and locates attributed text by building a UXTextLayout for each call. The
 * drawing functions share one path: inside drawInUpright() they first report the layout to
 * recordIfCut(), then paint it from the origin. Nothing is kept between calls, so each one pays
 * for its layout again.
 */
#include "UX/text/NSAttributedString+UX.h"

#include "UX/text/UXCutTextRecorder.h"

#include <QPainter>

namespace UX {

QSizeF sizeConstrainedToWidth(const UXAttributedString &text, qreal width, qreal height)
{
    return textSizeRoundedUp(UXTextLayout(text, width, height).usedSize());
}

QRectF boundingRectWithSize(const UXAttributedString &text, const QSizeF &size)
{
    return QRectF(QPointF(0, 0), UXTextLayout(text, size.width(), size.height()).usedSize());
}

void drawInRect(const UXAttributedString &text, QPainter *painter, const QRectF &rect)
{
    const UXTextLayout layout(text, rect.width(), rect.height());
    drawInUpright(painter, rect, [&] {
        recordIfCut(layout, painter, rect);
        layout.draw(painter, QPointF());
    });
}

void drawInMeasuredRect(const UXAttributedString &text, QPainter *painter, const QRectF &rect)
{
    const UXTextLayout layout(text, rect.width() + 1.0 / 64, rect.height() + 1.0 / 64);
    drawInUpright(painter, rect, [&] {
        recordIfCut(layout, painter, rect);
        layout.draw(painter, QPointF());
    });
}

void drawCenteredInRect(const UXAttributedString &text, QPainter *painter, const QRectF &rect)
{
    // This first layout, in the whole rectangle, gives the size to centre and shows whether the
    // text fits; a second one is made for drawing.
    const UXTextLayout measured(text, rect.width(), rect.height());
    const QSizeF size = measured.usedSize();
    // Text measured at 40 × 14 in a 100 × 20 rectangle at the origin lands at x = 30, y = 3, and
    // the shift below makes that y = 4.
    QRectF centred(rect.x() + (rect.width() - size.width()) / 2, rect.y() + (rect.height() - size.height()) / 2,
                   size.width(), size.height());
    centred.translate(0, 1);
    // A hair wider than measured, so that the lines break where they were measured.
    const UXTextLayout layout(text, size.width() + 1.0 / 64, size.height() + 1.0 / 64);
    drawInUpright(painter, centred, [&] {
        // Whether it fits is the measure's; where it goes, the drawn layout's.
        recordIfCut(measured.isComplete() && !measured.overflowsWidth() ? layout : measured, painter, rect);
        layout.draw(painter, QPointF());
    });
}

void enumerateRectsForAttribute(const UXAttributedString &text, const QString &name, const QRectF &frame,
                                qreal lineFragmentPadding, UXRange range, unsigned options,
                                const AttributeRectsBlock &block)
{
    // Calling an empty std::function would throw.
    if (!block)
        return;
    // One layout serves all the runs, and its unlimited height keeps later lines from being cut
    // off.
    const UXTextLayout layout(text, frame.width(), UXTextLayoutUnlimited, lineFragmentPadding);
    text.enumerateAttribute(name, range, options, [&](const QVariant &value, UXRange run, bool *stop) {
        block(value, run, layout.rectsForCharacterRange(run), stop);
    });
}

} // namespace UX
