// UXGrid: column widths and row heights from which cell rectangles follow,
// and the layout of a list of controls in one column or one row.
//
//   UXGrid grid;
//   grid.setColumnCount(2);
//   grid.setRowCount(3);
//   grid.setCellSize(QSizeF(70, 18), 0, 1);     // sizes only grow
//   QRectF cell = grid.cellRectAtColumn(1, 2);
//
//   UXGrid::halignControls({ok, cancel}, footerRect, 10);   // side by side, centred
//
// Coordinates start at (0, 0) and grow with the column and the row (in an
// unflipped view row 0 is the lowest). A column is as wide as the widest
// cell ever set in it and a row as high as its highest, until it is
// removed. Indexes must be below the counts (asserted).
#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

class UXControl;

class UXGrid
{
public:
    int columnCount() const { return int(m_WArray.size()); }
    // Growing appends columns of width 0; shrinking removes from the end.
    void setColumnCount(int count);
    int rowCount() const { return int(m_HArray.size()); }
    void setRowCount(int count);

    double columnWidth(int column) const;
    double rowHeight(int row) const;

    // (0, 0, sum of the widths, sum of the heights).
    QRectF contentRect() const;
    QRectF columnRect(int column) const;
    QRectF rowRect(int row) const;
    QRectF cellRectAtColumn(int column, int row) const;
    // The column's width and the row's height become at least the size's.
    void setCellSize(const QSizeF &size, int column, int row);

    // Controls in one column, each sized to fit, the block centred
    // vertically and the column centred horizontally in the rectangle.
    static void rearrangeControls(const QList<UXControl *> &controls, const QRectF &contentRect);
    // Controls side by side at their sizes with the spacing, centred
    // horizontally; each keeps its y.
    static void halignControls(const QList<UXControl *> &controls, const QRectF &contentRect, double space);
    // Controls one above the other at their sizes with the spacing, centred
    // vertically; each keeps its x.
    static void valignControls(const QList<UXControl *> &controls, const QRectF &contentRect, double space);

private:
    QList<double> m_WArray;
    QList<double> m_HArray;
};
