// Used by screens that show a progress ring of their own; nothing in this program makes one yet.
//
// UXCircleProgressIndicator: a self-contained determinate ring: a grey
// track, a green arc that moves to each new progress over 2.5 s (eased), a
// turning spinner arc, the percentage in the middle and an optional title
// under it.
//
//   auto *ring = new UXCircleProgressIndicator(QRectF(0, 0, 200, 200));
//   ring->setTitle(UX::localizedString("Updating"));
//   ring->setProgress(0.3);
//   ring->startAnimation();            // only while on screen
//
// The circle is centred in the view, its diameter the smaller side less the
// line width (20 at first). The spinner turns once every 2.65 s on the
// scheduler's clock and keeps its phase across pause and resume. Main thread.
#pragma once

#include "UX/toolkit/NSView+UXUILayoutDirection.h"
#include "UX/toolkit/UXMediaTiming.h"
#include "UX/toolkit/UXView.h"

#include <QColor>
#include <QFont>

#include <memory>
#include <optional>

class UXAnimation;
class UXAttributedString;

class UXCircleProgressIndicator : public UXView
{
public:
    explicit UXCircleProgressIndicator(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXCircleProgressIndicator() override;

    // The arc's end; clamped to 0..1. The percentage changes at once.
    double progress() const { return m_Progress; }
    void setProgress(double progress);
    double displayedProgress() const { return m_DisplayedProgress; }

    double strokeWidth() const { return m_StrokeWidth; }
    void setStrokeWidth(double width);
    // The track's colour.
    QColor backgroundColor() const { return m_BackgroundColor; }
    void setBackgroundColor(const QColor &color);
    // The arc's colour; the spinner takes it mixed 0.3 towards white.
    QColor progressColor() const { return m_ProgressColor; }
    void setProgressColor(const QColor &color);
    QColor spinnerColor() const { return m_SpinnerColor; }

    QString title() const { return m_Title; }
    void setTitle(const QString &title);
    QFont titleFont() const { return m_TitleFont; }
    void setTitleFont(const QFont &font) { m_TitleFont = font; }
    QColor titleColor() const { return m_TitleColor; }
    void setTitleColor(const QColor &color) { m_TitleColor = color; }
    UXTextAlignment titleAlignment() const { return m_TitleAlignment; }
    void setTitleAlignment(UXTextAlignment alignment) { m_TitleAlignment = alignment; }

    void startAnimation();
    void pauseAnimation();
    void resumeAnimation();
    // Also clears a pause, so a later start turns again.
    void stopAnimation();
    bool isAnimationStarted() const { return m_AnimationStarted; }
    bool isPaused() const { return m_Paused; }
    // Radians, counter-clockwise positive (it turns clockwise).
    double spinnerRotation() const;

    // Geometry in the view's coordinates: the circle's square (at the
    // origin), its centre (the view's), the circle's radius and the square
    // the texts go in.
    QRectF circleBounds() const;
    QPointF center() const;
    double radius() const { return circleBounds().width() / 2; }
    QRectF centerRect() const;

    UXAttributedString progressAsString() const;
    QVariantMap progressStringAttributes() const;
    QVariantMap titleAttributes() const;

    static constexpr double kProgressDuration = 2.5;
    static constexpr double kSpinnerPeriod = 2.65;
    static constexpr double kSpinnerLength = 0.02;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

private:
    void updateFrames();

    double m_Progress = 0;
    double m_DisplayedProgress = 0;
    double m_StrokeWidth = 20;
    QColor m_BackgroundColor;
    QColor m_ProgressColor;
    QColor m_SpinnerColor;
    bool m_IsVisible = false;
    bool m_AnimationStarted = false;
    bool m_Paused = false;
    double m_PausedTime = 0;
    std::optional<double> m_SpinBegin; // the spinner's local time when it started
    UXMediaTiming m_SpinnerTiming;
    QString m_Title;
    QFont m_TitleFont;
    QColor m_TitleColor;
    UXTextAlignment m_TitleAlignment = UXTextAlignmentCenter;
    std::shared_ptr<UXAnimation> m_ProgressAnimation;
    UXFrameTimer m_Frames;
};
