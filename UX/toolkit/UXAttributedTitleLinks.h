// UXAttributedTitleLinks: an attributed title whose links open when clicked,
// and the link under the pointer (the current holder). The attributed label
// (a view) and the tiles' attributed-text cell view (a node of a tile) keep
// one each and answer the pointer through it; the view redraws when a call
// says that something changed.
//
//   if (m_Links.setCurrentHolder(m_Links.holderAtPoint(point, titleRect())))
//       setNeedsDisplay();
//
// The title is laid out over the bounds' width, centred vertically one point
// above the middle (titleRect(); the view mirrors it in right to left). A
// current holder is underlined and has pushed the pointing-hand cursor; a
// new title, a change of holder and the end of this object take the old
// one's underline and cursor away. Main thread.
#pragma once

#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/UXAttributedLabelURLHolder.h"

#include <QPointF>
#include <QRectF>

#include <memory>

class QPainter;

class UXAttributedTitleLinks
{
public:
    using Holder = std::shared_ptr<UXAttributedLabelURLHolder>;

    UXAttributedTitleLinks();
    ~UXAttributedTitleLinks();
    UXAttributedTitleLinks(const UXAttributedTitleLinks &) = delete;
    UXAttributedTitleLinks &operator=(const UXAttributedTitleLinks &) = delete;

    const UXAttributedString &title() const { return *m_Title; }
    // Drops the current holder first: it belongs to the old text.
    void setTitle(const UXAttributedString &title);

    const Holder &currentHolder() const { return m_CurrentHolder; }
    // On a change the old holder's underline goes and the new one's comes;
    // false when the holder is the current one already.
    bool setCurrentHolder(Holder holder);
    // The link under a point (the current holder when it is still there),
    // or null; titleRect is where the title is drawn.
    Holder holderAtPoint(const QPointF &point, const QRectF &titleRect) const;
    // While the button is held: the current link is underlined exactly while
    // the point is on it. True when the underline changed.
    bool trackPoint(const QPointF &point);
    // The link the button went up on: the current one while underlined.
    Holder holderToOpen() const;

    // Where the title goes in the bounds (flipped, before mirroring).
    QRectF titleRect(const QRectF &bounds) const;
    // Draws the title in the rectangle; nothing for an empty title.
    void draw(QPainter &painter, const QRectF &titleRect) const;

private:
    std::shared_ptr<UXAttributedString> m_Title;
    Holder m_CurrentHolder;
};
