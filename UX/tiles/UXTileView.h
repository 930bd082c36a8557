// UXTileView: a scrolling grid of drawn tiles for collections of any length
// (a million items and more). Only the tiles that meet the area being drawn
// are built, each as a small UXTileCell carrying a tree of drawn cell views
// (no widget per item); built tiles are cached (at most 4096), the selection
// is a set of item indexes, and the removal and change of single items are
// animated. The view draws, scrolls and forwards input; its content manager
// (UXTileViewContentManager) holds the model side, its layout manager the
// geometry, its event manager the mouse and keyboard handling.
//
// Building a tile view (see also docs/CONVENTIONS.md, "Tile views"):
//
//   class UXNewsView : public UXTileView,
//                      public UXTileViewContentManagerDataSource,
//                      public UXTileViewContentManagerDelegate
//   {
//   public:
//       UXNewsView()
//       {
//           contentManager().setCellClass(UXTileCellClass::of<UXNewsTileCell>());
//           contentManager().setDataSource(this);
//           contentManager().setDelegate(this);
//           contentManager().setLayoutManager(std::make_shared<UXNewsLayoutManager>());  // optional
//           setEmptyText(UX::localizedString("No news"));
//           setCursorClass({});                                // no keyboard cursor
//       }
//       qsizetype numberOfItemsInTileViewContentManager(UXTileViewContentManager &) override;
//       std::any tileViewContentManagerObjectValue(UXTileViewContentManager &, qsizetype index) override;
//       ... the delegate's four operations
//   };
//
//   auto *scroll = new UXScrollView(QRectF(0, 0, 640, 480));
//   scroll->setDocumentView(new UXNewsView);
//   newsView->contentManager().reloadData();                  // when the items change as a whole
//
// Coordinates. The view is flipped and lies over the visible area of its
// enclosing UXScrollView; the document (all rows) is far taller than any
// widget, so the view keeps it in doubles: documentFrame() is the grid's
// bounding rectangle, documentVisibleRect() the part on screen, and every
// rectangle and point of the tile framework (item rectangles, tile frames,
// scrollToPoint, the rubber band) is in document coordinates. The view's
// own (widget) coordinates are the document's less the scroll offset; the
// convert functions go between them. Without a scroll view the view is its
// own visible area and shows the top of the document.
//
// Right to left: item rectangles are mirrored inside the view by the
// content manager; Left and Right move the keyboard cursor the other way
// through the index order.
//
// Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/tiles/UXTilePictures.h"
#include "UX/tiles/UXTileTextLayouts.h"
#include "UX/tiles/UXTileViewContentManager.h"
#include "UX/tiles/UXTileViewEventManager.h"
#include "UX/toolkit/UXView.h"

#include <QPointer>
#include <QString>

#include <memory>

class QMenu;
class UXScrollView;
class UXTileViewLayoutManager;

class UXTileView : public UXView
{
public:
    explicit UXTileView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXTileView() override;

    UXTileViewContentManager &contentManager() const { return *m_ContentManager; }
    UXTileViewEventManager &eventManager() const { return *m_EventManager; }
    // The content manager's layout manager.
    UXTileViewLayoutManager &layoutManager() const;

    // Drawn centred when there are no items; a null string is none.
    QString emptyText() const { return m_EmptyText; }
    void setEmptyText(const QString &text);

    // The rubber band's and the keyboard cursor's classes (the event
    // manager's); an empty class switches them off.
    UXTileViewTrackingRectClass trackingRectClass() const { return m_EventManager->trackingRectClass(); }
    void setTrackingRectClass(const UXTileViewTrackingRectClass &trackingRectClass);
    UXTileViewCursorClass cursorClass() const { return m_EventManager->cursorClass(); }
    void setCursorClass(const UXTileViewCursorClass &cursorClass);

    // The document becomes the content manager's bounding rectangle (the
    // visible width, and the height of all rows or of the visible area).
    void relayout();
    // Scrolls the document point into view (at the top when it lies above,
    // at the bottom when below); nothing when it is visible.
    void scrollToPoint(const QPointF &point);
    void scrollToRect(const QRectF &rect);
    // Brings the item's tile into view with its margins; a visible tile
    // does not scroll.
    void scrollToItemIndex(qsizetype index);

    // --- Document geometry ------------------------------------------------------

    bool isFlipped() const override { return true; }
    // The scroll view the view is the document view of, or null.
    UXScrollView *enclosingScrollView() const;
    // The visible area's size: the scroll view's, else the view's own.
    QSizeF contentSize() const;
    // The document: (0, 0) and the grid's size.
    QRectF documentFrame() const { return m_DocumentFrame; }
    QRectF documentBounds() const { return QRectF(QPointF(0, 0), m_DocumentFrame.size()); }
    // The document's point at the view's top-left corner.
    QPointF documentOffset() const;
    // The part of the document on screen (empty while hidden).
    QRectF documentVisibleRect() const;
    QPointF locationInDocument(const UXEvent &event) const;
    QRectF convertRectFromDocument(const QRectF &rect) const { return rect.translated(-documentOffset()); }
    QRectF convertRectToDocument(const QRectF &rect) const { return rect.translated(documentOffset()); }
    QPointF convertPointFromDocument(const QPointF &point) const { return point - documentOffset(); }
    QPointF convertPointToDocument(const QPointF &point) const { return point + documentOffset(); }
    void setNeedsDisplayInDocumentRect(const QRectF &rect);

    // --- Menu -------------------------------------------------------------------

    // The view's own menu (not owned; it may be null).
    QMenu *menu() const;
    void setMenu(QMenu *menu);
    // The view's menu for the event: its own menu by default.
    virtual QMenu *menuForEvent(const UXEvent &event);

    // --- Key-binding actions ----------------------------------------------------

    void selectAll();
    void moveLeft();
    void moveRight();
    void moveUp();
    void moveDown();
    void moveLeftAndModifySelection();
    void moveRightAndModifySelection();
    void moveUpAndModifySelection();
    void moveDownAndModifySelection();
    void moveToBeginningOfDocument();
    void moveToEndOfDocument();
    void moveToBeginningOfDocumentAndModifySelection();
    void moveToEndOfDocumentAndModifySelection();

    // A picture of a rectangle of the view (its own coordinates), drawn by
    // the view itself, so tiles never shown are pictured too.
    std::shared_ptr<UXLayer> contentsLayerFromRect(const QRectF &rect,
                                                   const QList<QRectF> &excludingRects = {}) override;

    void setFrame(const QRectF &frame) override;
    void updateTrackingAreas() override;

    // Fired after every relayout that changed the document's size.
    KRSignal<> documentFrameDidChange;

    // The texts its tiles laid out lately, for the tiles built next
    // (dropped when the view is hidden).
    UXTileTextLayouts &textLayouts() { return m_TextLayouts; }
    // Pictures of what its tiles draw alike (dropped when hidden).
    UXTilePictures &pictures() { return m_Pictures; }

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    // Draws the document's part in the rectangle: the painter is in
    // document coordinates. The tiles that meet it, the rubber band, and the
    // empty text when there are no items.
    virtual void drawDocumentRect(QPainter &painter, const QRectF &dirtyRect);
    void drawEmpty(QPainter &painter);

    void keyDown(const UXEvent &event) override;
    void mouseDown(const UXEvent &event) override;
    void mouseEntered(const UXEvent &event) override;
    void mouseMoved(const UXEvent &event) override;
    void mouseExited(const UXEvent &event) override;
    void rightMouseDown(const UXEvent &event) override;
    void viewWillMoveToSuperview(UXView *newSuperview) override;
    void viewDidMoveToSuperview() override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class UXTileViewContentManager;
    void updateAcceptsFirstResponder();

    std::shared_ptr<UXTileViewContentManager> m_ContentManager;
    std::unique_ptr<UXTileViewEventManager> m_EventManager;
    QString m_EmptyText;
    UXTileTextLayouts m_TextLayouts;
    UXTilePictures m_Pictures;
    QRectF m_DocumentFrame;
    QPointer<QMenu> m_Menu;
    KRSubscriptions m_ScrollViewSubscriptions;
};
