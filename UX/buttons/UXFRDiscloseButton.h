// UXFRDiscloseButton: the 12 × 12 triangle that opens and closes an
// application's rules in the firewall list.
//
//   auto *disclose = new UXFRDiscloseButton(QRectF(4, 6, 12, 12));
//   disclose->setTarget(this, &UXFirewallRulesView::toggleApplication);  // held weakly
//   disclose->setState(expanded ? 1 : 0);                               // silently
//
// Every completed click (released inside) flips the state, shows the other
// image at once and sends the action; setState() changes the state without
// the action. A disabled button ignores clicks. The images are mirrored in a
// right-to-left interface. Main thread.
#pragma once

#include "UX/toolkit/UXControl.h"

#include <QImage>

class UXFRDiscloseButton : public UXControl
{
public:
    explicit UXFRDiscloseButton(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    // 0 collapsed, anything else expanded.
    long state() const { return m_State; }
    void setState(long state);
    // The pressed flag (no look of its own).
    bool isHighlighted() const { return m_Highlighted; }
    void setHighlighted(bool highlighted) { m_Highlighted = highlighted; }

    QImage effectiveImage() const;
    QRectF imageRect() const;
    QSizeF intrinsicContentSize() const { return QSizeF(12, 12); }

    // Flips the state, redraws and sends the action; nothing when disabled.
    void performClick();
    // performClick() and true, or false when disabled.
    bool accessibilityPerformPress();

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    // The space key clicks it (Tab reaches it).
    void keyDown(const UXEvent &event) override;
    void mouseDown(const UXEvent &event) override;

private:
    long m_State = 0;
    bool m_Highlighted = false;
    QImage m_Image;
    QImage m_AlternateImage;
};
