// Rectangle functions and springs-and-struts autoresizing, as tables.
#include "UX/toolkit/UXGeometry.h"
#include "UX/toolkit/UXView.h"

#include <gtest/gtest.h>

namespace {

// The margin of 1e-9 absorbs floating-point rounding, such as a share of one seventh that isn't
// exact in binary. All four parts are checked even after one fails, and the label names the table
// row in the message.
void expectRect(const QRectF &actual, const QRectF &expected, const char *what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

} // namespace

// The functions run while the table is built, and the loop below only compares, so a new case
// needs just a new row.
TEST(UXGeometry, RectangleFunctions)
{
    // The edges are x 10 to 110 and y 20 to 80. Centring a width of 40 gives 10 + (100 - 40) / 2 =
    // 40. The 999 marks the dimension that a one-axis function must ignore. The move rows keep the
    // far edge: x 10 + 15 = 25 leaves a width of 85, still ending at 110.
    const QRectF r(10, 20, 100, 60);
    // The rounding rows use negative and half values because that is where the modes differ: round
    // takes -59.5 to -60 and 20.5 to 21, trunc takes -20.7 to -20, floor takes -20.2 to -21. Each
    // field is rounded by itself, not the far edge. In the inset row the third value, 3, moves the
    // minimum y from 20 to 23.
    struct Case
    {
        const char *what;
        QRectF actual;
        QRectF expected;
    } cases[] = {
        {"hcenter", UXGRHCenterInRect(r, QSizeF(40, 999)), QRectF(40, 20, 40, 60)},
        {"vcenter", UXGRVCenterInRect(r, QSizeF(999, 20)), QRectF(10, 40, 100, 20)},
        {"center", UXGRCenterInRect(r, QSizeF(40, 20)), QRectF(40, 40, 40, 20)},
        // A larger size sticks out equally on both sides.
        {"center larger", UXGRCenterInRect(r, QSizeF(120, 80)), QRectF(0, 10, 120, 80)},
        {"hcenter offset", UXGRHCenterInRectWithOffset(r, QSizeF(40, 0), QPointF(1, -2)), QRectF(41, 18, 40, 60)},
        {"vcenter offset", UXGRVCenterInRectWithOffset(r, QSizeF(0, 20), QPointF(3, 4)), QRectF(13, 44, 100, 20)},
        {"center offset", UXGRCenterInRectWithOffset(r, QSizeF(40, 20), QPointF(0, 1)), QRectF(40, 41, 40, 20)},
        {"move x", UXGRRectMoveX(r, 15), QRectF(25, 20, 85, 60)},
        {"move y", UXGRRectMoveY(r, -5), QRectF(10, 15, 100, 65)},
        {"from points", UXGRRectFromPoints(QPointF(50, 20), QPointF(10, 70)), QRectF(10, 20, 40, 50)},
        {"round", UXGRRoundRect(QRectF(10.4, 20.5, 100.6, -59.5)), QRectF(10, 21, 101, -60)},
        {"trunc", UXGRTruncRect(QRectF(10.7, -20.7, 0.5, -0.5)), QRectF(10, -20, 0, 0)},
        {"floor", UXGRFloorRect(QRectF(10.7, -20.2, 0.5, -0.5)), QRectF(10, -21, 0, -1)},
        {"ceil", UXGRCeilRect(QRectF(10.2, -20.7, 0.5, -0.5)), QRectF(11, -20, 1, 0)},
        {"circle wide", UXGRCircleRectInRect(QRectF(1, 2, 31, 10)), QRectF(1, 2, 16, 16)},
        {"circle tall", UXGRCircleRectInRect(QRectF(1, 2, 10, 30.5)), QRectF(1, 2, 31, 31)},
        {"inset", UX::insetRect(r, UXEdgeInsets{1, 2, 3, 4}), QRectF(12, 23, 94, 56)},
    };
    for (const Case &c : cases)
        expectRect(c.actual, c.expected, c.what);

    EXPECT_EQ(UX::maxX(r), 110);
    EXPECT_EQ(UX::maxY(r), 80);
    // The unequal pair differs in its last member alone, so a comparison that stopped early would
    // fail here.
    EXPECT_TRUE(UXEdgeInsetsEqual({1, 2, 3, 4}, {1, 2, 3, 4}));
    EXPECT_FALSE(UXEdgeInsetsEqual({1, 2, 3, 4}, {1, 2, 3, 5}));
}

TEST(UXGeometry, AutoresizingSharesTheChangeAmongFlexibleParts)
{
    // Each row starts from this same size, so the change to share out is the new size minus 200 by
    // 100, taken separately for each axis.
    const QSizeF oldSize(200, 100);
    const QRectF frame(20, 10, 60, 30); // left margin 20, right 120; bottom 10, top 60
    // A row's mask names the parts that may take up the change. Width alone, 200 to 300, gives 60
    // + 100 = 160. With left margin and width, 80 is split 20 : 60, so the margin grows by 20 to
    // 40 and the width by 60 to 120.
    struct Case
    {
        unsigned mask;
        QSizeF newSize;
        QRectF expected;
    } cases[] = {
        {UXViewNotSizable, {300, 200}, frame},
        {UXViewWidthSizable, {300, 100}, {20, 10, 160, 30}},
        {UXViewMinXMargin, {300, 100}, {120, 10, 60, 30}},
        {UXViewMaxXMargin, {300, 100}, frame},
        // Both margins: in proportion to 20 and 120, so 1/7 of 140 goes left.
        {UXViewMinXMargin | UXViewMaxXMargin, {340, 100}, {40, 10, 60, 30}},
        // Margin and width: 20 : 60.
        {UXViewMinXMargin | UXViewWidthSizable, {280, 100}, {40, 10, 120, 30}},
        {UXViewHeightSizable, {200, 150}, {20, 10, 60, 80}},
        // The minimum-y margin is the bottom one in an unflipped superview.
        {UXViewMinYMargin, {200, 150}, {20, 60, 60, 30}},
        {UXViewMaxYMargin, {200, 150}, frame},
        // Shrinking below zero clamps the size.
        {UXViewWidthSizable, {100, 100}, {20, 10, 0, 30}},
    };
    for (const Case &c : cases)
        expectRect(UX::autoresizedFrame(frame, c.mask, oldSize, c.newSize), c.expected, "autoresize");

    // With every flexible part at zero length the change is shared evenly.
    expectRect(UX::autoresizedFrame(QRectF(0, 0, 0, 10), UXViewMinXMargin | UXViewWidthSizable | UXViewMaxXMargin,
                                    QSizeF(0, 10), QSizeF(30, 10)),
               QRectF(10, 0, 10, 10), "even");
}

// Mirroring swaps left and right only. A mask holding both horizontal margins maps to itself, and
// the size and vertical bits pass through untouched.
TEST(UXGeometry, InvertingTheMaskExchangesTheHorizontalMargins)
{
    EXPECT_EQ(UX::invertedAutoresizingMask(UXViewMinXMargin), unsigned(UXViewMaxXMargin));
    EXPECT_EQ(UX::invertedAutoresizingMask(UXViewMaxXMargin | UXViewHeightSizable),
              unsigned(UXViewMinXMargin | UXViewHeightSizable));
    EXPECT_EQ(UX::invertedAutoresizingMask(UXViewMinXMargin | UXViewMaxXMargin | UXViewWidthSizable),
              unsigned(UXViewMinXMargin | UXViewMaxXMargin | UXViewWidthSizable));
    EXPECT_EQ(UX::invertedAutoresizingMask(UXViewMinYMargin), unsigned(UXViewMinYMargin));
}
