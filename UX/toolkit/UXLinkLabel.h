// UXLinkLabel: a label drawn as a link, with an optional image after the
// text (the follow-link arrow); paler while the pointer is over it, and,
// while enabled, a mouse-down sends its action at once.
//
//   auto *more = new UXLinkLabel(QRectF(20, 10, 120, 16));
//   more->setTitle(UX::localizedString("Learn more"));
//   more->setColor(UX::velkaLinkColor());
//   more->setLinkImage(UX::imageNamed("follow_link_freestanding"));
//   more->setAction(KR::whileAlive(this, [](const auto &self, UXControl &) { ... }));
//
// It starts at the leading edge (hcenterAlignment off). The image, 13 × 12
// points, is 4 points after the text, mirrored with the layout in right to
// left. Disabled, it ignores clicks and the pointer. Main thread.
#pragma once

#include "UX/toolkit/UXLabel.h"

#include <QImage>

#include <memory>

class UXLinkLabel : public UXLabel
{
public:
    explicit UXLinkLabel(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    // Stored mirrored in a right-to-left layout.
    QImage linkImage() const { return m_LinkImage; }
    void setLinkImage(const QImage &image);
    QImage effectiveLinkImage() const { return m_LinkImage; }
    QRectF linkImageRect() const;

    bool isMouseHover() const { return m_MouseHover; }
    // The label's colour, 0.25 toward white while hovered.
    QColor color() const override;
    // The label's, 17 points wider and at least 12 high with an image.
    QSizeF intrinsicContentSize() const override;

    // One area over the bounds for entry and exit, inside from the start
    // when the pointer is there.
    void updateTrackingAreas() override;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;
    // The space key follows the link (Tab reaches an enabled link label).
    void keyDown(const UXEvent &event) override;
    void mouseEntered(const UXEvent &event) override;
    void mouseExited(const UXEvent &event) override;

private:
    void setMouseHover(bool hover);

    bool m_MouseHover = false;
    QImage m_LinkImage;
};
