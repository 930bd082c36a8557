// UXWindow: the application's own windows (threat panel, preferences,
// news): frameless, drawn wholly by their window view (UXWindowView) with
// a caption strip, an optional bottom toolbar, the content between them and
// window buttons of their own. Screens fill three slots.
//
//   auto *window = new UXWindow(QRectF(200, 200, 640, 480));
//   window->setCustomCaptionView(titleBar);        // its height sets the caption's
//   window->setCustomContentView(page);
//   window->setCustomBottomToolbarView(toolbar);
//   window->setZoomButtonEnabled(false);
//   window->makeKeyAndOrderFront();
//
// The window buttons follow the style mask: a window that is neither
// closable, miniaturizable nor resizable shows none. Sheets hang from the
// caption's lower edge. A resizable window is resized by its edges and
// corners (the window system's resize where it offers one, else the window
// follows the drag), never below its minimum size. The content view of the window is always its window
// view: setContentView() refuses any other kind of view. Main thread only.
#pragma once

#include "UX/toolkit/UXBaseWindow.h"

#include <QList>

class UXWindowButton;
class UXWindowView;

class UXWindow : public UXBaseWindow
{
public:
    explicit UXWindow(const QRectF &contentRect = QRectF(0, 0, 400, 300),
                      unsigned styleMask = UXWindowStyleMaskTitled | UXWindowStyleMaskClosable |
                                           UXWindowStyleMaskMiniaturizable | UXWindowStyleMaskResizable);
    ~UXWindow() override;

    UXWindowView *windowView() const;
    // Takes only a UXWindowView (or null); any other view is refused and
    // stays the caller's.
    void setContentView(UXView *view) override;
    void setStyleMask(unsigned styleMask) override;

    UXView *customCaptionView() const;
    void setCustomCaptionView(UXView *view);
    UXView *customContentView() const;
    void setCustomContentView(UXView *view);
    UXView *customBottomToolbarView() const;
    void setCustomBottomToolbarView(UXView *view);

    void setCloseButton(UXWindowButton *button);
    void setMiniaturizeButton(UXWindowButton *button);
    void setZoomButton(UXWindowButton *button);
    bool isCloseButtonEnabled() const;
    void setCloseButtonEnabled(bool enabled);
    bool isCloseButtonHidden() const;
    void setCloseButtonHidden(bool hidden);
    bool isMiniaturizeButtonEnabled() const;
    void setMiniaturizeButtonEnabled(bool enabled);
    bool isMiniaturizeButtonHidden() const;
    void setMiniaturizeButtonHidden(bool hidden);
    bool isZoomButtonEnabled() const;
    void setZoomButtonEnabled(bool enabled);
    bool isZoomButtonHidden() const;
    void setZoomButtonHidden(bool hidden);

    // The caption view's height is added to (taken from) the content's.
    QRectF frameRectForContentRect(const QRectF &contentRect) const override;
    QRectF contentRectForFrameRect(const QRectF &frameRect) const override;
    QRectF sheetPositioningRectForRect(const QRectF &rect) const override;

    // The width of the band along the edges that resizes the window.
    static constexpr int kResizeBorder = 5;
    // The window's geometry (Qt's global coordinates, y down) after its
    // edges were dragged by delta, kept between the minimum and maximum.
    static QRect resizedGeometry(const QRect &start, Qt::Edges edges, const QPoint &delta, const QSize &minimum,
                                 const QSize &maximum);
    // The bands that resize the window, as laid out now (empty when it is
    // not resizable).
    QList<QWidget *> resizeGrips() const;

protected:
    bool hasSystemFrame() const override { return false; }
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class ResizeGrip;

    void _rearrange();
    void updateResizeGrips();

    QList<ResizeGrip *> m_ResizeGrips;
};
