#include "UX/tiles/UXTileTextLayouts.h"

#include "UX/text/NSAttributedString+UX.h"

template <class Value, class Match, class Make>
Value UXTileTextLayouts::find(QMultiHash<QString, Value> &recent, QMultiHash<QString, Value> &older,
                              const QString &key, Match match, Make make)
{
    for (auto it = recent.constFind(key); it != recent.cend() && it.key() == key; ++it) {
        if (match(**it))
            return *it;
    }
    Value found;
    for (auto it = older.find(key); it != older.end() && it.key() == key; ++it) {
        if (match(**it)) {
            found = *it;
            older.erase(it);
            break;
        }
    }
    if (!found)
        found = make();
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

UXTileTextLayouts::LayoutPtr UXTileTextLayouts::make(const UXAttributedString &text, const QSizeF &size)
{
    auto made = std::make_shared<Layout>();
    made->height = UX::boundingRectWithSize(text, size).height();
    made->lines = std::make_unique<UXTextLayout>(text, size.width() + 1.0 / 64, made->height + 1.0 / 64);
    made->text = text;
    made->size = size;
    return made;
}
