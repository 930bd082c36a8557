// UXSpinningIndicator: an indeterminate spinner: one arc whose head runs
// round the circle in 2 s while its tail follows half a second later, every
// 2.5 s, the whole turning clockwise once every 4 s.
//
//   auto *spinner = new UXSpinningIndicator(QRectF(0, 0, 100, 100));
//   spinner->start();                  // on the scheduler's clock
//   spinner->stop();
//
// The circle's diameter is the smaller side less 30 and the line width (8
// at first). Stopped, the arc is the whole circle. Main thread.
#pragma once

#include "UX/toolkit/UXMediaTiming.h"
#include "UX/toolkit/UXView.h"

#include <QColor>

#include <optional>

class UXSpinningIndicator : public UXView
{
public:
    explicit UXSpinningIndicator(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    // Starts the animations (again from their beginning).
    void start();
    void stop();
    bool isStarted() const { return m_StartTime.has_value(); }
    // Running: shown, and started unless it turns already; otherwise hidden
    // and stopped.
    void setRunning(bool running);

    double strokeWidth() const { return m_StrokeWidth; }
    void setStrokeWidth(double width);
    // An invalid colour is ignored.
    QColor strokeColor() const { return m_StrokeColor; }
    void setStrokeColor(const QColor &color);
    QColor fillColor() const { return m_FillColor; }
    void setFillColor(const QColor &color);

    QRectF circleBounds() const;
    QPointF center() const;
    double radius() const { return circleBounds().width() / 2; }

    // The arc now: its start and end as fractions of the circle from the top,
    // clockwise, and the turn of the whole in radians (counter-clockwise
    // positive).
    struct Arc
    {
        double strokeStart = 0;
        double strokeEnd = 1;
        double rotation = 0;
    };
    Arc currentArc() const;
    // The arc `elapsed` seconds after start.
    static Arc arcAtTime(double elapsed);

    static constexpr double kGroupDuration = 2.5;
    static constexpr double kStrokeDuration = 2;
    static constexpr double kStrokeStartDelay = 0.5;
    static constexpr double kRotationPeriod = 4;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

private:
    void updateFrames();

    std::optional<double> m_StartTime;
    double m_StrokeWidth = 8;
    QColor m_StrokeColor;
    QColor m_FillColor = Qt::transparent;
    UXFrameTimer m_Frames;
};
