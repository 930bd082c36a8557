#include "UX/toolkit/UXWindow.h"

#include "UX/toolkit/UXWindowButtonGroup.h"
#include "UX/toolkit/UXWindowView.h"

UXWindow::UXWindow(const QRectF &contentRect, unsigned styleMask)
    : UXBaseWindow(contentRect, styleMask | UXWindowStyleMaskFullSizeContentView | UXWindowStyleMaskTexturedBackground)
{
    // The window view draws everything, rounded corners included.
    setAttribute(Qt::WA_TranslucentBackground);
    applyWindowFlags();
    UXBaseWindow::setContentView(new UXWindowView(QRectF(QPointF(0, 0), contentRect.size())));
    _rearrange();
}

UXWindow::~UXWindow() = default;

UXWindowView *UXWindow::windowView() const
{
    return dynamic_cast<UXWindowView *>(contentView());
}

void UXWindow::setContentView(UXView *view)
{
    if (view && !dynamic_cast<UXWindowView *>(view))
        return;
    UXBaseWindow::setContentView(view);
    _rearrange();
}

void UXWindow::setStyleMask(unsigned styleMask)
{
    UXBaseWindow::setStyleMask(styleMask);
    if (UXWindowView *view = windowView())
        view->buttonGroup()->refresh();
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
    if (UXWindowView *windowView = this->windowView())
        windowView->setCaptionView(view);
}

UXView *UXWindow::customContentView() const
{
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
    if (const UXView *caption = customCaptionView())
        frame.setHeight(frame.height() + caption->frame().height());
    return frame;
}

QRectF UXWindow::contentRectForFrameRect(const QRectF &frameRect) const
{
    QRectF content = UXBaseWindow::contentRectForFrameRect(frameRect);
    if (const UXView *caption = customCaptionView())
        content.setHeight(content.height() - caption->frame().height());
    return content;
}

QRectF UXWindow::sheetPositioningRectForRect(const QRectF &rect) const
{
    const UXWindowView *view = windowView();
    return view ? view->sheetPositioningRectForRect(rect) : QRectF();
}

void UXWindow::paintEvent(QPaintEvent *)
{
}
