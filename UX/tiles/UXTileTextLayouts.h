// UXTileTextLayouts: texts laid out for a tile view's tiles, kept by the
// view, so that tiles built again (a reload builds every tile anew, mostly
// with the texts shown before: the same items moved, the same dates and
// button titles) take the layout of the same text in the same size instead
// of laying it out again.
//
//   const auto made = view.textLayouts().layout(text, size);   // kept or made
//   made->lines->draw(&painter, origin);
//
// Holds what was used lately: two generations of at most kLimit layouts
// (some 1 MiB at most; a paint of a large window uses a few hundred); a
// layout found in the older one moves to the newer, and when the newer is
// full it becomes the older (the older one is dropped). Owned by the view,
// so no layout (nor a font it holds) outlives it; the view drops them all
// when it is hidden. Main thread.
#pragma once

#include "UX/text/UXAttributedString.h"
#include "UX/text/UXTextLayout.h"

#include <QHash>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class UXTileTextLayouts
{
public:
    static constexpr qsizetype kLimit = 256;

    // A text measured in a size, then laid out again a hair wider and
    // higher than measured, so that the lines break where they were measured
    // (one line that never wraps, shown whole, is laid out once: the same).
    struct Layout
    {
        UXAttributedString text;
        QSizeF size;
        double height = 0; // of the text's lines in that size
        std::unique_ptr<UXTextLayout> lines;
    };
    using LayoutPtr = std::shared_ptr<const Layout>;

    UXTileTextLayouts() = default;
    UXTileTextLayouts(const UXTileTextLayouts &) = delete;
    UXTileTextLayouts &operator=(const UXTileTextLayouts &) = delete;

    // The text's layout in the size: the one kept, else a new one (kept).
    LayoutPtr layout(const UXAttributedString &text, const QSizeF &size);
    // The width of the text on lines without limits (its bounding width),
    // kept the same way.
    double unlimitedWidth(const UXAttributedString &text);
    // A rectangle measured from a text (a button's for its title, say):
    // made by make once for the key, which names the text and everything
    // else the measure depends on, and kept the same way.
    QRectF rect(const QString &key, const std::function<QRectF()> &make);
    // A layout made without keeping it.
    static LayoutPtr make(const UXAttributedString &text, const QSizeF &size);

    // Layouts held now (both generations).
    qsizetype count() const { return m_Recent.size() + m_Older.size(); }
    // Drops every layout and width kept.
    void clear();

private:
    template <class Value, class Match, class Make>
    static Value find(QMultiHash<QString, Value> &recent, QMultiHash<QString, Value> &older,
                      const QString &key, Match match, Make make);

    struct Width
    {
        UXAttributedString text;
        double width = 0;
    };

    QMultiHash<QString, LayoutPtr> m_Recent;
    QMultiHash<QString, LayoutPtr> m_Older;
    QMultiHash<QString, std::shared_ptr<const Width>> m_RecentWidths;
    QMultiHash<QString, std::shared_ptr<const Width>> m_OlderWidths;
    QMultiHash<QString, std::shared_ptr<const QRectF>> m_RecentRects;
    QMultiHash<QString, std::shared_ptr<const QRectF>> m_OlderRects;
};
