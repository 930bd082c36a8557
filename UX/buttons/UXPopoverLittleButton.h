// UXPopoverLittleButton: an image-only button of the popover's caption that
// darkens its image while hovered (20%) or pressed (35%); transparent parts
// stay transparent.
//
//   auto *gear = new UXPopoverLittleButton(QRectF(290, 6, 30, 30));
//   gear->setImage(UX::imageNamed("ic_gear"));
//   gear->setAlternateImage(UX::imageNamed("ic_gear_press"));
//
// Hover is refused while the button is disabled or a modal session runs.
// Main thread.
#pragma once

#include "UX/buttons/UXButton.h"

#include <memory>

class UXPopoverLittleButton : public UXButton
{
public:
    static constexpr double kHoverDarkening = 0.2;
    static constexpr double kPressedDarkening = 0.35;

    explicit UXPopoverLittleButton(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    bool isMouseOver() const { return m_IsMouseOver; }

    QRectF bezelRect() const override;
    QPainterPath bezelPath() const override;
    QRectF imageRect() const override;
    QImage effectiveImage() const override;

protected:
    void drawBezel(QPainter &) override {}
    void drawTitle(QPainter &) override {}
    void updateTrackingAreas() override;
    void mouseEntered(const UXEvent &event) override;
    void mouseExited(const UXEvent &event) override;
    void mouseDown(const UXEvent &event) override;
    void pressDidEnd() override;

private:
    bool m_IsMouseOver = false;
};

namespace UX {

// The image with its opaque pixels darkened: black at the alpha painted
// over it, source-atop (transparent pixels stay transparent).
QImage darkenedImage(const QImage &image, double alpha);

} // namespace UX
