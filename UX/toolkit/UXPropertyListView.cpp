/*
 * Shows rows of key and value text, each with an optional view beside the value. m_Items holds the
 * content and m_Grid the cell sizes, row for row, so the two must grow and shrink together. A
 * change of content measures the rows it affects, stores their cell sizes, places the views from
 * the grid and ends in changed(), which updates accessibility and asks for a repaint. Drawing
 * reads the cells back from the grid. Geometry is worked out left to right and mirrored at the
 * last step.
 */
#include "UX/toolkit/UXPropertyListView.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSAccessibility+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"

#include <algorithm>

namespace {

constexpr double kKeySpacing = 10;    // after a key
constexpr double kRowPadding = 2;     // added to a text's height
constexpr double kMinimumValueWidth = 10;
constexpr double kViewSpacing = 6;    // between a value and its view

// With no limit on width the text does not wrap to fit, so this is the room it would like, before
// rearrangePropertyAtIndex() cuts it to the bounds.
QSizeF naturalSize(const UXAttributedString &text)
{
    return UX::boundingRectWithSize(text, QSizeF(UXTextLayoutUnlimited, UXTextLayoutUnlimited)).size();
}

} // namespace

UXPropertyListView::UXPropertyListView(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent)
    , m_Font(UX::systemFontOfSize(13))
    , m_Color(UX::colorWithDeviceU8_RGBA(164, 164, 164, 255))
{
    // Column 0 holds the keys and column 1 the values.
    m_Grid.setColumnCount(2);
}

// Cell sizes come from measured text, so a new font means measuring each row again. A new colour
// needs only a repaint.
void UXPropertyListView::setFont(const QFont &font)
{
    m_Font = font;
    rearrangeAll();
    setNeedsDisplay();
}

void UXPropertyListView::setColor(const QColor &color)
{
    m_Color = color;
    setNeedsDisplay();
}

void UXPropertyListView::setKeyAlignment(UXTextAlignment alignment)
{
    if (alignment == m_KeyAlignment)
        return;
    m_KeyAlignment = alignment;
    // Alignment moves a key within its cell but does not change the cell's size, so nothing is
    // measured again.
    setNeedsDisplay();
}

void UXPropertyListView::setValueAlignment(UXTextAlignment alignment)
{
    if (alignment == m_ValueAlignment)
        return;
    m_ValueAlignment = alignment;
    rearrangeAllViews();
    setNeedsDisplay();
}

void UXPropertyListView::setValueLineBreakMode(UXLineBreakMode mode)
{
    if (mode == m_ValueLineBreakMode)
        return;
    m_ValueLineBreakMode = mode;
    rearrangeAll();
    setNeedsDisplay();
}

// Returns a copy, which stays valid when the row is replaced. The index must lie from 0 to count()
// - 1; the assertion checks this only in builds that keep assertions.
UXPropertyItem UXPropertyListView::propertyAtIndex(int index) const
{
    Q_ASSERT_X(index >= 0 && index < count(), "UXPropertyListView::propertyAtIndex", "index out of range");
    return m_Items.at(index);
}

void UXPropertyListView::addProperty(const UXPropertyItem &item)
{
    // The grid row and the item must both exist before the row is arranged, since arranging reads
    // the item's text and writes the row's cell sizes.
    m_Grid.setRowCount(m_Grid.rowCount() + 1);
    m_Items.append(item);
    insertView(item);
    rearrangePropertyAtIndex(count() - 1);
    changed();
}

void UXPropertyListView::addPropertyWithValue(const QString &value, const QString &key, UXView *view)
{
    addProperty(UXPropertyItem(value, key, view));
}

void UXPropertyListView::replacePropertyAtIndex(int index, const UXPropertyItem &item)
{
    Q_ASSERT_X(index >= 0 && index < count(), "UXPropertyListView::replacePropertyAtIndex", "index out of range");
    // A copy, because the next line overwrites the slot and the old view is still needed after
    // that.
    const UXPropertyItem old = m_Items.at(index);
    m_Items[index] = item;
    // The new item is already in m_Items, so the search in dropView() sees the list as it will be.
    // Passing the item as keeper spares a view that carries over to the new row.
    dropView(old.view(), &item);
    insertView(item);
    rearrangePropertyAtIndex(index);
    changed();
}

void UXPropertyListView::replacePropertyAtIndex(int index, const QString &value, const QString &key, UXView *view)
{
    replacePropertyAtIndex(index, UXPropertyItem(value, key, view));
}

// Changes the value alone: key and view are carried over from the old row, so the view is neither
// removed nor added again.
void UXPropertyListView::replacePropertyAtIndex(int index, const QString &value)
{
    const UXPropertyItem old = propertyAtIndex(index);
    replacePropertyAtIndex(index, UXPropertyItem(value, old.key(), old.view()));
}

void UXPropertyListView::replacePropertyKeyAtIndex(int index, const QString &key)
{
    const UXPropertyItem old = propertyAtIndex(index);
    replacePropertyAtIndex(index, UXPropertyItem(old.value(), key, old.view()));
}

// Passing null takes the view away and leaves the row's text as it was.
void UXPropertyListView::replacePropertyAtIndex(int index, UXView *view)
{
    const UXPropertyItem old = propertyAtIndex(index);
    replacePropertyAtIndex(index, UXPropertyItem(old.value(), old.key(), view));
}

void UXPropertyListView::removePropertyAtIndex(int index)
{
    Q_ASSERT_X(index >= 0 && index < count(), "UXPropertyListView::removePropertyAtIndex", "index out of range");
    const UXPropertyItem old = m_Items.at(index);
    dropView(old.view(), nullptr);
    m_Grid.setRowCount(m_Grid.rowCount() - 1);
    m_Items.removeAt(index);
    // The rows after the removed one have moved up by one, but the grid was told only the new
    // number of rows. Each row is measured again so that the sizes match the items: after removing
    // row 1, the former row 2 needs its size in row 1.
    rearrangeAll();
    changed();
}

void UXPropertyListView::removeAllProperties()
{
    if (m_Items.isEmpty())
        return;
    // The list is emptied first because dropView() spares a view that a row in m_Items still
    // shows.
    const QList<UXPropertyItem> items = std::exchange(m_Items, {});
    for (const UXPropertyItem &item : items)
        dropView(item.view(), nullptr);
    m_Grid.setRowCount(0);
    changed();
}

// Taken from the grid, so it reflects the last arrangement, in which each row's two cells were
// fitted to the bounds' width at that time.
QSizeF UXPropertyListView::intrinsicContentSize() const
{
    if (m_Items.isEmpty())
        return QSizeF(0, 0);
    double width = 0;
    for (int i = 0; i < count(); ++i)
        width = std::max(width, UX::maxX(m_Grid.cellRectAtColumn(1, i)));
    return QSizeF(width, m_Grid.contentRect().height());
}

QString UXPropertyListView::accessibilityValue() const
{
    QString value;
    // One line per row, key and value parted by a space: a key "Size" with the value "4 KB" gives
    // "Size 4 KB" and a line break.
    for (const UXPropertyItem &item : m_Items)
        value += item.key() + QLatin1Char(' ') + item.value() + QLatin1Char('\n');
    return value;
}

void UXPropertyListView::setAccessibilityLabel(const QString &label)
{
    m_AccessibilityLabel = label;
    setAccessibleName(label);
}

UXTextAttributes UXPropertyListView::keyAttributes() const
{
    UXParagraphStyle paragraph;
    // The alignment is inverted here for right-to-left, and only its horizontal bits are kept,
    // without the absolute flag.
    paragraph.alignment = UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(m_KeyAlignment)) &
                          Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
    return {{NSForegroundColorAttributeName, m_Color},
            {NSFontAttributeName, m_Font},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

UXTextAttributes UXPropertyListView::valueAttributes() const
{
    UXParagraphStyle paragraph;
    paragraph.alignment = UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(m_ValueAlignment)) &
                          Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
    paragraph.lineBreakMode = m_ValueLineBreakMode;
    return {{NSForegroundColorAttributeName, m_Color},
            {NSFontAttributeName, m_Font},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

UXAttributedString UXPropertyListView::attributedKeyAtIndex(int index) const
{
    return UXAttributedString(m_Items.at(index).key(), keyAttributes());
}

UXAttributedString UXPropertyListView::attributedValueAtIndex(int index) const
{
    return UXAttributedString(m_Items.at(index).value(), valueAttributes());
}

// Fits a row to the bounds, taking room from the value first. With bounds 200 wide, a key of 80
// and a value of 150 get cells of 90 and 110. When less than 10 would be left for the value, the
// key gives way instead: a key of 195 wants a cell of 205, is cut to 190, and the value gets 10.
void UXPropertyListView::rearrangePropertyAtIndex(int index)
{
    const QSizeF key = naturalSize(attributedKeyAtIndex(index));
    const QSizeF value = naturalSize(attributedValueAtIndex(index));
    QSizeF keyCell(key.width() + kKeySpacing, key.height() + kRowPadding);
    QSizeF valueCell(value.width(), value.height() + kRowPadding);
    const double width = bounds().width();
    if (keyCell.width() + valueCell.width() > width) {
        valueCell.setWidth(width - keyCell.width());
        if (valueCell.width() < kMinimumValueWidth) {
            keyCell.setWidth(keyCell.width() - (kMinimumValueWidth - valueCell.width()));
            valueCell.setWidth(kMinimumValueWidth);
        }
    }
    m_Grid.setCellSize(keyCell, 0, index);
    m_Grid.setCellSize(valueCell, 1, index);
    // The views of all rows are placed again, not just this one's, because their frames are
    // computed from the grid that has just changed.
    rearrangeAllViews();
}

void UXPropertyListView::rearrangeAllViews()
{
    for (int i = 0; i < count(); ++i)
        rearrangePropertyViewAtIndex(i);
}

void UXPropertyListView::rearrangePropertyViewAtIndex(int index)
{
    UXView *view = m_Items.at(index).view();
    if (!view)
        return;
    const QRectF cell = m_Grid.cellRectAtColumn(1, index);
    const double valueWidth = naturalSize(attributedValueAtIndex(index)).width();
    const QSizeF size = view->frame().size();
    // The view follows the value's natural width, not the cell's edge, so it sits right after the
    // text: a cell at 90 with a value 50 wide puts it at 146. The view keeps its own size, and the
    // extra 1 matches the offset in textRect().
    const QRectF frame(cell.x() + valueWidth + kViewSpacing, cell.y() + (cell.height() - size.height()) / 2 + 1,
                       size.width(), size.height());
    view->setFrame(invertLayoutRectIfDirectionIsRightToLeft(frame));
}

void UXPropertyListView::rearrangeAll()
{
    for (int i = 0; i < count(); ++i)
        rearrangePropertyAtIndex(i);
}

// Measures at the cell's width, since a value cut down to fit may take another height than its
// natural one. A text 16 high in a cell of 18 starts (18 - 16) / 2 + 1 = 2 points in.
QRectF UXPropertyListView::textRect(const UXAttributedString &text, const QRectF &cell) const
{
    const double height = UX::boundingRectWithSize(text, QSizeF(cell.width(), UXTextLayoutUnlimited)).height();
    return invertLayoutRectIfDirectionIsRightToLeft(
        QRectF(cell.x(), cell.y() + (cell.height() - height) / 2 + 1, cell.width(), height));
}

QRectF UXPropertyListView::keyTextRectAtIndex(int index) const
{
    return textRect(attributedKeyAtIndex(index), m_Grid.cellRectAtColumn(0, index));
}

QRectF UXPropertyListView::valueTextRectAtIndex(int index) const
{
    return textRect(attributedValueAtIndex(index), m_Grid.cellRectAtColumn(1, index));
}

void UXPropertyListView::drawRect(QPainter &painter, const QRectF &)
{
    for (int i = 0; i < count(); ++i) {
        const UXAttributedString key = attributedKeyAtIndex(i);
        const UXAttributedString value = attributedValueAtIndex(i);
        const QRectF keyRect = keyTextRectAtIndex(i);
        const QRectF valueRect = valueTextRectAtIndex(i);
        UX::drawText(painter, [&] {
            // The 1/64 of slack keeps rounding from making the text too high for the rectangle
            // measured for it.
            UX::drawInRect(key, &painter, keyRect.adjusted(0, 0, 0, 1.0 / 64));
            UX::drawInRect(value, &painter, valueRect.adjusted(0, 0, 0, 1.0 / 64));
        });
    }
}

void UXPropertyListView::insertView(const UXPropertyItem &item)
{
    // A view that is already a child stays put, as when a row is replaced but keeps its view.
    if (UXView *view = item.view(); view && view->superview() != this)
        addSubview(view);
}

// Removes and deletes a view that is no longer shown, so callers must not use it afterwards.
// keeper is the item taking over the row, or null when there is none; nothing happens if it holds
// the same view.
void UXPropertyListView::dropView(UXView *view, const UXPropertyItem *keeper)
{
    if (!view || (keeper && keeper->view() == view))
        return;
    for (const UXPropertyItem &item : std::as_const(m_Items)) {
        if (item.view() == view)
            return; // another row still shows it
    }
    view->removeFromSuperview();
    delete view;
}

// Called last, once items and grid agree again. The text goes out both as the accessible
// description and as a value change; the label set by setAccessibilityLabel() is the accessible
// name and stays as it is.
void UXPropertyListView::changed()
{
    setAccessibleDescription(accessibilityValue());
    UX::postAccessibilityValueChanged(this, accessibilityValue());
    setNeedsDisplay();
}
