// UXRSSTileView: the news list: the items of one feed as cards, newest
// first, a year heading wherever the year changes (the newest year has
// none), and a last row with an "All news" button to the feed's own page.
// A card shows the day over the month, a thin rule and the title (at most
// two lines, ending with "…" when cut, and a link icon); it lifts while
// the pointer is over it, and a click opens the item's link. Only http and
// https links are ever opened (UXWorkspace).
//
//   auto *scroll = new UXScrollView(QRectF(0, 0, 500, 400));
//   auto *list = new UXRSSTileView;
//   scroll->setDocumentView(list);
//   list->setFeed(feed);                            // null: no rows, the empty text
//
// Rows are laid out by UXRSSTVLayoutManager: one column, normal rows 64
// points high, headings 30, the button 40, within 2-point content insets.
// Main thread.
#pragma once

#include "UX/news/RSSFeed.h"
#include "UX/tiles/UXAttributedLabelTileCellView.h"
#include "UX/tiles/UXLabelTileCellView.h"
#include "UX/tiles/UXTileCell.h"
#include "UX/tiles/UXTileView.h"
#include "UX/tiles/UXTileViewLayoutManager.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

enum UXRSSTVItemType : unsigned {
    UXRSSTVItemTypeNormal = 0,
    UXRSSTVItemTypeSeparator = 1,
    UXRSSTVItemTypeButton = 2,
};

// One row of the list.
struct UXRSSTVItem
{
    UXRSSTVItemType type = UXRSSTVItemTypeNormal;
    RSSFeed::ItemPtr rssItem; // normal rows
    QString title;            // headings and the button
    QUrl url;                 // the button

    static UXRSSTVItem normalWithRSSItem(RSSFeed::ItemPtr item);
    static UXRSSTVItem separatorWithTitle(const QString &title);
    static UXRSSTVItem buttonWithTitle(const QString &title, const QUrl &url);

    // The item's date in the current locale and the local time zone ("dd",
    // "MMMM", "yyyy"); empty without a date.
    QString dayString() const;
    QString monthString() const;
    QString yearString() const;

    // The rows of a feed (none for a null feed): items newest first (items
    // without a date last, in document order, under no heading), headings,
    // then the "All news" button with the feed's link.
    static QList<UXRSSTVItem> transform(const std::shared_ptr<const RSSFeed> &feed);
};

class UXRSSTVLayoutManager final : public UXTileViewLayoutManager
{
public:
    explicit UXRSSTVLayoutManager(const QList<UXRSSTVItem> &items);

    static double heightForItemType(UXRSSTVItemType type);
    // The rows' rectangles without their width, and the height of them all.
    const QList<QRectF> &rowRects() const { return m_Rects; }
    double totalHeight() const { return m_TotalHeight; }

    qsizetype numberOfColumns(const QSizeF &contentSize, qsizetype numberOfItems) const override;
    qsizetype numberOfRows(const QSizeF &contentSize, qsizetype numberOfItems) const override;
    QRectF boundingRect(const QSizeF &contentSize, qsizetype numberOfItems) const override;
    QRectF boundingItemRectAtIndex(qsizetype index, const QSizeF &contentSize, qsizetype numberOfItems) const override;
    qsizetype itemIndexAtColumn(qsizetype column, qsizetype row, const QSizeF &contentSize,
                                qsizetype numberOfItems) const override;
    qsizetype itemIndexAtPoint(const QPointF &point, const QSizeF &contentSize, qsizetype numberOfItems) const override;
    KRIndexSet itemIndexesInRect(const QRectF &rect, const QSizeF &contentSize, qsizetype numberOfItems) const override;

private:
    QRectF rectWithWidth(qsizetype index, const QSizeF &contentSize) const;

    QList<QRectF> m_Rects;
    double m_TotalHeight = 0;
};

class UXRSSTileView final : public UXTileView,
                            public UXTileViewContentManagerDataSource,
                            public UXTileViewContentManagerDelegate
{
public:
    explicit UXRSSTileView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXRSSTileView() override;

    const std::shared_ptr<const RSSFeed> &feed() const { return m_Feed; }
    // Only a different feed object changes the rows.
    void setFeed(std::shared_ptr<const RSSFeed> feed);
    const QList<UXRSSTVItem> &items() const { return m_Items; }
    // Draws a sample row where nobody sees it, once per process: what the
    // first drawing of a row makes once (the date column's width, the
    // fonts, the card's shadow) is then made before a feed arrives, not in
    // the turn that shows it.
    void prepareDrawing();

    qsizetype numberOfItemsInTileViewContentManager(UXTileViewContentManager &manager) override;
    std::any tileViewContentManagerObjectValue(UXTileViewContentManager &manager, qsizetype index) override;
    void tileViewContentManagerClicked(UXTileViewContentManager &manager, UXTileCell &cell) override;
    void tileViewContentManagerSelectionDidChange(UXTileViewContentManager &) override {}
    void tileViewContentManagerPrepareCell(UXTileViewContentManager &, UXTileCell &) override {}
    QMenu *tileViewContentManagerPrepareMenu(UXTileViewContentManager &, QMenu *menu, const UXEvent &) override
    {
        return menu;
    }

protected:
    void mouseMoved(const UXEvent &event) override;
    void mouseExited(const UXEvent &event) override;

private:
    std::shared_ptr<const RSSFeed> m_Feed;
    QList<UXRSSTVItem> m_Items;
};

namespace UX {

// Opens a feed's link: only http and https, through the workspace.
bool openRSSLink(const QUrl &url);

} // namespace UX

// --- Tiles ------------------------------------------------------------------

class UXRSSTileCell final : public UXTileCell
{
public:
    UXRSSTileCell(UXTileView &view, const QRectF &frame, bool selected, qsizetype index, std::any object);
};

// The card behind a normal row: lifted while the pointer is over the tile.
class UXRSSBGTileCellView final : public UXTileCellView
{
public:
    using UXTileCellView::UXTileCellView;
    bool isHighlighted() const { return m_Highlighted; }
    void setHighlighted(bool highlighted);
    // Bounds inset by 4 points when highlighted, 6 otherwise.
    QRectF cardRect() const;

    void draw(QPainter &painter) override;
    bool isAcceptEvents() const override { return true; }
    unsigned hitTest(const QPointF &) override { return UXTileHitTestNone; }
    void mouseEnteredToCell(const UXEvent &) override { setHighlighted(true); }
    void mouseExitedFromCell(const UXEvent &) override { setHighlighted(false); }

private:
    bool m_Highlighted = false;
};

class UXRSSDateTileCellView final : public UXAttributedLabelTileCellView
{
public:
    using UXAttributedLabelTileCellView::UXAttributedLabelTileCellView;
    // The widest month name (bold 8) or day (bold 21), plus 10; computed once.
    static double minimumWidth();
    void setDate(const UXRSSTVItem &item);
};

class UXRSSLineTileCellView final : public UXTileCellView
{
public:
    using UXTileCellView::UXTileCellView;
    void draw(QPainter &painter) override;
};

// The title with the link icon; green while the pointer is over the tile.
class UXRSSTextTileCellView final : public UXLabelTileCellView
{
public:
    UXRSSTextTileCellView(const QRectF &frame, UXTileCellView *superview);
    // The link icon follows the title only when the item has a link.
    void setItemTitle(const QString &title, bool hasLink);
    bool hasLink() const { return m_HasLink; }
    bool isHighlighted() const { return m_Highlighted; }
    void setHighlighted(bool highlighted);

    UXAttributedString attributedTitle() const override;
    bool isAcceptEvents() const override { return true; }
    unsigned hitTest(const QPointF &) override { return UXTileHitTestNone; }
    void mouseEnteredToCell(const UXEvent &) override { setHighlighted(true); }
    void mouseExitedFromCell(const UXEvent &) override { setHighlighted(false); }

private:
    bool m_Highlighted = false;
    bool m_HasLink = true;
};

// The card's content: date, rule and title.
class UXRSSContentTileViewCell final : public UXTileCellView
{
public:
    UXRSSContentTileViewCell(const QRectF &frame, UXTileCellView *superview);
    void setItem(const UXRSSTVItem &item);
    UXRSSTextTileCellView *titleView() const { return m_Title; }

private:
    UXRSSDateTileCellView *m_Date = nullptr;
    UXRSSTextTileCellView *m_Title = nullptr;
};
