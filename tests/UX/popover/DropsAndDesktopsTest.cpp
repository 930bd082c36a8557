// What the desktop hands the status item beyond clicks: drags over the
// window an old tray shows (Qt's drag events on that widget reach the
// item's drop view, and dropped files are scanned), and a change of the
// current desktop as the X server tells it (the panel's workspace signal,
// which closes the popover).
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopover.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/popover/UXStatusBarDropView.h"
#include "UX/popover/UXSystemStatusBar.h"
#include "UX/popover/UXXDesktopWatch.h"
#include "UX/toolkit/UXView.h"
#include "platform/KRFakeScheduler.h"
#include "tests/UX/popover/PopoverTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace {

using PopoverTest::FakeCore;

QMimeData *filesData(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// What the widget answers a drag that enters with the data, and whether
// dropping it there is taken.
struct DragAnswer
{
    bool entered = false;
    Qt::DropAction action = Qt::IgnoreAction;
    bool dropped = false;
};

DragAnswer dragOnto(QWidget &widget, const QMimeData &data)
{
    DragAnswer answer;
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &enter);
    answer.entered = enter.isAccepted();
    answer.action = enter.dropAction();
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &drop);
    answer.dropped = drop.isAccepted();
    return answer;
}

class DropsAndDesktopsTest : public ::testing::Test
{
protected:
    DropsAndDesktopsTest()
    {
        popover->setContentView(new UXView(QRectF(0, 0, 100, 80)));
        popover->setVisibleFrameOverride(QRectF(0, 0, 1280, 800));
        icon->setPopover(popover);
    }
    ~DropsAndDesktopsTest() override { icon->setPopover(nullptr); }

    KRFakeScheduler clock;
    std::shared_ptr<UXFakeStatusBar> panel = std::make_shared<UXFakeStatusBar>();
    std::shared_ptr<UXPopover> popover = std::make_shared<UXPopover>();
    std::shared_ptr<UXPopoverIconControllerPro> icon = UXPopoverIconControllerPro::create(panel);
};

TEST_F(DropsAndDesktopsTest, DragsOverTheTrayIconsWindowReachTheItemsDropView)
{
    icon->setVisible(true);
    const std::shared_ptr<UXStatusItem> item = panel->item();
    QWidget trayIcon;
    UXStatusBarDropTarget *target = UXStatusBarDropTarget::install(trayIcon, [item] { return item->dropView(); });
    EXPECT_TRUE(trayIcon.acceptDrops());
    EXPECT_EQ(UXStatusBarDropTarget::install(trayIcon, [item] { return item->dropView(); }), target) << "one target";

    const std::unique_ptr<QMimeData> files(filesData({QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")}));
    QMimeData text;
    text.setText(QStringLiteral("hello"));

    // Before a core the item has no drop view: every drag is refused.
    DragAnswer answer = dragOnto(trayIcon, *files);
    EXPECT_FALSE(answer.entered);
    EXPECT_FALSE(answer.dropped);

    const auto core = FakeCore::create();
    icon->setCore(core);
    answer = dragOnto(trayIcon, text);
    EXPECT_FALSE(answer.entered) << "only file names";
    EXPECT_FALSE(answer.dropped);
    answer = dragOnto(trayIcon, *files);
    EXPECT_TRUE(answer.entered);
    EXPECT_EQ(answer.action, Qt::CopyAction);
    EXPECT_TRUE(answer.dropped);
    ASSERT_TRUE(KRTest::waitFor([&] { return core->fakeScanner()->startedPaths.size() == 1; }));
    EXPECT_EQ(core->fakeScanner()->startedPaths.first(), (QSet<QString>{QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")}));

    // While a scan runs the drop is taken but scans nothing.
    core->fakeScanner()->setBusyAndTell(true);
    ASSERT_TRUE(KRTest::waitFor([&] { return icon->isDropFilesDisabled(); }));
    dragOnto(trayIcon, *files);
    KRTest::drainEvents();
    EXPECT_EQ(core->fakeScanner()->startedPaths.size(), 1);
}

xcb_property_notify_event_t propertyEvent(std::uint32_t window, std::uint32_t atom, std::uint8_t type = XCB_PROPERTY_NOTIFY)
{
    xcb_property_notify_event_t event{};
    event.response_type = type;
    event.window = window;
    event.atom = atom;
    event.state = XCB_PROPERTY_NEW_VALUE;
    return event;
}

TEST(XDesktopEventsTest, APropertyChangeOfARootsCurrentDesktopIsTakenWhenItsNumberChanged)
{
    constexpr std::uint32_t kCurrentDesktop = 401, kOtherAtom = 402, kRoot = 0x100, kOtherRoot = 0x200, kWindow = 0x300;
    UXXDesktopEvents events(kCurrentDesktop, {kRoot, kOtherRoot});
    struct Case
    {
        const char *what;
        xcb_property_notify_event_t event;
        std::optional<std::uint32_t> root;
    } cases[] = {
        {"the current desktop of a root", propertyEvent(kRoot, kCurrentDesktop), kRoot},
        {"sent by another client", propertyEvent(kOtherRoot, kCurrentDesktop, XCB_PROPERTY_NOTIFY | 0x80), kOtherRoot},
        {"another property", propertyEvent(kRoot, kOtherAtom), std::nullopt},
        {"a window that is no root", propertyEvent(kWindow, kCurrentDesktop), std::nullopt},
        {"another event", propertyEvent(kRoot, kCurrentDesktop, XCB_CLIENT_MESSAGE), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(events.changedRoot(&c.event), c.root) << c.what;

    // The first reading is what is known; then only a different number counts.
    EXPECT_FALSE(events.take(kRoot, 0));
    EXPECT_FALSE(events.take(kRoot, 0)) << "written again, the same";
    EXPECT_TRUE(events.take(kRoot, 2));
    EXPECT_TRUE(events.take(kRoot, std::nullopt)) << "deleted";
    EXPECT_FALSE(events.take(kOtherRoot, 2)) << "each root on its own";
    EXPECT_TRUE(events.take(kOtherRoot, 3));

    const UXXDesktopEvents noAtom(XCB_ATOM_NONE, {kRoot});
    const auto none = propertyEvent(kRoot, XCB_ATOM_NONE);
    EXPECT_EQ(noAtom.changedRoot(&none), std::nullopt);
}

// The panel tells of the desktop's change as the watch tells it, for as
// long as it lives; offscreen nothing tells.
TEST(XDesktopEventsTest, ThePanelForwardsTheWatchAndEndsIt)
{
    struct Watch final : UXXDesktopWatch
    {
        explicit Watch(int &alive) : alive(alive) { ++alive; }
        ~Watch() override { --alive; }
        int &alive;
    };
    int alive = 0;
    std::function<void()> tell;
    auto bar = UXSystemStatusBar::create(QDBusConnection(QStringLiteral("vk-no-bus")), {}, {},
                                         [&](std::function<void()> changed) {
                                             tell = std::move(changed);
                                             return std::make_unique<Watch>(alive);
                                         });
    ASSERT_TRUE(tell);
    EXPECT_EQ(alive, 1);
    int told = 0;
    KRSubscriptions subscriptions;
    subscriptions += bar->activeSpaceDidChange.subscribe([&] { ++told; });
    tell();
    EXPECT_EQ(told, 1);
    bar.reset();
    EXPECT_EQ(alive, 0);

    EXPECT_FALSE(UXSystemStatusBar::defaultDesktopWatch());
    EXPECT_EQ(UXXDesktopWatch::create([] {}), nullptr);
}

} // namespace
