// UXTextLayout: an attributed text laid out in a text container of a width
// and a height, with QTextLayout; the measuring, hit areas and drawing of
// the interface's text go through it.
//
//   UXTextLayout layout(text, 200);              // height unlimited, no padding
//   QSizeF size = layout.usedSize();
//   layout.draw(painter, QPointF(x, y));         // y-down painter coordinates
//
// Coordinates are the container's, y growing downwards from its top-left
// corner. Paragraphs end at a line feed, a carriage return (CR LF counts
// once), U+2028, U+2029 and U+0085; the separator belongs to the paragraph's
// last line. Each line is as high as its fonts' ascent, descent and leading,
// raised for images; lines are stacked while they fit in the height. Text
// inside a line is inset by the line-fragment padding on both sides.
// Attachments (U+FFFC with NSAttachmentAttributeName) take the width of
// their image and break like an ideograph. A paragraph whose line-break mode
// truncates is one line; when it is wider than the line, characters at its
// start, end or middle are left out and "…" (with the attributes of the
// character before it) stands in their place: the laid-out line still
// covers all of the paragraph's characters, and the left-out ones occupy no
// width, just where the "…" starts. Not copyable; main thread (fonts).
#pragma once

#include "UX/text/UXAttributedString.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QTextLayout;

// The default inset of text in a line of a text container, in points.
inline constexpr qreal UXDefaultLineFragmentPadding = 5.0;
// The size standing for "unlimited" (QTextLayout takes widths far below the largest double).
inline constexpr qreal UXTextLayoutUnlimited = 1.0e6;

class UXTextLayout
{
public:
    struct Line
    {
        UXRange range;      // its characters, the paragraph separator included
        QRectF rect;        // the line fragment: the container's width
        QRectF usedRect;    // where its text is
        qreal baseline = 0; // y of the baseline
    };

    UXTextLayout(const UXAttributedString &text, qreal width, qreal height = UXTextLayoutUnlimited,
                 qreal lineFragmentPadding = 0);
    ~UXTextLayout();
    UXTextLayout(const UXTextLayout &) = delete;
    UXTextLayout &operator=(const UXTextLayout &) = delete;

    const UXAttributedString &text() const { return m_Text; }
    const QList<Line> &lines() const { return m_Lines; }
    // The widest line's text and the height of all lines, padding left out.
    QSizeF usedSize() const { return m_UsedSize; }
    // False when lines were left out because the height ran out (a
    // truncated paragraph is complete: its "…" stands for what is missing).
    bool isComplete() const { return m_Complete; }
    // A line whose text runs past the container's width: a paragraph that
    // does not wrap (clipping), or a glyph wider than the line.
    bool overflowsWidth() const { return m_OverflowsWidth; }

    // The rectangles the characters of the range occupy, one per line.
    QList<QRectF> rectsForCharacterRange(UXRange range) const;
    // The characters as laid out (after truncation), paragraphs that fit
    // joined with line feeds.
    QString displayedString() const;

    // Draws the text with its top-left corner at the origin; the painter's
    // coordinates grow downwards.
    void draw(QPainter *painter, QPointF origin) const;

private:
    struct Paragraph;
    struct Attachment
    {
        qsizetype index;
        UXTextAttachment attachment;
    };

    struct ParagraphText;

    // Paragraph by paragraph: its characters, its text and formats, "…" in
    // place of what does not fit when it truncates, then its lines stacked.
    void layOut(qreal width, qreal height);
    std::unique_ptr<Paragraph> paragraphFrom(qsizetype start) const;
    // Attachments become stand-ins (and are kept in m_Attachments).
    ParagraphText paragraphText(const Paragraph &paragraph);
    void truncate(Paragraph &paragraph, ParagraphText &text, qreal lineWidth);
    // Lines from y on, as many as fit in the height; false when one did
    // not (leftOutFrom: its first character).
    bool stackLines(Paragraph &paragraph, qreal width, qreal height, qreal &y, qreal &usedWidth,
                    qsizetype &leftOutFrom);
    // The line and the paragraph of a laid-out character.
    qreal xOfCursor(qsizetype index, qsizetype lineIndex) const;

    const UXAttributedString m_Text;
    const qreal m_Padding;
    std::vector<std::unique_ptr<Paragraph>> m_Paragraphs;
    QList<Line> m_Lines;
    // For each line: its paragraph and the QTextLine's number in it.
    QList<std::pair<int, int>> m_LineSources;
    QList<Attachment> m_Attachments;
    QSizeF m_UsedSize;
    bool m_Complete = true;
    bool m_OverflowsWidth = false;
};

namespace UX {

// Text sizes raised to whole points, the height by one more point:
// 10.2 × 14.5 → 11 × 16.
QSizeF textSizeRoundedUp(QSizeF size);
// A measured extent raised to a whole point plus one: 17 → 18, 16.2 → 18.
qreal textExtentRoundedUp(qreal extent);

// Runs the drawing with the painter's coordinates turned to grow downwards
// from the rectangle's top-left corner, whichever way the painter's own y
// grows (a y-up painter, an unflipped view's, has its y scale negative).
void drawInUpright(QPainter *painter, const QRectF &rect, const std::function<void()> &draw);

} // namespace UX
