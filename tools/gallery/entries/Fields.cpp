// Text fields, the table cells, the drag-out table, the disappearing-item
// effect and the simple views (caption, coloured view, separator lines).
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXColoredView.h"
#include "UX/toolkit/UXLine.h"
#include "UX/toolkit/UXPathCell.h"
#include "UX/toolkit/UXPoofEffect.h"
#include "UX/toolkit/UXPopUpButtonCell.h"
#include "UX/toolkit/UXPopoverCaptionView.h"
#include "UX/toolkit/UXPopoverTextField.h"
#include "UX/toolkit/UXSegmentedCell.h"
#include "UX/toolkit/UXTableHeaderCell.h"
#include "UX/toolkit/UXTableView.h"
#include "UX/toolkit/UXTextField.h"
#include "UX/toolkit/UXURLCell.h"
#include "UX/text/UXLocalizedString.h"
#include "tools/gallery/UXGallery.h"

#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTableView>

#include <functional>

namespace {

// Draws cells, which are not views.
class CellsView : public UXView
{
public:
    using Draw = std::function<void(UXView &view, QPainter &painter)>;
    // The function is kept and called at each repaint, so whatever it captures must live as long
    // as the view. The ones passed in this file capture nothing.
    explicit CellsView(Draw draw) : m_Draw(std::move(draw)) {}
    // Flipped coordinates count y from the top, which the cell positions below rely on: the header
    // at 8 is above the address at 36.
    bool isFlipped() const override { return true; }

protected:
    // The rectangle to repaint is ignored and everything is drawn again. An empty function would
    // throw here, so a view needs a real one.
    void drawRect(QPainter &painter, const QRectF &) override { m_Draw(*this, painter); }

private:
    Draw m_Draw;
};

// Rows of the exclusion kind: a path and whether the scanner skips it.
class SampleRows : public QStandardItemModel
{
public:
    // The parent owns the model, so a caller that passes its table need not delete it.
    explicit SampleRows(QObject *parent) : QStandardItemModel(parent)
    {
        // The labels also fix the column order, path in 0 and address in 1, which the table entry
        // follows when it assigns its cells.
        setHorizontalHeaderLabels({QStringLiteral("Path"), QStringLiteral("Address")});
        const char *rows[][2] = {{"/home/ann/Downloads", "https://example.org/"},
                                 {"/home/ann/Projects/build", "https://updates.example.net/feed"},
                                 {"/opt/tools/bin/run-all-the-checks.sh", "http://intranet.local/"}};
        // The model takes ownership of the items appended to it.
        for (const auto &row : rows)
            appendRow({new QStandardItem(QString::fromUtf8(row[0])), new QStandardItem(QString::fromUtf8(row[1]))});
    }
};

} // namespace

// Each entry gives a name, a size, its states and a builder that returns a new view for the state
// in the context. Most entries also pass a background colour to stand on; the table, the caption
// and the simple views do not.
UX_GALLERY_AREA(fields)
{
    gallery.add({QStringLiteral("text-field"), QStringLiteral("UXTextField, UXSecureTextField"), QSizeF(220, 30),
                 {QStringLiteral("placeholder"), QStringLiteral("filled"), QStringLiteral("secure"),
                  QStringLiteral("disabled")},
                 [](UXGalleryContext &context) {
                     auto view = std::make_unique<UXView>();
                     view->setFrame(QRectF(0, 0, 220, 30));
                     // Both arms convert to UXTextField *, so the lines below treat the plain and
                     // the secure field alike.
                     UXTextField *field = context.state == QStringLiteral("secure")
                                              ? new UXSecureTextField(QRectF(10, 4, 200, 22))
                                              : new UXTextField(QRectF(10, 4, 200, 22));
                     field->setPlaceholderString(UX::localizedString("proxy.example.com"));
                     // The placeholder is set for every state but can show only while the field is
                     // empty, so just that one state goes without text. The disabled field keeps
                     // its text.
                     if (context.state != QStringLiteral("placeholder"))
                         field->setStringValue(QStringLiteral("manage.example.org"));
                     field->setEnabled(context.state != QStringLiteral("disabled"));
                     view->addSubview(field);
                     return view;
                 },
                 UX::velkaSheetWindowBackgroundColor()});
    gallery.add({QStringLiteral("popover-text-field"), QStringLiteral("UXPopoverTextField"), QSizeF(220, 32),
                 {QStringLiteral("normal")},
                 [](UXGalleryContext &) {
                     auto view = std::make_unique<UXView>();
                     view->setFrame(QRectF(0, 0, 220, 32));
                     auto *field = new UXPopoverTextField(QRectF(10, 4, 200, 24));
                     field->setStringValue(QStringLiteral("Licence key"));
                     view->addSubview(field);
                     return view;
                 },
                 UX::velkaPopoverWindowBackgroundColor()});
    gallery.add({QStringLiteral("cells"), QStringLiteral("UXURLCell, UXPathCell, UXTableHeaderCell, UXPopUpButtonCell, "
                                                         "UXSegmentedCell"),
                 QSizeF(280, 150), {QStringLiteral("normal")},
                 [](UXGalleryContext &) {
                     return std::make_unique<CellsView>([](UXView &view, QPainter &painter) {
                         // Leaves a margin of 10 on either side: a view 280 wide gives cells of
                         // 260. The last row starts at 116 and is 24 high, so it ends at 140 of
                         // the 150 available.
                         const double width = view.bounds().width() - 20;
                         UXTableHeaderCell(UX::localizedString("Applications")).draw(
                             painter, QRectF(10, 8, width, 23), &view);
                         // Cells are short-lived values here: each is filled, drawn into its
                         // rectangle and dropped at every repaint, so nothing carries over between
                         // two paints.
                         UXURLCell url;
                         // The address is long on purpose, to show what the cell does when space
                         // is tight.
                         url.setStringValue(QStringLiteral("https://updates.example.net/a/very/long/feed/address"));
                         url.draw(painter, QRectF(10, 36, width, 21), view);
                         UXPathCell path;
                         path.setStringValue(QStringLiteral("/home/ann/Documents/report.pdf"));
                         path.draw(painter, QRectF(10, 60, width, 18), view);
                         UXPopUpButtonCell popUp;
                         popUp.setTitle(UX::localizedString("Every day"));
                         popUp.draw(painter, QRectF(10, 84, 140, 24), view);
                         UXSegmentedCell segments;
                         segments.setLabels(
                             {UX::localizedString("Allow"), UX::localizedString("Block"), UX::localizedString("Any")});
                         // The index counts from zero in the order of the labels, so 0 selects
                         // "Allow".
                         segments.setSelectedSegment(0);
                         segments.draw(painter, QRectF(10, 116, width, 24), view);
                     });
                 },
                 UX::velkaSheetWindowBackgroundColor()});
    gallery.add({QStringLiteral("table-view"), QStringLiteral("UXTableView"), QSizeF(360, 110),
                 {QStringLiteral("normal"), QStringLiteral("selected")},
                 [](UXGalleryContext &context) {
                     auto table = std::make_unique<UXTableView>();
                     // The table is the model's parent, so the model stays alive after the builder
                     // returns and goes when the table does.
                     auto *model = new SampleRows(table.get());
                     table->setModel(model);
                     table->setCell(0, std::make_shared<UXPathCell>());
                     table->setCell(1, std::make_shared<UXURLCell>());
                     table->setFrame(QRectF(0, 0, 360, 110));
                     // This has to follow setModel, since the columns do not exist without a
                     // model. The path column takes 190 of the 360, and the address column is left
                     // with the rest.
                     table->tableView()->setColumnWidth(0, 190);
                     // Index (1, 0) names a single item in the second row; the Rows flag widens
                     // the selection to the whole row, so both cells are shown selected.
                     if (context.state == QStringLiteral("selected"))
                         table->selectionModel()->select(model->index(1, 0), QItemSelectionModel::Select |
                                                                                 QItemSelectionModel::Rows);
                     return table;
                 }});
    gallery.add({QStringLiteral("disappearing-item"), QStringLiteral("Disappearing-item effect (frames)"),
                 QSizeF(200, 60), {QStringLiteral("frames")},
                 [](UXGalleryContext &) {
                     return std::make_unique<CellsView>([](UXView &, QPainter &painter) {
                         // Four moments of the effect are drawn side by side in one still picture,
                         // so no clock is involved. The frames are 48 wide at steps of 49,
                         // starting at 4, 53, 102 and 151; the last ends at 199, just inside the
                         // width of 200.
                         const double progress[] = {0, 0.3, 0.6, 0.9};
                         for (int i = 0; i < 4; ++i)
                             UX::drawDisappearingItem(painter, QRectF(4 + i * 49, 6, 48, 48), progress[i]);
                     });
                 },
                 UX::velkaWindowBackgroundColor()});
    gallery.add({QStringLiteral("caption"), QStringLiteral("UXPopoverCaptionView"), QSizeF(300, 40),
                 {QStringLiteral("titled"), QStringLiteral("empty")},
                 [](UXGalleryContext &context) {
                     auto caption = std::make_unique<UXPopoverCaptionView>();
                     // The "empty" state leaves the caption with no title set.
                     if (context.state == QStringLiteral("titled"))
                         caption->setTitle(UX::localizedString("Scan Details"));
                     return caption;
                 }});
    gallery.add({QStringLiteral("simple-views"), QStringLiteral("UXColoredView, UXLine"), QSizeF(200, 80),
                 {QStringLiteral("normal")},
                 [](UXGalleryContext &) {
                     auto view = std::make_unique<UXColoredView>();
                     // The view paints its own background, and the band inside uses the popover
                     // colour so that the two can be told apart.
                     view->setBackgroundColor(UX::velkaWindowBackgroundColor());
                     view->setFrame(QRectF(0, 0, 200, 80));
                     auto *band = new UXColoredView(QRectF(10, 50, 80, 20));
                     band->setBackgroundColor(UX::velkaPopoverWindowBackgroundColor());
                     view->addSubview(band);
                     // Both lines are the same class and differ only in their rectangles, 180 by 2
                     // against 2 by 36. The vertical one starts at x 150, well clear of the band,
                     // which ends at 90.
                     view->addSubview(new UXLine(QRectF(10, 30, 180, 2)));  // horizontal
                     view->addSubview(new UXLine(QRectF(150, 40, 2, 36)));  // vertical
                     return view;
                 }});
}
