// Path constructors: the points they visit, as tables; the capsule; waves;
// stroke outlines.
#include "UX/toolkit/NSBezierPath+UX.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Element
{
    QPainterPath::ElementType type;
    QPointF point;
};

// Move, line and curve end points (curve control points skipped).
QList<Element> visited(const QPainterPath &path)
{
    QList<Element> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::CurveToElement) {
            const QPainterPath::Element end = path.elementAt(i + 2);
            out.append({QPainterPath::CurveToElement, QPointF(end.x, end.y)});
            i += 2;
        } else {
            out.append({e.type, QPointF(e.x, e.y)});
        }
    }
    return out;
}

void expectVisits(const QPainterPath &path, const QList<Element> &expected)
{
    const QList<Element> actual = visited(path);
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].type, expected[i].type) << "element " << i;
        EXPECT_NEAR(actual[i].point.x(), expected[i].point.x(), 1e-9) << "element " << i;
        EXPECT_NEAR(actual[i].point.y(), expected[i].point.y(), 1e-9) << "element " << i;
    }
}

constexpr auto Move = QPainterPath::MoveToElement;
constexpr auto Line = QPainterPath::LineToElement;
constexpr auto Curve = QPainterPath::CurveToElement;

} // namespace

TEST(NSBezierPathUX, RoundedRectWithAStraightEdge)
{
    const QRectF r(10, 20, 100, 60);
    // Square bottom corners (edge 1), radius 5; closing returns to the start.
    expectVisits(UX::bezierPathWithRoundedRect(r, UXRectEdgeMinY, 5),
                 {{Move, {10, 20}}, {Line, {110, 20}}, {Line, {110, 75}}, {Curve, {105, 80}}, {Line, {15, 80}},
                  {Curve, {10, 75}}, {Line, {10, 20}}});
    // Each corner is one curve whose control points sit on the corner.
    const QPainterPath caption = UX::bezierPathWithWindowCaptionRect(r, 5);
    EXPECT_EQ(caption.elementAt(3).x, 110);
    EXPECT_EQ(caption.elementAt(3).y, 80);
    EXPECT_EQ(caption.elementAt(4).x, 110);
    EXPECT_EQ(caption.elementAt(4).y, 80);

    expectVisits(UX::bezierPathWithRoundedRect(r, UXRectEdgeMinX, 5),
                 {{Move, {10, 20}}, {Line, {105, 20}}, {Curve, {110, 25}}, {Line, {110, 75}}, {Curve, {105, 80}},
                  {Line, {10, 80}}, {Line, {10, 20}}});
    expectVisits(UX::bezierPathWithRoundedRect(r, UXRectEdgeMaxX, 5),
                 {{Move, {110, 20}}, {Line, {110, 80}}, {Line, {15, 80}}, {Curve, {10, 75}}, {Line, {10, 25}},
                  {Curve, {15, 20}}, {Line, {110, 20}}});
    expectVisits(UX::bezierPathWithWindowContentRect(r, 5),
                 {{Move, {10, 25}}, {Curve, {15, 20}}, {Line, {105, 20}}, {Curve, {110, 25}}, {Line, {110, 80}},
                  {Line, {10, 80}}, {Line, {10, 25}}});
    EXPECT_TRUE(UX::bezierPathWithRoundedRect(r, UXRectEdge(7), 5).isEmpty());
}

TEST(NSBezierPathUX, RadiusPerCorner)
{
    const QRectF r(10, 20, 100, 60);
    // All zero: the plain rectangle from the top-left corner, clockwise.
    expectVisits(UX::bezierPathWithRoundedRect(r, 0, 0, 0, 0),
                 {{Move, {10, 80}}, {Line, {110, 80}}, {Line, {110, 20}}, {Line, {10, 20}}, {Line, {10, 80}}});

    // Rounded left side (4), square right side, as the combo buttons use it.
    const QPainterPath left = UX::bezierPathWithRoundedRect(r, 4, 0, 0, 4);
    const QRectF bounds = left.boundingRect();
    EXPECT_NEAR(bounds.left(), 10, 1e-9);
    EXPECT_NEAR(bounds.right(), 110, 1e-9);
    EXPECT_TRUE(left.contains(QPointF(109.9, 79.9)));  // square top-right
    EXPECT_FALSE(left.contains(QPointF(10.2, 79.8))); // rounded top-left
    EXPECT_TRUE(left.contains(QPointF(11.5, 78.5)));

    // A drawn radius beyond half the shorter side is capped there (the
    // offsets along x are capped at half the width only).
    const QPainterPath capped = UX::bezierPathWithRoundedRect(QRectF(0, 0, 100, 20), 50, 50, 50, 50);
    EXPECT_NEAR(capped.boundingRect().height(), 20, 1e-6);
    EXPECT_TRUE(capped.contains(QPointF(50, 10)));
}

TEST(NSBezierPathUX, OvalIsACapsule)
{
    // A square gives a circle of radius 30 about (40, 50) from two halves.
    const QPainterPath circle = UX::bezierPathWithOvalRect(QRectF(10, 20, 60, 60));
    for (double t = 0; t <= 1.0; t += 0.05) {
        const QPointF p = circle.pointAtPercent(t);
        EXPECT_NEAR(std::hypot(p.x() - 40, p.y() - 50), 30, 0.02) << t;
    }
    // The left half-circle starts at the bottom, x + r.
    EXPECT_NEAR(circle.elementAt(0).x, 40, 1e-9);
    EXPECT_NEAR(circle.elementAt(0).y, 20, 1e-9);

    // A wider rectangle: straight top and bottom, round ends.
    const QPainterPath pill = UX::bezierPathWithOvalRect(QRectF(0, 0, 100, 20));
    EXPECT_TRUE(pill.contains(QPointF(50, 19.5)));
    EXPECT_TRUE(pill.contains(QPointF(10, 10)));
    EXPECT_FALSE(pill.contains(QPointF(1, 1)));
    EXPECT_FALSE(pill.contains(QPointF(99, 19)));
    EXPECT_NEAR(pill.boundingRect().width(), 100, 1e-6);
}

TEST(NSBezierPathUX, ArcsFollowTheDrawingConvention)
{
    // Counter-clockwise from +x in y-up coordinates; clockwise sweeps back.
    QPainterPath ccw;
    UX::appendArc(ccw, QPointF(0, 0), 10, 0, 90, false);
    EXPECT_NEAR(ccw.currentPosition().x(), 0, 1e-9);
    EXPECT_NEAR(ccw.currentPosition().y(), 10, 1e-9);
    EXPECT_NEAR(ccw.pointAtPercent(0.5).x(), 10 * std::cos(M_PI / 4), 1e-3);
    EXPECT_GT(ccw.pointAtPercent(0.5).y(), 0);

    QPainterPath cw;
    UX::appendArc(cw, QPointF(0, 0), 10, 0, 90, true); // 270 degrees the other way
    EXPECT_LT(cw.pointAtPercent(0.3).y(), 0);
    EXPECT_EQ(visited(cw).size(), 4); // a move and three quarter curves

    // Joined by a line when the path has a current point.
    QPainterPath joined;
    joined.moveTo(-20, 0);
    UX::appendArc(joined, QPointF(0, 0), 10, 180, 90, true);
    EXPECT_EQ(joined.elementAt(1).type, QPainterPath::LineToElement);
    EXPECT_EQ(joined.elementAt(1).x, -10);
}

TEST(NSBezierPathUX, CircleArcsRunClockwiseOverAFractionOfTheTurn)
{
    // From the top about (0, 0), radius 10, in y-up coordinates.
    struct Case
    {
        double fraction;
        QPointF end;
        qsizetype elements; // a move and the curves (end points)
    };
    const Case cases[] = {
        {0.25, QPointF(10, 0), 2},
        {0.5, QPointF(0, -10), 3},
        {0.75, QPointF(-10, 0), 4},
        {1.0, QPointF(0, 10), 6}, // two halves, closed back at the top
        {2.0, QPointF(0, 10), 6},
    };
    for (const Case &c : cases) {
        const QPainterPath arc = UX::bezierPathWithCircleArc(QPointF(0, 0), 10, 90, c.fraction);
        EXPECT_NEAR(arc.elementAt(0).x, 0, 1e-9) << c.fraction;
        EXPECT_NEAR(arc.elementAt(0).y, 10, 1e-9) << c.fraction;
        EXPECT_NEAR(arc.currentPosition().x(), c.end.x(), 1e-9) << c.fraction;
        EXPECT_NEAR(arc.currentPosition().y(), c.end.y(), 1e-9) << c.fraction;
        EXPECT_EQ(visited(arc).size(), c.elements) << c.fraction;
    }
    EXPECT_LT(UX::bezierPathWithCircleArc(QPointF(0, 0), 10, 90, 0.25).pointAtPercent(0.5).y(), 10);
    // Nothing to draw: no fraction, no radius.
    EXPECT_TRUE(UX::bezierPathWithCircleArc(QPointF(0, 0), 10, 90, 0).isEmpty());
    EXPECT_TRUE(UX::bezierPathWithCircleArc(QPointF(0, 0), 10, 90, -0.5).isEmpty());
    EXPECT_TRUE(UX::bezierPathWithCircleArc(QPointF(0, 0), 0, 90, 0.5).isEmpty());
}

TEST(NSBezierPathUX, WaveSegments)
{
    // 100 long, pieces of 10 and bumps of radius 3: six of each, then 4.
    QPainterPath wave;
    wave.moveTo(0, 0);
    UX::addWaveX(wave, 100, 10, 3, true);
    QList<Element> expected{{Move, {0, 0}}};
    double x = 0;
    for (int i = 0; i < 6; ++i) {
        x += 10;
        expected.append({Line, {x, 0}});
        x += 6;
        expected.append({Curve, {x, 0}});
    }
    expected.append({Line, {100, 0}});
    expectVisits(wave, expected);
    // The bump rises above the line when clockwise: controls at +r.
    EXPECT_EQ(wave.elementAt(2).y, 3);
    EXPECT_EQ(wave.elementAt(3).y, 3);

    // Not longer than one step: a single line.
    QPainterPath shortWave;
    shortWave.moveTo(5, 5);
    UX::addWaveY(shortWave, 16, 10, 3, false);
    expectVisits(shortWave, {{Move, {5, 5}}, {Line, {5, 21}}});

    // Along y a counter-clockwise bump bulges to the right.
    QPainterPath bump;
    bump.moveTo(0, 0);
    UX::addArcY(bump, 2, false);
    EXPECT_EQ(bump.elementAt(1).x, 2);
    EXPECT_EQ(bump.currentPosition(), QPointF(0, 4));
}

TEST(NSBezierPathUX, StrokeOutlineUsesThePaintersCapJoinAndMiter)
{
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setPen(UX::defaultPen());
    // A band 2 wide centred on the rectangle's outline.
    const QPainterPath band = UX::strokedPathWithWidth(UX::bezierPathWithRect(QRectF(10, 10, 20, 20)), 2, painter);
    EXPECT_NEAR(band.boundingRect().left(), 9, 1e-6);
    EXPECT_NEAR(band.boundingRect().right(), 31, 1e-6);
    EXPECT_TRUE(band.contains(QPointF(10.5, 20)));
    EXPECT_TRUE(band.contains(QPointF(9.5, 20)));
    EXPECT_FALSE(band.contains(QPointF(20, 20)));

    // Butt caps: an open line's outline ends at its end points.
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(10, 0);
    EXPECT_NEAR(UX::strokedPathWithWidth(line, 4, painter).boundingRect().width(), 10, 1e-6);

    // Miter limit 10: a join sharper than that is beveled. The tip of a
    // miter on a 2-wide V with half-angle asin(0.0995) is ~10 widths away.
    QPainterPath sharp;
    sharp.moveTo(0, 0);
    sharp.lineTo(10, 100);
    sharp.lineTo(20, 0);
    EXPECT_GT(UX::strokedPathWithWidth(sharp, 2, painter).boundingRect().bottom(), 109);
    QPen narrow = UX::defaultPen();
    UX::setMiterLimit(narrow, 4);
    painter.setPen(narrow);
    EXPECT_LT(UX::strokedPathWithWidth(sharp, 2, painter).boundingRect().bottom(), 105);
}
