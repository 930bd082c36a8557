// UXProgressIndicator: a thin progress bar (6 points high) that fills with
// green from its leading edge as the value goes from 0 to 100, with an
// optional title before it and a small close button after it; in
// indeterminate mode a darker band slides along the bar instead.
//
//   auto *bar = new UXProgressIndicator(QRectF(0, 0, 100, 22));
//   bar->setTitle(UX::localizedString("Updating %@"));    // the percentage goes in "%@"
//   bar->setDoubleValue(42);
//   bar->closeButton()->setImage(closeImage);              // the owner's images and action
//   bar->closeButton()->setTarget(this, &UXUpdateButton::stopUpdate);
//   bar->closeButton()->setHidden(false);
//   bar->setIndeterminate(true);                           // the band, on the scheduler's clock
//
// Layout is computed left to right and mirrored in a right-to-left
// interface: there the title is on the right, the bar fills from its right
// end and the band moves to the left. The close button is placed once, at
// creation, 16 × 16 at the trailing end; it is not moved when the view is
// resized. While indeterminate, a repeating 0.05 s timer (KRScheduler) moves
// the band 1.25 % of its course per tick, one pass every 4 s; the view is
// redrawn only while it is on screen (the band moves on regardless). Main
// thread.
#pragma once

#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/UXView.h"
#include "base/KRScheduler.h"

#include <QPainterPath>
#include <QString>

#include <optional>

class UXLittleButton;

class UXProgressIndicator : public UXView
{
public:
    explicit UXProgressIndicator(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    // Stops the band's timer.
    ~UXProgressIndicator() override;

    bool isIndeterminate() const { return m_Indeterminate; }
    // Starts or stops the band; the same value again does nothing.
    void setIndeterminate(bool indeterminate);

    // A format with one "%@", where the percentage goes; null: no title.
    QString title() const { return m_Title; }
    void setTitle(const QString &title);

    double doubleValue() const { return m_DoubleValue; }
    // Clamped to 0..100; a change of 0.01 or less (or not a number) is
    // ignored.
    void setDoubleValue(double value);

    // Nothing while indeterminate, else the value.
    std::optional<double> accessibilityValue() const;

    // Hidden at first; the owner gives it images, target and action, and
    // shows it. Owned by the indicator.
    UXLittleButton *closeButton() const { return m_CloseButton; }

    // The band's timer: start does nothing when it runs; stop drops it.
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_AnimationTimer != 0; }
    // The band's place along its course, 0..100.
    double animationPosition() const { return m_AnimationPosition; }

    // --- Geometry (the view's coordinates, mirrored in right to left) --------

    QRectF closeButtonRect() const;
    // The bar.
    QRectF backgroundRect() const;
    QRectF titleRect() const;
    QPainterPath path() const;
    // The filled part of the bar, from its leading end.
    QPainterPath progressClipPath() const;
    // A bar-sized rectangle at (delta + position) % of the band's course:
    // from one bar-width before the bar (0) to one after it (100).
    QRectF lightRectWithDelta(double delta) const;

    // The title with the percentage put in, or none.
    std::optional<UXAttributedString> attributedTitle() const;
    UXTextAttributes titleAttributes() const;

    static constexpr double kAnimationInterval = 0.05;
    static constexpr double kAnimationStep = 1.25;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    void animate();

    bool m_Indeterminate = false;
    QString m_Title;
    double m_DoubleValue = 0;
    UXLittleButton *m_CloseButton = nullptr;
    double m_AnimationPosition = 0;
    KRScheduler::TimerId m_AnimationTimer = 0;
    KRScheduler *m_AnimationScheduler = nullptr;
};
