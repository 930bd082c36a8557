// UXWindowView: the one view that draws a custom window (UXWindow): a
// caption strip at the top with a grey gradient and rounded top corners, an
// optional bottom toolbar strip with rounded bottom corners, and the content
// area between them; it carries the window buttons (UXWindowButtonGroup)
// and three slots that the screens fill: the caption view, the content view
// and the bottom toolbar view.
//
//   window->setCustomCaptionView(titleBar);         // 40 high: the caption is 40 high
//   window->setCustomContentView(page);
//   window->setCustomBottomToolbarView(toolbar);
//
// Heights never go below the default caption height and change only by a
// whole point or more, rounded. Clicks that no subview takes move the
// window; a double click in the caption miniaturizes it when the user's
// default "AppleMiniaturizeOnDoubleClick" says so. Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/toolkit/NSGradient+UX.h"
#include "UX/toolkit/UXView.h"

#include <QPointer>

class UXWindowButton;
class UXWindowButtonGroup;

struct UXWindowViewStyle
{
    double cornerRadius = 8;
    // x of the button group in the caption.
    double buttonGroupX = 8;
    QColor captionStartColor;        // key window, at the bottom
    QColor captionEndColor;          // key window, at the top
    QColor inactiveCaptionColor;
    QColor separatorColor;

    static const UXWindowViewStyle &standard();
};

class UXWindowView : public UXView
{
public:
    explicit UXWindowView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXWindowView() override;

    // The height of a system title bar, a constant here.
    static double _defaultCaptionHeight();

    double captionHeight() const { return m_CaptionHeight; }
    void setCaptionHeight(double height);
    double bottomToolbarHeight() const { return m_BottomToolbarHeight; }
    void setBottomToolbarHeight(double height);

    UXView *captionView() const { return m_CaptionView; }
    void setCaptionView(UXView *view);
    UXView *contentView() const { return m_ContentView; }
    void setContentView(UXView *view);
    UXView *bottomToolbarView() const { return m_BottomView; }
    void setBottomToolbarView(UXView *view);

    UXWindowButtonGroup *buttonGroup() const { return m_ButtonGroup; }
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

    // Sheets hang from the caption's lower edge.
    QRectF sheetPositioningRectForRect(const QRectF &rect) const;

    void setFrame(const QRectF &frame) override;

    // The strips in bounds B for caption height c and toolbar height t.
    static QRectF captionRect(const QRectF &bounds, double captionHeight);
    static QRectF bottomRect(const QRectF &bounds, double bottomToolbarHeight);
    static QRectF contentRect(const QRectF &bounds, double captionHeight, double bottomToolbarHeight,
                              bool hasBottomToolbar);
    static QRectF buttonGroupRect(const QRectF &captionRect, const QSizeF &groupSize);
    QRectF _captionRect() const;
    QRectF _contentRect() const;
    QRectF _bottomRect() const;
    QRectF _buttonGroupRect() const;
    UXGradient _captionGradient() const;
    UXGradient _captionGradientKey() const;
    static bool _miniaturizeOnDoubleClick();

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;
    void viewWillMoveToWindow(QWidget *newWindow) override;
    void viewDidMoveToWindow() override;

private:
    // Stores a new height: true when it changed.
    bool storeHeight(double &stored, double height);
    void replaceSlot(QPointer<UXView> &slot, UXView *view);
    void _rearrange();
    void _redraw() { setNeedsDisplay(); }

    const UXWindowViewStyle *m_Style;
    double m_CaptionHeight;
    double m_BottomToolbarHeight;
    UXWindowButtonGroup *m_ButtonGroup = nullptr;
    QPointer<UXView> m_CaptionView;
    QPointer<UXView> m_ContentView;
    QPointer<UXView> m_BottomView;
    KRSubscriptions m_WindowSubscriptions;
};
