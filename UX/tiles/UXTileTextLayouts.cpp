/*
 * Finds texts already laid out or measured and makes what is missing. layout(), unlimitedWidth()
 * and rect() each give find() their own pair of hashes, a recent and an older one, with a test for
 * a match and a function that makes the value. Each pair fills and rotates on its own. Layouts are
 * handed out as shared pointers, so a caller can go on using one after it is dropped here.
 */
#include "UX/tiles/UXTileTextLayouts.h"

#include "UX/text/NSAttributedString+UX.h"

template <class Value, class Match, class Make>
Value UXTileTextLayouts::find(QMultiHash<QString, Value> &recent, QMultiHash<QString, Value> &older,
                              const QString &key, Match match, Make make)
{
    // Texts with the same characters but other attributes or sizes share a key, so match tests
    // each entry under it.
    for (auto it = recent.constFind(key); it != recent.cend() && it.key() == key; ++it) {
        if (match(**it))
            return *it;
    }
    Value found;
    for (auto it = older.find(key); it != older.end() && it.key() == key; ++it) {
        if (match(**it)) {
            found = *it;
            // found already shares the value, so it survives the erase. The erase invalidates the
            // iterator, so the loop must end here.
            older.erase(it);
            break;
        }
    }
    if (!found)
        found = make();
    // With 256 entries in recent, the next value makes those 256 the older generation, drops the
    // previous older one and leaves recent with 1 entry.
    if (recent.size() >= kLimit) {
        older = std::move(recent);
        recent.clear();
    }
    recent.insert(key, found);
    return found;
}

UXTileTextLayouts::LayoutPtr UXTileTextLayouts::layout(const UXAttributedString &text, const QSizeF &size)
{
    return find(
        m_Recent, m_Older, text.string(),
        [&](const Layout &kept) { return kept.size == size && kept.text == text; },
        [&] { return make(text, size); });
}

double UXTileTextLayouts::unlimitedWidth(const UXAttributedString &text)
{
    return find(
               m_RecentWidths, m_OlderWidths, text.string(), [&](const Width &kept) { return kept.text == text; },
               [&] {
                   auto made = std::make_shared<Width>();
                   made->text = text;
                   made->width = UX::boundingRectWithSize(text, QSizeF(1e6, 1e6)).width();
                   return std::shared_ptr<const Width>(std::move(made));
               })
        ->width;
}

QRectF UXTileTextLayouts::rect(const QString &key, const std::function<QRectF()> &make)
{
    // The key alone decides, so the first entry under it matches. Without a make function an empty
    // rectangle is kept, and later calls with that key get it even if they pass one.
    return *find(
        m_RecentRects, m_OlderRects, key, [](const QRectF &) { return true; },
        [&] { return std::make_shared<const QRectF>(make ? make() : QRectF()); });
}

void UXTileTextLayouts::clear()
{
    m_Recent.clear();
    m_Older.clear();
    m_RecentWidths.clear();
    m_OlderWidths.clear();
    m_RecentRects.clear();
    m_OlderRects.clear();
}

namespace {

// A text of one paragraph whose style never wraps it (one line, clipped or
// truncated): its lines do not depend on the width unless it is cut short.
bool isOneUnwrappedLine(const UXAttributedString &text)
{
    const QString &string = text.string();
    if (string.isEmpty())
        return false;
    for (const QChar c : string) {
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85))
            return false;
    }
    // Index 0 exists because an empty text has returned above. A text without a paragraph style
    // there counts as one that may wrap.
    const QVariant value = text.attributeAtIndex(NSParagraphStyleAttributeName, 0);
    if (value.typeId() != qMetaTypeId<UXParagraphStyle>())
        return false;
    const UXLineBreakMode mode = value.value<UXParagraphStyle>().lineBreakMode;
    return mode == UXLineBreakByClipping || mode == UXLineBreakByTruncatingHead ||
           mode == UXLineBreakByTruncatingTail || mode == UXLineBreakByTruncatingMiddle;
}

} // namespace

UXTileTextLayouts::LayoutPtr UXTileTextLayouts::make(const UXAttributedString &text, const QSizeF &size)
{
    auto made = std::make_shared<Layout>();
    if (isOneUnwrappedLine(text)) {
        // Laid out once, as it is drawn: when the line is whole, fits the
        // height and stays clear of the width, measuring it in the size
        // would give the same line (nothing cut short) and height.
        auto lines = std::make_unique<UXTextLayout>(text, size.width() + 1.0 / 64, size.height());
        // For a width of 100 the line is laid out in 100.015625 and accepted only when it uses
        // less than 99.984375. A line nearer the edge, or displayed other than as its full string,
        // is measured below instead.
        if (lines->isComplete() && !lines->lines().isEmpty() && lines->usedSize().width() < size.width() - 1.0 / 64 &&
            lines->displayedString() == text.string()) {
            made->height = lines->usedSize().height();
            made->lines = std::move(lines);
            made->text = text;
            made->size = size;
            return made;
        }
    }
    made->height = UX::boundingRectWithSize(text, size).height();
    made->lines = std::make_unique<UXTextLayout>(text, size.width() + 1.0 / 64, made->height + 1.0 / 64);
    made->text = text;
    made->size = size;
    return made;
}
