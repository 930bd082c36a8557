// The news list: rows of a feed, their geometry, hover and clicks.
#include "UX/news/UXRSSTileView.h"

#include "UX/text/UXLocale.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXFakeWorkspace.h"

#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// A date becomes noon UTC, which stays on the same calendar day in zones from twelve hours west to
// eleven hours east, so day and year checks do not depend on the machine's zone. Without a date
// the item is undated, and without a link its URL is empty.
RSSFeed::ItemPtr item(const QString &title, std::optional<QDate> date, const QString &link = QString())
{
    std::optional<QDateTime> when;
    if (date)
        when = QDateTime(*date, QTime(12, 0), QTimeZone::utc());
    return std::make_shared<RSSItem>(when, title, QUrl(link));
}

// The link is the feed's own address, which the closing "All news" row takes as its URL.
std::shared_ptr<RSSFeed> feedOf(QList<RSSFeed::ItemPtr> items, const QString &link = "https://news.example/all")
{
    return std::make_shared<RSSFeed>(std::move(items), QUrl(link));
}

// type letter and title per row: "n:title", "s:2018", "b:All news".
QStringList describe(const QList<UXRSSTVItem> &rows)
{
    QStringList out;
    for (const UXRSSTVItem &row : rows) {
        switch (row.type) {
        case UXRSSTVItemTypeNormal:
            out << QStringLiteral("n:") + row.rssItem->title();
            break;
        case UXRSSTVItemTypeSeparator:
            out << QStringLiteral("s:") + row.title;
            break;
        case UXRSSTVItemTypeButton:
            out << QStringLiteral("b:") + row.title;
            break;
        }
    }
    return out;
}

// A real window with the list as the document of a scroll view. The constructor returns once the
// window is exposed and pending events have run, so mouse clicks meet rows that are laid out.
struct ListWindow
{
    explicit ListWindow(QSizeF size = QSizeF(500, 400))
        : window(QRectF(QPointF(100, 100), size), UXWindowStyleMaskBorderless)
    {
        auto *scroll = new UXScrollView(QRectF(QPointF(0, 0), size));
        list = new UXRSSTileView;
        scroll->setDocumentView(list);
        window.contentView()->addSubview(scroll);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        KRTest::drainEvents();
    }
    // Row rectangles are in document coordinates while QTest clicks in widget coordinates, so a
    // point passes through the view's coordinates on its way. Using it unconverted could hit
    // another row.
    QPoint at(const QPointF &documentPoint) const
    {
        return list->convertPointToWidget(list->convertPointFromDocument(documentPoint)).toPoint();
    }
    UXBaseWindow window;
    UXRSSTileView *list;
};

// Searches depth first, the root before its children, and returns the first match or null. The
// dynamic_cast also accepts classes derived from T.
template <class T>
T *findCellView(UXTileCellView &root)
{
    if (auto *found = dynamic_cast<T *>(&root))
        return found;
    for (UXTileCellView *child : root.subviews())
        if (T *found = findCellView<T>(*child))
            return found;
    return nullptr;
}

} // namespace

TEST(NewsListItems, NewestFirstWithYearHeadings)
{
    // Month names and the button's title depend on the locale, so it is fixed here and reset at
    // the end.
    UXLocale::setCurrentLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // The items are given out of order on purpose. Sorted newest first they give 2019, then a
    // "2018" heading where the year changes, then both items of 2018. The newest year gets no
    // heading, and the undated item comes last without one.
    const auto feed = feedOf({item("old", QDate(2018, 1, 5)), item("new", QDate(2019, 3, 1)),
                              item("undated", std::nullopt), item("winter", QDate(2018, 12, 30))});
    EXPECT_EQ(describe(UXRSSTVItem::transform(feed)),
              (QStringList{"n:new", "s:2018", "n:winter", "n:old", "n:undated", "b:All news"}));
    const QList<UXRSSTVItem> rows = UXRSSTVItem::transform(feed);
    EXPECT_EQ(rows.last().url, QUrl("https://news.example/all"));
    // The day is padded to two digits: the first of March gives "01".
    EXPECT_EQ(rows[0].dayString(), QStringLiteral("01"));
    EXPECT_EQ(rows[0].monthString(), QStringLiteral("March"));
    EXPECT_EQ(rows[0].yearString(), QStringLiteral("2019"));
    // Row 4 is the undated item, counting the heading at row 1.
    EXPECT_TRUE(rows[4].yearString().isEmpty());

    // No feed gives no rows at all, while a feed without items still gives its button, even when
    // its link is empty.
    EXPECT_TRUE(UXRSSTVItem::transform(nullptr).isEmpty());
    EXPECT_EQ(describe(UXRSSTVItem::transform(feedOf({}, QString()))), QStringList{"b:All news"});
    UXLocale::reset();
}

TEST(NewsListLayout, RowsOfOneColumn)
{
    QList<RSSFeed::ItemPtr> items;
    // Twenty days of one January, so no year heading comes in: 20 items and the button make 21
    // rows.
    for (int i = 0; i < 20; ++i)
        items << item(QString::number(i), QDate(2019, 1, 1 + i));
    const QList<UXRSSTVItem> rows = UXRSSTVItem::transform(feedOf(items));
    ASSERT_EQ(rows.size(), 21);
    const UXRSSTVLayoutManager layout(rows);
    // A margin of 2, twenty rows of 64, the button's 40 and a margin of 2 make 1324.
    EXPECT_DOUBLE_EQ(layout.totalHeight(), 2 + 20 * 64 + 40 + 2);
    const QSizeF content(500, 300);
    EXPECT_EQ(layout.numberOfColumns(content, 21), 1);
    EXPECT_EQ(layout.numberOfRows(content, 21), 21);
    EXPECT_EQ(layout.boundingRect(content, 21), QRectF(0, 0, 500, 1324));
    // When the visible area is taller than the rows, the list fills it: 2000 wins over 1324.
    EXPECT_EQ(layout.boundingRect(QSizeF(500, 2000), 21), QRectF(0, 0, 500, 2000));
    // The margin applies at the sides as well: 500 less 2 on each side leaves 496.
    EXPECT_EQ(layout.boundingItemRectAtIndex(0, content, 21), QRectF(2, 2, 496, 64));
    EXPECT_EQ(layout.boundingItemRectAtIndex(20, content, 21), QRectF(2, 2 + 20 * 64, 496, 40));
    // Index 21 is one past the last row and gives an empty rectangle.
    EXPECT_EQ(layout.boundingItemRectAtIndex(21, content, 21), QRectF());
    // Row 0 ends at 2 + 64 = 66, so y = 67 falls in row 1. On the next line x = 1 lies in the side
    // margin and hits no row.
    EXPECT_EQ(layout.itemIndexAtPoint(QPointF(10, 2 + 64 + 1), content, 21), 1);
    EXPECT_EQ(layout.itemIndexAtPoint(QPointF(1, 10), content, 21), KRNotFound);
    EXPECT_EQ(layout.itemIndexAtColumn(0, 3, content, 21), 3);
    EXPECT_EQ(layout.itemIndexAtColumn(1, 3, content, 21), KRNotFound);
    // The rectangle covers y from 60 to 140. Row 0 spans 2 to 66, row 1 66 to 130 and row 2 130 to
    // 194, so a row that is only partly covered counts too.
    const KRIndexSet inRect = layout.itemIndexesInRect(QRectF(0, 60, 500, 80), content, 21);
    EXPECT_EQ(inRect.count(), 3);
    EXPECT_TRUE(inRect.contains(0) && inRect.contains(1) && inRect.contains(2));

    // Two years bring in one heading, 30 high, between the two items: 2 + 64 + 30 + 64 + 40 + 2 =
    // 202.
    const QList<UXRSSTVItem> headed = UXRSSTVItem::transform(feedOf({item("a", QDate(2019, 1, 1)), item("b", QDate(2018, 1, 1))}));
    EXPECT_DOUBLE_EQ(UXRSSTVLayoutManager(headed).totalHeight(), 2 + 64 + 30 + 64 + 40 + 2);
}

TEST(NewsList, TheLinkIconFollowsTheTitle8PointsToTheRightInEitherDirection)
{
    for (const auto direction : {UXUserInterfaceLayoutDirectionLeftToRight, UXUserInterfaceLayoutDirectionRightToLeft}) {
        // Sets the direction for one pass of the loop, and must come before the cell that is built
        // under it.
        UXLayoutDirectionScope scope(direction);
        UXRSSTextTileCellView title(QRectF(0, 0, 300, 40), nullptr);
        title.setItemTitle(QStringLiteral("Velka 12 released"), true);
        const UXAttributedString text = title.attributedTitle();
        ASSERT_GT(text.length(), 0);
        // The icon is the attachment on the last character. The length check above keeps the index
        // from going below zero.
        const auto attachment =
            text.attributeAtIndex(NSAttachmentAttributeName, text.length() - 1).value<UXTextAttachment>();
        const QImage image = attachment.image;
        ASSERT_FALSE(image.isNull());
        // Pixels are divided by this ratio to give points: at a ratio of 2, ink that starts at
        // pixel 16 starts at 8 points.
        const double scale = image.devicePixelRatio();
        // Texts are laid out left to right: the margin stays between the text and the icon.
        int firstInked = image.width();
        // Goes column by column from the left. The break leaves only the inner loop, and the outer
        // condition then ends the search at the first column that has ink.
        for (int x = 0; x < image.width() && firstInked == image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qAlpha(image.pixel(x, y)) > 0) {
                    firstInked = x;
                    break;
                }
        EXPECT_GE(firstInked / scale, 8.0) << int(direction);
    }
}

TEST(NewsList, AnItemWithoutALinkShowsNoLinkIcon)
{
    UXRSSTextTileCellView title(QRectF(0, 0, 300, 40), nullptr);
    title.setItemTitle(QStringLiteral("Velka 12 released"), false);
    const UXAttributedString text = title.attributedTitle();
    EXPECT_EQ(text.string(), QStringLiteral("Velka 12 released"));
    // Looks at every character, so an icon in any position would be found.
    for (qsizetype i = 0; i < text.length(); ++i)
        EXPECT_FALSE(text.attributeAtIndex(NSAttachmentAttributeName, i).isValid()) << i;

    // A card shows the icon by its item's link.
    for (const QString &link : {QString(), QStringLiteral("https://news.example/a")}) {
        const QList<UXRSSTVItem> rows = UXRSSTVItem::transform(feedOf({item("a", QDate(2019, 1, 1), link)}));
        // The feed also gives a button row, so the item's row is picked by type and not by
        // position.
        const auto normal = std::find_if(rows.begin(), rows.end(), [](const UXRSSTVItem &row) { return row.type == UXRSSTVItemTypeNormal; });
        ASSERT_NE(normal, rows.end());
        UXRSSContentTileViewCell content(QRectF(0, 0, 400, 64), nullptr);
        content.setItem(*normal);
        EXPECT_EQ(content.titleView()->hasLink(), !link.isEmpty());
    }
}

TEST(NewsList, HoverLiftsTheCardAndClicksOpenOnlyWebLinks)
{
    UXFakeWorkspace workspace;
    UXWorkspaceScope installed(workspace);
    ListWindow shown;
    const QString longTitle = QString("A very long headline about the newest threats ").repeated(6);
    // The dates fall by one day per item, so row i shows the item written i-th here. All lie in
    // 2019, so there is no heading: four items and the button make 5 rows.
    shown.list->setFeed(feedOf({item(longTitle, QDate(2019, 3, 4), "https://news.example/a b"),
                                item("file", QDate(2019, 3, 3), "file:///etc/passwd"),
                                item("program", QDate(2019, 3, 2), "velka://threats"),
                                item("none", QDate(2019, 3, 1))},
                               "https://news.example/all"));
    KRTest::drainEvents();
    ASSERT_EQ(shown.list->items().size(), 5);

    const auto tile = shown.list->contentManager().cellAtIndex(0);
    ASSERT_TRUE(tile);
    auto *card = findCellView<UXRSSBGTileCellView>(*tile->rootView());
    auto *title = findCellView<UXRSSTextTileCellView>(*tile->rootView());
    ASSERT_TRUE(card && title);
    // The headline is too long for the card, so the title is cut and ends in an ellipsis.
    EXPECT_TRUE(title->title().endsWith(QChar(0x2026)));
    EXPECT_LT(title->title().size(), longTitle.size());
    EXPECT_EQ(title->color(), QColor(97, 97, 97));
    const QRectF resting = card->cardRect();
    const UXEvent event = UXEvent::mouseEvent(UXEventTypeMouseMoved, shown.list, QPointF(10, 10));
    // Entering and leaving are passed to the cell directly, so the check does not depend on where
    // the real pointer is.
    tile->rootView()->mouseEnteredToCell(event);
    // Hovering grows the card by 2 points on each side. Leaving restores it exactly, while the
    // title settles on a grey of 75 and not on its first 97.
    EXPECT_EQ(card->cardRect(), resting.adjusted(-2, -2, 2, 2));
    EXPECT_EQ(title->color(), QColor(82, 183, 0));
    tile->rootView()->mouseExitedFromCell(event);
    EXPECT_EQ(card->cardRect(), resting);
    EXPECT_EQ(title->color(), QColor(75, 75, 75));

    // A click on each row: only the web link opens.
    for (qsizetype i = 0; i < 4; ++i) {
        // The rectangle is in document coordinates and is turned into a widget point by at(). The
        // button in row 4 is left out.
        const QPointF middle = shown.list->contentManager().boundingItemRectAtIndex(i).center();
        QTest::mouseClick(shown.list, Qt::LeftButton, Qt::NoModifier, shown.at(middle));
    }
    // The space in the link is opened as %20. The file link, the program link and the row without
    // a link add nothing to the list.
    EXPECT_EQ(workspace.openedURLs, QList<QUrl>{QUrl::fromEncoded("https://news.example/a%20b")});
    // Asks the opener directly, so the refusal is also seen as a return value and covers a scheme
    // that no row uses.
    EXPECT_FALSE(UX::openRSSLink(QUrl("velka://threats")));
    EXPECT_FALSE(UX::openRSSLink(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(UX::openRSSLink(QUrl("javascript:alert(1)")));
    EXPECT_EQ(workspace.openedURLs.size(), 1);

    // The same feed changes nothing; another replaces the rows.
    const auto same = shown.list->feed();
    shown.list->setFeed(same);
    EXPECT_EQ(shown.list->items().size(), 5);
    // Taking the feed away leaves no rows, not even the button, just as transform gives none for
    // null.
    shown.list->setFeed(nullptr);
    EXPECT_TRUE(shown.list->items().isEmpty());
}
