// Measuring, hit areas and drawing of attributed text (NSAttributedString(UX)).
// The text type's own operations (appending, substrings, attachments, link
// tests) are members of UXAttributedString.
//
// Drawing takes the painter of the view being drawn, in the view's
// coordinates: when the painter's y scale is negative (an unflipped view,
// y up) a rectangle's top is its larger y; text is drawn upright either way.
#pragma once

#include "UX/text/UXAttributedString.h"
#include "UX/text/UXTextLayout.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <functional>

class QPainter;

namespace UX {

// The size the text needs within the width and height, raised to whole
// points and the height by one more: a text of 10.2 × 14.5 gives 11 × 16.
QSizeF sizeConstrainedToWidth(const UXAttributedString &text, qreal width, qreal height = UXTextLayoutUnlimited);

// The rectangle the text occupies laid out from the top-left corner of a
// container of that size (no padding), as measured: not rounded. Labels
// measure their titles with it.
QRectF boundingRectWithSize(const UXAttributedString &text, const QSizeF &size);

// Draws the text laid out in the rectangle's width, from its top, lines that
// do not fit in its height left out.
void drawInRect(const UXAttributedString &text, QPainter *painter, const QRectF &rect);
// Draws text measured with boundingRectWithSize in a rectangle of the
// measured size, laid out a hair wider so that its lines break where they
// were measured.
void drawInMeasuredRect(const UXAttributedString &text, QPainter *painter, const QRectF &rect);
// Draws the text centred in the rectangle, one point above the middle in a
// y-up view (the offset is +1 along the view's y).
void drawCenteredInRect(const UXAttributedString &text, QPainter *painter, const QRectF &rect);

// Lays the text out in a frame of that width (height unlimited) with the
// padding and calls the block for every run of the attribute inside the
// range, runs without it included (value invalid), with the rectangles its
// characters occupy: y-down coordinates from the frame's top-left corner.
// Setting *stop ends the enumeration.
using AttributeRectsBlock = std::function<void(const QVariant &value, UXRange range, const QList<QRectF> &rects, bool *stop)>;
void enumerateRectsForAttribute(const UXAttributedString &text, const QString &name, const QRectF &frame,
                                qreal lineFragmentPadding, UXRange range, unsigned options,
                                const AttributeRectsBlock &block);

} // namespace UX
