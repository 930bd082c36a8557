/*
 * Turns a feed into a column of tiles, draws them and opens their links. setFeed() flattens the
 * feed into m_Items, builds a layout manager from that same list and then reloads, so an index
 * means the same row to the data source, the layout and the mouse handling. The content manager
 * gets a copy of a row from the list, and UXRSSTileCell builds the views that suit the row's type.
 * Sizes and colours come from one shared style, and links of cards and of the button both go
 * through UX::openRSSLink(). The layout keeps its own geometry, so new rows need a new layout
 * manager before the reload.
 */
#include "UX/news/UXRSSTileView.h"

#include "UX/text/NSString+UX.h"
#include "UX/text/UXLocale.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/tiles/UXButtonTileCellView.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSGradient+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSShadow+UX.h"
#include "UX/toolkit/UXWorkspace.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <optional>

namespace {

// Sizes and colours of the list.
struct UXRSSListStyle
{
    double contentInset = 2;
    double normalHeight = 64;
    double separatorHeight = 30;
    double buttonHeight = 40;
    double cardInset = 6;
    // Smaller than cardInset, so the card grows when highlighted: in a 64-point row it goes from
    // 52 to 56 points high.
    double highlightedCardInset = 4;
    double cardRadius = 2;
    // Measured from the tile's edge, not the card's: with cardInset 6 the content starts 2 points
    // inside the resting card, and it stays put when the card grows.
    double contentInsetInCard = 8;
    double ruleInset = 4;
    double titleGap = 12;
    // Taken off the title's width as a whole, so it includes titleGap: 12 points before the title
    // leave 10 after it.
    double titleTrailing = 22;
    QSizeF buttonSize{160, 26};
    double buttonLift = 2;
    QSizeF linkIconSize{13, 12};
    double linkIconShift = 8;
    QColor dateColor{75, 75, 75};
    QColor titleColor{97, 97, 97};
    QColor highlightedTitleColor{82, 183, 0};
    QColor hoveredOffTitleColor{75, 75, 75};
    QColor ruleColor{227, 227, 227};
    QColor cardTop{250, 250, 250};
    UXShadow cardShadow{QColor(0, 0, 0, 64), QSizeF(0, -1), 2};
    // The colour is invalid here; standard() fills it in, so take the style from there and not
    // from a default-made object.
    UXShadow highlightedCardShadow{QColor(), QSizeF(0, -1), 8};

    // Built on first use and then kept for the life of the process. The highlighted shadow gets
    // the popover's shadow colour at half its opacity, so an alpha of 0.6 would become 0.3.
    static const UXRSSListStyle &standard()
    {
        static const UXRSSListStyle style = [] {
            UXRSSListStyle s;
            QColor shadow = UX::velkaPopoverShadowColor();
            shadow.setAlphaF(shadow.alphaF() * 0.5);
            s.highlightedCardShadow.shadowColor = shadow;
            return s;
        }();
        return style;
    }
};

const UXRSSListStyle &style()
{
    return UXRSSListStyle::standard();
}

// Gives a null string for rows without a feed item (headings, the button) and for items without a
// date. The time is made local before formatting: 23:30 UTC on 31 December reads as 1 January of
// the next year in a zone one hour ahead, which is also the year transform() groups by.
QString dateText(const UXRSSTVItem &item, const QString &format)
{
    if (!item.rssItem || !item.rssItem->date())
        return QString();
    return UXLocale::currentLocale().toString(item.rssItem->date()->toLocalTime(), format);
}

} // namespace

// --- Items ------------------------------------------------------------------

UXRSSTVItem UXRSSTVItem::normalWithRSSItem(RSSFeed::ItemPtr item)
{
    return UXRSSTVItem{UXRSSTVItemTypeNormal, std::move(item), QString(), QUrl()};
}

UXRSSTVItem UXRSSTVItem::separatorWithTitle(const QString &title)
{
    return UXRSSTVItem{UXRSSTVItemTypeSeparator, nullptr, title, QUrl()};
}

UXRSSTVItem UXRSSTVItem::buttonWithTitle(const QString &title, const QUrl &url)
{
    return UXRSSTVItem{UXRSSTVItemTypeButton, nullptr, title, url};
}

QString UXRSSTVItem::dayString() const
{
    return dateText(*this, QStringLiteral("dd"));
}

QString UXRSSTVItem::monthString() const
{
    return dateText(*this, QStringLiteral("MMMM"));
}

QString UXRSSTVItem::yearString() const
{
    return dateText(*this, QStringLiteral("yyyy"));
}

// Sorts a copy of the feed's items, then makes the rows in one pass. Items dated 2024, 2024, 2023
// and one undated give two cards, the heading "2023", two cards and the button.
QList<UXRSSTVItem> UXRSSTVItem::transform(const std::shared_ptr<const RSSFeed> &feed)
{
    QList<UXRSSTVItem> rows;
    if (!feed)
        return rows;
    QList<RSSFeed::ItemPtr> sorted = feed->items();
    // A dated item goes before an undated one, and two undated ones compare as equal, which keeps
    // the ordering valid for the sort; the stable sort then leaves equal items in document order.
    // The item pointers must not be null.
    std::stable_sort(sorted.begin(), sorted.end(), [](const RSSFeed::ItemPtr &a, const RSSFeed::ItemPtr &b) {
        if (!a->date() || !b->date())
            return a->date().has_value() && !b->date().has_value();
        return *a->date() > *b->date();
    });
    rows.reserve(sorted.size() + 1);
    // Years are compared as numbers (the local year); only a heading's is
    // put into words.
    bool first = true;
    std::optional<int> previousYear;
    for (const RSSFeed::ItemPtr &rssItem : sorted) {
        UXRSSTVItem row = normalWithRSSItem(rssItem);
        const std::optional<int> year =
            rssItem->date() ? std::optional<int>(rssItem->date()->toLocalTime().date().year()) : std::nullopt;
        // The first row gets no heading whatever its year. An undated item has no year and so gets
        // none either; as the sort puts those last, no dated row ever follows an empty
        // previousYear.
        if (!first && year && previousYear != year)
            rows.append(separatorWithTitle(row.yearString()));
        // The row is given away here, so the heading's yearString() has to be read before this.
        rows.append(std::move(row));
        previousYear = year;
        first = false;
    }
    // Added for a feed without items too, so a non-null feed has at least this one row.
    rows.append(buttonWithTitle(UX::localizedString("All news"), feed->url()));
    return rows;
}

// --- Layout -----------------------------------------------------------------

UXRSSTVLayoutManager::UXRSSTVLayoutManager(const QList<UXRSSTVItem> &items)
{
    // Stacks the rows from the top. A card, a heading, a card and the button start at y 2, 66, 96
    // and 160, and the total height is 160 + 40 + 2 = 202. Widths stay 0 because the view's width
    // is not known yet; rectWithWidth() supplies them.
    const double inset = style().contentInset;
    setContentInsets(UXEdgeInsets{inset, inset, inset, inset});
    setCellInsets(UXEdgeInsets{0, 0, 0, 0});
    // The row rectangles below do not use this size: their heights come from heightForItemType()
    // and their width from the content size.
    setCellSize(QSizeF(500, 80));
    const UXEdgeInsets content = contentInsets();
    const UXEdgeInsets cell = cellInsets();
    double y = content.top;
    for (const UXRSSTVItem &item : items) {
        const double height = heightForItemType(item.type);
        m_Rects.append(QRectF(content.left + cell.left, y + cell.top, 0, height));
        y += height + cell.top + cell.bottom;
    }
    m_TotalHeight = y + content.bottom;
}

double UXRSSTVLayoutManager::heightForItemType(UXRSSTVItemType type)
{
    switch (type) {
    case UXRSSTVItemTypeNormal:
        return style().normalHeight;
    case UXRSSTVItemTypeSeparator:
        return style().separatorHeight;
    case UXRSSTVItemTypeButton:
        return style().buttonHeight;
    }
    // Reached only by a value outside the enum; such a row would take no height.
    return 0;
}

// Completes a stored rectangle for the current content width, so a resize needs no new layout: 500
// points give rows 496 wide. A width smaller than the insets gives 0, not a negative width, and an
// index out of range gives a null rectangle.
QRectF UXRSSTVLayoutManager::rectWithWidth(qsizetype index, const QSizeF &contentSize) const
{
    if (index < 0 || index >= m_Rects.size())
        return QRectF();
    QRectF rect = m_Rects[index];
    const UXEdgeInsets content = contentInsets();
    const UXEdgeInsets cell = cellInsets();
    rect.setWidth(std::max(0.0, contentSize.width() - content.left - content.right - cell.left - cell.right));
    return rect;
}

qsizetype UXRSSTVLayoutManager::numberOfColumns(const QSizeF &, qsizetype numberOfItems) const
{
    return numberOfItems > 0 ? 1 : 0;
}

// The caller's count and the stored rectangles can differ, as the layout is fixed when it is made.
// The smaller of the two keeps lookups inside m_Rects; the hit tests below do the same.
qsizetype UXRSSTVLayoutManager::numberOfRows(const QSizeF &, qsizetype numberOfItems) const
{
    return std::min<qsizetype>(numberOfItems, m_Rects.size());
}

// At least as tall as the content size passed in, so a short list still fills it.
QRectF UXRSSTVLayoutManager::boundingRect(const QSizeF &contentSize, qsizetype) const
{
    return QRectF(0, 0, contentSize.width(), std::max(m_TotalHeight, contentSize.height()));
}

QRectF UXRSSTVLayoutManager::boundingItemRectAtIndex(qsizetype index, const QSizeF &contentSize,
                                                     qsizetype numberOfItems) const
{
    if (index >= numberOfItems)
        return QRectF();
    return rectWithWidth(index, contentSize);
}

// With a single column the row number is the item index; any other column has no item.
qsizetype UXRSSTVLayoutManager::itemIndexAtColumn(qsizetype column, qsizetype row, const QSizeF &,
                                                  qsizetype numberOfItems) const
{
    if (column != 0 || row < 0 || row >= std::min<qsizetype>(numberOfItems, m_Rects.size()))
        return KRNotFound;
    return row;
}

// Tries the rows from the top and returns the first hit. A point in the margin round the rows or
// below the last one gives KRNotFound.
qsizetype UXRSSTVLayoutManager::itemIndexAtPoint(const QPointF &point, const QSizeF &contentSize,
                                                 qsizetype numberOfItems) const
{
    const qsizetype count = std::min<qsizetype>(numberOfItems, m_Rects.size());
    for (qsizetype i = 0; i < count; ++i)
        if (UX::tileRectContainsPoint(rectWithWidth(i, contentSize), point))
            return i;
    return KRNotFound;
}

KRIndexSet UXRSSTVLayoutManager::itemIndexesInRect(const QRectF &rect, const QSizeF &contentSize,
                                                   qsizetype numberOfItems) const
{
    KRIndexSet indexes;
    const qsizetype count = std::min<qsizetype>(numberOfItems, m_Rects.size());
    for (qsizetype i = 0; i < count; ++i)
        if (UX::tileRectsIntersect(rectWithWidth(i, contentSize), rect))
            indexes.addIndex(i);
    return indexes;
}

// --- The list ---------------------------------------------------------------

namespace UX {

// The one way out for links in this list: anything that is not a web address is refused before the
// workspace is asked.
bool openRSSLink(const QUrl &url)
{
    if (!isWebURL(url))
        return false;
    return UXWorkspace::sharedWorkspace().openURL(url);
}

} // namespace UX

// m_Items is still empty here, so the first layout has no rows and the view can be laid out before
// a feed arrives. The hand cursor is set by mouseMoved().
UXRSSTileView::UXRSSTileView(const QRectF &frame, QWidget *parent) : UXTileView(frame, parent)
{
    setTrackingRectClass({});
    setCursorClass({});
    contentManager().setCellClass(UXTileCellClass::of<UXRSSTileCell>());
    contentManager().setDataSource(this);
    contentManager().setDelegate(this);
    contentManager().setLayoutManager(std::make_shared<UXRSSTVLayoutManager>(m_Items));
}

// The content manager is reached through the base class, whose destructor runs after this one.
// Clearing both pointers keeps it from calling back into an object whose rows are already gone.
UXRSSTileView::~UXRSSTileView()
{
    contentManager().setDataSource(nullptr);
    contentManager().setDelegate(nullptr);
}

void UXRSSTileView::setFeed(std::shared_ptr<const RSSFeed> feed)
{
    if (feed == m_Feed)
        return;
    m_Feed = std::move(feed);
    m_Items = UXRSSTVItem::transform(m_Feed);
    // Must come after m_Items is replaced and before the reload: the old layout still holds the
    // previous feed's row positions.
    contentManager().setLayoutManager(std::make_shared<UXRSSTVLayoutManager>(m_Items));
    contentManager().reloadData();
    // Another row may now lie under a resting pointer, and the hand would otherwise stay until the
    // next mouse move.
    unsetCursor();
}

void UXRSSTileView::prepareDrawing()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    // The sample has a link that is not empty, so its title takes the path with the link icon as
    // well.
    const UXRSSTVItem sample = UXRSSTVItem::normalWithRSSItem(std::make_shared<RSSItem>(
        QDateTime::currentDateTimeUtc(), UX::localizedString("News"), QUrl(QStringLiteral("https://example.invalid/"))));
    const UXRSSListStyle &look = UXRSSListStyle::standard();
    const double inset = look.contentInset;
    // The view may not have a size yet; the width is kept at 1 point or more so that there is
    // something to draw into.
    const QRectF frame(inset, inset, std::max(1.0, contentSize().width() - 2 * inset), look.normalHeight);
    // A local cell that is never handed to the content manager, so the list's rows do not change.
    const UXRSSTileCell cell(*this, frame, false, 0, sample);
    cell.contentLayer(); // drawn and dropped
}

qsizetype UXRSSTileView::numberOfItemsInTileViewContentManager(UXTileViewContentManager &)
{
    return m_Items.size();
}

// The cell reads this back with presentedObject<UXRSSTVItem>(), so the type stored here and the
// type asked for there must change together.
std::any UXRSSTileView::tileViewContentManagerObjectValue(UXTileViewContentManager &, qsizetype index)
{
    if (index < 0 || index >= m_Items.size())
        return {};
    return m_Items[index];
}

// Handles cards only: headings do nothing, and the button has its own action, set in
// UXRSSButtonTileCellView.
void UXRSSTileView::tileViewContentManagerClicked(UXTileViewContentManager &, UXTileCell &cell)
{
    const auto *item = cell.presentedObject<UXRSSTVItem>();
    if (!item || item->type != UXRSSTVItemTypeNormal || !item->rssItem)
        return;
    // A copy, because item points into the cell, which may not outlive a rebuild of the list.
    const QUrl url = item->rssItem->url();
    UX::openRSSLink(url); // last: opening may rebuild the list
}

void UXRSSTileView::mouseMoved(const UXEvent &event)
{
    UXTileView::mouseMoved(event);
    // The layout works in document coordinates, so the event's position is converted first. The
    // range check below also covers a point that hits no row.
    const qsizetype index = contentManager().itemIndexAtPoint(locationInDocument(event));
    const bool overItem = index >= 0 && index < m_Items.size() && m_Items[index].type == UXRSSTVItemTypeNormal
        && m_Items[index].rssItem && !m_Items[index].rssItem->url().isEmpty();
    if (overItem)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void UXRSSTileView::mouseExited(const UXEvent &event)
{
    UXTileView::mouseExited(event);
    unsetCursor();
}

// --- Tiles ------------------------------------------------------------------

namespace {

// Both views cover the whole tile. The card is added first and the content after it, and the
// content is kept so that the cell can fill it.
class UXRSSNormalTileCellView final : public UXTileCellView
{
public:
    UXRSSNormalTileCellView(const QRectF &frame, UXTileCellView *superview) : UXTileCellView(frame, superview)
    {
        UXTileCellView::addToView<UXRSSBGTileCellView>(*this, bounds());
        m_Content = UXTileCellView::addToView<UXRSSContentTileViewCell>(*this, bounds());
    }
    UXRSSContentTileViewCell *content() const { return m_Content; }

private:
    UXRSSContentTileViewCell *m_Content;
};

class UXRSSSeparatorTileCellView final : public UXTileCellView
{
public:
    UXRSSSeparatorTileCellView(const QRectF &frame, UXTileCellView *superview) : UXTileCellView(frame, superview)
    {
        m_Label = UXTileCellView::addToView<UXLabelTileCellView>(*this, bounds());
        m_Label->setColor(style().titleColor);
        m_Label->setFont(UX::systemFontOfSize(14));
        m_Label->setAlignment(UXTextAlignmentCenter);
    }
    UXLabelTileCellView *label() const { return m_Label; }

private:
    UXLabelTileCellView *m_Label;
};

class UXRSSButtonTileCellView final : public UXTileCellView
{
public:
    UXRSSButtonTileCellView(const QRectF &frame, UXTileCellView *superview) : UXTileCellView(frame, superview)
    {
        const QSizeF size = style().buttonSize;
        // Centred across the tile and shifted by buttonLift from the middle: in a tile of 496 by
        // 40 the button is at x 168 and y 5, not 7.
        const QRectF rect((frame.width() - size.width()) / 2, (frame.height() - size.height()) / 2 - style().buttonLift,
                          size.width(), size.height());
        m_Button = UXTileCellView::addToView<UXPushButtonTileCellView>(*this, rect);
    }
    void setItem(const UXRSSTVItem &item)
    {
        m_Button->setTitle(item.title);
        const QUrl url = item.url;
        // The address is captured by value, so the action does not depend on the item still
        // existing when the button is pressed.
        m_Button->setAction([url](UXButtonTileCellView &) { UX::openRSSLink(url); });
    }

private:
    UXPushButtonTileCellView *m_Button;
};

} // namespace

// Builds the view tree once, from the row's type. If the object is not a UXRSSTVItem, the cell
// stays without views.
UXRSSTileCell::UXRSSTileCell(UXTileView &view, const QRectF &frame, bool selected, qsizetype index, std::any object)
    : UXTileCell(view, frame, selected, index, std::move(object))
{
    const auto *item = presentedObject<UXRSSTVItem>();
    if (!item)
        return;
    const QRectF whole = rootView()->bounds();
    switch (item->type) {
    case UXRSSTVItemTypeNormal:
        UXTileCellView::addToView<UXRSSNormalTileCellView>(*rootView(), whole)->content()->setItem(*item);
        break;
    case UXRSSTVItemTypeSeparator:
        UXTileCellView::addToView<UXRSSSeparatorTileCellView>(*rootView(), whole)->label()->setTitle(item->title);
        break;
    case UXRSSTVItemTypeButton:
        UXTileCellView::addToView<UXRSSButtonTileCellView>(*rootView(), whole)->setItem(*item);
        break;
    }
}

// Returns early when nothing changes, so repeated enter or exit events cause no redraw.
void UXRSSBGTileCellView::setHighlighted(bool highlighted)
{
    if (highlighted == m_Highlighted)
        return;
    m_Highlighted = highlighted;
    needsDisplay();
}

QRectF UXRSSBGTileCellView::cardRect() const
{
    const double inset = m_Highlighted ? style().highlightedCardInset : style().cardInset;
    return bounds().adjusted(inset, inset, -inset, -inset);
}

void UXRSSBGTileCellView::draw(QPainter &painter)
{
    const QRectF card = cardRect();
    const QPainterPath path = UX::bezierPathWithRoundedRect(card, style().cardRadius);
    const UXShadow &shadow = m_Highlighted ? style().highlightedCardShadow : style().cardShadow;
    const QColor fill = m_Highlighted ? QColor(0, 0, 0, 128) : QColor(0, 0, 0, 64);
    // The shape is painted twice: first a translucent black fill that casts the shadow, then the
    // gradient, whose opaque colours cover that fill and leave the shadow showing round the card.
    UX::drawWithShadow(painter, shadow, bounds(), [&](QPainter &p) { UX::fillPath(p, path, fill); });
    UXGradient(Qt::white, style().cardTop).drawInBezierPath(painter, path, 90);
}

// Gives all cards the same date column, so the rules and titles line up from row to row. The cache
// has no lock and relies on use from the main thread.
double UXRSSDateTileCellView::minimumWidth()
{
    // Per locale: the month names are the locale's.
    static QHash<QString, double> widths;
    const QLocale locale = UXLocale::currentLocale();
    const auto known = widths.constFind(locale.name());
    if (known != widths.constEnd())
        return *known;
    double widest = 0;
    // Month and day are measured with the fonts setDate() uses, and the month in capitals as it
    // draws them. A change of font or case there has to be made here too, or long names may no
    // longer fit.
    const QFont month = UX::boldSystemFontOfSize(8);
    for (int m = 1; m <= 12; ++m) {
        // The cell shows the month as a date shows it ("MMMM"), which some
        // languages inflect ("декабря", not "декабрь").
        for (const QString &name : {locale.standaloneMonthName(m), locale.monthName(m)})
            widest = std::max(widest, double(UX::widthForFont(name.toUpper(), month, 1e6)));
    }
    const QFont day = UX::boldSystemFontOfSize(21);
    for (int d = 0; d <= 31; ++d)
        widest = std::max(widest, double(UX::widthForFont(QString::number(d), day, 1e6)));
    // The extra 10 points leave 5 on either side of the widest text, which is centred.
    return widths[locale.name()] = widest + 10;
}

// Both lines go into one centred text, for example "07" over "MARCH". Without a date both parts
// are empty and the column looks blank.
void UXRSSDateTileCellView::setDate(const UXRSSTVItem &item)
{
    UXParagraphStyle paragraph;
    paragraph.alignment = Qt::AlignHCenter;
    UXAttributedString text(item.dayString(), {{NSFontAttributeName, UX::boldSystemFontOfSize(21)},
                                               {NSForegroundColorAttributeName, style().dateColor},
                                               {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}});
    text.appendString(QStringLiteral("\n") + item.monthString().toUpper(),
                      {{NSFontAttributeName, UX::boldSystemFontOfSize(8)},
                       {NSForegroundColorAttributeName, style().dateColor},
                       {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}});
    setTitle(text);
}

// The view is 1 point wide, so a 1-point line along its centre fills it exactly. In a 64-point row
// the view is 48 high and the rule runs from 4 to 44.
void UXRSSLineTileCellView::draw(QPainter &painter)
{
    const QRectF rect = bounds().adjusted(0, style().ruleInset, 0, -style().ruleInset);
    QPainterPath line;
    line.moveTo(rect.center().x(), rect.top());
    line.lineTo(rect.center().x(), rect.bottom());
    UX::strokePath(painter, line, style().ruleColor, 1);
}

UXRSSTextTileCellView::UXRSSTextTileCellView(const QRectF &frame, UXTileCellView *superview)
    : UXLabelTileCellView(frame, superview)
{
    setAlignment(UXTextAlignmentLeft);
    setFont(UX::systemFontOfSize(14));
    setColor(style().titleColor);
}

// The title is cut once, for the view's width at the time of the call. With a link 13 + 8 = 21
// points are held back, so a view 398 wide cuts at 377; the narrower width applies to both lines.
void UXRSSTextTileCellView::setItemTitle(const QString &title, bool hasLink)
{
    m_HasLink = hasLink;
    // Room for the link icon on the last line.
    const double icon = hasLink ? style().linkIconSize.width() + style().linkIconShift : 0;
    const double width = std::max(0.0, bounds().width() - icon);
    setTitle(UX::truncateStringByWidth(title, width, 2, attributes()));
}

void UXRSSTextTileCellView::setHighlighted(bool highlighted)
{
    if (highlighted == m_Highlighted)
        return;
    m_Highlighted = highlighted;
    // The constructor's titleColor lasts until the first hover. After that the title switches
    // between the highlighted colour and the darker hoveredOffTitleColor.
    setColor(highlighted ? style().highlightedTitleColor : style().hoveredOffTitleColor);
    needsDisplay();
}

UXAttributedString UXRSSTextTileCellView::attributedTitle() const
{
    UXAttributedString text = UXLabelTileCellView::attributedTitle();
    // Without a link, or when the image cannot be found, the plain text is returned.
    const QImage icon = m_HasLink ? UX::uiImageNamed(QStringLiteral("link_icon")) : QImage();
    if (icon.isNull())
        return text;
    // The icon sits 8 points to the right, after the text: an image with
    // that margin (texts are laid out left to right in either direction).
    const QSizeF size = style().linkIconSize;
    // Two pixels per point: the image is (13 + 8) * 2 = 42 by 24 pixels and, with the device pixel
    // ratio set below, counts as 21 by 12 points, the same width setItemTitle() holds back.
    const double scale = 2;
    QImage image(QSize(int((size.width() + style().linkIconShift) * scale), int(size.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is changed and copied into the text.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const double x = style().linkIconShift;
        painter.drawImage(QRectF(x * scale, 0, size.width() * scale, size.height() * scale), icon);
    }
    image.setDevicePixelRatio(scale);
    text.appendAttributedString(UXAttributedString::attributedStringWithImage(image, attributes()));
    return text;
}

// Places date, rule and title from left to right, once, for the frame given. In a tile of 496 by
// 64 with a date column of 60, the date starts at x 8, the rule at 68 and the title at 80 with a
// width of 480 - 60 - 22 = 398. A very narrow tile gives the title no width, never a negative one.
UXRSSContentTileViewCell::UXRSSContentTileViewCell(const QRectF &frame, UXTileCellView *superview)
    : UXTileCellView(frame, superview)
{
    const double inset = style().contentInsetInCard;
    const QRectF inner = bounds().adjusted(inset, inset, -inset, -inset);
    const double w = UXRSSDateTileCellView::minimumWidth();
    m_Date = UXTileCellView::addToView<UXRSSDateTileCellView>(*this, QRectF(inner.x(), inner.y(), w, inner.height()));
    UXTileCellView::addToView<UXRSSLineTileCellView>(*this, QRectF(inner.x() + w, inner.y(), 1, inner.height()));
    m_Title = UXTileCellView::addToView<UXRSSTextTileCellView>(
        *this, QRectF(inner.x() + w + style().titleGap, inner.y(),
                      std::max(0.0, inner.width() - w - style().titleTrailing), inner.height()));
}

// A row without a feed item gives a blank date and an empty title without the link icon.
void UXRSSContentTileViewCell::setItem(const UXRSSTVItem &item)
{
    m_Date->setDate(item);
    m_Title->setItemTitle(item.rssItem ? item.rssItem->title() : QString(),
                          item.rssItem && !item.rssItem->url().isEmpty());
}
