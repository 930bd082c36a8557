/*
 * Lays out attributed text paragraph by paragraph, one QTextLayout each, and stacks the lines into
 * the given width and height. The constructor runs layOut() once: it copies a paragraph's
 * characters and formats, shortens them around "…" when the mode asks for it and they are too
 * wide, and places the lines. m_Lines and m_LineSources grow together, so one index serves both.
 * Ranges and attachment positions count in the original string, and displayIndex() translates them
 * for the laid-out text. Drawing and the geometry queries only read this result.
 */
#include "UX/text/UXTextLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <cmath>
#include <optional>

namespace {

// Stands in for an attachment in the laid-out text: one character that
// breaks like an ideograph, whose width a letter spacing sets.
constexpr char16_t kAttachmentStandIn = 0x4E00;

bool isParagraphSeparator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029 || u == 0x0085;
}

// Zero-width marks that steer breaks and direction (a joiner between a
// path's characters, the isolates around a name). A font without them has
// them drawn from a fallback font, whose ascent and descent would raise
// the line: they are laid out in a tiny font instead. The joiners that
// shape scripts and emoji sequences (U+200C, U+200D) stay in their run.
bool isInvisibleMark(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x200B || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2060 && u <= 0x2064) || (u >= 0x2066 && u <= 0x206F) || u == 0xFEFF;
}

QFont fontOf(const UXTextAttributes &attributes)
{
    const QVariant font = attributes.value(NSFontAttributeName);
    // A string variant also converts to QFont, so the exact type is checked as well; any other
    // value gives the default font.
    return font.canConvert<QFont>() && font.typeId() == QMetaType::QFont ? font.value<QFont>() : UX::defaultTextFont();
}

std::optional<UXTextAttachment> attachmentOf(const UXTextAttributes &attributes)
{
    const QVariant value = attributes.value(NSAttachmentAttributeName);
    if (!value.canConvert<UXTextAttachment>() || value.typeId() != qMetaTypeId<UXTextAttachment>())
        return std::nullopt;
    return value.value<UXTextAttachment>();
}

UXParagraphStyle paragraphStyleOf(const UXTextAttributes &attributes)
{
    const QVariant value = attributes.value(NSParagraphStyleAttributeName);
    if (value.typeId() != qMetaTypeId<UXParagraphStyle>())
        return {};
    return value.value<UXParagraphStyle>();
}

// Missing or mistyped attributes fall back to the default font, black and no underline.
QTextCharFormat characterFormat(const UXTextAttributes &attributes)
{
    QTextCharFormat format;
    format.setFont(fontOf(attributes));
    const QVariant color = attributes.value(NSForegroundColorAttributeName);
    format.setForeground(color.typeId() == QMetaType::QColor ? color.value<QColor>() : QColor(Qt::black));
    if (attributes.value(NSUnderlineStyleAttributeName).toInt() != 0)
        format.setFontUnderline(true);
    return format;
}

bool truncates(UXLineBreakMode mode)
{
    return mode == UXLineBreakByTruncatingHead || mode == UXLineBreakByTruncatingTail ||
           mode == UXLineBreakByTruncatingMiddle;
}

// The width of the text on one unbounded line.
qreal naturalWidth(const QString &text, const QFont &font, const QTextOption &option,
                   const QList<QTextLayout::FormatRange> &formats)
{
    QTextLayout probe(text, font);
    probe.setTextOption(option);
    probe.setFormats(formats);
    probe.beginLayout();
    qreal width = 0;
    // Only the first line is measured, so the result covers the whole text only with an option
    // that does not wrap, as the truncating modes set it.
    QTextLine line = probe.createLine();
    if (line.isValid()) {
        line.setLineWidth(UXTextLayoutUnlimited);
        width = line.naturalTextWidth();
    }
    probe.endLayout();
    return width;
}

} // namespace

// How many characters of a truncated paragraph stay at its start and its end
// around "…".
struct UXTextElision
{
    qsizetype head = 0;
    qsizetype tail = 0;
};

namespace {

using Elision = UXTextElision;

constexpr char16_t kEllipsis = 0x2026;

// Splits the number of kept characters by mode; in the middle mode the start gets the odd one, so
// 5 becomes 3 at the start and 2 at the end. Keeping surrogate pairs whole can leave fewer
// characters than asked for.
Elision elisionKeeping(qsizetype kept, UXLineBreakMode mode, const QString &content)
{
    Elision e;
    if (mode == UXLineBreakByTruncatingHead)
        e.tail = kept;
    else if (mode == UXLineBreakByTruncatingTail)
        e.head = kept;
    else
        e = {(kept + 1) / 2, kept / 2};
    // Never split a surrogate pair.
    if (e.head > 0 && content.at(e.head - 1).isHighSurrogate())
        --e.head;
    // The tail would begin with the second half of a pair whose first half is left out, so that
    // half goes too.
    if (e.tail > 0 && content.at(content.size() - e.tail).isLowSurrogate())
        --e.tail;
    return e;
}

QString elidedText(const QString &content, Elision e)
{
    return content.left(e.head) + QChar(kEllipsis) + content.right(e.tail);
}

// The formats moved with their characters; the "…" takes the format of the
// character before it (after it when none is kept before).
QList<QTextLayout::FormatRange> elidedFormats(const QList<QTextLayout::FormatRange> &formats, qsizetype length,
                                              Elision e)
{
    QList<QTextLayout::FormatRange> out;
    const qsizetype tailStart = length - e.tail;
    // With nothing kept at either end this equals the length, which no range covers. The "…" then
    // gets no format of its own and shows in the layout's font.
    const qsizetype source = e.head > 0 ? e.head - 1 : tailStart;
    std::optional<QTextCharFormat> ellipsisFormat;
    for (const QTextLayout::FormatRange &f : formats) {
        const qsizetype from = f.start;
        const qsizetype to = qsizetype(f.start) + f.length;
        // A range across the gap gives two pieces, one on each side of the "…".
        if (from < e.head)
            out.append({int(from), int(std::min(to, e.head) - from), f.format});
        const qsizetype tailFrom = std::max(from, tailStart);
        // Tail characters move to behind the "…". With length 10, head 3 and tail 2 the tail
        // starts at 8, and character 8 lands at 8 - 8 + 3 + 1 = 4.
        if (tailFrom < to)
            out.append({int(tailFrom - tailStart + e.head + 1), int(to - tailFrom), f.format});
        if (!ellipsisFormat && source >= from && source < to)
            ellipsisFormat = f.format;
    }
    if (ellipsisFormat)
        out.append({int(e.head), 1, *ellipsisFormat});
    return out;
}

// How far the last glyph of the line (trailing spaces left out) reaches
// past its advance: Qt counts it when it decides what fits in a line.
qreal overhang(const QTextLayout &layout, const QTextLine &line)
{
    const QString &text = layout.text();
    qsizetype last = qsizetype(line.textStart()) + line.textLength() - 1;
    while (last >= line.textStart() && (text.at(last).isSpace() || isParagraphSeparator(text.at(last))))
        --last;
    // The bearing is asked for a single QChar, which half of a surrogate pair cannot answer, so
    // such a glyph counts as having no overhang. The same goes for a line of blanks only.
    if (last < line.textStart() || text.at(last).isSurrogate())
        return 0;
    QFont font = layout.font();
    for (const QTextLayout::FormatRange &range : layout.formats()) {
        if (last >= range.start && last < range.start + range.length && range.format.hasProperty(QTextFormat::FontFamilies))
            font = range.format.font();
    }
    // A negative right bearing means ink beyond the advance: -1.5 gives an overhang of 1.5, while
    // a positive bearing gives 0.
    return std::max<qreal>(0, -QFontMetricsF(font).rightBearing(text.at(last)));
}

} // namespace

// One paragraph of the source string together with its Qt layout. start counts in the whole
// string, and contentLength leaves the separator out and keeps the original length even after
// truncation. The layout has to stay alive, because drawing and cursor queries fetch their lines
// from it.
struct UXTextLayout::Paragraph
{
    qsizetype start = 0;
    qsizetype contentLength = 0;
    qsizetype separatorLength = 0;
    // Truncated: the characters kept at the start and the end around "…".
    std::optional<UXTextElision> elision;
    QTextLayout layout;

    // Where a character of the paragraph (an index from its start) is in
    // the laid-out text; left-out characters are where the "…" starts.
    qsizetype displayIndex(qsizetype local) const
    {
        // With contentLength 10, head 3 and tail 2 the laid-out text has 6 characters: 2 stays 2,
        // the hidden 5 becomes 3 where the "…" stands, 8 becomes 4, and the end position 10
        // becomes 6.
        if (!elision || local < elision->head)
            return local;
        const qsizetype tailStart = contentLength - elision->tail;
        if (local < tailStart)
            return elision->head;
        return local - tailStart + elision->head + 1;
    }
    bool isHidden(qsizetype local) const
    {
        return elision && local >= elision->head && local < contentLength - elision->tail;
    }
};

UXTextLayout::UXTextLayout(const UXAttributedString &text, qreal width, qreal height, qreal lineFragmentPadding)
    : m_Text(text)
    , m_Padding(std::max<qreal>(lineFragmentPadding, 0))
{
    // A negative width or height counts as 0, and the width is capped at the value that stands for
    // unlimited.
    layOut(std::clamp<qreal>(width, 0, UXTextLayoutUnlimited), std::max<qreal>(height, 0));
}

UXTextLayout::~UXTextLayout() = default;

// A paragraph's characters as they are laid out, with their formats.
struct UXTextLayout::ParagraphText
{
    QString content;
    QList<QTextLayout::FormatRange> formats;
    QFont font; // of its first character
    UXParagraphStyle style;
    QTextOption option;
};

// Walks the string paragraph by paragraph while y carries the height used so far. It stops at the
// first line that does not fit the height, and leftOutFrom then holds the index where the missing
// text begins.
void UXTextLayout::layOut(qreal width, qreal height)
{
    const QString &string = m_Text.string();
    // The padding is taken from both sides: a width of 100 with padding 5 leaves 90 for text.
    const qreal lineWidth = std::max<qreal>(width - 2 * m_Padding, 0);
    qreal y = 0;
    qreal usedWidth = 0;
    bool full = false;
    qsizetype leftOutFrom = string.size();
    qsizetype start = 0;
    qreal spacingBefore = 0; // the paragraph spacing of the paragraph before
    while (!full && start < string.size()) {
        std::unique_ptr<Paragraph> paragraph = paragraphFrom(start);
        ParagraphText text = paragraphText(*paragraph);
        // Has to happen before the layout gets its text, since truncate() replaces both content
        // and formats. The tiny tolerance keeps rounding errors from shortening a text that fits
        // exactly.
        if (truncates(text.style.lineBreakMode) &&
            naturalWidth(text.content, text.font, text.option, text.formats) > lineWidth + 1e-6)
            truncate(*paragraph, text, lineWidth);
        QTextLayout &layout = paragraph->layout;
        layout.setText(text.content);
        layout.setFont(text.font);
        layout.setTextOption(text.option);
        layout.setFormats(text.formats);
        // Without the cache Qt drops most of its layout data at endLayout() and would have to
        // shape the text again for each later cursor query or draw.
        layout.setCacheEnabled(true);

        const qsizetype firstLine = m_Lines.size();
        const qreal spacing = spacingBefore;
        // Only the spacing of the paragraph before is added, so there is none above the first
        // paragraph and none below the last.
        y += spacing;
        spacingBefore = std::max(0.0, text.style.paragraphSpacing);
        full = !stackLines(*paragraph, width, height, y, usedWidth, leftOutFrom);
        if (m_Lines.size() > firstLine)
            m_Lines.last().range.length += paragraph->separatorLength;
        else
            y -= spacing; // no line of it fitted: no space before it either
        // Read out before the paragraph is moved into the list, after which the local pointer is
        // null.
        const qsizetype end = paragraph->start + paragraph->contentLength;
        const qsizetype separatorLength = paragraph->separatorLength;
        m_Paragraphs.push_back(std::move(paragraph));
        if (end >= string.size())
            break;
        // A separator at the very end puts start at the end of the string, so "a\n" gives one line
        // and no empty second one.
        start = end + separatorLength;
    }
    m_UsedSize = QSizeF(usedWidth, y);
    // Blank lines left out lose nothing.
    m_Complete = !full || QStringView(string).mid(leftOutFrom).trimmed().isEmpty();
}

// Finds the end of the paragraph that begins at start. "\r\n" counts as one separator of two
// characters: in "a\r\nb" the first paragraph has content length 1 and separator length 2, and the
// next one starts at 3.
std::unique_ptr<UXTextLayout::Paragraph> UXTextLayout::paragraphFrom(qsizetype start) const
{
    const QString &string = m_Text.string();
    auto paragraph = std::make_unique<Paragraph>();
    paragraph->start = start;
    qsizetype end = start;
    while (end < string.size() && !isParagraphSeparator(string.at(end)))
        ++end;
    paragraph->contentLength = end - start;
    if (end < string.size())
        paragraph->separatorLength = string.mid(end, 2) == QLatin1String("\r\n") ? 2 : 1;
    return paragraph;
}

// Collects what Qt needs to lay out one paragraph and records its attachments in m_Attachments on
// the way. Replacements keep the content's length, so indices still match the source string.
// Paragraph style and base font come from the first character; in an empty paragraph that is its
// separator.
UXTextLayout::ParagraphText UXTextLayout::paragraphText(const Paragraph &paragraph)
{
    const QString &string = m_Text.string();
    const qsizetype start = paragraph.start;
    const qsizetype end = start + paragraph.contentLength;
    ParagraphText text;
    text.content = string.mid(start, paragraph.contentLength);
    const UXTextAttributes first = m_Text.attributesAtIndex(start);
    for (const UXAttributedString::Run &run : m_Text.runs()) {
        // Clips the run to the paragraph: a run over 3 to 12 in a paragraph over 5 to 10 gives a
        // format range with start 0 and length 5.
        const qsizetype from = std::max(run.range.location, start);
        const qsizetype to = std::min(run.range.end(), end);
        if (from >= to)
            continue;
        QTextLayout::FormatRange range;
        range.start = int(from - start);
        range.length = int(to - from);
        range.format = characterFormat(run.attributes);
        const std::optional<UXTextAttachment> attachment = attachmentOf(run.attributes);
        if (!attachment) {
            // Each stretch of invisible marks in a tiny font of its own.
            qsizetype stretch = from;
            while (stretch < to) {
                const bool marks = isInvisibleMark(string.at(stretch));
                qsizetype next = stretch + 1;
                while (next < to && isInvisibleMark(string.at(next)) == marks)
                    ++next;
                QTextLayout::FormatRange part = range;
                part.start = int(stretch - start);
                part.length = int(next - stretch);
                if (marks) {
                    QFont tiny = fontOf(run.attributes);
                    tiny.setPixelSize(1);
                    part.format.setFont(tiny);
                }
                text.formats.append(part);
                stretch = next;
            }
            continue;
        }
        for (qsizetype i = from; i < to; ++i) {
            QTextLayout::FormatRange one = range;
            one.start = int(i - start);
            one.length = 1;
            // Only the object replacement character stands for the attachment; other characters of
            // the run keep their normal format.
            if (string.at(i) == QChar::ObjectReplacementCharacter) {
                text.content[i - start] = QChar(kAttachmentStandIn);
                QFont tiny = fontOf(run.attributes);
                tiny.setPixelSize(1);
                one.format.setFont(tiny);
                one.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
                one.format.setFontLetterSpacing(attachment->size().width() -
                                                QFontMetricsF(tiny).horizontalAdvance(QChar(kAttachmentStandIn)));
                one.format.setForeground(QColor(Qt::transparent));
                m_Attachments.append({i, *attachment});
            }
            text.formats.append(one);
        }
    }
    text.font = fontOf(first);
    text.style = paragraphStyleOf(first);
    text.option.setAlignment(text.style.alignment);
    // Paragraphs run left to right whatever the application's direction;
    // right-to-left words inside still read right to left.
    text.option.setTextDirection(Qt::LeftToRight);
    const UXLineBreakMode mode = text.style.lineBreakMode;
    // Clipped and truncated paragraphs stay on one line. Word wrapping still breaks inside a word
    // that is wider than the whole line.
    text.option.setWrapMode(mode == UXLineBreakByCharWrapping ? QTextOption::WrapAnywhere
                            : mode == UXLineBreakByClipping || truncates(mode)
                                ? QTextOption::NoWrap
                                : QTextOption::WrapAtWordBoundaryOrAnywhere);
    return text;
}

// Shortens a paragraph already found too wide. It replaces the text and formats to be laid out but
// leaves paragraph.contentLength alone, because displayIndex() needs the original length.
void UXTextLayout::truncate(Paragraph &paragraph, ParagraphText &text, qreal lineWidth)
{
    // The most characters that fit with the "…" (none when not even it does).
    const UXLineBreakMode mode = text.style.lineBreakMode;
    const qsizetype length = text.content.size();
    qsizetype fits = 0;
    qsizetype low = 1;
    qsizetype high = length - 1;
    // Binary search that takes the width to grow with the number of kept characters. If 6 of 10
    // fit, it tries 5 (fits), 7 (too wide) and 6 (fits), and ends with 6. The upper bound is
    // length - 1, since the full text is known not to fit.
    while (low <= high) {
        const qsizetype mid = (low + high) / 2;
        const Elision e = elisionKeeping(mid, mode, text.content);
        if (naturalWidth(elidedText(text.content, e), text.font, text.option, elidedFormats(text.formats, length, e)) <=
            lineWidth + 1e-6) {
            fits = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    const Elision e = elisionKeeping(fits, mode, text.content);
    // Set before the attachments are filtered below, because isHidden() reads it.
    paragraph.elision = e;
    text.formats = elidedFormats(text.formats, length, e);
    text.content = elidedText(text.content, e);
    const qsizetype start = paragraph.start;
    const qsizetype end = start + paragraph.contentLength;
    // A hidden attachment would otherwise still raise the line's height in stackLines() and be
    // painted over the "…".
    m_Attachments.removeIf([&](const Attachment &a) {
        return a.index >= start && a.index < end && paragraph.isHidden(a.index - start);
    });
}

// Breaks one paragraph into lines and places them from y downwards, advancing y and widening
// usedWidth on the way. It returns false at the first line that does not fit the height. An empty
// paragraph still gets one line, so it takes up height.
bool UXTextLayout::stackLines(Paragraph &paragraph, qreal width, qreal height, qreal &y, qreal &usedWidth,
                              qsizetype &leftOutFrom)
{
    const qreal lineWidth = std::max<qreal>(width - 2 * m_Padding, 0);
    // The paragraph joins m_Paragraphs only after this call, so the current size is the index it
    // will get.
    const int paragraphIndex = int(m_Paragraphs.size());
    const qsizetype start = paragraph.start;
    const qsizetype end = start + paragraph.contentLength;
    QTextLayout &layout = paragraph.layout;
    bool fitted = true;
    layout.beginLayout();
    for (int number = 0;; ++number) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        qreal ascent = line.ascent();
        qreal descent = line.descent();
        const qsizetype lineStart = start + line.textStart();
        // A truncated paragraph is one line over all of its characters.
        const qsizetype lineEnd = paragraph.elision ? end : lineStart + line.textLength();
        for (const Attachment &a : std::as_const(m_Attachments)) {
            if (a.index >= lineStart && a.index < lineEnd) {
                // The offset moves the image up from the baseline: a height of 20 with offset -4
                // needs 16 above the baseline and 4 below it.
                ascent = std::max(ascent, a.attachment.size().height() + a.attachment.baselineOffset.y());
                descent = std::max(descent, -a.attachment.baselineOffset.y());
            }
        }
        const qreal lineHeight = ascent + descent + line.leading();
        if (y + lineHeight > height + 1e-6) {
            fitted = false;
            leftOutFrom = lineStart;
            // The rejected line stays in the Qt layout but gets no entry in m_Lines, so it is
            // neither drawn nor reported.
            break;
        }
        // Qt puts the baseline at the line's position plus its own ascent. When an attachment
        // raises the ascent from 10 to 16, the line moves down by 6 so that the baseline lies 16
        // below y.
        line.setPosition(QPointF(m_Padding, y + ascent - line.ascent()));
        Line laid;
        laid.range = {lineStart, lineEnd - lineStart};
        // rect spans the full width, padding included, while usedRect covers only the text itself.
        laid.rect = QRectF(0, y, width, lineHeight);
        laid.usedRect = QRectF(line.cursorToX(line.textStart()), y, line.naturalTextWidth(), lineHeight);
        laid.baseline = y + ascent;
        m_Lines.append(laid);
        m_LineSources.append({paragraphIndex, number});
        // The width the line needs is the one Qt fitted it in: its text and
        // the part of its last glyph that reaches past its advance. Laid
        // out again in the used width, the lines break where they broke.
        usedWidth = std::max(usedWidth, line.naturalTextWidth() + (paragraph.elision ? 0 : overhang(layout, line)));
        // Half a point of slack: measured widths are rounded up to whole points.
        if (!paragraph.elision && line.naturalTextWidth() > lineWidth + 0.5)
            m_OverflowsWidth = true;
        y += lineHeight;
    }
    layout.endLayout();
    return fitted;
}

qreal UXTextLayout::xOfCursor(qsizetype index, qsizetype lineIndex) const
{
    const auto [paragraphIndex, number] = m_LineSources.at(lineIndex);
    const Paragraph &paragraph = *m_Paragraphs.at(paragraphIndex);
    const QTextLine line = paragraph.layout.lineAt(number);
    // An index on the separator is moved to the end of the content, since the separator is not
    // part of the laid-out text.
    const qsizetype local = std::clamp<qsizetype>(index - paragraph.start, 0, paragraph.contentLength);
    return line.cursorToX(int(paragraph.displayIndex(local)));
}

QString UXTextLayout::displayedString() const
{
    QStringList paragraphs;
    int last = -1;
    for (const auto &source : m_LineSources) {
        // Lines of one paragraph follow each other, so comparing with the last index is enough to
        // take it once.
        if (source.first == last)
            continue;
        last = source.first;
        const Paragraph *paragraph = m_Paragraphs.at(source.first).get();
        const QString content = m_Text.string().mid(paragraph->start, paragraph->contentLength);
        paragraphs.append(paragraph->elision ? elidedText(content, *paragraph->elision) : content);
    }
    return paragraphs.join(QLatin1Char('\n'));
}

// Gives one rectangle per line that the range touches, as high as the line. With lines over 0 to 8
// and 8 to 16, a range from 3 to 12 gives two, for 3 to 8 and for 8 to 12.
QList<QRectF> UXTextLayout::rectsForCharacterRange(UXRange range) const
{
    QList<QRectF> rects;
    if (range.length <= 0)
        return rects;
    for (qsizetype i = 0; i < m_Lines.size(); ++i) {
        const Line &line = m_Lines.at(i);
        const qsizetype start = std::max(range.location, line.range.location);
        const qsizetype end = std::min(range.end(), line.range.end());
        if (start >= end)
            continue;
        const qreal x1 = xOfCursor(start, i);
        const qreal x2 = xOfCursor(end, i);
        // In right-to-left text the end of the range lies left of its start, hence the minimum and
        // the absolute difference.
        rects.append(QRectF(std::min(x1, x2), line.rect.y(), std::abs(x2 - x1), line.rect.height()));
    }
    return rects;
}

void UXTextLayout::draw(QPainter *painter, QPointF origin) const
{
    for (qsizetype i = 0; i < m_Lines.size(); ++i) {
        const auto [paragraphIndex, number] = m_LineSources.at(i);
        m_Paragraphs.at(paragraphIndex)->layout.lineAt(number).draw(painter, origin);
    }
    for (const Attachment &a : m_Attachments) {
        for (qsizetype i = 0; i < m_Lines.size(); ++i) {
            const Line &line = m_Lines.at(i);
            if (!line.range.contains(a.index))
                continue;
            const QSizeF size = a.attachment.size();
            const qreal x = xOfCursor(a.index, i) + a.attachment.baselineOffset.x();
            // The counterpart of the height reserved in stackLines(): with the baseline at 16, a
            // height of 20 and offset -4 the image's top is at 0.
            const qreal top = line.baseline - size.height() - a.attachment.baselineOffset.y();
            painter->drawImage(QRectF(origin + QPointF(x, top), size), a.attachment.image);
        }
    }
}

namespace UX {

QSizeF textSizeRoundedUp(QSizeF size)
{
    // The height gets one more point after rounding up, even when it was whole: 40.2 by 15 becomes
    // 41 by 16.
    return QSizeF(std::ceil(size.width()), std::ceil(size.height()) + 1);
}

qreal textExtentRoundedUp(qreal extent)
{
    // Adds a point to whole values too: 40 gives 41 and 40.2 gives 42.
    return std::ceil(extent) + 1;
}

// Lets the callback draw with its origin at the rectangle's upper left corner and y growing
// downwards, whichever way the painter's y axis points. The painter's state is saved before and
// restored after, so the transform and the hints do not leak to the caller. Without a painter or a
// callback nothing happens.
void drawInUpright(QPainter *painter, const QRectF &rect, const std::function<void()> &draw)
{
    if (!painter || !draw)
        return;
    painter->save();
    if (painter->worldTransform().m22() < 0) {
        // y grows upwards: the rectangle's top is its larger y.
        painter->translate(rect.left(), rect.top() + rect.height());
        // Turns the flipped axis back: for a rectangle at y 20 with height 50 the origin is now at
        // 70, and a y of 50 inside the callback falls on 20.
        painter->scale(1, -1);
    } else {
        painter->translate(rect.topLeft());
    }
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    draw();
    painter->restore();
}

} // namespace UX
