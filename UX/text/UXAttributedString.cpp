/*
 * Stores a text with runs of attributes, kept in order, without gaps and non-empty, so that
 * together they cover the string; an empty string has none. Changes to a range clamp it, split the
 * runs at both ends, alter those between and merge equal neighbours again. Appending adds runs at
 * the end and merges likewise, while the reading methods walk the runs and leave them as they are.
 */
#include "UX/text/UXAttributedString.h"

#include <QGuiApplication>
#include <algorithm>

UXAttributedString::UXAttributedString(const QString &string, const UXTextAttributes &attributes)
    : m_String(string)
{
    if (!m_String.isEmpty())
        m_Runs.append({{0, m_String.size()}, attributes});
}

// The image stands on one object replacement character, so it takes a single position in the text.
// An attachment already among the attributes is replaced.
UXAttributedString UXAttributedString::attributedStringWithImage(const QImage &image,
                                                                 const UXTextAttributes &attributes,
                                                                 QPointF baselineOffset)
{
    UXTextAttributes all = attributes;
    all.insert(NSAttachmentAttributeName, QVariant::fromValue(UXTextAttachment{image, baselineOffset}));
    return UXAttributedString(QString(QChar::ObjectReplacementCharacter), all);
}

// The end is worked out from the location as given, before clamping: in a text of length 6, {-2,
// 5} becomes {0, 3} and {4, 10} becomes {4, 2}. A negative length counts as zero.
UXRange UXAttributedString::clamped(UXRange range) const
{
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length());
    const qsizetype end = std::clamp<qsizetype>(range.location + std::max<qsizetype>(range.length, 0), start, length());
    return {start, end - start};
}

UXTextAttributes UXAttributedString::attributesAtIndex(qsizetype index, UXRange *effectiveRange) const
{
    for (const Run &run : m_Runs) {
        if (run.range.contains(index)) {
            if (effectiveRange)
                *effectiveRange = run.range;
            return run.attributes;
        }
    }
    if (effectiveRange)
        *effectiveRange = {index, 0};
    return {};
}

QVariant UXAttributedString::attributeAtIndex(const QString &name, qsizetype index, UXRange *effectiveRange) const
{
    const auto found = std::find_if(m_Runs.begin(), m_Runs.end(), [&](const Run &run) { return run.range.contains(index); });
    if (found == m_Runs.end()) {
        if (effectiveRange)
            *effectiveRange = {index, 0};
        return {};
    }
    // The search goes past run borders as long as this one value stays equal. With runs {0, 2} and
    // {2, 2} that share a font but differ in colour, the font at 3 has the range {0, 4}, where
    // attributesAtIndex gives {2, 2}. Neighbours that both lack the attribute join too.
    const QVariant value = found->attributes.value(name);
    auto first = found;
    while (first != m_Runs.begin() && std::prev(first)->attributes.value(name) == value)
        --first;
    auto last = found;
    while (std::next(last) != m_Runs.end() && std::next(last)->attributes.value(name) == value)
        ++last;
    if (effectiveRange)
        *effectiveRange = {first->range.location, last->range.end() - first->range.location};
    return value;
}

// Returns the position in m_Runs of the run that starts at index, cutting one in two if needed:
// splitAt(2) on a single run {0, 6} leaves {0, 2} and {2, 4} and returns 1. The end of the text
// gives the run count.
qsizetype UXAttributedString::splitAt(qsizetype index)
{
    for (qsizetype i = 0; i < m_Runs.size(); ++i) {
        Run &run = m_Runs[i];
        if (run.range.location == index)
            return i;
        if (run.range.contains(index)) {
            // The tail is copied and the head shortened before the insert, which may move the
            // list's elements and leave the reference dangling.
            Run tail{{index, run.range.end() - index}, run.attributes};
            run.range.length = index - run.range.location;
            m_Runs.insert(i + 1, tail);
            return i + 1;
        }
    }
    return m_Runs.size();
}

// Adds up lengths without comparing positions, so it relies on the runs being in order and without
// gaps.
void UXAttributedString::mergeRuns()
{
    QList<Run> merged;
    merged.reserve(m_Runs.size());
    for (const Run &run : std::as_const(m_Runs)) {
        if (run.range.length == 0)
            continue;
        if (!merged.isEmpty() && merged.last().attributes == run.attributes)
            merged.last().range.length += run.range.length;
        else
            merged.append(run);
    }
    m_Runs = std::move(merged);
}

template <class Change>
void UXAttributedString::changeAttributes(UXRange range, Change change)
{
    range = clamped(range);
    if (range.length == 0)
        return;
    // The lower end is split first, because the second split inserts behind it and leaves first
    // valid. For {2, 3} on one run {0, 6} the results are 1 and 2, so just the middle run changes.
    const qsizetype first = splitAt(range.location);
    const qsizetype end = splitAt(range.end());
    for (qsizetype i = first; i < end; ++i)
        change(m_Runs[i].attributes);
    mergeRuns();
}

void UXAttributedString::setAttributes(const UXTextAttributes &attributes, UXRange range)
{
    changeAttributes(range, [&](UXTextAttributes &run) { run = attributes; });
}

void UXAttributedString::addAttribute(const QString &name, const QVariant &value, UXRange range)
{
    changeAttributes(range, [&](UXTextAttributes &run) { run.insert(name, value); });
}

void UXAttributedString::addAttributes(const UXTextAttributes &attributes, UXRange range)
{
    changeAttributes(range, [&](UXTextAttributes &run) { run.insert(attributes); });
}

void UXAttributedString::removeAttribute(const QString &name, UXRange range)
{
    changeAttributes(range, [&](UXTextAttributes &run) { run.remove(name); });
}

void UXAttributedString::appendString(const QString &text, const UXTextAttributes &attributes)
{
    if (text.isEmpty())
        return;
    // The run comes before the text grows, as its location is the old length.
    m_Runs.append({{m_String.size(), text.size()}, attributes});
    m_String += text;
    mergeRuns();
}

void UXAttributedString::appendAttributedString(const UXAttributedString &other)
{
    const qsizetype offset = m_String.size();
    m_String += other.m_String;
    for (Run run : other.m_Runs) {
        run.range.location += offset;
        m_Runs.append(run);
    }
    mergeRuns();
}

UXAttributedString UXAttributedString::substringWithRange(UXRange range) const
{
    range = clamped(range);
    UXAttributedString result;
    result.m_String = m_String.mid(range.location, range.length);
    for (const Run &run : m_Runs) {
        const qsizetype start = std::max(run.range.location, range.location);
        const qsizetype end = std::min(run.range.end(), range.end());
        // Positions become relative to the cut: runs {0, 2} and {2, 4} cut to {1, 3} give {0, 1}
        // and {1, 2}.
        if (start < end)
            result.m_Runs.append({{start - range.location, end - start}, run.attributes});
    }
    return result;
}

void UXAttributedString::enumerateAttribute(const QString &name, UXRange range, unsigned options,
                                            const AttributeBlock &block) const
{
    range = clamped(range);
    // The longest runs of the value, cut to the range.
    struct Piece
    {
        QVariant value;
        UXRange range;
    };
    QList<Piece> pieces;
    for (const Run &run : m_Runs) {
        const qsizetype start = std::max(run.range.location, range.location);
        const qsizetype end = std::min(run.range.end(), range.end());
        if (start >= end)
            continue;
        // Stretches without the attribute are collected as well and reach the block with an
        // invalid value.
        const QVariant value = run.attributes.value(name);
        if (!pieces.isEmpty() && pieces.last().value == value)
            pieces.last().range.length += end - start;
        else
            pieces.append({value, {start, end - start}});
    }
    // Reversing changes the order of the calls; the ranges still count from the start of the text.
    if (options & UXAttributeEnumerationReverse)
        std::reverse(pieces.begin(), pieces.end());
    bool stop = false;
    for (const Piece &piece : std::as_const(pieces)) {
        block(piece.value, piece.range, &stop);
        if (stop)
            break;
    }
}

bool UXAttributedString::isContainURLs() const
{
    return std::any_of(m_Runs.begin(), m_Runs.end(),
                       [](const Run &run) { return run.attributes.contains(NSLinkAttributeName); });
}

bool UXAttributedString::isContainUXLinks() const
{
    return std::any_of(m_Runs.begin(), m_Runs.end(),
                       [](const Run &run) { return run.attributes.contains(UXLinkAttributeName); });
}

namespace UX {

QFont defaultTextFont()
{
    QFont font = QGuiApplication::font();
    // A pixel size replaces the point size the application font may have had; its family and other
    // traits stay.
    font.setPixelSize(12);
    return font;
}

} // namespace UX
