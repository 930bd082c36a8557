/*
 * Paints the part of a tall document that lies under the view and passes input on. Drawing asks
 * the content manager for the tiles in the dirty area; mouse events go to the event manager, and
 * movement keys to the cursor it holds. View and document coordinates differ by the scroll offset,
 * which is read from the scroll view at each conversion and not stored here. After construction
 * the document frame changes only in relayout(), which runs when the view's size, its superview or
 * the scroll view's frame changes, or when called directly.
 */
#include "UX/tiles/UXTileView.h"

#include "base/KRWhileAlive.h"
#include "UX/text/NSString+UX.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/tiles/UXTileViewCursor.h"
#include "UX/tiles/UXTileViewLayoutManager.h"
#include "UX/tiles/UXTileViewTrackingRect.h"
#include "UX/toolkit/NSBitmapImageRep+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXLayer.h"

#include <QMenu>
#include <QPainter>

UXTileView::UXTileView(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent)
{
    // The content manager has to exist before updateAcceptsFirstResponder() below, which reads it.
    // Until the first relayout() the document is taken to be as large as the view's own frame.
    m_ContentManager = UXTileViewContentManager::create(*this);
    m_EventManager = std::make_unique<UXTileViewEventManager>(*this);
    m_DocumentFrame = QRectF(QPointF(0, 0), frame.size());
    updateAcceptsFirstResponder();
}

UXTileView::~UXTileView()
{
    // The subscription goes before the managers, so that a frame change of the scroll view cannot
    // call relayout() once the content manager is gone.
    m_ScrollViewSubscriptions.clear();
    documentFrameDidChange.unsubscribeAll();
    // Tiles and hover first: they point back at the view.
    m_EventManager.reset();
    m_ContentManager.reset();
}

UXTileViewLayoutManager &UXTileView::layoutManager() const
{
    return m_ContentManager->layoutManager();
}

void UXTileView::updateAcceptsFirstResponder()
{
    // Nothing here watches isEnabled(), so this must be called again after it changes; the content
    // manager is a friend and can do so.
    setAcceptsFirstResponder(m_ContentManager->isEnabled());
}

void UXTileView::setEmptyText(const QString &text)
{
    // Qt compares a null and an empty string as equal, but drawEmpty() tells them apart, so the
    // null state is compared as well.
    if (text == m_EmptyText && text.isNull() == m_EmptyText.isNull())
        return;
    m_EmptyText = text;
    if (m_ContentManager->numberOfItems() == 0)
        setNeedsDisplay();
}

void UXTileView::setTrackingRectClass(const UXTileViewTrackingRectClass &trackingRectClass)
{
    m_EventManager->setTrackingRectClass(trackingRectClass);
}

void UXTileView::setCursorClass(const UXTileViewCursorClass &cursorClass)
{
    m_EventManager->setCursorClass(cursorClass);
}

// --- Geometry -------------------------------------------------------------------------

UXScrollView *UXTileView::enclosingScrollView() const
{
    // Sitting inside a scroll view is not enough: the view must be its document view, or the
    // scroll offset would belong to another document.
    auto *scroll = dynamic_cast<UXScrollView *>(superview());
    return scroll && scroll->documentView() == this ? scroll : nullptr;
}

QSizeF UXTileView::contentSize() const
{
    if (const UXScrollView *scroll = enclosingScrollView())
        return scroll->contentSize();
    return bounds().size();
}

QPointF UXTileView::documentOffset() const
{
    if (const UXScrollView *scroll = enclosingScrollView())
        return scroll->scrollOffset();
    return QPointF();
}

QRectF UXTileView::documentVisibleRect() const
{
    // A view with nothing visible gives an empty rectangle at the origin, not one moved by the
    // scroll offset.
    const QRectF visible = visibleRect();
    if (visible.isEmpty())
        return QRectF();
    return convertRectToDocument(visible);
}

QPointF UXTileView::locationInDocument(const UXEvent &event) const
{
    return convertPointToDocument(event.locationInView(this));
}

void UXTileView::setNeedsDisplayInDocumentRect(const QRectF &rect)
{
    // Off screen there is nothing to redraw; clipped first so that a
    // rectangle of a tall document stays within a widget's coordinates.
    const QRectF inView = convertRectFromDocument(rect).intersected(bounds().adjusted(-1, -1, 1, 1));
    if (!inView.isEmpty())
        setNeedsDisplayInRect(inView);
}

void UXTileView::relayout()
{
    // The new frame is stored before the scroll view and the listeners are told, so
    // documentFrame() already gives the new value when they ask. The scroll view gets the size
    // even when it is unchanged, as it may be a new one; the repaint and the signal are for real
    // changes only.
    const QRectF frame = m_ContentManager->boundingRect();
    const bool changed = frame != m_DocumentFrame;
    m_DocumentFrame = frame;
    if (UXScrollView *scroll = enclosingScrollView())
        scroll->setDocumentSize(frame.size());
    if (changed) {
        setNeedsDisplay();
        documentFrameDidChange.fire();
    }
}

void UXTileView::setFrame(const QRectF &frame)
{
    const QSizeF old = this->frame().size();
    UXView::setFrame(frame);
    // Moving the view without resizing it leaves the layout alone. relayout() uses the content
    // manager, hence the check for null.
    if (frame.size() != old && m_ContentManager)
        relayout();
}

void UXTileView::scrollToPoint(const QPointF &point)
{
    const QRectF visible = documentVisibleRect();
    if (UX::tileRectContainsPoint(visible, point))
        return;
    UXScrollView *scroll = enclosingScrollView();
    if (!scroll)
        return;
    // With 100 to 500 visible, a point at 50 scrolls to 50, so it lands at the top; a point at 700
    // scrolls to 300, so it lands at the bottom.
    const double y = visible.y() > point.y() ? point.y() : point.y() - visible.height();
    scroll->scrollPoint(QPointF(point.x(), y));
}

void UXTileView::scrollToRect(const QRectF &rect)
{
    if (rect.isNull())
        return;
    const QRectF visible = documentVisibleRect();
    // A rectangle reaching the bottom edge or beyond is brought in by its bottom, otherwise by its
    // top. With 0 to 400 visible, one from 350 to 450 scrolls to 50.
    if (UX::maxY(rect) >= UX::maxY(visible))
        scrollToPoint(QPointF(rect.x(), UX::maxY(rect)));
    else
        scrollToPoint(rect.topLeft());
}

void UXTileView::scrollToItemIndex(qsizetype index)
{
    // A null rectangle means there is no tile to scroll to for this index.
    const QRectF rect = m_ContentManager->boundingItemRectAtIndex(index);
    if (rect.isNull())
        return;
    const QRectF visible = documentVisibleRect();
    const UXTileViewLayoutManager &layout = layoutManager();
    double y = rect.y();
    // The target is moved outwards by the margins, so they come into view with the tile. With 0 to
    // 400 visible, bottom insets of 10 and 5 and a tile from 380 to 440, y becomes 455 and the
    // view scrolls to 55.
    if (UX::maxY(rect) >= UX::maxY(visible))
        y = UX::maxY(rect) + layout.contentInsets().bottom + layout.cellInsets().bottom;
    // For a target above the visible area the top margins are taken off: a tile at 200 with top
    // insets of 10 and 5 gives 185, which becomes the new top.
    if (visible.y() >= y)
        y -= layout.contentInsets().top + layout.cellInsets().top;
    scrollToPoint(QPointF(rect.x(), y));
}

// --- Drawing --------------------------------------------------------------------------

void UXTileView::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    const QPointF offset = documentOffset();
    painter.save();
    // The painter and the dirty rectangle move in opposite directions. At an offset of 1000, the
    // view's rows 0 to 50 become document rows 1000 to 1050, and a tile at 1010 is painted at 10
    // in the view.
    painter.translate(-offset);
    drawDocumentRect(painter, dirtyRect.translated(offset));
    painter.restore();
}

void UXTileView::drawDocumentRect(QPainter &painter, const QRectF &dirtyRect)
{
    UX::drawText(painter, [&] {
        UXTileViewContentManager &content = *m_ContentManager;
        const KRIndexSet indexes = content.itemIndexesInRect(dirtyRect);
        for (const qsizetype index : indexes) {
            // The shared pointer keeps the tile alive while it draws. An index for which no cell
            // is returned is passed over.
            if (const std::shared_ptr<UXTileCell> cell = content.cellAtIndex(index))
                cell->rootView()->drawHierarchy(painter);
        }
        // The band is drawn after the tiles so that it lies over them. It is null when there is
        // none.
        if (UXTileViewTrackingRect *band = m_EventManager->trackingRect())
            band->draw(painter);
        if (content.numberOfItems() == 0)
            drawEmpty(painter);
    });
}

void UXTileView::drawEmpty(QPainter &painter)
{
    if (m_EmptyText.isNull())
        return;
    UXParagraphStyle paragraph;
    paragraph.alignment = Qt::AlignHCenter;
    const UXTextAttributes attributes{{NSFontAttributeName, UX::systemFontOfSize(21)},
                                      {NSForegroundColorAttributeName, QColor(148, 148, 148)},
                                      {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
    // The text is centred in the whole document, not in the dirty rectangle, so a partial repaint
    // puts it in the same place.
    UX::drawCenteredInRect(m_EmptyText, &painter, documentBounds(), attributes);
}

std::shared_ptr<UXLayer> UXTileView::contentsLayerFromRect(const QRectF &rect, const QList<QRectF> &excludingRects)
{
    QImage image = UX::newImage(rect.size(), devicePixelRatioF());
    {
        // The inner scope ends the painting before the image is handed to the layer.
        UXBitmapContext context(image, true);
        QPainter &painter = context.painter();
        UX::preparePainter(painter);
        // Moves the corner of rect to the image's first pixel. The translation stays in force for
        // the excluded rectangles below, so they are in the view's coordinates too.
        painter.translate(-rect.topLeft());
        drawRect(painter, rect);
        // Clear mode erases what was drawn, so it has to come after drawRect(). A transparent fill
        // in the default mode would leave the pixels as they are.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        for (const QRectF &excluded : excludingRects)
            painter.fillRect(excluded, Qt::transparent);
    }
    auto layer = UXLayer::layerWithContents(image);
    layer->setFrame(QRectF(QPointF(0, 0), rect.size()));
    return layer;
}

// --- Events ---------------------------------------------------------------------------

void UXTileView::updateTrackingAreas()
{
    updateDefaultTrackingArea(true);
}

void UXTileView::mouseDown(const UXEvent &event)
{
    m_EventManager->mouseDown(event);
}

void UXTileView::mouseEntered(const UXEvent &event)
{
    m_EventManager->mouseEntered(event);
}

void UXTileView::mouseMoved(const UXEvent &event)
{
    m_EventManager->mouseMoved(event);
}

void UXTileView::mouseExited(const UXEvent &event)
{
    m_EventManager->mouseExited(event);
}

void UXTileView::rightMouseDown(const UXEvent &event)
{
    m_EventManager->rightMouseDown(event);
}

QMenu *UXTileView::menuForEvent(const UXEvent &)
{
    return m_Menu;
}

void UXTileView::keyDown(const UXEvent &event)
{
    const bool shift = event.modifierFlagsPresent(UXEventModifierFlagShift);
    const bool command = event.modifierFlagsPresent(UXEventModifierFlagCommand);
    // Keys handled here return at once, even when there is no cursor to move; others go on to
    // UXView. Command matters only for Up, Down and A: Shift+Command+Up extends the selection to
    // the beginning, while Command+Left acts like Left. Shift+Command+A is not select all and is
    // passed on.
    switch (event.keyCode()) {
    case Qt::Key_Left:
        shift ? moveLeftAndModifySelection() : moveLeft();
        return;
    case Qt::Key_Right:
        shift ? moveRightAndModifySelection() : moveRight();
        return;
    case Qt::Key_Up:
        if (command)
            shift ? moveToBeginningOfDocumentAndModifySelection() : moveToBeginningOfDocument();
        else
            shift ? moveUpAndModifySelection() : moveUp();
        return;
    case Qt::Key_Down:
        if (command)
            shift ? moveToEndOfDocumentAndModifySelection() : moveToEndOfDocument();
        else
            shift ? moveDownAndModifySelection() : moveDown();
        return;
    case Qt::Key_Home:
        shift ? moveToBeginningOfDocumentAndModifySelection() : moveToBeginningOfDocument();
        return;
    case Qt::Key_End:
        shift ? moveToEndOfDocumentAndModifySelection() : moveToEndOfDocument();
        return;
    case Qt::Key_A:
        if (command && !shift) {
            selectAll();
            return;
        }
        break;
    default:
        break;
    }
    UXView::keyDown(event);
}

void UXTileView::selectAll()
{
    m_ContentManager->selectAll();
}

// The horizontal moves follow the layout direction.
void UXTileView::moveLeft()
{
    // The cursor is null when its class is empty, and the key then does nothing. In a
    // right-to-left layout the cursor's opposite method is called, so its left and right stand for
    // index order and not for sides of the screen.
    if (UXTileViewCursor *cursor = m_EventManager->cursor())
        UX::uiLayoutDirectionLeftToRight() ? cursor->moveLeft() : cursor->moveRight();
}

void UXTileView::moveRight()
{
    if (UXTileViewCursor *cursor = m_EventManager->cursor())
        UX::uiLayoutDirectionLeftToRight() ? cursor->moveRight() : cursor->moveLeft();
}

void UXTileView::moveLeftAndModifySelection()
{
    if (UXTileViewCursor *cursor = m_EventManager->cursor())
        UX::uiLayoutDirectionLeftToRight() ? cursor->moveLeftAndModifySelection()
                                           : cursor->moveRightAndModifySelection();
}

void UXTileView::moveRightAndModifySelection()
{
    if (UXTileViewCursor *cursor = m_EventManager->cursor())
        UX::uiLayoutDirectionLeftToRight() ? cursor->moveRightAndModifySelection()
                                           : cursor->moveLeftAndModifySelection();
}

// Defines an action that calls the cursor's method of the same name, if there is a cursor. It
// suits only moves that do not depend on the layout direction; the horizontal ones above have to
// choose a method first.
#define UX_TILE_VIEW_CURSOR_ACTION(name)                             \
    void UXTileView::name()                                          \
    {                                                                \
        if (UXTileViewCursor *cursor = m_EventManager->cursor())     \
            cursor->name();                                          \
    }

UX_TILE_VIEW_CURSOR_ACTION(moveUp)
UX_TILE_VIEW_CURSOR_ACTION(moveDown)
UX_TILE_VIEW_CURSOR_ACTION(moveUpAndModifySelection)
UX_TILE_VIEW_CURSOR_ACTION(moveDownAndModifySelection)
UX_TILE_VIEW_CURSOR_ACTION(moveToBeginningOfDocument)
UX_TILE_VIEW_CURSOR_ACTION(moveToEndOfDocument)
UX_TILE_VIEW_CURSOR_ACTION(moveToBeginningOfDocumentAndModifySelection)
UX_TILE_VIEW_CURSOR_ACTION(moveToEndOfDocumentAndModifySelection)

#undef UX_TILE_VIEW_CURSOR_ACTION

// --- Superview ------------------------------------------------------------------------

void UXTileView::viewWillMoveToSuperview(UXView *)
{
    // Cleared before the move, so the old scroll view no longer triggers relayout() and a later
    // subscription does not add to an earlier one.
    m_ScrollViewSubscriptions.clear();
}

void UXTileView::viewDidMoveToSuperview()
{
    if (!superview())
        return;
    // This finds the scroll view only if it already names this view as its document view;
    // otherwise no subscription is made, and relayout() below uses the view's own size.
    if (UXScrollView *scroll = enclosingScrollView()) {
        m_ScrollViewSubscriptions += scroll->frameDidChange.subscribe(KR::whileAlive(this, &UXTileView::relayout));
    }
    relayout();
}

void UXTileView::hideEvent(QHideEvent *event)
{
    UXView::hideEvent(event);
    // Tiles are built again when shown: the layouts and pictures kept for
    // them may go.
    m_TextLayouts.clear();
    m_Pictures.clear();
}

QMenu *UXTileView::menu() const
{
    return m_Menu;
}

void UXTileView::setMenu(QMenu *menu)
{
    // Held in a QPointer, so a menu destroyed elsewhere reads as null here instead of dangling.
    m_Menu = menu;
}
