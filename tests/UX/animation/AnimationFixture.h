// Views and a window for the animation tests: a shown window on the
// offscreen platform under the test clock, and views that fill themselves
// with a colour.
#pragma once

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXView.h"
#include "platform/KRFakeScheduler.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace UXAnimationTest {

class ColorView : public UXView
{
public:
    explicit ColorView(const QRectF &frame, QColor color = Qt::red, bool flipped = false)
        : UXView(frame), m_Color(std::move(color)), m_Flipped(flipped)
    {
    }
    bool isFlipped() const override { return m_Flipped; }
    QColor color() const { return m_Color; }
    void setColor(const QColor &color)
    {
        m_Color = color;
        setNeedsDisplay();
    }
    int mouseDowns = 0;

protected:
    void drawRect(QPainter &painter, const QRectF &) override { UXFillRect(painter, m_Color, bounds()); }
    void mouseDown(const UXEvent &) override { ++mouseDowns; }

private:
    QColor m_Color;
    bool m_Flipped;
};

// A shown window 300 × 200 with a grey content view and the test clock.
class AnimationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<UXBaseWindow>(QRectF(100, 100, 300, 200), UXWindowStyleMaskBorderless);
        content = new ColorView(QRectF(0, 0, 300, 200), Qt::gray);
        window->setContentView(content);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    KRFakeScheduler clock;
    std::unique_ptr<UXBaseWindow> window;
    ColorView *content = nullptr;
};

} // namespace UXAnimationTest
