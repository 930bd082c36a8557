// UXPreferencesToolbarView: the home page of the preferences window: rows
// of page buttons (UXPreferencesToolbarButton) over bands of alternating
// grey. Flipped: y grows downwards from the top.
//
//   auto *button = toolbar->makeButtonForRow(1, UX::localizedString("Updater"),
//                                            UX::imageNamed("preferences_update"));
//
// Layout: every button is as wide as the widest one seen (at least 80
// points) and as high as it fits; the columns (as many as the longest row)
// are 28 points apart and centred as a block; row r starts 40 points below
// the top of band r (bands are rowHeight() high, 152 by default). Mirrored
// in a right-to-left layout. A change of a button's title, image or font
// lays the rows out again. Main thread.
#pragma once

#include "base/KRSignal.h"
#include "UX/toolkit/UXView.h"
#include "UX/preferences/UXPreferencesToolbarButton.h"

#include <QImage>
#include <QList>
#include <QPointer>


class UXPreferencesToolbarView : public UXView
{
public:
    explicit UXPreferencesToolbarView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXPreferencesToolbarView() override;

    bool isFlipped() const override { return true; }

    // A new button at the end of the row (rows are added up to it).
    UXPreferencesToolbarButton *makeButtonForRow(int row, const QString &text, const QImage &image);
    // The buttons of a row in column order.
    QList<UXPreferencesToolbarButton *> buttonsInRow(int row) const;
    int rowCount() const { return int(m_Rows.size()); }

    double rowHeight() const { return m_RowHeight; }
    void setRowHeight(double height);
    double maxColumnWidth() const { return m_MaxColumnWidth; }
    int columnCount() const { return m_ColumnCount; }

    // The frame of the button in a row and column (left to right, before
    // mirroring) for the view's width, the column width and count, and the
    // button's height.
    static QRectF buttonFrame(double boundsWidth, int row, int column, double columnWidth, int columnCount,
                              double rowHeight, double buttonHeight);
    static constexpr double kColumnSpacing = 28;
    static constexpr double kRowTopMargin = 40;

    void _reorderingViews();

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void layout() override;

private:
    void buttonContentChanged(UXPreferencesToolbarButton *button);

    QList<QList<QPointer<UXPreferencesToolbarButton>>> m_Rows;
    double m_MaxColumnWidth = 80;
    int m_ColumnCount = 0;
    double m_MinRowBoundingHeight = 0;
    double m_RowHeight = 152;
    KRSubscriptions m_Subscriptions;
};
