/*
 * Turns column widths and row heights into cell rectangles, and uses that same table to lay out
 * lists of controls. Each static layout function fills a temporary grid from the controls' frame
 * sizes, derives the start of the centred block from the grid's total, and hands the resulting
 * frames to place(). Positions are prefix sums over the two arrays, so growing one column or row
 * moves those after it.
 */
#include "UX/toolkit/UXGrid.h"

#include "UX/toolkit/UXControl.h"
#include "UX/toolkit/UXGeometry.h"

#include <numeric>

namespace {

double sum(const QList<double> &values, qsizetype count)
{
    // Adds the first count entries only, which is the offset where entry number count begins;
    // count must not exceed the list's size.
    return std::accumulate(values.cbegin(), values.cbegin() + count, 0.0);
}

// Rounded up, mirrored in the control's superview, and set; a control
// without a superview gets an empty frame.
void place(UXControl *control, const QRectF &frame)
{
    // Mirroring needs the superview, so the controls must already be in one when a layout function
    // runs.
    UXView *superview = control->superview();
    if (!superview) {
        control->setFrame(QRectF());
        return;
    }
    control->setFrame(superview->invertLayoutRectIfDirectionIsRightToLeft(UXGRCeilRect(frame)));
}

} // namespace

void UXGrid::setColumnCount(int count)
{
    Q_ASSERT_X(count >= 0, "UXGrid::setColumnCount", "negative count");
    // The assertion is compiled out of release builds, where the clamp turns a negative count into
    // 0. Sizes of the remaining columns are kept.
    m_WArray.resize(std::max(count, 0), 0.0);
}

void UXGrid::setRowCount(int count)
{
    Q_ASSERT_X(count >= 0, "UXGrid::setRowCount", "negative count");
    m_HArray.resize(std::max(count, 0), 0.0);
}

double UXGrid::columnWidth(int column) const
{
    Q_ASSERT_X(column >= 0 && column < columnCount(), "UXGrid::columnWidth", "column out of range");
    return m_WArray.at(column);
}

double UXGrid::rowHeight(int row) const
{
    Q_ASSERT_X(row >= 0 && row < rowCount(), "UXGrid::rowHeight", "row out of range");
    return m_HArray.at(row);
}

QRectF UXGrid::contentRect() const
{
    return QRectF(0, 0, sum(m_WArray, m_WArray.size()), sum(m_HArray, m_HArray.size()));
}

QRectF UXGrid::columnRect(int column) const
{
    return QRectF(sum(m_WArray, column), 0, columnWidth(column), contentRect().height());
}

QRectF UXGrid::rowRect(int row) const
{
    return QRectF(0, sum(m_HArray, row), contentRect().width(), rowHeight(row));
}

QRectF UXGrid::cellRectAtColumn(int column, int row) const
{
    return QRectF(sum(m_WArray, column), sum(m_HArray, row), columnWidth(column), rowHeight(row));
}

void UXGrid::setCellSize(const QSizeF &size, int column, int row)
{
    Q_ASSERT_X(column >= 0 && column < columnCount() && row >= 0 && row < rowCount(), "UXGrid::setCellSize",
               "cell out of range");
    m_WArray[column] = std::max(m_WArray.at(column), size.width());
    m_HArray[row] = std::max(m_HArray.at(row), size.height());
}

void UXGrid::rearrangeControls(const QList<UXControl *> &controls, const QRectF &contentRect)
{
    UXGrid grid;
    grid.setColumnCount(1);
    grid.setRowCount(int(controls.size()));
    for (int i = 0; i < controls.size(); ++i) {
        // Fitting has to come before the measurement, since the grid takes its row height and
        // column width from the frame.
        controls.at(i)->sizeToFit();
        grid.setCellSize(controls.at(i)->frame().size(), 0, i);
    }
    // In a rectangle at y 0 of height 100, rows of 20 and 30 leave 50 over, so the block starts at
    // 25 and the second control at 45.
    const double y0 = contentRect.y() + (contentRect.height() - grid.contentRect().height()) / 2;
    // All controls share this x: the column is as wide as the widest one, and narrower ones start
    // at its left edge.
    const double x = controls.isEmpty() ? 0 : contentRect.x() + (contentRect.width() - grid.columnWidth(0)) / 2;
    for (int i = 0; i < controls.size(); ++i) {
        UXControl *control = controls.at(i);
        place(control, QRectF(QPointF(x, y0 + grid.cellRectAtColumn(0, i).y()), control->frame().size()));
    }
}

void UXGrid::halignControls(const QList<UXControl *> &controls, const QRectF &contentRect, double space)
{
    const int n = int(controls.size());
    UXGrid grid;
    grid.setColumnCount(n);
    grid.setRowCount(1);
    // Frames are taken as they are, without sizeToFit, so the caller sizes the controls
    // beforehand.
    for (int i = 0; i < n; ++i)
        grid.setCellSize(controls.at(i)->frame().size(), i, 0);
    // There is one gap fewer than controls. Widths 40 and 60 with space 10 take 110 of a 200 wide
    // rectangle at x 0, so the first starts at 45 and the second at 45 + 10 + 40 = 95. With an
    // empty list the value is not used.
    const double x0 = contentRect.x() + (contentRect.width() - grid.contentRect().width() - (n - 1) * space) / 2;
    for (int i = 0; i < n; ++i) {
        const QRectF frame = controls.at(i)->frame();
        place(controls.at(i), QRectF(x0 + i * space + grid.cellRectAtColumn(i, 0).x(), frame.y(), frame.width(),
                                     frame.height()));
    }
}

void UXGrid::valignControls(const QList<UXControl *> &controls, const QRectF &contentRect, double space)
{
    const int n = int(controls.size());
    UXGrid grid;
    grid.setColumnCount(1);
    grid.setRowCount(n);
    for (int i = 0; i < n; ++i)
        grid.setCellSize(controls.at(i)->frame().size(), 0, i);
    // Same sum as in halignControls, along y: the free height after rows and gaps is split evenly
    // below and above.
    const double y0 = contentRect.y() + (contentRect.height() - grid.contentRect().height() - (n - 1) * space) / 2;
    for (int i = 0; i < n; ++i) {
        const QRectF frame = controls.at(i)->frame();
        place(controls.at(i), QRectF(frame.x(), y0 + i * space + grid.cellRectAtColumn(0, i).y(), frame.width(),
                                     frame.height()));
    }
}
