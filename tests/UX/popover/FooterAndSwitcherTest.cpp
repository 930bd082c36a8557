// The footer's threat count (debounced, following the registry across
// file-checker reconnections) and the switcher's badge geometry.
#include "UX/buttons/UXPopoverButton.h"
#include "UX/popover/UXDashboardNotificationsSwitcher.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/application/UXThreatPanelController.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "platform/KRFakeScheduler.h"
#include "tests/UX/popover/PopoverTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeFileCheck.h"

#include <gtest/gtest.h>

using PopoverTest::FakeCore;
using PopoverTest::rectNear;

namespace {

// Its methods do nothing, so a footer can be given a panel controller without opening a window.
class NullPanel final : public UXThreatPanelController
{
public:
    void show() override {}
    void showThreats() override {}
    void showQuarantine() override {}
    void showScanDetails() override {}
};

QList<vk::FileThreat> threats(int count, const QString &prefix)
{
    // Static, so ids run on across calls and lists made one after another share none. The burst
    // test relies on this: its ten lists of one threat each must add up to a count of 10.
    static quint32 nextId = 1;
    QList<vk::FileThreat> list;
    for (int i = 0; i < count; ++i) {
        vk::FileThreat threat = KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/%1-%2").arg(prefix).arg(i));
        threat.set_threat_id(nextId++);
        list << threat;
    }
    return list;
}

struct FooterFixture
{
    // The core goes in before the panel: setCore() drops the panel controller the footer holds, so
    // the other order would leave the fixture without one.
    FooterFixture()
    {
        footer->setCore(core);
        footer->setThreatPanelController(std::make_shared<NullPanel>());
        KRTest::drainEvents(); // the file-checker signal's first delivery
    }

    // Declared first, so the clock exists before the button, core and footer and outlives them.
    // The footer comes last because create() takes the button's address; members go in reverse
    // order, so its pointer is released while the button still stands.
    KRFakeScheduler clock;
    UXPopoverButton button{QRectF(0, 0, 340, 40)};
    std::shared_ptr<FakeCore> core = FakeCore::create();
    std::shared_ptr<UXPopoverFooterController> footer = UXPopoverFooterController::create(&button);
};

} // namespace

TEST(PopoverFooter, StartsWithoutACountAndShowsTheThreatImageAboveOne)
{
    KRFakeScheduler clock;
    UXPopoverButton button(QRectF(0, 0, 340, 40));
    const auto footer = UXPopoverFooterController::create(&button);
    EXPECT_TRUE(button.additionalTitle().isNull());
    EXPECT_TRUE(button.image().isNull()) << "no green shield for a count not known";
    EXPECT_FALSE(footer->isThreatCountKnown());
    EXPECT_FALSE(button.isEnabled());
    // Kept from the state without a count or image, to show below that the shield's arrival does
    // not shift the title.
    const QRectF unknownTitle = button.titleRect();
    footer->setThreatCount(2);
    EXPECT_EQ(button.additionalTitle(), QStringLiteral("2"));
    EXPECT_EQ(button.image(), UX::uiImageNamed(QStringLiteral("threat")));
    EXPECT_EQ(button.titleRect().x(), unknownTitle.x()) << "the title keeps its place beside the shield's column";
    EXPECT_GT(button.titleRect().x(), button.imageRect().right());
    // Zero is a known count and has a picture of its own, unlike the unknown count above, where
    // the image is null.
    footer->setThreatCount(0);
    EXPECT_EQ(button.image(), UX::uiImageNamed(QStringLiteral("no_threat")));
}

TEST(PopoverFooter, BurstOfEventsGivesOneUpdateHalfASecondAfterTheFirst)
{
    FooterFixture f;
    int updates = 0;
    QString lastTitle = f.button.additionalTitle();
    // Counts changes of the shown title, not calls. It sees only what stands when it is called, so
    // it runs after every step of the clock; two changes within one step would count as one.
    auto watch = [&] {
        if (f.button.additionalTitle() != lastTitle) {
            ++updates;
            lastTitle = f.button.additionalTitle();
        }
    };
    // Ten registry events within 0.3 s.
    for (int i = 0; i < 10; ++i) {
        // The events fall at 0, 0.03 and so on to 0.27 s, and the loop ends at 0.30 s. Every list
        // has its own prefix, so the registry gathers ten different threats.
        f.core->threatRegistry()->updateFromThreatList(threats(1, QStringLiteral("burst%1").arg(i)));
        f.clock.advance(0.03);
        watch();
    }
    EXPECT_TRUE(f.footer->isUpdatePending());
    EXPECT_EQ(updates, 0);
    f.clock.advance(0.19); // 0.49 s after the first
    watch();
    EXPECT_EQ(updates, 0);
    // Now 0.51 s after the first event but only 0.24 s after the last. A delay restarted by each
    // event would not end before 0.77 s, so an update here proves that the first event sets the
    // time.
    f.clock.advance(0.02);
    watch();
    EXPECT_EQ(updates, 1);
    // All ten are counted, though nine came after the delay had begun: the count is read when the
    // delay ends, not when it starts.
    EXPECT_EQ(f.footer->threatCount(), 10u);
    // Long enough for a second update to show, had one of the later events left a timer of its
    // own.
    f.clock.advance(2);
    watch();
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(f.footer->isUpdatePending());
}

TEST(PopoverFooter, FollowsTheNewRegistryAfterAReconnection)
{
    FooterFixture f;
    // Held here so that the old registry outlives the swap and can still send events below.
    const auto oldRegistry = f.core->threatRegistry();
    f.core->reconnectFileCheck(KRFileThreatRegistry::create());
    f.core->threatRegistry()->updateFromThreatList(threats(3, QStringLiteral("new")));
    f.clock.advance(0.6);
    EXPECT_EQ(f.footer->threatCount(), 3u);
    EXPECT_EQ(f.button.additionalTitle(), QStringLiteral("3"));

    // The old registry is no longer followed.
    oldRegistry->updateFromThreatList(threats(5, QStringLiteral("old")));
    // An event that is followed makes an update pending at once, so this needs no step of the
    // clock.
    EXPECT_FALSE(f.footer->isUpdatePending());

    // A new core drops the panel and the subscriptions.
    f.footer->setCore(nullptr);
    EXPECT_FALSE(f.footer->threatPanelController());
    EXPECT_FALSE(f.button.isEnabled());
}

// The file checker holds threats the footer cannot know: connected but
// silent, or gone. No count and no shield then, however long it lasts.
TEST(PopoverFooter, NoCountWhileTheFileCheckerIsSilentOrAway)
{
    KRFakeScheduler clock;
    UXPopoverButton button{QRectF(0, 0, 340, 40)};
    std::shared_ptr<FakeCore> core = FakeCore::create();
    // Set before the footer gets the core, so that the footer never sees a list that has come.
    core->threatListCame = false;
    std::shared_ptr<UXPopoverFooterController> footer = UXPopoverFooterController::create(&button);
    footer->setCore(core);
    footer->setThreatPanelController(std::make_shared<NullPanel>());
    KRTest::drainEvents();
    for (double at : {15.0, 25.0}) {
        // The table holds points in time, so the step is the difference: from 15 s to 25 s the
        // clock moves 10 s.
        clock.advance(at - clock.now());
        EXPECT_FALSE(footer->isThreatCountKnown()) << at;
        EXPECT_TRUE(button.additionalTitle().isNull()) << at;
        EXPECT_TRUE(button.image().isNull()) << at;
        EXPECT_FALSE(footer->isUpdatePending()) << at << ": no timer looks while the file checker is silent";
        // Covers the whole scheduler, not just the footer's own flag: nothing at all is waiting on
        // the clock.
        EXPECT_EQ(clock.pendingCount(), 0) << at;
    }

    // The (empty) list comes: it sends no registry event, the footer is told.
    core->listComes();
    EXPECT_TRUE(footer->isUpdatePending());
    clock.advance(0.6);
    EXPECT_TRUE(footer->isThreatCountKnown());
    // An empty list that came gives the text "0"; a null title is kept for a count not known.
    EXPECT_EQ(button.additionalTitle(), QStringLiteral("0"));
    EXPECT_EQ(button.image(), UX::uiImageNamed(QStringLiteral("no_threat")));

    core->threatRegistry()->updateFromThreatList(threats(2, QStringLiteral("held")));
    clock.advance(0.6);
    EXPECT_EQ(button.additionalTitle(), QStringLiteral("2"));

    // The file checker goes: at once no count, not the last one.
    core->reconnectFileCheck(nullptr);
    // Checked without moving the clock: losing the file checker skips the half-second delay that
    // registry events go through.
    EXPECT_FALSE(footer->isThreatCountKnown());
    EXPECT_TRUE(button.additionalTitle().isNull());
    clock.advance(30);
    EXPECT_TRUE(button.image().isNull());

    // Back, with the same two.
    core->reconnectFileCheck(KRFileThreatRegistry::create());
    core->threatRegistry()->updateFromThreatList(threats(2, QStringLiteral("again")));
    clock.advance(0.6);
    EXPECT_EQ(button.additionalTitle(), QStringLiteral("2"));
    EXPECT_EQ(button.image(), UX::uiImageNamed(QStringLiteral("threat")));
}

TEST(SwitcherBadge, GeometryTable)
{
    const QSizeF bounds(340, 44);
    const QRectF content(66, 11, 208, 22); // limit L = 340 - 66 - 208 - 2 = 64
    EXPECT_EQ(UXSwitcherBadge::limit(bounds.width(), content), 64);
    EXPECT_EQ(UXSwitcherBadge::limit(340.5, content), 65); // halves away from zero
    struct Case
    {
        // The width is 9 for each digit plus 9: 18 for one digit, 27 for two, 36 for three. Seven
        // digits would give 72, which the limit cuts to 64. A count of 0 gives an empty rectangle.
        quint64 count;
        // Whether the dashboard is selected. The badge then starts 5 points before the content's
        // right edge, 274 - 5 = 269; otherwise it starts on the edge, at 274.
        bool dashboard;
        QRectF expected;
    } cases[] = {
        {0, true, QRectF()},
        {1, true, {269, 20, 18, 18}},
        {9, false, {274, 20, 18, 18}},
        {10, true, {269, 20, 27, 18}},
        {999, true, {269, 20, 36, 18}},
        {1234567, true, {269, 20, 64, 18}}, // 72 limited to L
    };
    for (const Case &c : cases)
        EXPECT_TRUE(rectNear(UXSwitcherBadge::badgeRect(bounds, content, c.count, c.dashboard), c.expected)) << c.count;
    // The text: centred, at most L - 9 wide, 1 point up.
    EXPECT_TRUE(rectNear(UXSwitcherBadge::textRect({269, 20, 64, 18}, {70, 14}, 64), {269 + 4.5, 23, 55, 14}));
}

TEST(SwitcherBadge, MirrorsInRightToLeftAndMovesWithTheSelection)
{
    for (const bool rtl : {false, true}) {
        // Made before the switcher and kept to the end of the pass, so that building, selecting
        // and measuring all happen under the same direction.
        const UXLayoutDirectionScope direction(rtl ? UXUserInterfaceLayoutDirectionRightToLeft
                                                   : UXUserInterfaceLayoutDirectionLeftToRight);
        UXDashboardNotificationsSwitcher switcher(QRectF(0, 0, 340, 44));
        switcher.selectItemWithTag(UXDashboardNotificationsSwitcher::kDashboardTag);
        EXPECT_TRUE(switcher.badgeRect().isEmpty());
        switcher.setNotificationsCount(3);
        const QRectF content = switcher.contentRect();
        const QRectF ltr = UXSwitcherBadge::badgeRect(QSizeF(340, 44), content, 3, true);
        // Mirrored about the width of 340: a badge from 269 to 287 would start at 340 - 287 = 53.
        // QRectF's right() is x plus width, so no correction by one is needed.
        const QRectF expected = rtl ? QRectF(340 - ltr.right(), ltr.y(), ltr.width(), ltr.height()) : ltr;
        EXPECT_TRUE(rectNear(switcher.badgeRect(), expected)) << "rtl " << rtl;
        EXPECT_NEAR(switcher.badgeRect().center().x(), switcher.badgeTextRect().center().x(), 1e-9);

        switcher.selectItemWithTag(UXDashboardNotificationsSwitcher::kNotificationsTag);
        // Selecting the notifications moves the badge 5 points outward, which is to the left once
        // mirrored.
        EXPECT_NEAR(switcher.badgeRect().x() - expected.x(), rtl ? -5 : 5, 1e-9);
    }
}

// The items come when the switcher is first shown: a selection made before
// (the main page selects at start) holds, and the row is laid out.
TEST(Switcher, SelectionMadeWhileHiddenHoldsWhenShown)
{
    UXView window(QRectF(0, 0, 340, 44));
    auto *switcher = new UXDashboardNotificationsSwitcher(QRectF(0, 0, 340, 44));
    window.addSubview(switcher);
    switcher->selectItemWithTag(UXDashboardNotificationsSwitcher::kNotificationsTag);
    window.show();
    KRTest::drainEvents();
    UXFlatButton *dashboard = switcher->itemForTag(UXDashboardNotificationsSwitcher::kDashboardTag);
    UXFlatButton *notifications = switcher->itemForTag(UXDashboardNotificationsSwitcher::kNotificationsTag);
    // Stops the test here if an item is absent, as both pointers are dereferenced below.
    ASSERT_TRUE(dashboard && notifications);
    EXPECT_EQ(switcher->selectedTag(), UXDashboardNotificationsSwitcher::kNotificationsTag);
    EXPECT_EQ(dashboard->state(), 0);
    EXPECT_EQ(notifications->state(), 1);
    // A row not yet laid out would leave empty frames, and the selection checks above would not
    // notice.
    EXPECT_FALSE(dashboard->frame().isEmpty());
    EXPECT_LT(dashboard->frame().right(), notifications->frame().left());
    window.hide();
}
