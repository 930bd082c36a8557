// UXViewPanel: shows a view as a card over another view of the same window.
// A dimmed background covers the host's visible area and the card (the
// hosted view on a white rounded plate with a shadow) sits in its middle;
// a click on the background hides the panel. Opened from a tile, the tile
// turns over like a card while it flies and grows to the card's place (0.5
// s), and the card turns back and shrinks into the middle when it hides.
//
//   m_Panel = std::make_unique<UXViewPanel>();
//   m_Panel->setDelegate(this);
//   m_Panel->setContentView(detailView);                  // taken; reports its size by sizeHint()
//   ...
//   m_Panel->setView(scrollView);                         // the host (not owned)
//   m_Panel->showForRect(tileRectInScrollView, cell->contentLayer());
//
// The hosted view reports its intrinsic size through QWidget::sizeHint();
// the plate takes at least 80 % of the available width and the hosted
// view's height. Post UXViewPanelPropertyOutlineViewClickedNotification
// when that size changes (the detail's property list opens or closes): the
// card is laid out again.
//
// Order of the delegate's calls: will-show, did-show (after the animation);
// will-hide, did-hide; showing while shown hides first. Showing and hiding
// animate when isAnimated() and the host may animate (shown in a visible
// window, not hidden); otherwise they take effect at once, with the same
// calls. The animations block the main thread for their 0.5 s (see
// NSView+UX.h).
//
// Lifetime: the panel owns its background and plate views, and with the
// plate the hosted view; while shown the background is a subview of the
// host. A panel that goes away removes its views silently: no animation
// and no delegate call. The host and the delegate are not owned; a host
// that goes away while the panel is shown takes the panel's views with it
// (the panel then makes new, empty ones). Main thread.
#pragma once

#include "UX/toolkit/UXGeometry.h"
#include "UX/toolkit/UXView.h"

#include "base/KRSignal.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class UXLayer;
class UXViewPanel;

inline const QString UXViewPanelPropertyOutlineViewClickedNotification =
    QStringLiteral("__UXFTVPVPropertyOutlineViewClicked");

class UXViewPanelDelegate
{
public:
    virtual ~UXViewPanelDelegate() = default;
    virtual void viewPanelWillShow(UXViewPanel &panel) = 0;
    virtual void viewPanelDidShow(UXViewPanel &panel) = 0;
    virtual void viewPanelWillHide(UXViewPanel &panel) = 0;
    virtual void viewPanelDidHide(UXViewPanel &panel) = 0;
};

// The dimmed background: fills itself with a translucent black, places its
// content view (the plate) in its bounds less the content insets, and sends
// its action on a left click (right clicks stop here). Not flipped.
class UXViewPanelBackgroundView : public UXView
{
public:
    explicit UXViewPanelBackgroundView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    UXEdgeInsets contentInsets() const { return m_ContentInsets; }
    void setContentInsets(const UXEdgeInsets &insets);
    UXView *contentView() const { return m_ContentView; }
    // The view becomes a subview; a former one is removed and handed back.
    void setContentView(UXView *view);
    // The bounds less the content insets (y from the bottom).
    QRectF contentRect() const;
    void setAction(std::function<void()> action) { m_Action = std::move(action); }

    void setFrame(const QRectF &frame) override;
    // Tab goes round the card while it shows.
    bool confinesKeyViewLoop() const override { return true; }

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;
    // Escape hides the card, as a click beside it does.
    void keyDown(const UXEvent &event) override;
    void rightMouseDown(const UXEvent &event) override;
    void viewDidMoveToSuperview() override;

private:
    void rearrange();

    UXEdgeInsets m_ContentInsets;
    QPointer<UXView> m_ContentView;
    std::function<void()> m_Action;
};

// The white plate that sizes and centres the hosted view. Not flipped.
class UXViewPanelContentView : public UXView
{
public:
    explicit UXViewPanelContentView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXViewPanelContentView() override;

    // {top 7, left 8, bottom 8, right 7}, always.
    static UXEdgeInsets contentInsets() { return UXEdgeInsets{7, 8, 8, 7}; }
    UXView *contentView() const { return m_ContentView; }
    // The view becomes a subview; a former one is removed and handed back.
    void setContentView(UXView *view);
    // Where the hosted view goes: at least 80 % of the available width (at
    // most all of it) and its own height (at most all), centred.
    QRectF contentRect() const;

    // Outside a live resize a new frame applies at once; during one, on a
    // later turn (after the current resize step).
    void setFrame(const QRectF &frame) override;
    void viewWillStartLiveResize();
    void viewDidEndLiveResize();
    bool inLiveResize() const { return m_InLiveResize; }

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void viewDidMoveToSuperview() override;

private:
    void rearrange();
    void outlineViewClicked();

    QPointer<UXView> m_ContentView;
    bool m_InLiveResize = false;
    KRSubscriptions m_Subscriptions;
};

class UXViewPanel
{
public:
    UXViewPanel();
    ~UXViewPanel();
    UXViewPanel(const UXViewPanel &) = delete;
    UXViewPanel &operator=(const UXViewPanel &) = delete;

    // Between the host's visible area and the card: {13, 40, 13, 40} at first.
    UXEdgeInsets contentInsets() const;
    void setContentInsets(const UXEdgeInsets &insets);
    UXView *view() const { return m_View; }
    // Another host hides the panel first.
    void setView(UXView *view);
    // The hosted view (taken by the plate).
    UXView *contentView() const;
    void setContentView(UXView *view);
    bool isVisible() const;

    // Over the host's bounds / over a rectangle of the host, flying the
    // host's picture of it / flying the given picture (a tile's
    // contentLayer()). Nothing without a host.
    void show();
    void showForRect(const QRectF &rect);
    void showForRect(const QRectF &rect, std::shared_ptr<UXLayer> layer);
    void hide();

    bool isAnimated() const { return m_Animated; }
    void setAnimated(bool animated) { m_Animated = animated; }
    UXViewPanelDelegate *delegate() const { return m_Delegate; }
    void setDelegate(UXViewPanelDelegate *delegate) { m_Delegate = delegate; }

    UXViewPanelBackgroundView *backgroundView() const { return m_BackgroundView; }
    UXViewPanelContentView *plateView() const { return m_ContentView; }

private:
    class HostWatcher;

    void ensureViews();
    void animatedShowForRect(const QRectF &rect, std::shared_ptr<UXLayer> layer);
    void animatedHide();
    void relayout();
    void watchHost(bool watch);

    bool m_Animated = true;
    QPointer<UXView> m_View;
    QPointer<QObject> m_ViewObject; // the same host, read without a downcast
    QPointer<UXViewPanelContentView> m_ContentView;
    QPointer<UXViewPanelBackgroundView> m_BackgroundView;
    UXEdgeInsets m_ContentInsets{13, 40, 13, 40};
    std::shared_ptr<UXLayer> m_BackLayer;
    UXViewPanelDelegate *m_Delegate = nullptr;
    std::unique_ptr<HostWatcher> m_HostWatcher;
};
