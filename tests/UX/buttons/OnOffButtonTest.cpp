// The on/off switch: its geometry in both directions, the knob's drawn
// steps (and what waits for them), clicks and drags, refusal, and its look.
#include "UX/buttons/UXOnOffButton.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXAnimation.h"
#include "UX/toolkit/UXEvent.h"
#include "platform/KRFakeScheduler.h"
#include "tests/UX/buttons/ButtonTestSupport.h"
#include "tests/support/UXRenderProbe.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

using UXButtonTest::rectNear;
using UXButtonTest::widgetPoint;

namespace {

// Drives the on/off switch through painting, mouse events and plain calls, and compares offsets,
// rectangles, colours, value and action count with fixed numbers. The offset runs from 0 at the
// left end to 15 at the right, so the off end is 0 left to right and 15 right to left. For clicks,
// drags and timed steps, ShownSwitch puts a recording switch in a shown window beside a fake
// clock. The other tests build a switch directly, several without a window. Where a test sets the
// direction, it does so before making the switch.
UXUserInterfaceLayoutDirection directionOf(bool rtl)
{
    return rtl ? UXUserInterfaceLayoutDirectionRightToLeft : UXUserInterfaceLayoutDirectionLeftToRight;
}

QPointF centre(const QRectF &r)
{
    return QPointF(UX::midX(r), UX::midY(r));
}

// Remembers the knob's offset at every drawing.
class RecordingSwitch : public UXOnOffButton
{
public:
    using UXOnOffButton::UXOnOffButton;
    // Gains an entry at each call of drawSlider until a test clears it, so its order is the path
    // the knob took on screen.
    QList<double> drawnOffsets;
    // Called at each drawing (to look at the world while the knob moves).
    std::function<void()> onDraw;

protected:
    void drawSlider(QPainter &painter) override
    {
        // Read before the base class draws, so the entry is the offset this drawing starts from.
        drawnOffsets.append(sliderOffset());
        // The hook is optional, and calling an empty std::function throws, so it is tested first.
        if (onDraw)
            onDraw();
        UXOnOffButton::drawSlider(painter);
    }
};

// A switch 40 × 24 at (20, 20) in a shown window, counting its actions.
struct ShownSwitch
{
    ShownSwitch()
    {
        toggle = new RecordingSwitch(QRectF(20, 20, 40, 24));
        // The action keeps a pointer to this struct, so the struct must stay where it was built: a
        // copy would still count into the first one.
        toggle->setAction([this](UXControl &) { ++actions; });
        shown.content().addSubview(toggle);
        // Showing the window brings paints of its own. They are let through here and their entries
        // dropped below, so a test sees just the drawings it causes.
        QCoreApplication::processEvents();
        toggle->drawnOffsets.clear();
    }
    // The knob's centre at an offset; a point of the track clear of the knob
    // at either end.
    QPoint knobCentre() const { return widgetPoint(*toggle, centre(toggle->sliderRect())); }
    // Picks the end of the track the knob is not at. With the knob at offset 0 its x is 5, left of
    // the middle 20, so the point is at x 36 - 4 = 32. At offset 15 its x is exactly 20, and the
    // strict comparison sends the point to 4 + 4 = 8; taking 32 there would hit the knob, which
    // spans 20 to 35.
    QPoint trackAway() const
    {
        const QRectF knob = toggle->sliderRect();
        const QRectF track = toggle->bezelRect();
        const double x = knob.x() < UX::midX(track) ? UX::maxX(track) - 4 : track.x() + 4;
        return widgetPoint(*toggle, QPointF(x, UX::midY(track)));
    }
    void drag(int dx) const
    {
        // Taken once, before the press, because the knob moves under the drag and its centre would
        // shift with it.
        const QPoint from = knobCentre();
        QTest::mousePress(toggle, Qt::LeftButton, Qt::NoModifier, from);
        // With 0 no move event is sent at all, so the switch sees a bare press and release on the
        // knob.
        if (dx != 0)
            QTest::mouseMove(toggle, from + QPoint(dx, 0));
        QTest::mouseRelease(toggle, Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 0));
    }

    // Declared first, so it exists before the window and the switch are made and is destroyed
    // after them.
    KRFakeScheduler clock;
    UXButtonTest::ShownWindow shown;
    RecordingSwitch *toggle = nullptr;
    int actions = 0;
};

} // namespace

// The knob is 15 wide and starts at x 5 plus the offset. Behind it lies a strip twice the track's
// width whose middle stays under the knob's centre: at offset 7.5 the centre is 20, so the strip
// runs from 20 - 32 = -12 to 52.
TEST(OnOffButton, GeometryInBothDirections)
{
    struct Case
    {
        bool rtl;
        double offset;
        QRectF knob;
        QRectF strip;
        // The strip is split at the knob's centre into an on half and an off half, which change
        // sides right to left. Near an end one of them is empty and the other takes the whole
        // strip, already at offsets 1 and 14.
        QRectF on;
        QRectF off;
    } cases[] = {
        // The track is (4, 4, 32, 17) in 40 × 24 whatever the direction.
        {false, 0, {5, 5, 15, 15}, {-19.5, 4, 64, 17}, {}, {-19.5, 4, 64, 17}},
        {false, 1, {6, 5, 15, 15}, {-18.5, 4, 64, 17}, {}, {-18.5, 4, 64, 17}},
        {false, 7.5, {12.5, 5, 15, 15}, {-12, 4, 64, 17}, {-12, 4, 32, 17}, {20, 4, 32, 17}},
        {false, 14, {19, 5, 15, 15}, {-5.5, 4, 64, 17}, {-5.5, 4, 64, 17}, {}},
        {true, 15, {20, 5, 15, 15}, {-4.5, 4, 64, 17}, {}, {-4.5, 4, 64, 17}},
        {true, 7.5, {12.5, 5, 15, 15}, {-12, 4, 64, 17}, {20, 4, 32, 17}, {-12, 4, 32, 17}},
        {true, 0, {5, 5, 15, 15}, {-19.5, 4, 64, 17}, {-19.5, 4, 64, 17}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.rtl ? "rtl " : "ltr ") << c.offset);
        // In force before the switch is made, so everything from its starting offset on is worked
        // out for this direction.
        const UXLayoutDirectionScope direction(directionOf(c.rtl));
        UXOnOffButton toggle(QRectF(0, 0, 40, 24));
        toggle.setSliderOffset(c.offset);
        EXPECT_TRUE(rectNear(toggle.bezelRect(), QRectF(4, 4, 32, 17)));
        EXPECT_TRUE(rectNear(toggle.sliderRect(), c.knob));
        EXPECT_TRUE(rectNear(toggle.bezelBackgroundRect(), c.strip));
        EXPECT_TRUE(rectNear(toggle.bezelBackgroundOnRect(), c.on));
        EXPECT_TRUE(rectNear(toggle.bezelBackgroundOffRect(), c.off));
        EXPECT_TRUE(rectNear(toggle.sliderPath().boundingRect(), c.knob));
        // The stroke's path lies 1 inside the knob on each side, so a 15 × 15 knob gives 13 × 13.
        EXPECT_TRUE(rectNear(toggle.sliderStrokePath().boundingRect(), c.knob.adjusted(1, 1, -1, -1)));
    }

    // The marks: on beside the on end, off beside the off end, swapped in
    // right to left; the off mark a ring (its centre is not filled).
    for (const bool rtl : {false, true}) {
        const UXLayoutDirectionScope direction(directionOf(rtl));
        UXOnOffButton toggle(QRectF(0, 0, 40, 24));
        toggle.setSliderOffset(rtl ? 0 : 15); // on
        const double knobX = toggle.sliderRect().x();
        EXPECT_TRUE(rectNear(toggle.onIconPath().boundingRect(), QRectF(knobX + (rtl ? 20 : -8), 9.5, 2, 6)));
        toggle.setSliderOffset(rtl ? 15 : 0); // off
        const QRectF ring = toggle.offIconPath().boundingRect();
        // This x lies 1 inside the ring's left edge: left to right the knob is at 5, which gives
        // 24 for a ring from 23 to 30.
        const double offX = toggle.sliderRect().x() + (rtl ? -9 : 19);
        EXPECT_TRUE(rectNear(ring, QRectF(offX - 1, 9, 7, 7), 1e-6));
        EXPECT_FALSE(toggle.offIconPath().contains(centre(ring)));
        // Together with the empty centre, a filled point on the rim shows that the path is a ring
        // and not a disc or an empty path.
        EXPECT_TRUE(toggle.offIconPath().contains(QPointF(offX, UX::midY(ring))));
    }
}

TEST(OnOffButton, StartsOffAndClampsTheKnob)
{
    for (const bool rtl : {false, true}) {
        const UXLayoutDirectionScope direction(directionOf(rtl));
        UXOnOffButton toggle(QRectF(0, 0, 40, 24));
        EXPECT_FALSE(toggle.boolValue());
        // Off is the left end in one direction and the right end in the other, so the same value
        // gives opposite offsets.
        EXPECT_EQ(toggle.sliderOffset(), rtl ? 15 : 0);
        EXPECT_FALSE(toggle.showIcons());
        EXPECT_EQ(toggle.accessibilityValue(), QVariant(0));
    }

    UXOnOffButton toggle(QRectF(0, 0, 40, 24));
    struct Step
    {
        double to;
        double expected;
    } steps[] = {{20, 15}, {-3, 0}, {0.4, 0}, {0.6, 0.6}, {1.0, 0.6}, {7, 7}};
    // The order matters, as each step starts where the one before left the knob. Offsets are held
    // within 0 to 15, and a tiny change is dropped: 0.4 from 0 does nothing, 0.6 is taken, and 1.0
    // is then just 0.4 away and is dropped too.
    for (const Step &s : steps) {
        toggle.setSliderOffset(s.to);
        EXPECT_DOUBLE_EQ(toggle.sliderOffset(), s.expected) << s.to;
    }
    // The same value again does not move the knob.
    toggle.setBoolValue(false);
    EXPECT_DOUBLE_EQ(toggle.sliderOffset(), 7);
    // A real change of value does place the knob, from the 7 it was left at to the on end.
    toggle.setBoolValue(true, false);
    EXPECT_DOUBLE_EQ(toggle.sliderOffset(), 15);
    EXPECT_EQ(toggle.accessibilityValue(), QVariant(1));
    // Screen readers read it as the value.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&toggle);
    // Asserted rather than expected, since the next line goes through the pointer.
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("1"));
}

TEST(OnOffButton, RimBlendsFromGreyToGreen)
{
    const auto rgb = [](const QColor &c) { return QList<int>{c.red(), c.green(), c.blue()}; };
    for (const bool rtl : {false, true}) {
        const UXLayoutDirectionScope direction(directionOf(rtl));
        UXOnOffButton toggle(QRectF(0, 0, 40, 24));
        toggle.setSliderOffset(rtl ? 15 : 0);
        EXPECT_EQ(rgb(toggle.bezelStrokeColor()), (QList<int>{153, 157, 159}));
        toggle.setSliderOffset(rtl ? 0 : 15);
        EXPECT_EQ(rgb(toggle.bezelStrokeColor()), (QList<int>{119, 193, 67}));
        // Halfway, each channel is the mean of the two ends: (153 + 119) / 2 = 136, (157 + 193) /
        // 2 = 175 and (159 + 67) / 2 = 113.
        toggle.setSliderOffset(7.5);
        EXPECT_EQ(rgb(toggle.bezelStrokeColor()), (QList<int>{136, 175, 113}));
    }
}

// The call that changes the value returns after the knob has arrived, and takes time on the clock
// to do so. Both a timer and a queued call are left pending across it, to show that it does not
// run other work while it waits.
TEST(OnOffButton, OnScreenTheKnobMovesInTimedStepsInsideTheCall)
{
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        const UXLayoutDirectionScope direction(directionOf(rtl));
        ShownSwitch s;
        const double start = s.clock.now();
        bool timerRan = false;
        bool queuedRan = false;
        QList<bool> seenDuringSteps;
        // Due at 1/240 s, before the first step's 1/120 s has passed, so it is overdue well before
        // the knob arrives.
        s.clock.post(1.0 / 240, [&] { timerRan = true; });
        KRScheduler::postToMainThread([&] { queuedRan = true; });
        s.toggle->onDraw = [&] { seenDuringSteps.append(timerRan || queuedRan); };

        s.toggle->setBoolValue(true);
        // Drawn at 5 and 10 from the start, 1/120 s apart; then at the end.
        EXPECT_EQ(s.toggle->drawnOffsets, rtl ? (QList<double>{10, 5}) : (QList<double>{5, 10}));
        // The end position is set inside the call but has no entry in the list, which holds just
        // the two steps in between.
        EXPECT_EQ(s.toggle->sliderOffset(), rtl ? 0 : 15);
        EXPECT_NEAR(s.clock.now() - start, 2.0 / 120, 1e-9);
        // Nothing ran between the steps; it all runs afterwards.
        EXPECT_EQ(seenDuringSteps, (QList<bool>{false, false}));
        EXPECT_FALSE(timerRan);
        EXPECT_FALSE(queuedRan);
        // Adds no time; it gives the overdue timer its chance to run, and the event loop below
        // does the same for queued work.
        s.clock.advance(0);
        QCoreApplication::processEvents();
        EXPECT_TRUE(timerRan);
        EXPECT_TRUE(queuedRan);

        // A move of 5 points or less jumps.
        s.toggle->drawnOffsets.clear();
        // From the on end this is a move of exactly 5, the largest that jumps even when animation
        // is asked for.
        s.toggle->setSliderOffset(rtl ? 5 : 10, true);
        EXPECT_TRUE(s.toggle->drawnOffsets.isEmpty());
        // The hook refers to locals of this round that are destroyed before the window, so it must
        // go before a later paint could call it.
        s.toggle->onDraw = nullptr;
    }
}

// If the steps let events in, the click would turn the value back to false while the knob was
// still moving.
TEST(OnOffButton, AClickPostedDuringTheStepsWaitsForThem)
{
    ShownSwitch s;
    // A click on the track, queued before the knob starts moving.
    const QPointF local(s.trackAway());
    const QPointF global(s.toggle->mapToGlobal(s.trackAway()));
    // Posted, not sent: the events wait in Qt's queue, which takes ownership of them, until the
    // event loop runs.
    QCoreApplication::postEvent(s.toggle, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                          Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(s.toggle, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                          Qt::NoButton, Qt::NoModifier));
    QList<bool> valuesWhileMoving;
    s.toggle->onDraw = [&] { valuesWhileMoving.append(s.toggle->boolValue()); };
    s.toggle->setBoolValue(true);
    // The value changes before the first step is drawn, so both drawings already see true.
    EXPECT_EQ(valuesWhileMoving, (QList<bool>{true, true}));
    EXPECT_EQ(s.actions, 0);
    s.toggle->onDraw = nullptr;

    // Then the click toggles it back, once.
    QCoreApplication::processEvents();
    // The point was chosen while the knob was off, at x 32. By now the knob spans 20 to 35 and
    // covers it, so the click lands on the knob, and a press there without a move toggles as well.
    EXPECT_FALSE(s.toggle->boolValue());
    EXPECT_EQ(s.actions, 1);
    EXPECT_EQ(s.toggle->sliderOffset(), 0);
}

// Three ways to skip the steps: no window, a hidden switch, and animations made instant. In each
// the knob ends at 15 with no drawing, and the clock stands still.
TEST(OnOffButton, OffScreenOrInstantTheKnobJumps)
{
    KRFakeScheduler clock;
    const double start = clock.now();
    RecordingSwitch windowless(QRectF(0, 0, 40, 24));
    windowless.setBoolValue(true);
    EXPECT_EQ(windowless.sliderOffset(), 15);

    UXButtonTest::ShownWindow shown;
    auto *hidden = new RecordingSwitch(QRectF(20, 20, 40, 24));
    shown.content().addSubview(hidden);
    hidden->setHidden(true);
    hidden->setBoolValue(true);
    EXPECT_EQ(hidden->sliderOffset(), 15);

    auto *shownSwitch = new RecordingSwitch(QRectF(80, 20, 40, 24));
    shown.content().addSubview(shownSwitch);
    QCoreApplication::processEvents();
    shownSwitch->drawnOffsets.clear();
    // The setting belongs to the shared clock, so it is put back right after the call, or later
    // tests would lose their steps.
    UXAnimationClock::shared().setAnimationsInstant(true);
    shownSwitch->setBoolValue(true);
    UXAnimationClock::shared().setAnimationsInstant(false);
    EXPECT_EQ(shownSwitch->sliderOffset(), 15);

    EXPECT_TRUE(windowless.drawnOffsets.isEmpty());
    EXPECT_TRUE(hidden->drawnOffsets.isEmpty());
    EXPECT_TRUE(shownSwitch->drawnOffsets.isEmpty());
    EXPECT_EQ(clock.now(), start);
}

// A short drag of 3 springs back and one of 6 toggles, while a press and release on the spot
// counts as a click. Dragging away from the on end changes nothing, since the knob is already at
// its limit.
TEST(OnOffButton, ClicksAndDragsOfTheKnob)
{
    struct Case
    {
        const char *name;
        bool rtl;
        int dx; // toward the on end when positive (left to right)
        bool toggles;
    } cases[] = {
        {"3 points springs back", false, 3, false},
        {"6 points toggles", false, 6, true},
        {"pressed without moving toggles", false, 0, true},
        {"away from the track's end stays", false, -6, false},
        {"rtl: 3 points springs back", true, -3, false},
        {"rtl: 6 points toggles", true, -6, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UXLayoutDirectionScope direction(directionOf(c.rtl));
        ShownSwitch s;
        const double off = s.toggle->sliderOffset();
        s.drag(c.dx);
        EXPECT_EQ(s.toggle->boolValue(), c.toggles);
        EXPECT_EQ(s.actions, c.toggles ? 1 : 0);
        // 15 - off is the opposite end in both directions: 15 left to right, where off is 0, and 0
        // right to left, where off is 15.
        EXPECT_EQ(s.toggle->sliderOffset(), c.toggles ? 15 - off : off);
        EXPECT_FALSE(s.toggle->isHighlighted());
    }

    // A click on the track beside the knob toggles once each time.
    ShownSwitch s;
    QTest::mouseClick(s.toggle, Qt::LeftButton, Qt::NoModifier, s.trackAway());
    EXPECT_TRUE(s.toggle->boolValue());
    EXPECT_EQ(s.actions, 1);
    EXPECT_EQ(s.toggle->sliderOffset(), 15);
    // The point is worked out afresh, as the knob now sits at the other end and the free part of
    // the track has changed sides.
    QTest::mouseClick(s.toggle, Qt::LeftButton, Qt::NoModifier, s.trackAway());
    EXPECT_FALSE(s.toggle->boolValue());
    EXPECT_EQ(s.actions, 2);
}

TEST(OnOffButton, TheDraggedKnobFollowsThePointerWithinTheTrack)
{
    ShownSwitch s;
    const QPoint from = s.knobCentre();
    QTest::mousePress(s.toggle, Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_TRUE(s.toggle->isHighlighted());
    QTest::mouseMove(s.toggle, from + QPoint(4, 0));
    EXPECT_EQ(s.toggle->sliderOffset(), 4);
    // The pointer is 30 from the press but the knob stops at 15.
    QTest::mouseMove(s.toggle, from + QPoint(30, 0));
    EXPECT_EQ(s.toggle->sliderOffset(), 15);
    // The running offset is not clamped: back by 10 from 30 is 20, still 15.
    QTest::mouseMove(s.toggle, from + QPoint(20, 0));
    EXPECT_EQ(s.toggle->sliderOffset(), 15);
    // Had the running offset been cut to 15, the way back from 30 would have brought the knob to 0
    // here instead of 2.
    QTest::mouseMove(s.toggle, from + QPoint(2, 0));
    EXPECT_EQ(s.toggle->sliderOffset(), 2);
    // Let go 2 from the off end, the knob returns to it, and no action is sent.
    QTest::mouseRelease(s.toggle, Qt::LeftButton, Qt::NoModifier, from + QPoint(2, 0));
    EXPECT_FALSE(s.toggle->boolValue());
    EXPECT_EQ(s.toggle->sliderOffset(), 0);
    EXPECT_EQ(s.actions, 0);
}

// Runs once with the switch disabled and once with a modal session announced. The gestures are
// ones that toggle an enabled switch in the tests above, so an unchanged value means they were
// refused.
TEST(OnOffButton, RefusedPressesChangeNothing)
{
    for (const bool modal : {false, true}) {
        ShownSwitch s;
        if (modal)
            UXButtonTest::postWillRun();
        else
            s.toggle->setEnabled(false);
        s.drag(6);
        s.drag(0);
        QTest::mouseClick(s.toggle, Qt::LeftButton, Qt::NoModifier, s.trackAway());
        s.toggle->performClick();
        EXPECT_FALSE(s.toggle->boolValue());
        EXPECT_EQ(s.toggle->sliderOffset(), 0);
        EXPECT_EQ(s.actions, 0);
        // The session is ended before the value is set. In the other round the switch is still
        // disabled at that point, and the value changes all the same.
        if (modal)
            UXButtonTest::postDidStop();
        // By code the value still changes.
        s.toggle->setBoolValue(true);
        EXPECT_TRUE(s.toggle->boolValue());
    }
}

TEST(OnOffButton, PerformClickTogglesThenActs)
{
    UXOnOffButton toggle(QRectF(0, 0, 40, 24));
    QList<bool> seen;
    // The value is read inside the action, so the list shows that the switch has already toggled
    // when the action runs.
    toggle.setAction([&](UXControl &) { seen.append(toggle.boolValue()); });
    toggle.performClick();
    toggle.performClick();
    EXPECT_EQ(seen, (QList<bool>{true, false}));
}

TEST(OnOffButton, LooksByPixelProbes)
{
    // 40 × 24: the track (4, 4, 32, 17), probed along its middle line.
    const QColor green(119, 193, 67), grey(173, 178, 181);
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        const UXLayoutDirectionScope direction(directionOf(rtl));
        UXOnOffButton toggle(QRectF(0, 0, 40, 24));
        // Both points lie on the track's middle line, 4 + 17 / 2 = 12.5. The knob covers 5 to 20
        // at one end and 20 to 35 at the other, so the point on the opposite side shows bare
        // track.
        const double nearLeft = 9.5, nearRight = 30.5, y = 12.5;
        UXTest::Picture off = UXTest::Picture::render(toggle, QSizeF(40, 24), 2.0);
        EXPECT_TRUE(UXTest::colorNear(off.pixel({rtl ? nearLeft : nearRight, y}), grey, 4))
            << UXTest::describe(off.pixel({rtl ? nearLeft : nearRight, y})).toStdString();
        // The knob: white at its top, lighter than the track.
        const QRectF knob = toggle.sliderRect();
        EXPECT_TRUE(UXTest::colorNear(off.pixel({UX::midX(knob), UX::maxY(knob) - 2.5}), QColor(255, 255, 255), 8));

        // Without a window the knob jumps, so the picture below shows it at its final place.
        toggle.setBoolValue(true);
        UXTest::Picture on = UXTest::Picture::render(toggle, QSizeF(40, 24), 2.0);
        EXPECT_TRUE(UXTest::colorNear(on.pixel({rtl ? nearRight : nearLeft, y}), green, 4))
            << UXTest::describe(on.pixel({rtl ? nearRight : nearLeft, y})).toStdString();
        // Outside the track nothing is drawn but the knob's shadow below it.
        EXPECT_EQ(on.pixel({1.5, 22.5}).alpha(), 0);

        // The marks, when shown: white bar on the on side.
        toggle.setShowIcons(true);
        UXTest::Picture marks = UXTest::Picture::render(toggle, QSizeF(40, 24), 2.0);
        // The marks are hidden by default, and the path gives the bar's place whether or not it is
        // drawn; the pixel at its centre proves the drawing.
        const QRectF bar = toggle.onIconPath().boundingRect();
        EXPECT_TRUE(UXTest::colorNear(marks.pixel(centre(bar)), QColor(255, 255, 255), 12))
            << UXTest::describe(marks.pixel(centre(bar))).toStdString();
    }
}
