// UXScanProgressIndicator: the large ring of the scan progress page: a grey
// track, a green arc growing clockwise from the top with the progress, a
// short spinner arc turning once every 2.65 s while the scan runs, the
// percentage above the centre line and the page's title under it; a battery
// icon takes the percentage's place while the scan waits for mains power.
//
//   ring->setTitle(UX::localizedString("%1$@ from %2$@ files", {done, total}));
//   ring->setProgress(0.42);          // the arc moves there over 2.5 s when on screen
//   ring->resetProgress();            // a new scan: empty at once
//   ring->startAnimation();           // only while on screen
//   ring->pauseAnimation(true);       // paused on battery: the battery icon
//   ring->resumeAnimation();          // the spinner goes on from where it stood
//
// The texts and the arc's target change together, when the progress
// changes (a new title alone shows at the next progress change). Every
// turn runs on the scheduler's clock (UXMediaTiming.h). Geometry is a pure
// function of the bounds (geometry()). Main thread.
#pragma once

#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/UXGeometry.h"
#include "UX/toolkit/UXMediaTiming.h"
#include "UX/toolkit/UXView.h"

#include <memory>
#include <optional>
#include <utility>

class UXAnimation;

class UXScanProgressIndicator : public UXView
{
public:
    explicit UXScanProgressIndicator(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXScanProgressIndicator() override;

    // Clamped to 0..1; the same value again does nothing.
    void setProgress(double progress);
    // Back to 0 at once, without the arc's movement (a new scan).
    void resetProgress();
    double progress() const { return m_Progress; }
    QString title() const { return m_Title; }
    void setTitle(const QString &title) { m_Title = title; }

    void startAnimation();
    // Also clears a pause and the battery icon.
    void stopAnimation();
    // batteryReason: the battery icon in place of the percentage.
    void pauseAnimation(bool batteryReason);
    void resumeAnimation();

    bool isAnimated() const { return m_IsAnimated; }
    bool isPaused() const { return m_IsPaused; }
    bool isOnScreen() const { return m_IsVisible; }
    bool isBatteryIconShown() const { return m_BatteryShown; }
    // The spinner's turn now, in radians (counter-clockwise positive; it
    // turns clockwise, so it falls), and the progress arc's end as drawn.
    double spinnerRotation() const;
    double displayedProgress() const { return m_DisplayedProgress; }

    UXAttributedString progressAsString() const;
    // The percentage in the bold size given; and in the largest size up to
    // its own (down to 18) whose one line is narrower than the width: a
    // percentage too wide for the info square is set smaller, never cut.
    static UXAttributedString percentageString(const QString &text, double fontSize);
    static UXAttributedString percentageFittingWidth(const UXAttributedString &percentage, double width);
    // The title in the size given; and in the largest size up to its own
    // (down to 9) whose wrapped lines all fit the title frame, with that frame.
    static UXAttributedString titleString(const QString &text, double fontSize);
    static std::pair<UXAttributedString, QRectF> titleFittingInfoSquare(const UXAttributedString &title,
                                                                        const QRectF &infoSquare);
    std::optional<UXAttributedString> scannedObjectsTitle() const;

    struct Geometry
    {
        QRectF ringRect;
        QPointF center;
        double radius = 0;
        QRectF infoSquare;
    };
    static Geometry geometry(const QRectF &bounds, const UXEdgeInsets &insets, double lineWidth);
    Geometry geometry() const { return geometry(bounds(), m_ContentInsets, m_LineWidth); }
    // The frame of the percentage or the title for a text of the size.
    static QRectF percentageFrame(const QRectF &infoSquare, const QSizeF &textSize);
    static QRectF titleFrame(const QRectF &infoSquare, double textWidth);
    static QRectF batteryIconFrame(const QRectF &infoSquare);

    static constexpr double kProgressDuration = 2.5;
    static constexpr double kSpinnerPeriod = 2.65;
    // The spinner arc: a 40th of the circle, starting 5 degrees left of the top.
    static constexpr double kSpinnerStartAngle = 95;
    static constexpr double kSpinnerLength = 0.025;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

private:
    struct Spin
    {
        double beginTime; // local time of the spinner when added
        double fromValue;
    };
    void updateLayer();
    void updateFrames();

    UXEdgeInsets m_ContentInsets{9, 9, 9, 9};
    double m_LineWidth = 20;
    double m_PausedTime = 0;
    bool m_WantsUpdateLayer = true;
    bool m_IsVisible = false;
    bool m_IsAnimated = false;
    bool m_IsPaused = false;
    bool m_BatteryShown = false;
    double m_Progress = 0;
    double m_DisplayedProgress = 0;
    QString m_Title;
    // What the text layers show since the last update.
    UXAttributedString m_ShownPercentage;
    std::optional<UXAttributedString> m_ShownTitle;
    UXMediaTiming m_SpinnerTiming;
    std::optional<Spin> m_Spin;
    std::shared_ptr<UXAnimation> m_ProgressAnimation;
    UXFrameTimer m_Frames;
};
