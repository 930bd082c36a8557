// UXWindowButtonGroup: the close, miniaturize and zoom buttons of a custom
// window (UXWindow), in a row. Each button is enabled only when the
// window's style mask allows it (closable, miniaturizable, resizable) and
// the screen wants it; when none is enabled all three are hidden, else each
// is hidden as the screen asks. The symbols of all three show together
// while the pointer is anywhere over the group.
//
// The rules are applied again (refresh()) on every frame change, hover
// change, and key, resign-key, miniaturize and deminiaturize of the window.
// Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/toolkit/UXView.h"

class UXWindowButton;

class UXWindowButtonGroup : public UXView
{
public:
    explicit UXWindowButtonGroup(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXWindowButtonGroup() override;

    UXWindowButton *closeButton() const { return m_CloseButton; }
    UXWindowButton *miniaturizeButton() const { return m_MiniaturizeButton; }
    UXWindowButton *zoomButton() const { return m_ZoomButton; }
    // Replaces a button (the new one takes the old one's frame; the old one
    // is deleted).
    void setCloseButton(UXWindowButton *button);
    void setMiniaturizeButton(UXWindowButton *button);
    void setZoomButton(UXWindowButton *button);

    bool isCloseButtonEnabled() const { return m_CloseButtonEnabled; }
    void setCloseButtonEnabled(bool enabled);
    bool isCloseButtonHidden() const { return m_CloseButtonHidden; }
    void setCloseButtonHidden(bool hidden);
    bool isMiniaturizeButtonEnabled() const { return m_MiniaturizeButtonEnabled; }
    void setMiniaturizeButtonEnabled(bool enabled);
    bool isMiniaturizeButtonHidden() const { return m_MiniaturizeButtonHidden; }
    void setMiniaturizeButtonHidden(bool hidden);
    bool isZoomButtonEnabled() const { return m_ZoomButtonEnabled; }
    void setZoomButtonEnabled(bool enabled);
    bool isZoomButtonHidden() const { return m_ZoomButtonHidden; }
    void setZoomButtonHidden(bool hidden);

    // (3 × w + 16, h + 4) for buttons of w × h; (16, 4) without a close button.
    QSizeF prefferedSize() const;
    // Applies the style mask and the flags, then lays the buttons out.
    void refresh();
    bool isMouseInside() const { return m_MouseInside; }
    void setMouseInside(bool inside);
    // Whether a button of the group shows its symbol.
    bool _mouseInGroup(const UXWindowButton *button) const;

    void setFrame(const QRectF &frame) override;
    void updateTrackingAreas() override;

    // Where the three buttons go in bounds, for buttons of the given size.
    static QList<QRectF> buttonRects(const QRectF &bounds, const QSizeF &buttonSize);

protected:
    void mouseEntered(const UXEvent &event) override;
    void mouseExited(const UXEvent &event) override;
    void viewWillMoveToWindow(QWidget *newWindow) override;
    void viewDidMoveToWindow() override;

private:
    void replace(UXWindowButton *&slot, UXWindowButton *button);
    void _rearrange();

    UXWindowButton *m_CloseButton = nullptr;
    UXWindowButton *m_MiniaturizeButton = nullptr;
    UXWindowButton *m_ZoomButton = nullptr;
    bool m_MouseInside = false;
    bool m_CloseButtonEnabled = true;
    bool m_MiniaturizeButtonEnabled = true;
    bool m_ZoomButtonEnabled = true;
    bool m_CloseButtonHidden = false;
    bool m_MiniaturizeButtonHidden = false;
    bool m_ZoomButtonHidden = false;
    KRSubscriptions m_WindowSubscriptions;
};
