// Tile views: a grid of 100,000 synthetic items built from the standard cell
// views (image, label, link label, button, split button) at the top, with a
// selection, far down, under a rubber band, disabled and empty; and the
// overlay view panel over a tile view.
#include "UX/text/NSString+UX.h"
#include "UX/tiles/UXAttributedLabelTileCellView.h"
#include "UX/tiles/UXComboButtonTileCellView.h"
#include "UX/tiles/UXImageTileCellView.h"
#include "UX/tiles/UXLabelTileCellView.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/tiles/UXTileCell.h"
#include "UX/tiles/UXTileView.h"
#include "UX/tiles/UXTileViewTrackingRect.h"
#include "UX/tiles/UXViewPanel.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/text/UXLocalizedString.h"
#include "tools/gallery/UXGallery.h"

#include <QLocale>
#include <QPainter>

namespace {

// Colours and corner radius for a tile's plate. The values are read through a const reference from
// demoStyle(), so every plate draws with the same set.
struct DemoStyle
{
    QColor plate = QColor(255, 255, 255);
    QColor border = QColor(214, 214, 214);
    QColor selectedBorder = QColor(124, 195, 76);
    double radius = 5;
};

// Builds the style on the first call and hands out that same object afterwards, so the reference
// stays valid between paints and no colours are rebuilt per tile.
const DemoStyle &demoStyle()
{
    static const DemoStyle style;
    return style;
}

// The tile's plate: white, with a green border while selected.
struct DemoPlate : UXTileCellView
{
    using UXTileCellView::UXTileCellView;
    // Asks the cell for its selection at each paint instead of keeping a copy, so a repaint after
    // a selection change is enough to bring the border up to date.
    void draw(QPainter &painter) override
    {
        const DemoStyle &style = demoStyle();
        // A plate without a cell is drawn as unselected.
        const bool selected = cell() && cell()->isSelected();
        UXFillRoundedRect(painter, style.plate, bounds().adjusted(0.5, 0.5, -0.5, -0.5), style.radius);
        // The selected border sits half a unit further in. On a tile 146 wide, the normal border
        // runs from 0.5 to 145.5 and the selected one from 1 to 145.
        UXStrokeRoundedRect(painter, selected ? style.selectedBorder : style.border,
                            bounds().adjusted(selected ? 1 : 0.5, selected ? 1 : 0.5, selected ? -1 : -0.5,
                                              selected ? -1 : -0.5),
                            style.radius);
    }
};

// A tile of the standard cell views, 146 × 316.
struct DemoTile : UXTileCell
{
    // Builds the whole view tree at once: the plate goes into the root view and the other views
    // into the plate, so their rectangles are relative to the plate. Only the size of the frame is
    // used here, because the plate starts at the root view's own origin.
    DemoTile(UXTileView &view, const QRectF &frame, bool selected, qsizetype index, std::any object)
        : UXTileCell(view, frame, selected, index, std::move(object))
    {
        auto *plate = UXTileCellView::addToView<DemoPlate>(*rootView(), QRectF(QPointF(0, 0), frame.size()));
        // The fixed rectangles are centred for a width of 146: 41 + 64 + 41 here, 10 + 126 + 10
        // for the labels, 20 + 106 + 20 for the buttons. Another tile width needs new numbers.
        auto *image = UXTileCellView::addToView<UXImageTileCellView>(*plate, QRectF(41, 24, 64, 64));
        image->setImage(UX::uiImageNamed(QStringLiteral("generic_document")));
        auto *title = UXTileCellView::addToView<UXLabelTileCellView>(*plate, QRectF(10, 104, 126, 36));
        title->setAlignment(UXTextAlignmentCenter);
        // The English locale keeps the digit grouping the same on any system: index 99998 gives
        // "Item 99,998". The call goes through this because the constructor's parameter hides the
        // inherited index().
        title->setTitle(QStringLiteral("Item %1").arg(QLocale(QLocale::English).toString(qlonglong(this->index()))));
        auto *link = UXTileCellView::addToView<UXAttributedLabelTileCellView>(*plate, QRectF(10, 150, 126, 40));
        link->setTitle(UX::attributedStringWithPreprocessedURLs(
            QStringLiteral("{$LINK URL = 'https://example.org/'$}Learn more{$LINK END$} about it")));
        auto *button = UXTileCellView::addToView<UXButtonTileCellView>(*plate, QRectF(20, 224, 106, 24));
        button->setTitle(UX::localizedString("Show"));
        // The title belongs to the button inside the combo view, so it is set through button().
        auto *combo = UXTileCellView::addToView<UXComboButtonTileCellView>(*plate, QRectF(20, 264, 106, 24));
        combo->button()->setTitle(UX::localizedString("Neutralize"));
    }
};

// A model without stored items: the count is a plain number and the value of an item is its own
// index, so 100,000 items take no memory. The delegate methods do nothing, as a still picture
// needs no reaction.
struct DemoItems : UXTileViewContentManagerDataSource, UXTileViewContentManagerDelegate
{
    // Set this before reloadData(), as shownTileView() does.
    qsizetype count = 100000;
    qsizetype numberOfItemsInTileViewContentManager(UXTileViewContentManager &) override { return count; }
    // The std::any holds a qsizetype, so a reader must cast to exactly that type. DemoTile leaves
    // the object alone and takes its number from index().
    std::any tileViewContentManagerObjectValue(UXTileViewContentManager &, qsizetype index) override { return index; }
    void tileViewContentManagerClicked(UXTileViewContentManager &, UXTileCell &) override {}
    void tileViewContentManagerSelectionDidChange(UXTileViewContentManager &) override {}
    void tileViewContentManagerPrepareCell(UXTileViewContentManager &, UXTileCell &) override {}
    QMenu *tileViewContentManagerPrepareMenu(UXTileViewContentManager &, QMenu *, const UXEvent &) override
    {
        return nullptr;
    }
};

// A tile view that is its own data source and delegate.
class DemoTileView : public UXTileView
{
public:
    // Members are constructed before this body runs, so the address of m_Items is already valid
    // when the content manager receives it as both source and delegate.
    DemoTileView()
    {
        contentManager().setCellClass(UXTileCellClass::of<DemoTile>());
        contentManager().setDataSource(&m_Items);
        contentManager().setDelegate(&m_Items);
        setEmptyText(UX::localizedString("No detected threats"));
    }
    DemoItems &items() { return m_Items; }

private:
    DemoItems m_Items;
};

// The window is owned; the other two are plain pointers for reaching into its view tree, to be
// used only while the window lives.
struct Shown
{
    std::unique_ptr<UXBaseWindow> window;
    UXScrollView *scroll = nullptr;
    DemoTileView *tiles = nullptr;
};

// Builds a borderless window filled by a scroll view with the tile view as its document, and
// returns it shown and loaded. Callers can select, scroll or disable straight away.
Shown shownTileView(const QSizeF &size, qsizetype count)
{
    Shown shown;
    shown.window = std::make_unique<UXBaseWindow>(QRectF(QPointF(0, 0), size), UXWindowStyleMaskBorderless);
    shown.window->setBackgroundColor(UX::velkaWindowBackgroundColor());
    shown.scroll = new UXScrollView(QRectF(QPointF(0, 0), size));
    shown.scroll->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    shown.tiles = new DemoTileView;
    shown.tiles->items().count = count;
    shown.scroll->setDocumentView(shown.tiles);
    shown.window->contentView()->addSubview(shown.scroll);
    shown.window->show();
    // Comes after the count is set and the views are in the shown window, so the load starts from
    // the final number of items and the final size.
    shown.tiles->contentManager().reloadData();
    return shown;
}

} // namespace

UX_GALLERY_AREA(tiles)
{
    // The state names are matched one by one in the function below. "top" has no branch, since it
    // is what shownTileView() leaves behind.
    gallery.add({QStringLiteral("tile-view"), QStringLiteral("UXTileView (100,000 items)"), QSizeF(660, 720),
                 {QStringLiteral("top"), QStringLiteral("selected"), QStringLiteral("far"),
                  QStringLiteral("rubber-band"), QStringLiteral("disabled"), QStringLiteral("empty")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     const QString &state = context.state;
                     Shown shown = shownTileView(QSizeF(660, 720), state == QStringLiteral("empty") ? 0 : 100000);
                     UXTileViewContentManager &content = shown.tiles->contentManager();
                     if (state == QStringLiteral("selected"))
                         content.setSelection(KRIndexSet{1, 4, 5});
                     if (state == QStringLiteral("far")) {
                         // Indexes start at zero, so 99999 is the last item and this scrolls
                         // almost to the end. The selected item, 99998, is the next one and so
                         // lies close to the scroll target.
                         shown.tiles->scrollToItemIndex(99997);
                         content.setSelection(KRIndexSet{99998});
                     }
                     // Sets the band directly, without a mouse drag: it spans 120 to 420 across
                     // and 200 to 460 down the other axis.
                     if (state == QStringLiteral("rubber-band"))
                         shown.tiles->eventManager().trackingRect()->setRect(QRectF(120, 200, 300, 260));
                     if (state == QStringLiteral("disabled"))
                         content.setEnabled(false);
                     // The explicit move is needed because the window is a member of a local,
                     // which a return statement does not move by itself. The views stay in the
                     // window after the struct is gone.
                     return std::move(shown.window);
                 },
                 UX::velkaWindowBackgroundColor()});

    gallery.add({QStringLiteral("view-panel"), QStringLiteral("UXViewPanel"), QSizeF(660, 560),
                 {QStringLiteral("shown")}, [](UXGalleryContext &) -> std::unique_ptr<QWidget> {
                     Shown shown = shownTileView(QSizeF(660, 560), 100000);
                     auto *panel = new UXViewPanel; // lives with the picture's process
                     // Gives the panel a content view with a preferred size and no drawing of its
                     // own. At 420 × 300 it is smaller than the 660 × 560 window, so tiles have
                     // room to show around it.
                     struct Card : UXView
                     {
                         using UXView::UXView;
                         QSize sizeHint() const override { return QSize(420, 300); }
                     };
                     // Switched off before show(), so the picture does not depend on how far an
                     // animation has run.
                     panel->setAnimated(false);
                     panel->setContentView(new Card);
                     panel->setView(shown.scroll);
                     panel->show();
                     // The panel is given no parent here, so the window's destruction is what
                     // frees it. The pointer is captured by value because the local variable is
                     // gone by then.
                     QObject::connect(shown.window.get(), &QObject::destroyed, [panel] { delete panel; });
                     return std::move(shown.window);
                 },
                 UX::velkaWindowBackgroundColor()});
}
