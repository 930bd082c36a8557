// UXTileViewCursor: a tile view's keyboard selection. Arrow moves go to the
// neighbouring item (never wrapping at an edge), Home and End to the first
// and last; the modifying forms select the block of tiles between the
// anchor (selectionStart) and the moving end (selectionEnd), which the view
// scrolls into view. Before each move the cursor takes the anchor and end
// from the selection when the mouse or the owner changed it. With nothing
// selected, Right and Down select the first item, Left and Up the last.
// Indexes are KRNotFound when there is none. Main thread.
#pragma once

#include "KR/core/KRIndexSet.h"

#include <QPointer>

class UXTileView;
class UXTileViewContentManager;

class UXTileViewCursor
{
public:
    explicit UXTileViewCursor(UXTileView &view);
    virtual ~UXTileViewCursor();

    UXTileView *view() const;
    qsizetype selectionStart() const { return m_SelectionStart; }
    qsizetype selectionEnd() const { return m_SelectionEnd; }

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

    // Selects the item alone (start and end) and scrolls to it.
    void select(qsizetype index);
    // Selects the block from start to end and scrolls to end.
    void selectFromStart(qsizetype start, qsizetype end);
    // Takes the anchor and end from the selection (its first and last
    // index) unless it holds both.
    void actualize();
    KRIndexSet selectionFromStart(qsizetype start, qsizetype end) const;

    // The neighbours of an index in the content manager's grid: the index
    // itself against an edge, KRNotFound for an index that names no item.
    static qsizetype neighborFromLeft(qsizetype index, const UXTileViewContentManager &manager);
    static qsizetype neighborFromRight(qsizetype index, const UXTileViewContentManager &manager);
    static qsizetype neighborFromTop(qsizetype index, const UXTileViewContentManager &manager);
    static qsizetype neighborFromBottom(qsizetype index, const UXTileViewContentManager &manager);

private:
    UXTileViewContentManager *manager() const;
    using Neighbor = qsizetype (*)(qsizetype, const UXTileViewContentManager &);
    void move(Neighbor neighbor, bool modify, bool notFoundGoesToEnd);

    QPointer<UXTileView> m_View;
    qsizetype m_SelectionStart;
    qsizetype m_SelectionEnd;
};
