/*
 * Runs a window whose content view is a UXWindowView covering its whole area. The caption,
 * content, toolbar and button calls are forwarded to that view, which is looked up by a cast on
 * each call; without one, setters do nothing and getters answer null or false. Eight child widgets
 * along the edges and corners let the user resize a resizable window, through the platform if it
 * agrees and otherwise by computing the geometry here. They are placed again after every resize
 * event and style change.
 */
#include "UX/toolkit/UXWindow.h"

#include "UX/toolkit/UXWindowButtonGroup.h"
#include "UX/toolkit/UXWindowView.h"

#include <QMouseEvent>
#include <QWindow>

#include <algorithm>

// A band along an edge or a corner that resizes the window.
class UXWindow::ResizeGrip : public QWidget
{
public:
    // The window is also the Qt parent, so a grip never outlives the m_Window it points to.
    ResizeGrip(UXWindow *window, Qt::Edges edges) : QWidget(window), m_Window(window), m_Edges(edges)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(false);
        const bool horizontal = edges == Qt::LeftEdge || edges == Qt::RightEdge;
        const bool vertical = edges == Qt::TopEdge || edges == Qt::BottomEdge;
        // Top left and bottom right share the falling diagonal cursor; the other two corners fall
        // through to the rising one.
        const bool falling = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
        setCursor(horizontal ? Qt::SizeHorCursor
                  : vertical ? Qt::SizeVerCursor
                  : falling  ? Qt::SizeFDiagCursor
                             : Qt::SizeBDiagCursor);
    }

    Qt::Edges edges() const { return m_Edges; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        event->accept();
        // When the platform takes over the resize, m_Dragging stays false and the move handler
        // below does nothing. The manual drag is only the fallback.
        if (QWindow *handle = m_Window->windowHandle(); handle && handle->startSystemResize(m_Edges))
            return;
        m_Dragging = true;
        // Pointer and geometry are kept from the press, and each move applies the total distance
        // to them. Steps are not added up, so a pointer that overshoots a size limit and returns
        // meets the edge where it left it.
        m_StartGlobal = event->globalPosition().toPoint();
        m_StartGeometry = m_Window->geometry();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_Dragging)
            return;
        event->accept();
        m_Window->setGeometry(UXWindow::resizedGeometry(m_StartGeometry, m_Edges,
                                                        event->globalPosition().toPoint() - m_StartGlobal,
                                                        m_Window->minimumSize(), m_Window->maximumSize()));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        m_Dragging = false;
    }

private:
    UXWindow *m_Window;
    Qt::Edges m_Edges;
    bool m_Dragging = false;
    QPoint m_StartGlobal;
    QRect m_StartGeometry;
};

UXWindow::UXWindow(const QRectF &contentRect, unsigned styleMask)
    : UXBaseWindow(contentRect, styleMask | UXWindowStyleMaskFullSizeContentView | UXWindowStyleMaskTexturedBackground)
{
    // The window view draws everything, rounded corners included.
    setAttribute(Qt::WA_TranslucentBackground);
    applyWindowFlags();
    UXBaseWindow::setContentView(new UXWindowView(QRectF(QPointF(0, 0), contentRect.size())));
    _rearrange();
    updateResizeGrips();
}

// The grips are Qt children of the window and are deleted with it.
UXWindow::~UXWindow() = default;

UXWindowView *UXWindow::windowView() const
{
    return dynamic_cast<UXWindowView *>(contentView());
}

void UXWindow::setContentView(UXView *view)
{
    // A view of another type is refused and left untouched, so it stays with the caller. Null
    // passes on to the base class.
    if (view && !dynamic_cast<UXWindowView *>(view))
        return;
    UXBaseWindow::setContentView(view);
    _rearrange();
}

void UXWindow::setStyleMask(unsigned styleMask)
{
    // The base class goes first, because updateResizeGrips() reads the new mask back through
    // styleMask().
    UXBaseWindow::setStyleMask(styleMask);
    if (UXWindowView *view = windowView())
        view->buttonGroup()->refresh();
    updateResizeGrips();
}

// --- Resizing by the edges -----------------------------------------------------------

QRect UXWindow::resizedGeometry(const QRect &start, Qt::Edges edges, const QPoint &delta, const QSize &minimum,
                                const QSize &maximum)
{
    int left = start.left();
    // The far edges are exclusive: left 100 and width 400 give 500, where QRect::right() would
    // give 499. Width is then simply right minus left.
    int right = start.left() + start.width();
    int top = start.top();
    int bottom = start.top() + start.height();
    // Sizes stay at least 1 and the maximum is raised to the minimum if it is lower, since
    // std::clamp needs its low bound not above its high one.
    const int minWidth = std::max(minimum.width(), 1);
    const int minHeight = std::max(minimum.height(), 1);
    const int maxWidth = std::max(maximum.width(), minWidth);
    const int maxHeight = std::max(maximum.height(), minHeight);
    // The dragged edge moves; the opposite one stays.
    if (edges & Qt::LeftEdge)
        left = std::clamp(left + delta.x(), right - maxWidth, right - minWidth);
    if (edges & Qt::RightEdge)
        right = std::clamp(right + delta.x(), left + minWidth, left + maxWidth);
    if (edges & Qt::TopEdge)
        top = std::clamp(top + delta.y(), bottom - maxHeight, bottom - minHeight);
    if (edges & Qt::BottomEdge)
        bottom = std::clamp(bottom + delta.y(), top + minHeight, top + maxHeight);
    // Example: x 100, width 400, left edge dragged by 350 with a minimum width of 200. Left would
    // be 450 but is clamped to 300, right stays 500, and the width is 200.
    return QRect(left, top, right - left, bottom - top);
}

QList<QWidget *> UXWindow::resizeGrips() const
{
    QList<QWidget *> grips;
    for (ResizeGrip *grip : m_ResizeGrips)
        grips << grip;
    return grips;
}

void UXWindow::updateResizeGrips()
{
    const bool resizable = styleMask() & UXWindowStyleMaskResizable;
    if (!resizable) {
        qDeleteAll(m_ResizeGrips);
        // Clearing drops the deleted pointers and lets the isEmpty() test below create the grips
        // again if the window becomes resizable later.
        m_ResizeGrips.clear();
        return;
    }
    if (m_ResizeGrips.isEmpty()) {
        for (const Qt::Edges edges : {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
                                      Qt::Edges(Qt::BottomEdge), Qt::TopEdge | Qt::LeftEdge,
                                      Qt::TopEdge | Qt::RightEdge, Qt::BottomEdge | Qt::LeftEdge,
                                      Qt::BottomEdge | Qt::RightEdge})
            m_ResizeGrips << new ResizeGrip(this, edges);
    }
    const int w = width();
    const int h = height();
    const int b = kResizeBorder;
    // Corners are squares of twice the border, and the edge bands run between them. With a border
    // of 5 in a 300 by 200 window, corners are 10 by 10, the left band is 5 by 180 and the top
    // band 280 by 5. In a window shorter than two corners the bands shrink to 0 instead of going
    // negative.
    const int corner = 2 * b;
    for (ResizeGrip *grip : std::as_const(m_ResizeGrips)) {
        const Qt::Edges edges = grip->edges();
        const bool left = edges & Qt::LeftEdge;
        const bool right = edges & Qt::RightEdge;
        const bool top = edges & Qt::TopEdge;
        const bool bottom = edges & Qt::BottomEdge;
        QRect rect;
        if ((left || right) && (top || bottom))
            rect = QRect(left ? 0 : w - corner, top ? 0 : h - corner, corner, corner);
        else if (left || right)
            rect = QRect(left ? 0 : w - b, corner, b, std::max(0, h - 2 * corner));
        else
            rect = QRect(corner, top ? 0 : h - b, std::max(0, w - 2 * corner), b);
        grip->setGeometry(rect);
        // A child created after its parent is shown stays hidden until shown itself. Raising puts
        // the grip above the window view, which covers the same area and would otherwise take the
        // mouse press.
        grip->show();
        grip->raise();
    }
    // Corners over edges.
    for (ResizeGrip *grip : std::as_const(m_ResizeGrips)) {
        const Qt::Edges edges = grip->edges();
        if ((edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge)))
            grip->raise();
    }
}

void UXWindow::resizeEvent(QResizeEvent *event)
{
    UXBaseWindow::resizeEvent(event);
    updateResizeGrips();
}

void UXWindow::_rearrange()
{
    if (UXWindowView *view = windowView())
        view->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
}

UXView *UXWindow::customCaptionView() const
{
    const UXWindowView *view = windowView();
    return view ? view->captionView() : nullptr;
}

void UXWindow::setCustomCaptionView(UXView *view)
{
    // The local variable hides the method of the same name inside its own initializer, hence the
    // explicit this.
    if (UXWindowView *windowView = this->windowView())
        windowView->setCaptionView(view);
}

UXView *UXWindow::customContentView() const
{
    // This is the view inside the window view; the window's own contentView() is the UXWindowView
    // itself.
    const UXWindowView *view = windowView();
    return view ? view->contentView() : nullptr;
}

void UXWindow::setCustomContentView(UXView *view)
{
    if (UXWindowView *windowView = this->windowView())
        windowView->setContentView(view);
}

UXView *UXWindow::customBottomToolbarView() const
{
    const UXWindowView *view = windowView();
    return view ? view->bottomToolbarView() : nullptr;
}

void UXWindow::setCustomBottomToolbarView(UXView *view)
{
    if (UXWindowView *windowView = this->windowView())
        windowView->setBottomToolbarView(view);
}

void UXWindow::setCloseButton(UXWindowButton *button)
{
    if (UXWindowView *view = windowView())
        view->setCloseButton(button);
}

void UXWindow::setMiniaturizeButton(UXWindowButton *button)
{
    if (UXWindowView *view = windowView())
        view->setMiniaturizeButton(button);
}

void UXWindow::setZoomButton(UXWindowButton *button)
{
    if (UXWindowView *view = windowView())
        view->setZoomButton(button);
}

// Each pair keeps no state in the window. Without a window view the getter answers false, for the
// hidden flags as well as the enabled ones, and the value given to the setter is dropped.
#define UX_WINDOW_FLAG(getter, setter) \
    bool UXWindow::getter() const \
    { \
        const UXWindowView *view = windowView(); \
        return view && view->getter(); \
    } \
    void UXWindow::setter(bool value) \
    { \
        if (UXWindowView *view = windowView()) \
            view->setter(value); \
    }

UX_WINDOW_FLAG(isCloseButtonEnabled, setCloseButtonEnabled)
UX_WINDOW_FLAG(isCloseButtonHidden, setCloseButtonHidden)
UX_WINDOW_FLAG(isMiniaturizeButtonEnabled, setMiniaturizeButtonEnabled)
UX_WINDOW_FLAG(isMiniaturizeButtonHidden, setMiniaturizeButtonHidden)
UX_WINDOW_FLAG(isZoomButtonEnabled, setZoomButtonEnabled)
UX_WINDOW_FLAG(isZoomButtonHidden, setZoomButtonHidden)

#undef UX_WINDOW_FLAG

QRectF UXWindow::frameRectForContentRect(const QRectF &contentRect) const
{
    QRectF frame = UXBaseWindow::frameRectForContentRect(contentRect);
    // Only the height grows, by the caption's current height: a caption of 40 adds 40. The result
    // therefore changes when the caption is replaced or resized.
    if (const UXView *caption = customCaptionView())
        frame.setHeight(frame.height() + caption->frame().height());
    return frame;
}

QRectF UXWindow::contentRectForFrameRect(const QRectF &frameRect) const
{
    QRectF content = UXBaseWindow::contentRectForFrameRect(frameRect);
    // Takes off the same caption height that frameRectForContentRect() adds, so the two must
    // change together.
    if (const UXView *caption = customCaptionView())
        content.setHeight(content.height() - caption->frame().height());
    return content;
}

QRectF UXWindow::sheetPositioningRectForRect(const QRectF &rect) const
{
    const UXWindowView *view = windowView();
    return view ? view->sheetPositioningRectForRect(rect) : QRectF();
}

// Replaces the base class's painting with nothing, so that the translucent window stays clear
// wherever the window view does not draw, as outside its rounded corners.
void UXWindow::paintEvent(QPaintEvent *)
{
}
