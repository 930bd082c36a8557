// UXAttributedLabelTileCellView: an attributed text in a tile whose links
// (NSLinkAttributeName, from UX::attributedStringWithPreprocessedURLs) can
// be clicked. It takes events only while its title has links: a mouse-down
// on a link selects the tile alone and then tracks the link (hit-test code
// 1); beside the links the tile view handles the click (code 0). The link
// under the pointer is underlined and shows the pointing-hand cursor;
// pressing on a link and releasing on it opens it (UXWorkspace), dragging off
// it removes the underline and releasing there opens nothing.
//
// The link areas are those of the title where it is drawn (the title
// rectangle, centred vertically one point above the middle). Main thread.
#pragma once

#include "UX/text/UXAttributedString.h"
#include "UX/tiles/UXTileCellView.h"
#include "UX/toolkit/UXAttributedTitleLinks.h"

#include <memory>

class UXAttributedLabelTileCellView : public UXTileCellView
{
public:
    using Holder = UXAttributedTitleLinks::Holder;

    UXAttributedLabelTileCellView(const QRectF &frame, UXTileCellView *superview);
    ~UXAttributedLabelTileCellView() override;

    // The text's bounding rectangle laid out in the size (zero for none).
    static QRectF boundingRectWithTitle(const UXAttributedString &title, const QSizeF &size);

    UXAttributedString title() const { return m_Links.title(); }
    // Drops the link under the pointer (it belongs to the old text).
    void setTitle(const UXAttributedString &title);
    const Holder &currentHolder() const { return m_Links.currentHolder(); }
    // On a change the old link's underline goes, the new one's comes, and
    // the cell view redraws.
    void setCurrentHolder(Holder holder);

    void draw(QPainter &painter) override;
    QRectF titleRect() const;
    // The link under a point of the cell view (the current one while it is
    // still under it), or null.
    Holder URLHolderFromPoint(const QPointF &point) const;

    bool isAcceptEvents() const override;
    unsigned hitTest(const QPointF &point) override;
    void mouseDown(const UXEvent &event) override;
    void mouseDragged(const UXEvent &event) override;
    void mouseUp(const UXEvent &event) override;
    void mouseEntered(const UXEvent &event) override;
    void mouseMoved(const UXEvent &event) override;
    void mouseExited(const UXEvent &event) override;

private:
    UXAttributedTitleLinks m_Links;
};
