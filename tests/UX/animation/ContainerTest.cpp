// The keyed view container and the collapsible box, which switch and
// fold with the kit's transitions.
#include "AnimationFixture.h"

#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXDisclosureTriangle.h"
#include "UX/toolkit/UXExpandableBox.h"
#include "UX/toolkit/UXMultiView.h"
#include "tests/support/TestSupport.h"

using namespace UXAnimationTest;

namespace {

using Key = UXMultiView::Key;

struct Recorder : UXExpandableBoxDelegate
{
    QList<QString> calls;
    void expandableBoxWillChangeExpanded(UXExpandableBox &box) override
    {
        calls << QStringLiteral("will %1").arg(box.isExpanded());
    }
    void expandableBoxDidChangeExpanded(UXExpandableBox &box) override
    {
        calls << QStringLiteral("did %1").arg(box.isExpanded());
    }
};

} // namespace

TEST(MultiView, KeysFollowTheContainersRules)
{
    UXMultiView pages(QRectF(0, 0, 200, 100));
    auto *a = new ColorView(QRectF(0, 0, 10, 10));
    auto *b = new ColorView(QRectF(0, 0, 10, 10));
    auto *c = new ColorView(QRectF(0, 0, 10, 10));

    pages.setView(a, QStringLiteral("a")); // the first one is shown
    pages.setView(b, QStringLiteral("b")); // later ones are only stored
    EXPECT_EQ(pages.activeViewKey(), Key(QStringLiteral("a")));
    EXPECT_EQ(pages.activeView(), a);
    EXPECT_EQ(a->superview(), &pages);
    EXPECT_EQ(a->frame(), QRectF(0, 0, 200, 100));
    EXPECT_EQ(b->superview(), nullptr);

    // The same view under another key: nothing moves, the key is the new one.
    pages.setView(a, QStringLiteral("alias"));
    pages.setActiveViewKey(QStringLiteral("alias"));
    EXPECT_EQ(pages.activeViewKey(), Key(QStringLiteral("alias")));
    EXPECT_EQ(pages.activeView(), a);
    EXPECT_EQ(a->superview(), &pages);

    pages.setActiveViewKey(QStringLiteral("b"));
    EXPECT_EQ(pages.activeView(), b);
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(pages.subviews(), QList<UXView *>{b});

    // A key without a view: nothing shown, the key kept.
    pages.setActiveViewKey(QStringLiteral("missing"));
    EXPECT_EQ(pages.activeViewKey(), Key(QStringLiteral("missing")));
    EXPECT_EQ(pages.activeView(), nullptr);
    EXPECT_TRUE(pages.subviews().isEmpty());

    // Removing a key that is not shown only drops it; the view comes back.
    pages.setActiveViewKey(QStringLiteral("b"));
    std::unique_ptr<UXView> removed = pages.removeViewForKey(QStringLiteral("alias"));
    EXPECT_EQ(removed, nullptr); // still stored under "a"
    pages.setView(c, QStringLiteral("c"));
    removed = pages.removeViewForKey(QStringLiteral("c"));
    EXPECT_EQ(removed.get(), c);
    EXPECT_EQ(pages.activeView(), b);

    // Removing the shown key shows the first key left.
    removed = pages.removeViewForKey(QStringLiteral("b"));
    EXPECT_EQ(removed.get(), b);
    EXPECT_EQ(pages.activeViewKey(), Key(QStringLiteral("a")));
    EXPECT_EQ(pages.activeView(), a);
    EXPECT_EQ(pages.keys(), QStringList{QStringLiteral("a")});

    // Storing under the shown key when it is the only one: nothing, then
    // the new view under the same key.
    auto *d = new ColorView(QRectF(0, 0, 10, 10));
    pages.setView(d, QStringLiteral("a"));
    EXPECT_EQ(pages.activeViewKey(), Key(QStringLiteral("a")));
    EXPECT_EQ(pages.activeView(), d);
    EXPECT_EQ(pages.subviews(), QList<UXView *>{d});

    pages.setActiveViewKey(std::nullopt);
    EXPECT_EQ(pages.activeViewKey(), Key());
    EXPECT_EQ(pages.activeView(), nullptr);
    pages.removeAllViews();
    EXPECT_TRUE(pages.keys().isEmpty());
    EXPECT_TRUE(pages.subviews().isEmpty());

    // The shown view follows the container's size.
    auto *e = new ColorView(QRectF(0, 0, 10, 10));
    pages.setView(e, QStringLiteral("e"));
    pages.setFrame(QRectF(0, 0, 300, 150));
    EXPECT_EQ(e->frame(), QRectF(0, 0, 300, 150));
}

TEST(MultiView, SubscribersHearOnALaterTurnAndOnceWhenTheySubscribe)
{
    UXMultiView pages(QRectF(0, 0, 200, 100));
    int calls = 0;
    KRSubscriptions subscriptions;
    subscriptions += pages.subscribe([&] { ++calls; });
    EXPECT_EQ(calls, 0); // never inside subscribe()
    KRTest::drainEvents();
    EXPECT_EQ(calls, 1);

    pages.setView(new ColorView(QRectF()), QStringLiteral("a")); // kind 0: at once
    pages.setView(new ColorView(QRectF()), QStringLiteral("b"));
    pages.setActiveViewKey(QStringLiteral("b"));
    EXPECT_EQ(pages.activeViewKey(), Key(QStringLiteral("b")));
    EXPECT_EQ(calls, 1);
    KRTest::drainEvents();
    EXPECT_EQ(calls, 3); // two switches

    // A second subscriber is called once for itself; the first is not.
    int second = 0;
    subscriptions += pages.subscribe([&] { ++second; });
    KRTest::drainEvents();
    EXPECT_EQ(second, 1);
    EXPECT_EQ(calls, 3);

    // Nothing changes: nobody is called.
    pages.setActiveViewKey(QStringLiteral("b"));
    KRTest::drainEvents();
    EXPECT_EQ(calls, 3);
}

TEST_F(AnimationTest, MultiViewSwitchesWithItsTransitionAndRunsItsBlockInside)
{
    auto *pages = new UXMultiView(QRectF(10, 10, 200, 150));
    content->addSubview(pages);
    pages->setAnimation(UXViewAnimationCrossFade);
    auto *a = new ColorView(QRectF(), Qt::red);
    auto *b = new ColorView(QRectF(), Qt::green);
    pages->setView(a, QStringLiteral("a"));
    pages->setView(b, QStringLiteral("b"));

    QList<Key> blockKeys;
    bool hiddenInBlock = false;
    pages->setAnimationBlock([&](const Key &key) {
        blockKeys << key;
        hiddenInBlock = a->superview() == pages; // not swapped yet
    });
    const double start = clock.now();
    pages->setActiveViewKey(QStringLiteral("b"));
    EXPECT_NEAR(clock.now() - start, 0.15, 1e-9);
    EXPECT_EQ(blockKeys, QList<Key>{Key(QStringLiteral("b"))});
    EXPECT_TRUE(hiddenInBlock);
    EXPECT_EQ(pages->activeView(), b);
    EXPECT_FALSE(pages->isHidden());
}

TEST(ExpandableBox, HeaderLayoutInBothDirections)
{
    const QRectF bounds(0, 0, 300, 130);
    const QSizeF button(13, 13);
    struct Case
    {
        double offset;
        bool rtl;
        QRectF buttonRect;
        QRectF labelRect;
    };
    const QList<Case> cases{
        {0, false, QRectF(0, 109, 13, 13), QRectF(15, 100, 50, 30)},
        {8.5, false, QRectF(9, 109, 13, 13), QRectF(24, 100, 50, 30)},
        {0, true, QRectF(287, 109, 13, 13), QRectF(235, 100, 50, 30)},
        {8, true, QRectF(279, 109, 13, 13), QRectF(227, 100, 50, 30)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << (c.rtl ? " rtl" : " ltr"));
        const auto layout = UXExpandableBox::layoutForBounds(bounds, c.offset, button, 50, 80, c.rtl);
        EXPECT_EQ(layout.button, c.buttonRect);
        EXPECT_EQ(layout.label, c.labelRect);
        EXPECT_EQ(layout.view, QRectF(0, 20, 300, 80)); // under the header, full width
    }
}

TEST_F(AnimationTest, ExpandableBoxFoldsItsViewAndTellsItsDelegate)
{
    auto *box = new UXExpandableBox(QRectF(10, 10, 280, 130));
    content->addSubview(box);
    auto *details = new ColorView(QRectF(0, 0, 280, 100));
    box->setView(details);
    box->setTitle(QStringLiteral("Viruses"));
    Recorder recorder;
    box->setDelegate(&recorder);
    EXPECT_TRUE(box->isExpanded());
    EXPECT_EQ(box->minHeightForExpanded(true), 130);
    EXPECT_EQ(box->minHeightForExpanded(false), 30);
    EXPECT_EQ(details->frame(), QRectF(0, 0, 280, 100));
    EXPECT_EQ(box->titleLabel()->frame().y(), 100);

    double start = clock.now();
    box->setExpanded(false);
    EXPECT_NEAR(clock.now() - start, 0.1, 1e-9); // the collapse played
    EXPECT_TRUE(details->isHidden());
    EXPECT_FALSE(box->isExpanded());
    EXPECT_EQ(recorder.calls, (QList<QString>{QStringLiteral("will 1"), QStringLiteral("did 0")}));

    // The same state: both calls still, nothing to see.
    recorder.calls.clear();
    box->setExpanded(false);
    EXPECT_EQ(recorder.calls, (QList<QString>{QStringLiteral("will 0"), QStringLiteral("did 0")}));
    EXPECT_TRUE(details->isHidden());

    // A click on the triangle: it toggles at once, the box follows later.
    recorder.calls.clear();
    box->disclosureButton()->performClick();
    EXPECT_EQ(box->disclosureButton()->state(), 1);
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_TRUE(KRTest::waitFor([&] { return recorder.calls.size() == 2; }));
    EXPECT_EQ(recorder.calls, (QList<QString>{QStringLiteral("will 1"), QStringLiteral("did 1")}));
    EXPECT_FALSE(details->isHidden());

    // A click on the title does the same.
    recorder.calls.clear();
    QTest::mouseClick(box->titleLabel(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_TRUE(KRTest::waitFor([&] { return recorder.calls.size() == 2; }));
    EXPECT_TRUE(details->isHidden());

    // Disabled: clicks are ignored and the title greys.
    box->setEnabled(false);
    recorder.calls.clear();
    box->disclosureButton()->performClick();
    QTest::mouseClick(box->disclosureButton(), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    KRTest::drainEvents();
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_EQ(box->disclosureButton()->state(), 0);

    // A view hosted while collapsed starts hidden; the old one is deleted.
    QPointer<UXView> old = details;
    auto *other = new ColorView(QRectF(0, 0, 280, 60));
    box->setView(other);
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(other->isHidden());
    EXPECT_EQ(box->minHeightForExpanded(true), 90);
    box->setDelegate(nullptr);
}

TEST(DisclosureTriangle, PointsToTheTrailingSideWhenClosedAndDownWhenOpen)
{
    const auto &style = UXDisclosureTriangleStyle::standard();
    const QRectF bounds(0, 0, 13, 13);
    const QPolygonF closed = UXDisclosureTriangle::trianglePoints(bounds, 0, false, style);
    const QPolygonF closedRtl = UXDisclosureTriangle::trianglePoints(bounds, 0, true, style);
    const QPolygonF open = UXDisclosureTriangle::trianglePoints(bounds, 1, false, style);
    EXPECT_EQ(closed[2], QPointF(6.5 + 3.5, 6.5));    // tip to the right
    EXPECT_EQ(closedRtl[2], QPointF(6.5 - 3.5, 6.5)); // to the left
    EXPECT_EQ(open[2], QPointF(6.5, 6.5 - 3.5));      // down (y up)
}
