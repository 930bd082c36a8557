// The popover's notification stack against a reference model, the card's
// geometry and clicks, the notifications page's families, and the catalogue.
#include "tests/KR/configd/ConfigDClientFakes.h"
#include "tests/UX/notifications/NotificationTestSupport.h"
#include "tests/UX/popover/PopoverTestSupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/popover/notifications/UXPopoverNotificationView.h"
#include "UX/popover/notifications/UXPopoverNotificationsPageControllerV2.h"
#include "UX/popover/notifications/UXPopoverNotificationsStackView.h"
#include "UX/popover/notifications/UXPopoverNotificationsTablePageController.h"
#include "UX/popover/notifications/UXRemoteImageLoader.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "platform/KRFakeAuthority.h"
#include "platform/KRFakeHTTPFetcher.h"
#include "platform/KRFakeScheduler.h"
#include "base/KRScheduler.h"
#include "schema/error.pb.h"
#include "schema/message.pb.h"
#include "schema/question.pb.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSet>

#include <gtest/gtest.h>

#include <random>

using NotificationTest::threatMessage;
using NotificationTest::withAction;
using PopoverTest::rectNear;

namespace {

// Builds a request whose title is derived from its identifier, so cards can be told apart. An
// empty std::function tests false, so by default the request carries no button; a test that needs
// one passes a callable, even one that does nothing, and gets a button titled "Go".
UXPopoverNotificationRequest request(const QString &identifier, const QString &body = QStringLiteral("Body"),
                                     std::function<void()> action = {})
{
    UXPopoverNotificationContent content;
    content.setTitle(QStringLiteral("Title ") + identifier);
    content.setBody(body);
    std::optional<UXPopoverNotificationAction> button;
    if (action)
        button = UXPopoverNotificationAction::actionWithTitle(QStringLiteral("Go"), std::move(action));
    return UXPopoverNotificationRequest::requestWithIdentifier(identifier, content, button);
}

// Lists the cards in position order, index 0 being the top card. Cards still pending are not
// included, so callers drain the event queue first if they want to see what they just added.
QStringList identifiers(const UXPopoverNotificationsStackView &stack)
{
    QStringList ids;
    for (const auto &card : stack.cards())
        ids.append(card->notification()->request().identifier());
    return ids;
}

// A stack inside a 340 by 200 scroll view that belongs to no window, with a counter of its change
// signals. Setup is drained and the counter set back to 0 last, so whatever the subscription or
// the first layout signalled does not count towards a test's numbers.
struct StackFixture
{
    StackFixture()
    {
        scroll.setDocumentView(stack);
        slot = stack->subscribe([this] { ++changes; });
        KRTest::drainEvents();
        changes = 0;
    }
    // Gives the centre of a close button in the coordinates the card's mouse methods expect. The
    // button's frame is relative to the card, so the card's own origin is added: for the top card
    // at y 5, with a button from 10 to 26, the point lies at y 5 + 18 = 23. The position must hold
    // a delivered card, and the point is stale once cards move.
    QPointF closePoint(int position) const
    {
        const auto &card = stack->cards().at(position);
        return card->frame().topLeft() + card->closeButtonFrame().center();
    }

    UXScrollView scroll{QRectF(0, 0, 340, 200)};
    UXPopoverNotificationsStackView *stack = new UXPopoverNotificationsStackView;
    UXPopoverNotificationsStackView::Signal::SlotPtr slot;
    int changes = 0;
};

} // namespace

// Adding only queues a request, and each turn of the event loop delivers one of them. The probe is
// posted after the three adds, so it samples the card count between deliveries and would expose a
// batch delivered in one turn.
TEST(PopoverNotificationStack, ThreeRequestsTakeThreeTurnsNewestOnTop)
{
    StackFixture f;
    for (const char *id : {"a", "b", "c"})
        f.stack->addNotificationRequest(request(QString::fromLatin1(id)));
    EXPECT_TRUE(f.stack->cards().isEmpty()) << "nothing inside the call";
    // A probe that runs once per turn, after the turn's dequeue.
    QList<int> delivered;
    // The probe posts itself again while requests are pending or fewer than four samples exist, so
    // it stops by itself and cannot keep the queue busy for ever. It captures locals by reference,
    // which holds because the drain below runs it to its end inside this test.
    std::function<void()> probe = [&] {
        delivered.append(int(f.stack->cards().size()));
        if (f.stack->pendingCount() > 0 || delivered.size() < 4)
            KRScheduler::current().post(0, probe);
    };
    KRScheduler::current().post(0, probe);
    KRTest::drainEvents();
    // Only the first three samples matter; the fourth is taken after the queue is empty and merely
    // repeats the final count.
    EXPECT_EQ(delivered.mid(0, 3), (QList<int>{1, 2, 3}));
    EXPECT_EQ(identifiers(*f.stack), (QStringList{"c", "b", "a"}));
    // One signal for each delivery, not one for the whole group.
    EXPECT_EQ(f.changes, 3);
    // Stacked without gaps below the top inset.
    EXPECT_EQ(f.stack->cards().at(0)->frame().y(), 5);
    EXPECT_EQ(f.stack->cards().at(1)->frame().y(), UX::maxY(f.stack->cards().at(0)->frame()));
    // The document is never shorter than the visible 200. With a last card ending at 182 it stays
    // 200, since 187 is less; with one ending at 230 it becomes 235, the extra 5 being the bottom
    // inset.
    EXPECT_EQ(f.scroll.documentSize().height(), std::max(200.0, UX::maxY(f.stack->cards().at(2)->frame()) + 5));
}

TEST(PopoverNotificationStack, MarksFollowTheirCardsAndRemovalsFire)
{
    // Marks are kept as positions, so each insertion above a marked card and each removal has to
    // shift them. This test moves one mark, the one on b, through positions 1, 2 and 1 and then
    // removes it.
    StackFixture f;
    for (const char *id : {"a", "b", "c"})
        f.stack->addNotificationRequest(request(QString::fromLatin1(id)));
    KRTest::drainEvents();
    f.stack->flushNotificationsWithIdentifiers({QStringLiteral("b")});
    // The order is c, b, a, so b sits at position 1.
    EXPECT_EQ(f.stack->flushedPositions(), KRIndexSet{1});
    // A pending identifier is marked on delivery.
    f.stack->flushNotificationsWithIdentifiers({QStringLiteral("d")});
    f.stack->addNotificationRequest(request(QStringLiteral("d")));
    KRTest::drainEvents();
    // The new card d goes in at position 0 with the mark that was waiting for it, and b, pushed
    // down by one, has its mark moved from 1 to 2.
    EXPECT_EQ(f.stack->flushedPositions(), (KRIndexSet{0, 2}));
    // Closing the top card: the change signal fires and the mark moves up.
    f.changes = 0;
    // Taken before the press, because the release removes the card and another one then occupies
    // position 0.
    const QPointF close = f.closePoint(0);
    f.stack->cards().at(0)->mouseDown(close);
    f.stack->cards().at(0)->mouseUp(close);
    EXPECT_EQ(identifiers(*f.stack), (QStringList{"c", "b", "a"}));
    // The mark of the closed card d goes with it, and the mark of b returns from 2 to 1. If
    // positions were not shifted, index 2 would now wrongly mark a.
    EXPECT_EQ(f.stack->flushedPositions(), KRIndexSet{1});
    EXPECT_EQ(f.changes, 1);
    // Removing an identifier no card has fires nothing; removing b drops its mark.
    f.stack->removeDeliveredNotificationsWithIdentifiers({QStringLiteral("zz")});
    EXPECT_EQ(f.changes, 1);
    f.stack->removeDeliveredNotificationsWithIdentifiers({QStringLiteral("b")});
    EXPECT_EQ(f.changes, 2);
    EXPECT_TRUE(f.stack->flushedPositions().isEmpty());
}

// Pins the boundary of the visibility rule: half the height is enough, anything less is not. The
// rectangles reach 500 down so that only their top edge cuts the card.
TEST(PopoverNotificationStack, ACardExactlyHalfVisibleIsSeen)
{
    StackFixture f;
    f.stack->addNotificationRequest(request(QStringLiteral("a")));
    KRTest::drainEvents();
    const QRectF card = f.stack->cards().at(0)->frame();
    const double half = card.y() + card.height() / 2;
    EXPECT_EQ(f.stack->_viewsIndexesInRect(QRectF(0, half, 340, 500)), KRIndexSet{0});
    // Half a point lower leaves height / 2 - 0.5 of the card inside the rectangle, just under the
    // limit.
    EXPECT_TRUE(f.stack->_viewsIndexesInRect(QRectF(0, half + 0.5, 340, 500)).isEmpty());
    // The bounding rectangle covers the whole content size from the origin, whether the stack
    // holds one card or, as below, none.
    EXPECT_EQ(f.stack->_boundingRectWithContentSize(QSizeF(340, 1000)), QRectF(0, 0, 340, 1000));
    UXPopoverNotificationsStackView empty;
    EXPECT_EQ(empty._boundingRectWithContentSize(QSizeF(340, 77)), QRectF(0, 0, 340, 77));
}

// Seen marks and the badge against a model: cards by identifier with their
// heights, and the seen set, over random adds, removals, scrolls and closes.
TEST(PopoverNotificationStack, SeenMarksAndBadgeFollowAReferenceModel)
{
    // Bodies of different lengths give cards of different heights, so that the half-visible limit
    // falls at irregular offsets.
    const QStringList bodies{QStringLiteral("Short."),
                             QStringLiteral("A longer body that wraps over two lines at this width, surely."),
                             QStringLiteral("Three lines: the quick brown fox jumps over the lazy dog and keeps running "
                                            "across the field until it is out of sight.")};
    // The generator's sequence for a given seed is fixed by the C++ standard, and the trace names
    // the seed, so a failing run can be repeated exactly.
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        StackFixture f;
        std::mt19937 random(seed);
        // The model keeps just the order of identifiers and the set of seen ones. Heights are read
        // from the real cards, so this test checks order, marks and badge, and leaves the
        // measuring of cards to the geometry test.
        QStringList cards; // position order
        QSet<QString> seen;
        int next = 0;
        for (int step = 0; step < 60; ++step) {
            // The model's visibility: frames from the heights, the content area inside the insets.
            auto markVisible = [&] {
                // The walk below pairs model entry i with the stack's card i. It runs before the
                // two lists are compared for this step, so the operation must already have been
                // applied to both.
                const double top = f.scroll.scrollOffset().y();
                double bottom = 5;
                for (const auto &card : f.stack->cards())
                    bottom += card->frame().height();
                // The content area ends 5 above the document's end. Cards with 120 of height in
                // all give a bottom of 125, a document of 200 and a content end of 195.
                const double contentBottom = std::max(200.0, bottom + 5) - 5;
                double y = 5;
                for (int i = 0; i < cards.size(); ++i) {
                    const double h = f.stack->cards().at(i)->frame().height();
                    // The visible part of a card is its span cut by the scrolled window of 200 and
                    // by the insets. A card at y 5 with height 60 and an offset of 35 shows 35 to
                    // 65, which is 30 and exactly half, so it is seen; at offset 36 it shows 29
                    // and is not.
                    const double from = std::max({y, top, 5.0});
                    const double to = std::min({y + h, top + 200, contentBottom});
                    if (to > from && to - from >= h / 2)
                        seen.insert(cards.at(i));
                    y += h;
                }
            };
            // Kept to find out whether the operation moved the visible part. Adding a card, or
            // removing one without moving the offset, marks nothing in the model, even when other
            // cards slide into view.
            const QPointF before = f.scroll.scrollOffset();
            const int op = int(random() % 4);
            // With no cards, an add is forced whatever was drawn: the other operations pick a card
            // by a remainder of the list's size, which must not be zero.
            if (op == 0 || cards.isEmpty()) {
                // Identifiers are not reused within a run, so a mark left behind by a removed card
                // could not be mistaken for one on a later card.
                const QString id = QStringLiteral("n%1").arg(next++);
                f.stack->addNotificationRequest(request(id, bodies.at(int(random() % bodies.size()))));
                KRTest::drainEvents();
                cards.prepend(id);
            } else if (op == 1) {
                const QString id = cards.at(int(random() % cards.size()));
                f.stack->removeDeliveredNotificationsWithIdentifiers({id});
                cards.removeAll(id);
                seen.remove(id);
            } else if (op == 2) {
                // The target may lie beyond what the document allows. The model compares and reads
                // the offset the scroll view reports afterwards, so it needs no rule of its own
                // for clamping.
                f.scroll.scrollPoint(QPointF(0, double(random() % 400)));
            } else {
                const int position = int(random() % cards.size());
                const QPointF close = f.closePoint(position);
                // A copy of the pointer, not a reference into the list: the release takes the card
                // out of the stack, and this copy keeps it alive until both mouse calls have
                // returned.
                const auto card = f.stack->cards().at(position);
                card->mouseDown(close);
                card->mouseUp(close);
                // takeAt returns the identifier it removes, so the order and the seen set are
                // brought up to date together.
                seen.remove(cards.takeAt(position));
            }
            // Any move of the visible part (a scroll, or a shorter document) marks.
            if (f.scroll.scrollOffset() != before)
                markVisible();
            // The order is asserted before the marks, because marks are positions and mean nothing
            // if the two lists differ.
            ASSERT_EQ(identifiers(*f.stack), cards) << "step " << step;
            KRIndexSet expected;
            for (int i = 0; i < cards.size(); ++i) {
                if (seen.contains(cards.at(i)))
                    expected.addIndex(i);
            }
            ASSERT_EQ(f.stack->flushedPositions(), expected) << "step " << step;
            qsizetype delivered = 0, flushed = 0;
            // Both handlers must run inside these calls, since they write to locals that are read
            // straight afterwards.
            f.stack->getDeliveredNotificationsWithCompletionHandler([&](const auto &list) { delivered = list.size(); });
            f.stack->getFlushedNotificationsWithCompletionHandler([&](const auto &list) { flushed = list.size(); });
            // This difference is the number of unseen cards, which is what the badge shows: five
            // cards with two seen give 3.
            ASSERT_EQ(delivered - flushed, cards.size() - seen.size()) << "step " << step;
        }
    }
}

// --- The card ------------------------------------------------------------------------------

TEST(PopoverNotificationCard, GeometryTable)
{
    // Inputs are the card's width and the measured texts, where nullopt stands for a text that is
    // absent. The expected rectangles are relative to the card, and an empty button rectangle
    // means no button.
    struct Case
    {
        const char *name;
        double width;
        std::optional<QSizeF> title;
        std::optional<double> body;
        std::optional<double> buttonTitle;
        QRectF titleRect, bodyRect, button;
        double height;
    } cases[] = {
        {"button of 88", 340, QSizeF(100, 17), 30.0, 40.0, QRectF(64, 10, 100, 17), QRectF(64, 32, 261, 30),
         QRectF(64, 67, 88, 24), 101},
        {"button of 116", 340, QSizeF(100, 17), 30.0, 100.0, QRectF(64, 10, 100, 17), QRectF(64, 32, 261, 30),
         QRectF(64, 67, 116, 24), 101},
        {"button as wide as the card allows", 180, QSizeF(60, 17), 30.0, 100.0, QRectF(64, 10, 60, 17),
         QRectF(64, 32, 101, 30), QRectF(64, 67, 101, 24), 101},
        {"never below 88", 150, QSizeF(40, 17), 30.0, 100.0, QRectF(64, 10, 40, 17), QRectF(64, 32, 71, 30),
         QRectF(64, 67, 88, 24), 101},
        {"no texts", 340, std::nullopt, std::nullopt, std::nullopt, QRectF(64, 10, 237, 18), QRectF(64, 33, 261, 16),
         QRectF(), 59},
        {"never below 55", 340, QSizeF(50, 17), 5.0, std::nullopt, QRectF(64, 10, 50, 17), QRectF(64, 32, 261, 5),
         QRectF(), 55},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The layout is a pure function of its arguments, so the whole table runs without a view,
        // a font or a stack.
        const auto g = UXPopoverNotificationGeometry::layout(c.width, c.title, c.body, c.buttonTitle);
        EXPECT_TRUE(rectNear(g.image, QRectF(20, 15, 24, 24)));
        // Placed from the right edge: on a card 340 wide the button spans 309 to 325, 15 short of
        // the edge.
        EXPECT_TRUE(rectNear(g.closeButton, QRectF(c.width - 31, 10, 16, 16)));
        EXPECT_TRUE(rectNear(g.title, c.titleRect));
        EXPECT_TRUE(rectNear(g.body, c.bodyRect));
        EXPECT_TRUE(rectNear(g.actionButton, c.button));
        EXPECT_EQ(g.height, c.height);
    }
    // The points are in unit coordinates, so 270 degrees gives a line down the middle from y 0 to
    // y 1. The tolerance allows for floating-point rounding.
    const auto [start, end] = UXGradientPointsForAngle(270);
    EXPECT_NEAR(start.x(), 0.5, 1e-9);
    EXPECT_NEAR(start.y(), 0, 1e-9);
    EXPECT_NEAR(end.x(), 0.5, 1e-9);
    EXPECT_NEAR(end.y(), 1, 1e-9);
}

TEST(PopoverNotificationCard, RightToLeftMirrorsEveryElementWithinTheStack)
{
    // The left-to-right card is built and delivered before the direction scope below begins.
    // Building it later would lay out both cards right to left, and the comparison would prove
    // nothing.
    StackFixture ltr;
    ltr.stack->addNotificationRequest(request(QStringLiteral("a"), QStringLiteral("Body"), [] {}));
    KRTest::drainEvents();
    const auto left = ltr.stack->cards().at(0);
    UXLayoutDirectionScope rtl(UXUserInterfaceLayoutDirectionRightToLeft);
    StackFixture f;
    f.stack->addNotificationRequest(request(QStringLiteral("a"), QStringLiteral("Body"), [] {}));
    KRTest::drainEvents();
    const auto right = f.stack->cards().at(0);
    // Reflects a rectangle inside a card 340 wide. The close button at 309 with width 16 lands at
    // 340 - 309 - 16 = 15, and the icon at 20 with width 24 lands at 296, the two numbers written
    // out below.
    auto mirror = [](const QRectF &r) { return QRectF(340 - r.x() - r.width(), r.y(), r.width(), r.height()); };
    EXPECT_TRUE(rectNear(right->closeButtonFrame(), QRectF(15, 10, 16, 16))) << "the close button at the left";
    EXPECT_TRUE(rectNear(right->imageFrame(), QRectF(296, 15, 24, 24))) << "the icon at the right";
    EXPECT_TRUE(rectNear(right->titleFrame(), mirror(left->titleFrame())));
    EXPECT_TRUE(rectNear(right->bodyFrame(), mirror(left->bodyFrame())));
    EXPECT_TRUE(rectNear(right->actionButtonFrame(), mirror(left->actionButtonFrame())));
    // Mirroring happens inside the card; its place and size in the stack do not depend on the
    // direction.
    EXPECT_EQ(right->frame(), left->frame());
}

TEST(PopoverNotificationCard, ClicksRunTheActionLaterAndOnlyForAPressAndReleaseOnTheButton)
{
    StackFixture f;
    int runs = 0;
    f.stack->addNotificationRequest(request(QStringLiteral("a"), QStringLiteral("Body"), [&] { ++runs; }));
    KRTest::drainEvents();
    // A pointer that can be reset, because the last part of this test needs to let go of the card.
    auto card = f.stack->cards().at(0);
    const QPointF button = card->frame().topLeft() + card->actionButtonFrame().center();
    // A point one unit inside the body text: still on the card, but outside the button.
    const QPointF off = card->frame().topLeft() + card->bodyFrame().topLeft() + QPointF(1, 1);

    // Press, drag off, release on the button: nothing; dragging back does not press again.
    card->mouseDown(button);
    EXPECT_TRUE(card->isActionButtonPressed());
    card->mouseDragged(off);
    EXPECT_FALSE(card->isActionButtonPressed());
    // Leaving the button ends the press for good. The release that follows is over the button, so
    // a check of the release point alone would wrongly run the action.
    card->mouseDragged(button);
    EXPECT_FALSE(card->isActionButtonPressed());
    card->mouseUp(button);
    KRTest::drainEvents();
    EXPECT_EQ(runs, 0);

    // A click: the block runs on a later turn, not inside the release.
    card->mouseDown(button);
    card->mouseUp(button);
    // Checked before the queue is drained, which is what shows that the release only schedules the
    // block.
    EXPECT_EQ(runs, 0);
    KRTest::drainEvents();
    EXPECT_EQ(runs, 1);

    // A click whose card is gone before that turn: skipped.
    card->mouseDown(button);
    card->mouseUp(button);
    f.stack->removeDeliveredNotificationsWithIdentifiers({QStringLiteral("a")});
    // The test's own pointer would otherwise keep the card alive after the stack dropped it, and
    // the pending click would still find it. The removal and the reset both have to come before
    // the drain.
    card.reset();
    KRTest::drainEvents();
    EXPECT_EQ(runs, 1);
}

TEST(PopoverNotificationCard, LookFollowsHoverAndPress)
{
    // The hover image of the close button is tied to a press, not to the pointer being over it.
    // The pointer over the card does set the mouse-over state, and the drag off the button ends
    // the pressed look while the pointer remains on the card.
    StackFixture f;
    f.stack->addNotificationRequest(request(QStringLiteral("a"), QStringLiteral("Body"), [] {}));
    KRTest::drainEvents();
    const auto card = f.stack->cards().at(0);
    const QPointF inside = card->frame().topLeft() + QPointF(5, 5);
    const QPointF close = card->frame().topLeft() + card->closeButtonFrame().center();
    card->mouseMoved(close);
    EXPECT_TRUE(card->isMouseOver());
    EXPECT_EQ(card->effectiveCloseButtonImage(), UX::uiImageNamed(QStringLiteral("ic_close"))) << "not on hover";
    EXPECT_EQ(card->backgroundShadowRadius(), 6);
    card->mouseDown(close);
    EXPECT_EQ(card->effectiveCloseButtonImage(), UX::uiImageNamed(QStringLiteral("ic_close_hover")));
    card->mouseDragged(inside);
    EXPECT_EQ(card->effectiveCloseButtonImage(), UX::uiImageNamed(QStringLiteral("ic_close")));
    // The look is applied in two steps: changes only leave the card wanting an update, and
    // updateLayer presents the current look and clears that wish. The presented look is therefore
    // read after the call.
    EXPECT_TRUE(card->wantsUpdateLayer());
    card->updateLayer();
    EXPECT_FALSE(card->wantsUpdateLayer());
    EXPECT_EQ(card->presentedLook().backgroundShadowRadius, 6);
}

// --- The page ---------------------------------------------------------------------------

namespace {

// Records each address and holds its completion at the same index without calling it. The test
// decides when an image arrives, and so can look at the card before and after.
class FakeImageLoader final : public UXRemoteImageLoader
{
public:
    void loadImage(const QUrl &url, Completion completion) override
    {
        urls.append(url);
        completions.append(std::move(completion));
    }
    QList<QUrl> urls;
    QList<Completion> completions;
};

// Runs the real page inside a real popover, over a fake agent and fake channels for the
// configuration service. SetUp leaves the stack empty with the components running, so the cards a
// test sees are the ones it caused.
class NotificationsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The client has to be ready before the popover is made, because the page is handed this
        // client and the tests send and answer through its channel.
        client = KRConfigD::create({agent, channels.factory(), configRights, adminRights});
        ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
        UXPopoverControllerPro::Services services;
        services.statusBar = std::make_shared<UXFakeStatusBar>();
        UXPopoverScreens screens;
        // The maker calls this lambda when it needs the page's services. It captures the fixture
        // and copies the client and the loader at that moment, so both members must be set by
        // then.
        screens.makeNotificationsPage = UXPopoverNotificationsPageControllerV2::maker([this] {
            UXPopoverNotificationsPageControllerV2::Services s;
            s.configD = client;
            s.imageLoader = loader;
            return s;
        });
        popover = UXPopoverControllerPro::create(services, screens);
        popover->setCore(core);
        // The popover hands out the page through a base type; the cast yields null for another
        // kind of page, and the assertion then stops the setup before the page is used.
        page = std::dynamic_pointer_cast<UXPopoverNotificationsPageControllerV2>(
            popover->mainPageController()->notificationsPageController());
        ASSERT_TRUE(page);
        KRTest::drainEvents();
        // Components as running, so that no family shows anything yet.
        client->macSentra()->setState(KRComponentStateStarted);
        page->_updateSentraState();
        for (const auto &c : client->components())
            c->setState(KRComponentStateStarted);
        // The setup itself may have queued or delivered cards. Pending ones are dropped as well as
        // delivered ones, since a request left in the queue would turn up on a later turn, in the
        // middle of a test.
        stack()->removeAllPendingNotifications();
        stack()->removeAllDeliveredNotifications();
    }
    // The popover is terminated while the page and the client still exist, and the client is
    // released last because the page works with it.
    void TearDown() override
    {
        popover->terminate();
        page.reset();
        popover.reset();
        client.reset();
    }
    UXPopoverNotificationsStackView *stack() { return page->notificationsStackView(); }
    // Drains first, so requests queued by the preceding call are delivered before the list is
    // taken.
    QStringList ids()
    {
        KRTest::drainEvents();
        return identifiers(*stack());
    }
    // Passes threats through the core's registry, the route by which the page hears of them, and
    // drains so that the resulting cards are already in place on return.
    void feed(const QList<vk::FileThreat> &threats)
    {
        core->threatRegistry()->updateFromThreatList(threats);
        KRTest::drainEvents();
    }

    KRFakeScheduler clock;
    // Declared before the two rights objects, which are given its address: members are built in
    // this order and destroyed in reverse, so the authority outlives the fixture's use of them.
    KRFakeAuthority authority{false};
    std::shared_ptr<KRAdminRights> configRights = std::make_shared<KRAdminRights>(KRConfigRightsName, &authority);
    std::shared_ptr<KRAdminRights> adminRights = std::make_shared<KRAdminRights>(KRAdminRightsName, &authority);
    std::shared_ptr<FakeConfigDAgent> agent = std::make_shared<FakeConfigDAgent>();
    FakeChannelFactory channels;
    std::shared_ptr<KRConfigD> client;
    std::shared_ptr<FakeImageLoader> loader = std::make_shared<FakeImageLoader>();
    std::shared_ptr<PopoverTest::FakeCore> core = PopoverTest::FakeCore::create();
    std::shared_ptr<UXPopoverControllerPro> popover;
    std::shared_ptr<UXPopoverNotificationsPageControllerV2> page;
};


TEST_F(NotificationsPageTest, AFailedCureKeepsThreatDetectedAndOneNeutralizedCardFollows)
{
    feed({threatMessage(1, QStringLiteral("/a"))});
    ASSERT_EQ(ids(), QStringList{kThreatDetectedNotification});
    // Kept to compare pointers later: an equal identifier alone would not show whether the card
    // was replaced by a new one.
    const auto detected = stack()->cards().at(0);
    stack()->flushNotificationsWithIdentifiers({kThreatDetectedNotification});

    // A cure that fails: did modify, the threat still unsettled.
    feed({withAction(threatMessage(1, QStringLiteral("/a")), vk::FILE_ACTION_CURE, 1700000100, vk::EC_IO_ERROR)});
    ASSERT_EQ(ids(), QStringList{kThreatDetectedNotification});
    EXPECT_EQ(stack()->cards().at(0), detected) << "the same card, its seen mark kept";
    EXPECT_EQ(stack()->flushedPositions(), KRIndexSet{0});

    // Cured: the detection goes, one neutralised card comes.
    feed({withAction(threatMessage(1, QStringLiteral("/a")), vk::FILE_ACTION_CURE, 1700000200)});
    QStringList now = ids();
    ASSERT_EQ(now.size(), 1);
    // Only the start is compared, because this kind of notification gets an identifier of its own
    // each time: the constant followed by something unique.
    EXPECT_TRUE(now.at(0).startsWith(kThreatNeutralizedNotification));

    // Further settled events add nothing more.
    feed({withAction(threatMessage(1, QStringLiteral("/a")), vk::FILE_ACTION_CURE, 1700000300)});
    // The same identifier as before shows that the card was left alone, not removed and replaced
    // by an equal one.
    EXPECT_EQ(ids(), now);

    // A new detection and its cure replace the neutralised card.
    feed({threatMessage(2, QStringLiteral("/b"))});
    feed({withAction(threatMessage(2, QStringLiteral("/b")), vk::FILE_ACTION_CURE, 1700000400)});
    const QStringList after = ids();
    ASSERT_EQ(after.size(), 1);
    EXPECT_TRUE(after.at(0).startsWith(kThreatNeutralizedNotification));
    // A different identifier shows that this is a new card for the second cure and not the earlier
    // one still standing.
    EXPECT_NE(after.at(0), now.at(0));
}

TEST_F(NotificationsPageTest, ComponentFamiliesAndTheBadge)
{
    // Collects the counts the page reports; the checks look at the last one, so intermediate
    // values during an update do not matter.
    QList<quint64> badges;
    auto slot = page->subscribe([&](quint64 count) { badges.append(count); });
    KRTest::drainEvents();

    auto &sentra = *client->macSentra();
    // The states are set directly on the component, and the page's update method is then called by
    // hand. Each check depends on that pair: the state alone is not relied on to refresh the
    // cards.
    sentra.setState(KRComponentStateStarting);
    page->_updateSentraState();
    EXPECT_TRUE(ids().isEmpty()) << "starting shows nothing";
    sentra.setState(KRComponentStateStopped);
    page->_updateSentraState();
    EXPECT_EQ(ids(), QStringList{kSentraGuardDisabledNotification});
    EXPECT_EQ(badges.last(), 1u);

    // Firewall and web monitor both stopped: the web monitor's notice first, the firewall's on top.
    client->macFirewall()->setState(KRComponentStateStopped);
    client->gated()->setState(KRComponentStateStopped);
    page->_updateFirewallAndGateDStates();
    // Newest on top: the firewall's card was added last, above the web monitor's, and both lie
    // above the older guard card.
    EXPECT_EQ(ids(), (QStringList{kFirewallDisabledNotification, kSentraGateDisabledNotification,
                                  kSentraGuardDisabledNotification}));
    EXPECT_EQ(badges.last(), 3u);
    // Seen cards stay seen across updates that still want them.
    stack()->flushNotificationsWithIdentifiers({kSentraGateDisabledNotification});
    // Read without draining: marking a card reports the new count at once, here 3 cards less 1
    // seen.
    EXPECT_EQ(badges.last(), 2u);
    page->_updateFirewallAndGateDStates();
    page->_updateGateDState();
    // The web monitor's card is at position 1. Had either update removed and added it again, it
    // would have come back unseen and the set would be empty.
    EXPECT_EQ(stack()->flushedPositions(), KRIndexSet{1});
    // The firewall starting: both of its family go.
    client->macFirewall()->setState(KRComponentStateStarting);
    page->_updateFirewallAndGateDStates();
    page->_updateGateDState();
    // The web monitor is still stopped here, yet its card goes too, because its notice depends on
    // what the firewall is doing and not on its own state alone.
    EXPECT_EQ(ids(), QStringList{kSentraGuardDisabledNotification});
    EXPECT_EQ(badges.last(), 1u);

    // A new subscriber hears the count at once.
    quint64 now = 99;
    auto second = page->subscribe([&](quint64 count) { now = count; });
    EXPECT_EQ(now, 1u);
}

// "Enable" on a stopped component's card: while the configuration service's
// answer is awaited the card says so in place (the same place, still seen)
// and its button takes no press; refused or left unanswered, the card says
// that the component was not started and why, naming the silent service,
// until the next press; the card gone and back, it pleads again.
TEST_F(NotificationsPageTest, AStartFromACardSaysThatItWaitsAndWhyItDidNotGo)
{
    auto &sentra = *client->macSentra();
    sentra.setState(KRComponentStateStopped);
    page->_updateSentraState();
    ASSERT_EQ(ids(), QStringList{kSentraGuardDisabledNotification});
    stack()->flushNotificationsWithIdentifiers({kSentraGuardDisabledNotification});
    const QString plea = QStringLiteral("Computer security might be at risk. To protect your computer, enable Sentra Guard.");
    // Looked up afresh on each use, as is the body below, so the checks read what the stack holds
    // now, even if an update has put another card in its place.
    const auto card = [&] { return stack()->cards().at(0); };
    const auto body = [&] { return card()->notification()->request().content().body(); };
    const auto press = [&] {
        // As the card runs its button: a press and a release over it.
        const QPointF button = card()->frame().topLeft() + card()->actionButtonFrame().center();
        card()->mouseDown(button);
        card()->mouseUp(button);
        KRTest::drainEvents();
    };
    // Counts the start requests sent on the latest channel. The cases compare against a count
    // taken just before, because both run on the same channel and the number keeps growing.
    const auto starts = [&] { return channels.last()->sentWithTag(vk::Public2ConfigdMessage::START_SENTRA_REQUEST).size(); };
    ASSERT_FALSE(card()->actionButtonFrame().isEmpty());
    EXPECT_EQ(body(), plea);

    // The two ways a start fails: no answer in time, and an answer with an error. The second case
    // begins with the first one's failure text still on the card, so it also proves that a new
    // press is accepted from that state.
    const struct
    {
        const char *what;
        KRError error;
        QString says;
    } cases[] = {
        {"unanswered", KRIOError(KRIOErrorTimedOut),
         QStringLiteral("Sentra Guard was not started. Velka's configuration service is not answering.")},
        {"refused", KR::errorWithVKErrorCode(vk::EC_PERMISSION_DENIED),
         QStringLiteral("Sentra Guard was not started. Insufficient privileges.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = starts();
        press();
        ASSERT_EQ(starts(), before + 1);
        EXPECT_EQ(body(), QStringLiteral("Waiting for the configuration service\u2026"));
        EXPECT_FALSE(card()->isActionEnabled());
        EXPECT_EQ(ids(), QStringList{kSentraGuardDisabledNotification});
        EXPECT_EQ(stack()->flushedPositions(), KRIndexSet{0}) << "said in place: no news";
        // Two attempts while the first start is pending: a press on the disabled button, and the
        // block called directly, which goes round the button. The second shows that the guard
        // against a double start is not the greyed button alone.
        press();
        card()->notification()->request().action()->actionBlock()(); // a press that came before it was greyed
        KRTest::drainEvents();
        EXPECT_EQ(starts(), before + 1) << "one start at a time";
        page->_updateSentraState(); // the family's next look keeps what it says
        EXPECT_EQ(body(), QStringLiteral("Waiting for the configuration service\u2026"));

        channels.last()->answerError(vk::Configd2PublicMessage::START_SENTRA_RESPONSE, c.error);
        KRTest::drainEvents();
        // The failure text replaces the waiting text in the same card, which stays seen, and the
        // button takes presses again.
        EXPECT_EQ(body(), c.says);
        EXPECT_TRUE(card()->isActionEnabled());
        EXPECT_EQ(stack()->flushedPositions(), KRIndexSet{0});
        page->_updateSentraState();
        EXPECT_EQ(body(), c.says) << "until the next press";
    }

    // Running and stopped again: the card comes back with its plea.
    sentra.setState(KRComponentStateStarted);
    page->_updateSentraState();
    EXPECT_TRUE(ids().isEmpty());
    sentra.setState(KRComponentStateStopped);
    page->_updateSentraState();
    ASSERT_EQ(ids(), QStringList{kSentraGuardDisabledNotification});
    EXPECT_EQ(body(), plea);
}

// A web monitor that exited with an error cannot be started while the
// firewall runs with it switched on; its card says why instead of asking for a
// start that will not come, and pressing "Enable" sends nothing.
TEST_F(NotificationsPageTest, TheCardOfAComponentThatExitedWithAnErrorSaysWhy)
{
    // The firewall is reported as running first, with a process identifier. The start rule tested
    // below applies while it runs.
    vk::AppInfo running;
    running.set_app(vk::APP_MAC_FIREWALL);
    running.set_pid(9);
    channels.last()->notifyAppInfo(running);
    const QString plea = QStringLiteral("Computer security might be at risk. To protect your computer, enable Sentra Gate.");

    struct Case
    {
        const char *name;
        std::optional<int> exitCode; // none: switched off
        QString body;
    } cases[] = {
        {"switched off", std::nullopt, plea},
        {"crashed", vk::EC_APP_CRASHED, QStringLiteral("The component has crashed")},
        {"stopped with an error", vk::EC_IO_ERROR, QStringLiteral("The component has stopped with an error")},
        {"switched off again", std::nullopt, plea},
    };
    // Each case sends its configuration with a higher number than the last, 2 for the first case
    // and 5 for the fourth, so that none of them repeats an earlier revision.
    quint32 revision = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Switched off, the web monitor is off in the firewall's settings;
        // one that exited was on.
        vk::MacFirewallConfig firewall;
        firewall.set_enabled(true);
        // Ties the setting to the case: true for a web monitor that exited with a code, false for
        // one that was switched off. The two messages must agree, or the component's state would
        // not be the one the case describes.
        firewall.set_gated_enabled(c.exitCode.has_value());
        channels.last()->notifyConfig(vk::APP_MAC_FIREWALL, firewall, ++revision);
        vk::AppInfo gate;
        gate.set_app(vk::APP_GATED);
        gate.set_pid(10);
        if (c.exitCode) {
            gate.set_exit_time(1700000000);
            gate.set_exit_code(vk::ErrorCode(*c.exitCode));
        } else {
            gate.set_switch_off_time(1700000000);
        }
        channels.last()->notifyAppInfo(gate);
        // The same card is expected in each case with a new body, including the return from an
        // error to the ordinary text in the last one.
        page->_updateGateDState();
        ASSERT_EQ(ids(), QStringList{kSentraGateDisabledNotification});
        const auto &request = stack()->cards().at(0)->notification()->request();
        EXPECT_EQ(request.content().body(), c.body) << "the card follows the component's state";
        ASSERT_TRUE(request.action());
        EXPECT_EQ(request.action()->title(), QStringLiteral("Enable"));

        const std::size_t before = channels.last()->sentWithTag(vk::Public2ConfigdMessage::START_GATE_REQUEST).size();
        // Calls the block directly, so the result depends on the start rule and not on whether the
        // button takes a press. The button is there with its usual title in both situations; only
        // the request differs.
        request.action()->actionBlock()();
        KRTest::drainEvents();
        EXPECT_EQ(channels.last()->sentWithTag(vk::Public2ConfigdMessage::START_GATE_REQUEST).size(),
                  before + (c.exitCode ? 0 : 1))
            << "the start rule is unchanged";
        // Answers the start that the switched-off case sent, nullopt meaning no error. Left open,
        // it would keep the card waiting, and the next case would read the wrong body.
        if (!c.exitCode)
            channels.last()->answerError(vk::Configd2PublicMessage::START_GATE_RESPONSE, std::nullopt);
        KRTest::drainEvents();
    }

    // The table page builds its notices with the same text.
    vk::AppInfo crashed;
    crashed.set_app(vk::APP_GATED);
    crashed.set_exit_time(1700000000);
    crashed.set_exit_code(vk::EC_APP_CRASHED);
    channels.last()->notifyAppInfo(crashed);
    // Asks the shared helper directly instead of building a table page; this is the text the cards
    // above showed for the same crash.
    EXPECT_EQ(UX::disabledComponentMessage(QStringLiteral("Sentra Gate"), client->gated().get()),
              QStringLiteral("The component has crashed"));
}

TEST_F(NotificationsPageTest, QuestionsAndMessagesAddCards)
{
    vk::Question question;
    question.set_serial(1);
    question.set_origin(vk::APP_MAC_MEDIA_MONITOR);
    // Points into the question, so each change below alters the question itself. The same object
    // serves for the camera and then for the microphone.
    vk::MediaDeviceInfo *device = question.mutable_mediadevice();
    device->set_uid(501);
    device->set_gid(20);
    device->set_pid(7);
    device->set_mediatype(vk::MediaDeviceInfo::VIDEO);
    device->set_name("Mail");
    page->_processMediaMonitorQuestion(&question);
    device->set_mediatype(vk::MediaDeviceInfo::AUDIO);
    device->clear_name();
    page->_processMediaMonitorQuestion(&question);
    // A null question is accepted and adds no card, which the count of two below confirms.
    page->_processMediaMonitorQuestion(nullptr);
    const QStringList now = ids();
    ASSERT_EQ(now.size(), 2);
    EXPECT_TRUE(now.at(0).startsWith(kMicrophoneAccessNotification));
    EXPECT_EQ(stack()->cards().at(0)->notification()->request().content().body(),
              QStringLiteral(u"\u2068Unknown application\u2069 requested access to your microphone."));
    EXPECT_EQ(stack()->cards().at(1)->notification()->request().content().body(),
              QStringLiteral(u"\u2068Mail\u2069 requested access to your camera."));

    // A logotype by address comes later, into the card already shown.
    vk::Message message;
    message.set_acquisition_time(1);
    message.set_message("Update tonight.");
    message.set_logotype_url("https://example.org/logo.png");
    page->_processHQServerMessage(&message);
    ASSERT_EQ(ids().size(), 3);
    // The fetch has been asked for, but the fake loader holds its answer, so the card is already
    // shown without an image.
    ASSERT_EQ(loader->urls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/logo.png"))});
    EXPECT_TRUE(stack()->cards().at(0)->notification()->request().content().image().isNull());
    QImage logo(8, 8, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    // Delivers the image by hand. The card on top takes it in place, and the count below stays at
    // three, so no second card was made for the same message.
    loader->completions.at(0)(logo);
    EXPECT_EQ(stack()->cards().at(0)->notification()->request().content().image(), logo);
    EXPECT_EQ(ids().size(), 3);

    // Other addresses are never fetched.
    for (const char *address : {"file:///etc/passwd", "ftp://example.org/x.png", "not a url"}) {
        message.set_logotype_url(address);
        page->_processHQServerMessage(&message);
    }
    // Still the one address from before: a file address, an FTP address and a text that is no
    // address were not passed to the loader.
    EXPECT_EQ(loader->urls.size(), 1);
}

TEST_F(NotificationsPageTest, CatalogueTable)
{
    // One row for each kind of notification. The flag unique tells how to read the identifier:
    // false means it equals the constant, so a later request of that kind can find the card
    // already there; true means the constant is only its beginning. An empty button text stands
    // for no action.
    struct Case
    {
        UXPopoverNotificationRequest request;
        QString identifierPrefix;
        bool unique;
        QString title;
        QString body;
        const char *image;
        QString button;
    } cases[] = {
        {page->sentraGuardNotificationRequest(), kSentraGuardDisabledNotification, false,
         QStringLiteral("Sentra Guard Disabled"),
         QStringLiteral("Computer security might be at risk. To protect your computer, enable Sentra Guard."),
         "notifications_error", QStringLiteral("Enable")},
        {page->sentraGateNotificationRequest(), kSentraGateDisabledNotification, false,
         QStringLiteral("Sentra Gate Disabled"),
         QStringLiteral("Computer security might be at risk. To protect your computer, enable Sentra Gate."),
         "notifications_error", QStringLiteral("Enable")},
        {page->macFirewallNotificationRequest(), kFirewallDisabledNotification, false, QStringLiteral("Firewall Disabled"),
         QStringLiteral("Computer security might be at risk. To protect your computer, enable Firewall."),
         "notifications_error", QStringLiteral("Enable")},
        {page->virusDatabasesAreOutOfDateNotificationRequest(), kVirusDatabasesAreOutOfDateNotification, false,
         QStringLiteral("Update Virus Database"),
         QStringLiteral("Virus databases are out of date. Computer security might be at risk. To protect your computer, "
                        "update virus databases."),
         "notifications_warning", QStringLiteral("Update")},
        {page->availableNewVersionNotificationRequest(), kNewVersionNotification, false, QStringLiteral("New Version"),
         QStringLiteral("Check out a new version of Velka."), "notifications_check", QStringLiteral("Install")},
        {page->threatDetectedNotificationRequest(), kThreatDetectedNotification, false, QStringLiteral("Threat Detected"),
         QStringLiteral("Velka has detected new threats. To protect your computer, neutralize all the threats."),
         "notifications_error", QStringLiteral("Neutralize")},
        {page->threatNeutralizedNotificationRerquest(), kThreatNeutralizedNotification, true,
         QStringLiteral("Threat Neutralized"), QStringLiteral("Velka has detected and successfully neutralized threats."),
         "notifications_check", QString()},
        {page->noServerConnectionNotificationRequest(), kNoHQConnectionNotification, false,
         QStringLiteral("No Server Connection"), QStringLiteral("Check the connection to the central protection server."),
         "notifications_error", QString()},
        {page->serverConnectionBlockedNotificationRequest(), kHQConnectionBlockedNotification, false,
         QStringLiteral("Server Connection Blocked"),
         QStringLiteral("Contact administrator of the central protection server."), "notifications_error", QString()},
        {page->cameraAccessNotificationRequestForApplication(QStringLiteral("Mail")), kCameraAccessNotification, true,
         QStringLiteral("Camera Access Request"), QStringLiteral(u"\u2068Mail\u2069 requested access to your camera."),
         "notifications_warning", QString()},
        {page->microphoneAccessNotificationRequestForApplication(QStringLiteral("Mail")), kMicrophoneAccessNotification,
         true, QStringLiteral("Microphone Access Request"), QStringLiteral(u"\u2068Mail\u2069 requested access to your microphone."),
         "notifications_warning", QString()},
        {page->hqServerNotificationRequestForAdminMessage(vk::Message()), kHQAdminMessageNotification, true,
         QStringLiteral("Server Message"),
         QStringLiteral("The administrator of the central protection server sent a new message."),
         "notifications_check", QString()},
    };
    QSet<QString> seen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const QString id = c.request.identifier();
        // For the unique kinds the length is compared too, since the bare constant also starts
        // with itself and would pass the first test.
        EXPECT_TRUE(c.unique ? id.startsWith(c.identifierPrefix) && id.size() > c.identifierPrefix.size()
                             : id == c.identifierPrefix);
        // Holds across kinds as well as within one, because the stack finds, marks and removes
        // cards by identifier alone.
        EXPECT_FALSE(seen.contains(id)) << "identifiers are distinct";
        seen.insert(id);
        EXPECT_EQ(c.request.content().title(), c.title);
        EXPECT_EQ(c.request.content().body(), c.body);
        EXPECT_EQ(c.request.content().image(), UX::imageNamed(QString::fromLatin1(c.image)));
        EXPECT_EQ(c.request.action() ? c.request.action()->title() : QString(), c.button);
    }
    // Two requests of the same kind made one after the other must already differ, so several such
    // cards can stand side by side.
    const QString a = page->threatNeutralizedNotificationRerquest().identifier();
    EXPECT_NE(a, page->threatNeutralizedNotificationRerquest().identifier());
}

TEST_F(NotificationsPageTest, AdministratorMessagesWithLogotypesAndLinks)
{
    vk::Message text;
    text.set_acquisition_time(1);
    text.set_message("Maintenance at 22:00.");
    text.set_logotype_text("Acme IT");
    text.set_link_url("https://example.org/notes");
    text.set_link_text("Read more");
    const auto withLink = page->hqServerNotificationRequestForAdminMessage(text).content();
    EXPECT_EQ(withLink.title(), QStringLiteral("Acme IT"));
    ASSERT_TRUE(withLink.attributedBody());
    // The link goes on a line of its own after the message, and the logotype's text takes the
    // place of the usual title.
    EXPECT_EQ(withLink.attributedBody()->string(), QStringLiteral("Maintenance at 22:00.\nRead more"));
    UXRange range;
    // The message is 21 characters long and the line break is at index 21, so "Read more" covers
    // 22 to 30. Index 25 lies inside it, and the range reported is start 22, length 9; index 3
    // lies in the message and has no link.
    EXPECT_EQ(withLink.attributedBody()->attributeAtIndex(NSLinkAttributeName, 25, &range).toUrl(),
              QUrl(QStringLiteral("https://example.org/notes")));
    EXPECT_EQ(range, (UXRange{22, 9}));
    EXPECT_FALSE(withLink.attributedBody()->attributeAtIndex(NSLinkAttributeName, 3).isValid());

    // No link text: the address on its own line; an address that is not web: plain text.
    text.clear_link_text();
    EXPECT_EQ(page->hqServerNotificationRequestForAdminMessage(text).content().attributedBody()->string(),
              QStringLiteral("Maintenance at 22:00.\nhttps://example.org/notes"));
    // An address with another scheme is still shown, so the reader loses nothing, but there is no
    // attributed body and therefore nothing to click.
    text.set_link_url("javascript:alert(1)");
    const auto plain = page->hqServerNotificationRequestForAdminMessage(text).content();
    EXPECT_FALSE(plain.attributedBody());
    EXPECT_EQ(plain.body(), QStringLiteral("Maintenance at 22:00.\njavascript:alert(1)"));

    // An image logotype at its pixel size; bytes that are no image: no icon.
    QImage logo(12, 7, QImage::Format_RGB32);
    logo.fill(Qt::blue);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "BMP");
    vk::Message image;
    image.set_acquisition_time(1);
    image.set_message("Hello");
    image.set_logotype_bmp_file(bmp.toStdString());
    const QImage icon = page->hqServerNotificationRequestForAdminMessage(image).content().image();
    EXPECT_EQ(icon.size(), QSize(12, 7));
    // Equal to the pixel size, which means a device pixel ratio of 1: the icon is not halved as if
    // it were made for a dense screen.
    EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(12, 7));
    // Bytes that do not decode cost only the icon; the message itself is still delivered.
    image.set_logotype_bmp_file("not an image");
    const auto broken = page->hqServerNotificationRequestForAdminMessage(image).content();
    EXPECT_TRUE(broken.image().isNull());
    EXPECT_EQ(broken.body(), QStringLiteral("Hello"));
}

// --- The logotype loader against a local server -----------------------------------------


// Answers "/logo.png" with a small image, "/big" with more bytes than the
// cap, "/huge.png" with an image too large a side; "/silent" never answers.
class LocalServer
{
public:
    // Encodes both pictures once and serves them from memory. The wide one is a single colour and
    // compresses to very little, so it stays under the byte limit and is refused for its 3000
    // pixel side alone.
    LocalServer()
    {
        QImage logo(10, 10, QImage::Format_RGB32);
        logo.fill(Qt::green);
        QBuffer buffer(&m_Png);
        buffer.open(QIODevice::WriteOnly);
        logo.save(&buffer, "PNG");
        QImage wide(3000, 2, QImage::Format_RGB32);
        wide.fill(Qt::red);
        QBuffer wideBuffer(&m_Wide);
        wideBuffer.open(QIODevice::WriteOnly);
        wide.save(&wideBuffer, "PNG");
        // No port is named, so the system picks a free one, and url() reads it back. Tests running
        // at the same time therefore do not collide.
        m_Server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_Server, &QTcpServer::newConnection, &m_Server, [this] {
            // One signal can stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket *socket = m_Server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }
    QUrl url(const char *path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_Server.serverPort()).arg(QString::fromLatin1(path)));
    }

private:
    void answer(QTcpSocket *socket)
    {
        const QByteArray request = socket->readAll();
        // The second word of the request line: "GET /logo.png HTTP/1.1" gives "/logo.png". value()
        // returns an empty array when there is no second word, and that falls through to the
        // silent branch.
        const QByteArray path = request.split(' ').value(1);
        QByteArray body;
        if (path == "/logo.png")
            body = m_Png;
        else if (path == "/big")
            body = QByteArray(64 * 1024, 'x');
        else if (path == "/huge.png")
            body = m_Wide;
        else
            return; // silent
        // The declared type is a plain byte stream even for the pictures, so the good image only
        // loads if the loader judges the bytes and not the header.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }

    QTcpServer m_Server;
    QByteArray m_Png;
    QByteArray m_Wide;
};


TEST(RemoteImageLoader, LoadsOnlyWebImagesWithinTheLimits)
{
    // The time-out runs on this clock while the sockets work in real time. The silent case can
    // therefore be ended without waiting five seconds, and the other cases cannot time out on a
    // slow machine.
    KRFakeScheduler clock;
    LocalServer server;
    UXRemoteImageLoader::Limits limits;
    // 16384 bytes, against the 65536 that "/big" sends.
    limits.maximumBytes = 16 * 1024;
    limits.timeout = 5;
    const auto loader = UXRemoteImageLoader::networkLoader(limits);
    struct Result
    {
        bool done = false;
        QImage image;
    };
    auto load = [&](const QUrl &url) {
        // Shared between the caller and the completion, which takes its copy by value, because the
        // answer comes after this lambda has returned.
        auto result = std::make_shared<Result>();
        loader->loadImage(url, [result](const QImage &image) {
            result->done = true;
            result->image = image;
        });
        // The completion must wait for a later turn even when the address can be refused at once,
        // as with the file address below; callers may rely on the call returning first.
        EXPECT_FALSE(result->done) << "never inside the call";
        return result;
    };
    const auto good = load(server.url("/logo.png"));
    ASSERT_TRUE(KRTest::waitFor([&] { return good->done; }));
    EXPECT_EQ(good->image.size(), QSize(10, 10));

    for (const char *path : {"/big", "/huge.png"}) {
        SCOPED_TRACE(path);
        const auto refused = load(server.url(path));
        ASSERT_TRUE(KRTest::waitFor([&] { return refused->done; }));
        // A refusal still calls the completion, with a null image, so a caller is not left
        // waiting.
        EXPECT_TRUE(refused->image.isNull());
    }
    const auto file = load(QUrl(QStringLiteral("file:///etc/hostname")));
    KRTest::drainEvents();
    EXPECT_TRUE(file->done);
    EXPECT_TRUE(file->image.isNull());

    const auto silent = load(server.url("/silent"));
    KRTest::drainEvents();
    // Confirms that the request is really open before the clock moves; otherwise an early failure
    // would look like the time-out.
    EXPECT_FALSE(silent->done);
    clock.advance(5);
    KRTest::drainEvents();
    EXPECT_TRUE(silent->done) << "timed out";
    EXPECT_TRUE(silent->image.isNull());
}

// An administrator's logotype whose file tells a small size but decodes to a
// larger picture (a GIF's screen taller than its one frame) is no image.
TEST(RemoteImageLoader, AnImageLargerThanItsFileSaidIsRefused)
{
    const QByteArray tallScreen = QByteArray::fromHex("474946383961010001" "2e800000ffffff00000021f90401000000002c"
                                                      "00000000010001000002024401003b");
    EXPECT_TRUE(UXRemoteImageLoader::imageFromData(tallScreen, 1024).isNull());
    const QByteArray small = QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c"
                                                 "00000000010001000002024401003b");
    // The counterpart that is accepted: it shows that the refusal above comes from the size and
    // not from the format.
    EXPECT_EQ(UXRemoteImageLoader::imageFromData(small, 1024).size(), QSize(1, 1));
}

// A bitmap whose rows lie past the end of its bytes: the decoder stops
// short, and what it did not read is clear, never what the memory held.
TEST(RemoteImageLoader, ABitmapCutShortShowsNothingOfTheMemory)
{
    QByteArray bitmap = QByteArray::fromHex("424d" "46000000" "00000000" "e8030000" // rows at 1000
                                            "28000000" "10000000" "10000000" "0100" "1800"
                                            "00000000" "00000000" "130b0000" "130b0000" "00000000" "00000000");
    bitmap.append(QByteArray(6, '\xff'));
    // What unused memory holds can differ from one decode to the next, so one clean result would
    // prove little.
    for (int round = 0; round < 3; ++round) {
        const QImage image = UXRemoteImageLoader::imageFromData(bitmap, 1024);
        // Refusing the bitmap outright is as good as clearing it; the pixels are checked only if
        // an image comes back.
        if (image.isNull())
            continue;
        ASSERT_EQ(image.size(), QSize(16, 16));
        // Rows 1 to 15 must be black. The colour is rebuilt from its three channels before the
        // comparison, so transparent and opaque black both pass.
        for (int y = 1; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(qRgb(qRed(image.pixel(x, y)), qGreen(image.pixel(x, y)), qBlue(image.pixel(x, y))), qRgb(0, 0, 0))
                    << x << "," << y;
    }
}

// What the loader asks of the network, and a fetch that times out is ended.
TEST(RemoteImageLoader, AsksWithItsCapsAndEndsTheFetchAtItsTimeOut)
{
    KRFakeScheduler clock;
    // Not passed to the loader, which finds the fake by itself, so it has to exist before the
    // loader is used.
    KRFakeHTTPFetcher fetcher;
    UXRemoteImageLoader::Limits limits;
    limits.maximumBytes = 1000;
    limits.timeout = 5;
    const auto loader = UXRemoteImageLoader::networkLoader(limits);
    QList<QImage> images;
    auto record = [&](const QImage &image) { images << image; };
    loader->loadImage(QUrl(QStringLiteral("https://example.com/a.png")), record);
    loader->loadImage(QUrl(QStringLiteral("https://example.com/b.png")), record);
    // Both requests reach the fetcher inside loadImage, without a drain, and the second does not
    // wait for the first.
    ASSERT_EQ(fetcher.requests().size(), 2);
    EXPECT_EQ(fetcher.requests()[0].maximumBytes, 1000);
    EXPECT_EQ(fetcher.requests()[0].maximumRedirects, 3);
    EXPECT_TRUE(fetcher.requests()[0].allowsInsecureRedirects);

    fetcher.respond(0, {KRHTTPResponse::NoError, 404, QByteArray("not an image"), {}});
    // The failed request completes on its own and leaves the other pending, as the check below
    // shows.
    ASSERT_EQ(images.size(), 1);
    EXPECT_TRUE(images[0].isNull()) << "an error status is no image";
    EXPECT_TRUE(fetcher.isPending(1));
    clock.advance(5);
    KRTest::drainEvents();
    ASSERT_EQ(images.size(), 2);
    EXPECT_TRUE(images[1].isNull());
    EXPECT_FALSE(fetcher.isPending(1)) << "the fetch ends with the time-out";
    // An answer arriving after the time-out is ignored, so the completion runs once for each load.
    fetcher.respond(1, {KRHTTPResponse::NoError, 200, QByteArray(), {}});
    EXPECT_EQ(images.size(), 2) << "once";
}

// --- The table page -----------------------------------------------------------------------


QStringList noticeIdentifiers(const UXPopoverNotificationsTablePageController &page)
{
    // Takes the notices in table order, with the newest first.
    QStringList ids;
    for (const auto *notice : page.notifications())
        ids.append(notice->identifier());
    return ids;
}


TEST_F(NotificationsPageTest, TablePageReplacesNoticesAndKeepsItsMarks)
{
    UXPopoverNotificationsPageControllerV2::Services services;
    // Only the client is supplied. The one server message in this test has no logotype, so no
    // image loader is needed.
    services.configD = client;
    auto table = UXPopoverNotificationsTablePageController::create(*popover->mainPageController(), *popover, services);
    table->view();
    KRTest::drainEvents();
    for (const auto &c : client->components())
        c->setState(KRComponentStateStarted);
    table->updateSentraGuard();
    table->updateSentraGate();
    table->updateFirewall();
    KRTest::drainEvents();
    // Notices of other kinds may be present already, so the counts below are measured against this
    // number and not against zero.
    const qsizetype before = table->notifications().size();

    // Firewall and web monitor off together: two "Enable" notices, newest on top.
    client->macFirewall()->setState(KRComponentStateStopped);
    table->updateFirewall();
    table->updateSentraGate();
    KRTest::drainEvents();
    ASSERT_GE(table->notifications().size(), 2);
    EXPECT_LE(table->notifications().size(), before + 2);
    // The setup and this step both ran the firewall's update, and still there is a single notice
    // with its identifier.
    EXPECT_EQ(noticeIdentifiers(*table).count(kFirewallDisabledNotification), 1) << "replaced, not added";
    // Only the firewall's state is set here, yet the web monitor's notice is expected as well. It
    // is on top because its update ran second.
    EXPECT_EQ(noticeIdentifiers(*table).mid(0, 2),
              (QStringList{kSentraGateDisabledNotification, kFirewallDisabledNotification}));
    // The table has two rows more than it has notices, so a row number is not the index of a
    // notice.
    EXPECT_EQ(table->tableView()->numberOfRows(), int(table->notifications().size()) + 2);

    // The card stack's rules: a file monitor that starts shows nothing yet.
    client->macSentra()->setState(KRComponentStateStarting);
    table->updateSentraGuard();
    KRTest::drainEvents();
    EXPECT_FALSE(noticeIdentifiers(*table).contains(kSentraGuardDisabledNotification));
    client->macSentra()->setState(KRComponentStateStopped);
    table->updateSentraGuard();
    KRTest::drainEvents();
    // value() yields an empty string for an empty list, so a missing notice fails the comparison
    // without stopping the program.
    EXPECT_EQ(noticeIdentifiers(*table).value(0), kSentraGuardDisabledNotification);
    EXPECT_EQ(table->notifications().at(0)->title(), QStringLiteral("Sentra Guard Disabled"));
    // Its "Enable": the notice says that it waits, its button greyed, and
    // then why the start did not go.
    table->notifications().at(0)->actionButton()->performClick();
    KRTest::drainEvents();
    ASSERT_EQ(noticeIdentifiers(*table).value(0), kSentraGuardDisabledNotification);
    EXPECT_EQ(table->notifications().at(0)->message().string(),
              QStringLiteral("Waiting for the configuration service\u2026"));
    EXPECT_FALSE(table->notifications().at(0)->actionButton()->isEnabled());
    channels.last()->answerError(vk::Configd2PublicMessage::START_SENTRA_RESPONSE, KRIOError(KRIOErrorTimedOut));
    KRTest::drainEvents();
    EXPECT_EQ(table->notifications().at(0)->message().string(),
              QStringLiteral("Sentra Guard was not started. Velka's configuration service is not answering."));
    EXPECT_TRUE(table->notifications().at(0)->actionButton()->isEnabled());

    // A server message without a logotype text: its message and its link.
    vk::Message message;
    message.set_acquisition_time(1);
    message.set_message("Hello");
    message.set_link_url("https://example.org/");
    table->_processHQServerMessage(&message);
    KRTest::drainEvents();
    EXPECT_EQ(table->notifications().at(0)->title(), QStringLiteral("Server Message"));
    EXPECT_EQ(table->notifications().at(0)->message().string(), QStringLiteral("Hello\nhttps://example.org/"));

    // Marks: all seen, then one closed: the badge stays right, the marks follow.
    quint64 badge = 99;
    auto slot = table->subscribe([&](quint64 count) { badge = count; });
    // Marks the notices that are visible; the check below expects this to be all of them.
    table->markVisibleRows();
    const qsizetype count = table->notifications().size();
    EXPECT_EQ(table->flushedItems().count(), count);
    EXPECT_EQ(badge, 0u);
    // Removing index 1 from a fully seen list leaves count - 1 notices, and the marks must cover
    // exactly those. With four notices the marks go from 0 to 3 down to 0 to 2; a mark left at 3
    // would make the badge wrong.
    table->removeNotification(table->notifications().at(1));
    KRTest::drainEvents();
    EXPECT_EQ(table->flushedItems(), KRIndexSet::withRange(0, count - 1));
    EXPECT_EQ(badge, 0u);
    // No notice has this identifier, so nothing is removed, but the view from the callback is
    // still added on top. The older marks shift down by one, index 0 is unseen, and the badge
    // becomes 1.
    table->_removeNotificationWithIdentifier(QStringLiteral("none"), [] {
        return new UXPopoverNotificationView(QStringLiteral("new"));
    });
    KRTest::drainEvents();
    EXPECT_EQ(badge, 1u);
    EXPECT_FALSE(table->flushedItems().contains(0));
    table->terminate();
}

TEST(PopoverNotificationStack, CardsOnScreenWhenTheStackAppearsAreSeen)
{
    UXView window(QRectF(0, 0, 340, 120));
    auto *scroll = new UXScrollView(QRectF(0, 0, 340, 120));
    auto *stack = new UXPopoverNotificationsStackView;
    scroll->setDocumentView(stack);
    window.addSubview(scroll);
    for (const char *id : {"a", "b", "c"})
        stack->addNotificationRequest(request(QString::fromLatin1(id)));
    KRTest::drainEvents();
    ASSERT_EQ(stack->cards().size(), 3);
    // The cards are delivered and lie within the scroll view's bounds, but the window is not
    // shown, so none counts as seen.
    EXPECT_TRUE(stack->flushedPositions().isEmpty()) << "not on screen yet";
    window.show();
    KRTest::drainEvents();
    const KRIndexSet expected = stack->_viewsIndexesInRect(QRectF(0, 0, 340, 120));
    EXPECT_FALSE(expected.isEmpty());
    // Cards are at least 55 high, so with the inset of 5 the third starts at 115 or lower and
    // shows at most 5 of its height in a view of 120, well under half.
    EXPECT_FALSE(expected.contains(2)) << "the bottom card is below the fold";
    EXPECT_EQ(stack->flushedPositions(), expected);
    window.hide();
}

// Cards arriving while the stack is hidden are measured when it comes on
// screen: placed without gaps at the stack's width (also after a width
// change while hidden), the document sized to them, and the ones on screen seen.
TEST(PopoverNotificationStack, CardsArrivingWhileHiddenArePlacedWhenShown)
{
    UXView window(QRectF(0, 0, 340, 120));
    auto *scroll = new UXScrollView(QRectF(0, 0, 340, 120));
    auto *stack = new UXPopoverNotificationsStackView;
    scroll->setDocumentView(stack);
    window.addSubview(scroll);
    const QSizeF emptyDocument = scroll->documentSize();
    // Checks the whole layout in one walk: each card starts exactly where the one above ends,
    // spans the stack's current width and has been given a height. The running y then gives the
    // document's height, which is at least the visible 120.
    auto expectPlaced = [&](const QStringList &expectedIds) {
        EXPECT_EQ(identifiers(*stack), expectedIds);
        double y = 5;
        for (const auto &card : stack->cards()) {
            EXPECT_EQ(card->frame().y(), y);
            EXPECT_GT(card->frame().height(), 0);
            EXPECT_EQ(card->frame().width(), stack->bounds().width());
            y = UX::maxY(card->frame());
        }
        EXPECT_EQ(scroll->documentSize().height(), std::max(120.0, y + 5));
    };
    for (const char *id : {"a", "b", "c"})
        stack->addNotificationRequest(request(QString::fromLatin1(id), QStringLiteral("Body ") + id));
    KRTest::drainEvents();
    // The cards are in the stack by now, but the document keeps its earlier size until the window
    // is shown.
    EXPECT_EQ(scroll->documentSize(), emptyDocument) << "nothing measured while hidden";
    window.show();
    KRTest::drainEvents();
    expectPlaced({"c", "b", "a"});
    const KRIndexSet seen = stack->_viewsIndexesInRect(QRectF(0, 0, 340, 120));
    EXPECT_FALSE(seen.isEmpty());
    EXPECT_EQ(stack->flushedPositions(), seen);

    // Hidden again: a new card, a narrower stack, a removal; then shown.
    window.hide();
    stack->addNotificationRequest(request(QStringLiteral("d"), QStringLiteral("A longer body that wraps sooner")));
    KRTest::drainEvents();
    // The width changes while nothing is measured, so the heights found at 340 are out of date.
    // Showing the window must measure the old cards again along with the new one, and close the
    // gap left by b.
    stack->setFrame(QRectF(0, 0, 300, stack->frame().height()));
    stack->removeDeliveredNotificationsWithIdentifiers({QStringLiteral("b")});
    window.show();
    KRTest::drainEvents();
    expectPlaced({"d", "c", "a"});
    window.hide();
}

// The badge counts cards not seen: the ones on screen when the tab opens
// are seen at once, without a scroll.
TEST_F(NotificationsPageTest, CardsOnScreenWhenTheTabOpensAreSeen)
{
    // Starts at a value that three cards cannot produce, so the checks depend on what the page
    // reports.
    quint64 badge = 99;
    auto slot = page->subscribe([&](quint64 count) { badge = count; });
    client->macSentra()->setState(KRComponentStateStopped);
    page->_updateSentraState();
    client->macFirewall()->setState(KRComponentStateStopped);
    client->gated()->setState(KRComponentStateStopped);
    page->_updateFirewallAndGateDStates();
    ASSERT_EQ(ids().size(), 3);
    EXPECT_EQ(badge, 3u);

    popover->open();
    KRTest::drainEvents();
    // Opening the popover is not enough to mark the cards; the page that holds them has to be the
    // one on screen.
    EXPECT_EQ(badge, 3u) << "the dashboard is shown, not the cards";
    popover->mainPageController()->showNotifications();
    KRTest::drainEvents();
    EXPECT_EQ(badge, 0u) << "three cards fit on the page";
    EXPECT_EQ(stack()->flushedPositions(), (KRIndexSet{0, 1, 2}));
}

} // namespace
