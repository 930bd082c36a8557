/*
 * Lays out and paints a window's caption, content and bottom strips, and moves the window by its
 * background. Two stored heights and the view's bounds determine the geometry, which static
 * functions work out in coordinates whose y grows upwards. The setters for heights and views, as
 * well as setFrame, end in _rearrange, which hands the results to the subviews. drawRect works
 * from the same rectangles, so paint and subviews agree. Whether the host window is active picks
 * the gradient, and subscriptions to that window, renewed at each move between windows, ask for
 * the repaint.
 */
#include "UX/toolkit/UXWindowView.h"

#include "base/KRWhileAlive.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXWindowButtonGroup.h"
#include "platform/KRUserDefaults.h"

#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// The height of a system title bar, which the caption and the toolbar never
// go below.
constexpr double kDefaultCaptionHeight = 22;

} // namespace

// The style is built once, on the first call, and lives until the program ends, so views can keep
// a plain pointer to it. The corner radius and the button group's x keep the defaults of the
// struct.
const UXWindowViewStyle &UXWindowViewStyle::standard()
{
    static const UXWindowViewStyle style = [] {
        UXWindowViewStyle s;
        s.captionStartColor = UX::colorWithDeviceRGBA(0.85, 0.85, 0.85, 1);
        s.captionEndColor = UX::colorWithDeviceRGBA(0.95, 0.95, 0.95, 1);
        s.inactiveCaptionColor = UX::colorWithDeviceRGBA(0.965, 0.965, 0.965, 1);
        s.separatorColor = UX::colorWithDeviceRGBA(0.6, 0.6, 0.6, 1);
        return s;
    }();
    return style;
}

UXWindowView::UXWindowView(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent), m_Style(&UXWindowViewStyle::standard()), m_CaptionHeight(kDefaultCaptionHeight),
      m_BottomToolbarHeight(kDefaultCaptionHeight)
{
    m_ButtonGroup = new UXWindowButtonGroup(QRectF(0, 0, 58, 18));
    addSubview(m_ButtonGroup);
    // The frame given to the base constructor does not pass through this class's setFrame, since
    // virtual calls do not reach a derived class during base construction. The first layout has to
    // be made here.
    _rearrange();
}

UXWindowView::~UXWindowView() = default;

double UXWindowView::_defaultCaptionHeight()
{
    return kDefaultCaptionHeight;
}

// Limits the height to the minimum first, then compares it with the stored value, which is already
// rounded. With 22 stored, 10 becomes 22 and 22.6 differs by 0.6, so both leave it alone; 40.4 is
// stored as 40 and gives true. The callers redraw and lay out only on true.
bool UXWindowView::storeHeight(double &stored, double height)
{
    const double h = std::max(_defaultCaptionHeight(), height);
    if (std::abs(h - stored) < 1)
        return false;
    stored = UX::roundHalfAway(h);
    return true;
}

void UXWindowView::setCaptionHeight(double height)
{
    if (!storeHeight(m_CaptionHeight, height))
        return;
    // Both calls are needed: the strips and separators are painted by this view itself, while
    // _rearrange only moves the subviews.
    _redraw();
    _rearrange();
}

void UXWindowView::setBottomToolbarHeight(double height)
{
    if (!storeHeight(m_BottomToolbarHeight, height))
        return;
    _redraw();
    _rearrange();
}

// The slot owns its view: the old one is deleted at once, so callers must not use it after a
// replacement. A view destroyed elsewhere has already nulled the QPointer, and deleting null does
// nothing.
void UXWindowView::replaceSlot(QPointer<UXView> &slot, UXView *view)
{
    delete slot.data();
    slot = view;
}

void UXWindowView::setCaptionView(UXView *view)
{
    // Setting the same view again must stop here, or replaceSlot would delete the very view that
    // is being set.
    if (view == m_CaptionView)
        return;
    replaceSlot(m_CaptionView, view);
    if (view) {
        // The view's own height sets the caption's, so it is read before any layout overwrites the
        // frame. A view 40 high gives a caption of 40, one 10 high is stretched to 22. With a null
        // view the caption keeps its last height.
        setCaptionHeight(view->frame().height());
        addSubview(view);
    }
    // The buttons stay above the caption view.
    m_ButtonGroup->removeFromSuperview();
    // Adding the group again puts it last among the subviews, and so in front of a caption view
    // that covers the whole strip.
    addSubview(m_ButtonGroup);
    // Not redundant after setCaptionHeight, which returns without a layout when the height hardly
    // changes; the new view would then keep the frame it came with.
    _rearrange();
}

void UXWindowView::setContentView(UXView *view)
{
    if (view == m_ContentView)
        return;
    replaceSlot(m_ContentView, view);
    if (view)
        addSubview(view);
    _rearrange();
}

void UXWindowView::setBottomToolbarView(UXView *view)
{
    if (view == m_BottomView)
        return;
    replaceSlot(m_BottomView, view);
    if (view) {
        // As with the caption, the view's height is taken before the layout replaces its frame.
        // Removing the view leaves the stored height as it is, but _contentRect then ignores it
        // and the content reaches down to the lower edge.
        setBottomToolbarHeight(view->frame().height());
        addSubview(view);
    }
    _rearrange();
}

// The buttons and their enabled and hidden states live in the group; this setter and the ones
// below pass straight through and keep no copy here.
void UXWindowView::setCloseButton(UXWindowButton *button)
{
    m_ButtonGroup->setCloseButton(button);
}

void UXWindowView::setMiniaturizeButton(UXWindowButton *button)
{
    m_ButtonGroup->setMiniaturizeButton(button);
}

void UXWindowView::setZoomButton(UXWindowButton *button)
{
    m_ButtonGroup->setZoomButton(button);
}

bool UXWindowView::isCloseButtonEnabled() const
{
    return m_ButtonGroup->isCloseButtonEnabled();
}

void UXWindowView::setCloseButtonEnabled(bool enabled)
{
    m_ButtonGroup->setCloseButtonEnabled(enabled);
}

bool UXWindowView::isCloseButtonHidden() const
{
    return m_ButtonGroup->isCloseButtonHidden();
}

void UXWindowView::setCloseButtonHidden(bool hidden)
{
    m_ButtonGroup->setCloseButtonHidden(hidden);
}

bool UXWindowView::isMiniaturizeButtonEnabled() const
{
    return m_ButtonGroup->isMiniaturizeButtonEnabled();
}

void UXWindowView::setMiniaturizeButtonEnabled(bool enabled)
{
    m_ButtonGroup->setMiniaturizeButtonEnabled(enabled);
}

bool UXWindowView::isMiniaturizeButtonHidden() const
{
    return m_ButtonGroup->isMiniaturizeButtonHidden();
}

void UXWindowView::setMiniaturizeButtonHidden(bool hidden)
{
    m_ButtonGroup->setMiniaturizeButtonHidden(hidden);
}

bool UXWindowView::isZoomButtonEnabled() const
{
    return m_ButtonGroup->isZoomButtonEnabled();
}

void UXWindowView::setZoomButtonEnabled(bool enabled)
{
    m_ButtonGroup->setZoomButtonEnabled(enabled);
}

bool UXWindowView::isZoomButtonHidden() const
{
    return m_ButtonGroup->isZoomButtonHidden();
}

void UXWindowView::setZoomButtonHidden(bool hidden)
{
    m_ButtonGroup->setZoomButtonHidden(hidden);
}

QRectF UXWindowView::sheetPositioningRectForRect(const QRectF &rect) const
{
    // Only y comes from the caption: with bounds 200 high and a caption of 40, the sheet's
    // rectangle starts at y 160. Its x, width and height stay as the caller gave them.
    return QRectF(rect.x(), bounds().height() - m_CaptionHeight, rect.width(), rect.height());
}

// --- Geometry -------------------------------------------------------------------

QRectF UXWindowView::captionRect(const QRectF &b, double c)
{
    // The top strip has the larger y: in bounds 200 high, a caption of 40 covers y 160 to 200.
    return QRectF(b.x(), b.y() + b.height() - c, b.width(), c);
}

QRectF UXWindowView::bottomRect(const QRectF &b, double t)
{
    return QRectF(b.x(), b.y(), b.width(), std::max(0.0, t));
}

// Takes the caption off the top and, with a toolbar, its height off the bottom. For bounds of 300
// by 200, a caption of 40 and a toolbar of 30, the result is y 30 and height 130; without the
// toolbar it is y 0 and height 160.
QRectF UXWindowView::contentRect(const QRectF &b, double c, double t, bool hasBottomToolbar)
{
    QRectF r(b.x(), b.y(), b.width(), b.height() - c);
    if (hasBottomToolbar)
        r = QRectF(r.x(), r.y() + t, r.width(), r.height() - t);
    // Bounds lower than the strips together would give a negative height; the content area becomes
    // empty instead.
    if (r.height() < 0)
        r.setHeight(0);
    return r;
}

// Centring serves only for y; x is the fixed inset of the style. A group 18 high in a caption at y
// 160, 40 high, lands at x 8 and y 171.
QRectF UXWindowView::buttonGroupRect(const QRectF &caption, const QSizeF &size)
{
    const QRectF r = UXGRVCenterInRect(caption, size);
    return QRectF(UXWindowViewStyle::standard().buttonGroupX, r.y(), size.width(), size.height());
}

QRectF UXWindowView::_captionRect() const
{
    return captionRect(bounds(), m_CaptionHeight);
}

QRectF UXWindowView::_contentRect() const
{
    return contentRect(bounds(), m_CaptionHeight, m_BottomToolbarHeight, m_BottomView != nullptr);
}

QRectF UXWindowView::_bottomRect() const
{
    return bottomRect(bounds(), m_BottomToolbarHeight);
}

QRectF UXWindowView::_buttonGroupRect() const
{
    return buttonGroupRect(_captionRect(), m_ButtonGroup->prefferedSize());
}

void UXWindowView::_rearrange()
{
    m_ButtonGroup->setFrame(_buttonGroupRect());
    if (m_CaptionView)
        m_CaptionView->setFrame(_captionRect());
    if (m_ContentView)
        m_ContentView->setFrame(_contentRect());
    if (m_BottomView)
        m_BottomView->setFrame(_bottomRect());
}

void UXWindowView::setFrame(const QRectF &frame)
{
    // The base goes first because the layout reads bounds(). The group is null until the
    // constructor body makes it, and _rearrange uses it unchecked, hence the test below.
    UXView::setFrame(frame);
    if (m_ButtonGroup)
        _rearrange();
}

// --- Drawing --------------------------------------------------------------------

UXGradient UXWindowView::_captionGradient() const
{
    return UXGradient(m_Style->inactiveCaptionColor, m_Style->inactiveCaptionColor);
}

UXGradient UXWindowView::_captionGradientKey() const
{
    return UXGradient(m_Style->captionStartColor, m_Style->captionEndColor);
}

void UXWindowView::drawRect(QPainter &painter, const QRectF &)
{
    const UXBaseWindow *window = hostWindow();
    // A view without a host window is painted as inactive. That gradient has the same colour at
    // both ends, so it comes out flat.
    const UXGradient gradient = window && window->isActiveWindow() ? _captionGradientKey() : _captionGradient();
    const double radius = m_Style->cornerRadius;

    const QRectF caption = _captionRect();
    gradient.drawInBezierPath(painter, UX::bezierPathWithWindowCaptionRect(caption, radius), 90);
    // The separators lie inside their strips, so that they stay sharp.
    UXDrawLine(painter, m_Style->separatorColor, QPointF(UX::minX(caption), UX::minY(caption) + 0.5),
               QPointF(UX::maxX(caption), UX::minY(caption) + 0.5));

    const QColor background = window && window->backgroundColor().isValid() ? window->backgroundColor()
                                                                            : UX::velkaWindowBackgroundColor();
    const QRectF content = _contentRect();
    // The rounded lower corners belong to whichever area is lowest: the toolbar strip when there
    // is one, with the content a plain rectangle, else the content itself.
    if (m_BottomView) {
        const QRectF bottom = _bottomRect();
        gradient.drawInBezierPath(painter, UX::bezierPathWithWindowContentRect(bottom, radius), 90);
        UXDrawLine(painter, m_Style->separatorColor, QPointF(UX::minX(bottom), UX::maxY(bottom) - 0.5),
                   QPointF(UX::maxX(bottom), UX::maxY(bottom) - 0.5));
        UXFillRect(painter, background, content);
    } else {
        UX::fillPath(painter, UX::bezierPathWithWindowContentRect(content, radius), background);
    }
}

// --- Events ---------------------------------------------------------------------

bool UXWindowView::_miniaturizeOnDoubleClick()
{
    return KRUserDefaults::standardUserDefaults().objectForKey(QStringLiteral("AppleMiniaturizeOnDoubleClick")).toBool();
}

void UXWindowView::mouseDown(const UXEvent &event)
{
    QWidget *top = window();
    // When this view is itself the top-level widget, there is no surrounding window to move.
    if (!top || top == this)
        return;
    // Tested before the move starts, since a system move would return from here first. The click
    // has to lie in the caption strip; a double click elsewhere goes on to the move.
    if (event.clickCount() == 2 && _miniaturizeOnDoubleClick() &&
        _captionRect().contains(event.locationInView(this))) {
        top->showMinimized();
        return;
    }
    // Moving by the background: the window system's move when it has one,
    // else the window follows the drag.
    if (QWindow *handle = top->windowHandle(); handle && handle->startSystemMove())
        return;
    // Each drag is measured from the press in global coordinates, because local ones shift along
    // with the window. Pressed at (500, 300) with the window at (100, 100), a drag to (520, 310)
    // puts it at (120, 110). The block keeps no window pointer of its own and works on the one it
    // is handed.
    const QPointF startGlobal = event.globalPosition();
    const QPoint startPosition = top->pos();
    mouseTrackWithBlock(KR::whileAlive(top, [startGlobal, startPosition](QWidget *self, const UXEvent &drag, const QPointF &) {
        if (drag.type() == UXEventTypeLeftMouseDragged)
            self->move(startPosition + (drag.globalPosition() - startGlobal).toPoint());
    }));
}

void UXWindowView::viewWillMoveToWindow(QWidget *)
{
    // The old window's subscriptions go before the new one's are added in viewDidMoveToWindow;
    // otherwise they would pile up and a former window would still cause redraws.
    m_WindowSubscriptions.clear();
}

void UXWindowView::viewDidMoveToWindow()
{
    if (UXBaseWindow *window = hostWindow()) {
        m_WindowSubscriptions += window->didBecomeKey.subscribe([this] { _redraw(); });
        m_WindowSubscriptions += window->didResignKey.subscribe([this] { _redraw(); });
    }
    // Needed with or without a host window, since the gradient and the background both depend on
    // it.
    _redraw();
}
