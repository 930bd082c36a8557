/*
 * Places page buttons in rows on a centred grid and paints the striped background behind them.
 * Adding a button, a change in a button's content, a new row height and a layout pass all end in
 * _reorderingViews(), which recomputes every frame from the shared column width, column count and
 * row height. Those two column values only ever grow, so all rows keep one common grid. The
 * painted bands use the same row height as the frames, which keeps buttons and bands aligned.
 */
#include "UX/preferences/UXPreferencesToolbarView.h"

#include "base/KRWhileAlive.h"
#include "UX/preferences/UXPreferencesToolbarButton.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXGeometry.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

UXPreferencesToolbarView::UXPreferencesToolbarView(const QRectF &frame, QWidget *parent) : UXView(frame, parent) {}

UXPreferencesToolbarView::~UXPreferencesToolbarView()
{
    // The callbacks capture this, so they are dropped before the rest of the view is torn down.
    m_Subscriptions.clear();
}

UXPreferencesToolbarButton *UXPreferencesToolbarView::makeButtonForRow(int row, const QString &text,
                                                                       const QImage &image)
{
    Q_ASSERT_X(row >= 0, "UXPreferencesToolbarView::makeButtonForRow", "negative row");
    while (m_Rows.size() <= row)
        m_Rows.append(QList<QPointer<UXPreferencesToolbarButton>>());
    // This frame is provisional: the button's own fitting width may widen the column below, and
    // _reorderingViews() then sets the real frame.
    auto *button = new UXPreferencesToolbarButton(QRectF(0, 0, m_MaxColumnWidth, 32));
    button->setImage(image);
    button->setTitle(text);
    m_Rows[row].append(button);
    addSubview(button);
    m_MaxColumnWidth = std::max(m_MaxColumnWidth, button->fittingSize().width());
    m_ColumnCount = std::max(m_ColumnCount, int(m_Rows[row].size()));
    _reorderingViews();
    // A later change in the button's content can widen the column for the whole grid, so it has to
    // reach the view and not just the button.
    m_Subscriptions += button->contentChanged.subscribe(KR::whileAlive(button, [this](UXPreferencesToolbarButton *self) {
        buttonContentChanged(self);
    }));
    return button;
}

QList<UXPreferencesToolbarButton *> UXPreferencesToolbarView::buttonsInRow(int row) const
{
    QList<UXPreferencesToolbarButton *> buttons;
    if (row < 0 || row >= m_Rows.size())
        return buttons;
    // The rows hold guarded pointers, so a button deleted elsewhere reads as null and is left out
    // here.
    for (const auto &button : m_Rows.at(row)) {
        if (button)
            buttons.append(button);
    }
    return buttons;
}

void UXPreferencesToolbarView::setRowHeight(double height)
{
    if (height == m_RowHeight)
        return;
    m_RowHeight = height;
    _reorderingViews();
}

void UXPreferencesToolbarView::buttonContentChanged(UXPreferencesToolbarButton *button)
{
    const QSizeF fitting = button->fittingSize();
    m_MinRowBoundingHeight = std::max(m_MinRowBoundingHeight, fitting.height());
    // The column never narrows again: a button that gets a shorter title keeps the width it
    // reached before.
    m_MaxColumnWidth = std::max(m_MaxColumnWidth, fitting.width());
    _reorderingViews();
}

QRectF UXPreferencesToolbarView::buttonFrame(double boundsWidth, int row, int column, double columnWidth,
                                             int columnCount, double rowHeight, double buttonHeight)
{
    // Centres the full block of columns, so a shorter row starts at the same x as the longest one.
    // With a width of 668 and 5 columns of 80, the block is 5 * 80 + 4 * 28 = 512 and x0 is 78;
    // column 1 then starts at 78 + 108 = 186. Row 1 at a row height of 152 starts at y = 192.
    const double x0 = (boundsWidth - (columnCount * columnWidth + (columnCount - 1) * kColumnSpacing)) * 0.5;
    return QRectF(x0 + column * (columnWidth + kColumnSpacing), row * rowHeight + kRowTopMargin, columnWidth,
                  buttonHeight);
}

void UXPreferencesToolbarView::_reorderingViews()
{
    const double width = bounds().width();
    for (int row = 0; row < m_Rows.size(); ++row) {
        int column = 0;
        for (const auto &button : m_Rows.at(row)) {
            // A deleted button does not advance the column, so the buttons after it close the gap.
            if (!button)
                continue;
            const QRectF frame = buttonFrame(width, row, column, m_MaxColumnWidth, m_ColumnCount, m_RowHeight,
                                             button->fittingSize().height());
            button->setFrame(invertLayoutRectIfDirectionIsRightToLeft(frame));
            button->setNeedsDisplay();
            ++column;
        }
    }
    setNeedsDisplay();
}

void UXPreferencesToolbarView::layout()
{
    _reorderingViews();
}

void UXPreferencesToolbarView::drawRect(QPainter &painter, const QRectF &)
{
    const QList<QColor> &colors = UX::velkaPreferencesToolbarAlternatingRowBackgroundColors();
    // A row height of zero would never advance top in the loop below, so it must not get that far.
    if (colors.isEmpty() || m_RowHeight <= 0)
        return;
    painter.save();
    const QRectF b = bounds();
    int band = 0;
    double top = 0;
    // Whole bands while one more fits below, then the rest of the strip in
    // the next colour.
    while (top + m_RowHeight <= b.height()) {
        const QRectF rect(0, top, b.width(), m_RowHeight);
        UXFillRect(painter, colors.at(band % colors.size()), rect);
        // Odd bands also get an outline. The path lies 0.25 inside the band, so a stroke 0.5 wide
        // stays within the band's edges.
        if (band % 2 == 1) {
            QPainterPath outline;
            outline.addRect(rect.adjusted(0.25, 0.25, -0.25, -0.25));
            UX::strokePath(painter, outline, UX::velkaPreferencesToolbarRowSeparatorColor(), 0.5);
        }
        top += m_RowHeight;
        ++band;
    }
    // With a height of 400 and bands of 152, two whole bands end at 304 and this fills the last
    // 96; at a height of 304 nothing is left over.
    if (top < b.height())
        UXFillRect(painter, colors.at(band % colors.size()), QRectF(0, top, b.width(), b.height() - top));
    painter.restore();
}
