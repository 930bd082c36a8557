// UXPopoverButton: the wide tile of the popover's pages: an image in a
// column at the left, the title beside it, and at the right an additional
// title, an additional image or a small control inside the tile (the
// sub-control: a switch, a progress bar).
//
//   auto *button = new UXPopoverButton(QRectF(0, 0, 320, 60));
//   button->setTitle(UX::localizedString("Update"));
//   button->setImage(UX::imageNamed("popover_update"));
//   button->setAdditionalTitle(lastUpdate);            // right-aligned at first
//   button->setSubControl(progress);                   // owned, kept at the right edge
//   button->startAnimation();                          // the image turns until stopAnimation()
//
// At rest it draws only its content; hovered its whole area turns white and
// casts a soft green shadow (setHasShadow(false) keeps the white without
// the shadow); pressed, a slightly darker white without the shadow. The
// shadow falls outside the button, so it is drawn by a view of its own
// placed just below the button in the superview. A disabled button, or one
// refused by a modal session, ignores the pointer.
//
// Geometry (left to right, then mirrored in right to left) is the pure
// functions of UXPopoverButtonGeometry below, tested as tables. The turning
// image is -10° per 0.05 s tick (clockwise in left to right), on a timer of
// the scheduler that also runs during menus and modal panels. Main thread.
#pragma once

#include "UX/buttons/UXButton.h"
#include "KR/core/KRTimer.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace UXPopoverButtonGeometry {

constexpr double kInset = 15;           // from the left and right edges
constexpr double kImageColumnWidth = 32;
constexpr double kReserveSpacing = 4;   // between the title and what is at the right

// The image centred in the 32-point column 15 points from the left edge
// (the column's width when the image is wider, its height when taller).
QRectF imageRect(const QRectF &bounds, const QSizeF &imageSize);
// The title's left inset: 62 with an image, 15 without.
double titleLeftInset(bool hasImage);
// Room kept at the right for what is there: the sub-control's width (when
// it shows), else the additional title's width (when it has one), each plus
// 4 and 15; otherwise 15.
double titleRightReserve(const QSizeF &subControlVisibleSize, const QSizeF &additionalTitleSize);
// The width and height the title is measured in.
QSizeF titleMeasuringSize(const QRectF &bounds, bool hasImage, double rightReserve);
// The measured title (w, h) at the left inset, centred vertically and 1
// point up.
QRectF titleRect(const QRectF &bounds, bool hasImage, const QSizeF &measuredTitle);
// Full width less 15 at each side, the title's height, centred vertically.
QRectF additionalTitleRect(const QRectF &bounds, double additionalTitleHeight);
// A size at the right edge, 15 points in, centred vertically: the
// additional image and the sub-control.
QRectF rightAlignedRect(const QRectF &bounds, const QSizeF &size);

} // namespace UXPopoverButtonGeometry

class UXPopoverButton : public UXButton
{
public:
    static constexpr double kAnimationInterval = 0.05;
    static constexpr int kAnimationStep = 10;

    explicit UXPopoverButton(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXPopoverButton() override;

    // A null string is none.
    QString additionalTitle() const;
    void setAdditionalTitle(const QString &title);
    // The additional title made when first read or drawn, not now: a date or
    // number formatted only once the button is seen (formats load their
    // locale data). Replaced by the next title or maker.
    void setAdditionalTitleMaker(std::function<QString()> maker);
    QFont additionalTitleFont() const { return m_AdditionalTitleFont; }
    void setAdditionalTitleFont(const QFont &font);
    UXTextAlignment additionalTitleAlignment() const { return m_AdditionalTitleAlignment; }
    void setAdditionalTitleAlignment(UXTextAlignment alignment);
    QColor additionalTitleColor() const { return m_AdditionalTitleColor; }
    void setAdditionalTitleColor(const QColor &color);
    // Stored mirrored in a right-to-left layout.
    QImage additionalImage() const { return m_AdditionalImage; }
    void setAdditionalImage(const QImage &image);
    // The title's colour in every state.
    QColor titleColor() const override { return m_TitleColor; }
    void setTitleColor(const QColor &color);
    // The title keeps its place beside the image column while the button
    // has no image (a row whose picture comes and goes).
    void setReservesImageColumn(bool reserves);

    bool hasShadow() const { return m_HasShadow; }
    // Whether hovering casts the shadow; only stored.
    void setHasShadow(bool hasShadow) { m_HasShadow = hasShadow; }
    bool isMouseOver() const { return m_IsMouseOver; }
    // The shadow is being cast now.
    bool isShadowShown() const;

    UXView *subControl() const { return m_SubControl; }
    // Removes (and deletes) the previous one; the button owns the new one
    // and keeps it at the right edge.
    void setSubControl(UXView *control);
    QRectF subControlFrame() const;
    void resizeSubviewsWithOldSize(const QSizeF &oldSize) override;

    // The image turns (the argument of the platform's calls is not needed).
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return static_cast<bool>(m_AnimationTimer); }
    int animationAngle() const { return m_AnimationAngle; }
    // One tick of the timer.
    void animate();

    // "<title> <additional title>", or whichever there is.
    QString accessibilityLabel() const override;

    QRectF bezelRect() const override;
    QRectF imageRect() const override;
    QRectF titleRect() const override;
    QPainterPath bezelPath() const override;
    QPainterPath bezelStrokePath() const override;
    QPainterPath focusRingPath() const override;
    QColor bezelColor() const override;
    UXGradient bezelStrokeGradient() const override;
    UXShadow bezelShadow() const override;
    QImage effectiveImage() const override;
    UXTextAttributes titleAttributes() const override;
    virtual QRectF additionalTitleRect() const;
    QRectF additionalImageRect() const;
    virtual UXTextAttributes additionalTitleAttributes() const;
    std::optional<UXAttributedString> additionalAttributedTitle() const;

    void setFrame(const QRectF &frame) override;
    // The sub-control stays at its place for the direction.
    void invertLayout() override;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void drawBezel(QPainter &painter) override;
    void drawImage(QPainter &painter) override;
    virtual void drawAdditionalTitle(QPainter &painter);
    virtual void drawAdditionalImage(QPainter &painter);

    void updateTrackingAreas() override;
    void mouseEntered(const UXEvent &event) override;
    void mouseExited(const UXEvent &event) override;
    void mouseDown(const UXEvent &event) override;
    void pressDidEnd() override;
    void viewDidMoveToSuperview() override;
    void viewDidHide() override;
    void viewDidUnhide() override;

private:
    class ShadowView;

    void setShadowShown(bool shown);
    void placeShadowView();

    mutable QString m_AdditionalTitle;
    mutable std::function<QString()> m_AdditionalTitleMaker;
    QFont m_AdditionalTitleFont;
    UXTextAlignment m_AdditionalTitleAlignment = UXTextAlignmentRight;
    QColor m_AdditionalTitleColor;
    QColor m_TitleColor;
    QImage m_AdditionalImage;
    QPointer<UXView> m_SubControl;
    int m_AnimationAngle = 0;
    std::shared_ptr<KRTimer> m_AnimationTimer;
    bool m_IsMouseOver = false;
    bool m_HasShadow = true;
    bool m_ReservesImageColumn = false;
    bool m_ShadowShown = false;
    QPointer<ShadowView> m_ShadowView;
};
