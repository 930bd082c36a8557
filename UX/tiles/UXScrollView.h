// UXScrollView: shows part of a tall document through its bounds, with a
// drawn vertical scroller over its trailing edge. The document can be far
// taller than a widget may be (a million tiles): it is not a widget of its
// own size. The document view is a widget the size of the visible area that
// draws the document's part at the scroll offset (UXTileView does); the
// scroll view keeps the document's size and the offset, in doubles.
//
//   auto *scroll = new UXScrollView(QRectF(0, 0, 640, 480));
//   scroll->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
//   scroll->setDocumentView(tileView);                 // laid over the bounds, owned
//   scroll->scrollPoint(QPointF(0, 3300));              // the document's point at the top-left
//
// Coordinates: flipped (y grows downwards). The visible area is the whole
// bounds (the scroller lies over the content, as overlay scrollers do), so
// contentSize() is the bounds' size. The offset stays within the document:
// 0 ≤ y ≤ document height − content height (and likewise x).
//
// Signals, fired at once: frameDidChange after the visible area changed its
// size (the document view already has its new frame); boundsDidChange after
// the offset moved. The scroll view redraws the document view itself when
// the offset moves. Wheel events that reach it (the document view passes
// them on) scroll it. Main thread.
#pragma once

#include "base/KRSignal.h"
#include "UX/toolkit/UXView.h"

#include <QColor>

class UXScroller;

class UXScrollView : public UXView
{
public:
    explicit UXScrollView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXScrollView() override;

    bool isFlipped() const override { return true; }

    UXView *documentView() const { return m_DocumentView; }
    // Lays the view over the bounds (width and height sizable) and takes it;
    // a former document view is deleted.
    void setDocumentView(UXView *view);

    // The size of the visible area.
    QSizeF contentSize() const { return bounds().size(); }
    QSizeF documentSize() const { return m_DocumentSize; }
    // Keeps the offset within the new size.
    void setDocumentSize(const QSizeF &size);
    // The document's point at the visible area's top-left corner.
    QPointF scrollOffset() const { return m_Offset; }
    QRectF documentVisibleRect() const { return QRectF(m_Offset, contentSize()); }
    // Moves the offset to the point, kept within the document.
    void scrollPoint(const QPointF &point);

    // Points scrolled per line of a wheel without precise deltas.
    static constexpr double kLineScroll = 40;

    void setFrame(const QRectF &frame) override;

    KRSignal<> frameDidChange;
    KRSignal<> boundsDidChange;

protected:
    void scrollWheel(const UXEvent &event) override;

private:
    QPointF clamped(const QPointF &offset) const;
    void arrange();
    void updateScroller();

    UXView *m_DocumentView = nullptr;
    UXScroller *m_Scroller = nullptr;
    QSizeF m_DocumentSize;
    QPointF m_Offset;
    QSizeF m_ArrangedSize;
};

// The scroller's look.
struct UXScrollerStyle
{
    double width = 12;
    double knobWidth = 7;
    double minimumKnobLength = 24;
    double inset = 2.5;
    QColor knobColor = QColor(0, 0, 0, 89);
    QColor pressedKnobColor = QColor(0, 0, 0, 128);

    static const UXScrollerStyle &shared();
};

// The vertical scroller of a UXScrollView: a knob that is dragged, and a
// track that pages towards the click.
class UXScroller : public UXView
{
public:
    explicit UXScroller(UXScrollView &scrollView);

    bool isFlipped() const override { return true; }
    // The knob in the scroller's coordinates (the zero rectangle when the
    // whole document is visible).
    QRectF knobRect() const;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;

private:
    UXScrollView &m_ScrollView;
    bool m_Pressed = false;
};
