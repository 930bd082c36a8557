// The desktop's panel on a private bus with a watcher and a host of the
// test's own: whether items can show follows the watcher and its host (and
// an old tray where no host is), and an item is a StatusNotifierItem that a
// host reads, hears and clicks where the user clicked.
#include "UX/popover/UXStatusNotifierItem.h"
#include "UX/popover/UXSystemStatusBar.h"
#include "UX/toolkit/UXGeometry.h"
#include "platform/KRFakeScheduler.h"
#include "tests/UX/popover/FakeStatusNotifierWatcher.h"
#include "tests/platform/sys/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Availability = UXStatusBarAvailability;

class StatusNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!PrivateBus::isAvailable())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus.start());
        bus.connect(QStringLiteral("vk-sni-watcher"));
        bus.connect(QStringLiteral("vk-sni-host"));
    }

    std::shared_ptr<UXSystemStatusBar> makeBar()
    {
        auto made = UXSystemStatusBar::create(bus.connect(QStringLiteral("vk-sni-program")), [this] { return tray; });
        changes = 0;
        subscriptions += made->availabilityDidChange.subscribe([this] { ++changes; });
        return made;
    }

    KRFakeScheduler clock;
    PrivateBus bus;
    FakeStatusNotifierWatcher watcher{QStringLiteral("vk-sni-watcher")};
    bool tray = false;
    int changes = 0;
    KRSubscriptions subscriptions;
};


TEST_F(StatusNotifierTest, ItemsShowWhileAWatcherHasAHostOrAnOldTrayIsThere)
{
    auto bar = makeBar();
    EXPECT_EQ(bar->availability(), Availability::Unknown) << "the bus has not answered yet";
    ASSERT_TRUE(KRTest::waitFor([&] { return bar->availability() == Availability::Unavailable; }));
    EXPECT_EQ(changes, 1);

    // A watcher without a host shows nothing; its host makes items show.
    ASSERT_TRUE(watcher.start(false));
    KRTest::waitFor([] { return false; }, 300);
    EXPECT_EQ(bar->availability(), Availability::Unavailable);
    watcher.setHostRegistered(true);
    ASSERT_TRUE(KRTest::waitFor([&] { return bar->availability() == Availability::Available; }));
    EXPECT_TRUE(bar->usesStatusNotifierItems());

    // The host goes: the watcher is asked again.
    watcher.setHostRegistered(false);
    ASSERT_TRUE(KRTest::waitFor([&] { return bar->availability() == Availability::Unavailable; }));
    watcher.setHostRegistered(true);
    ASSERT_TRUE(KRTest::waitFor([&] { return bar->availability() == Availability::Available; }));

    // The watcher goes (its host with it), and comes back with one.
    watcher.stop();
    ASSERT_TRUE(KRTest::waitFor([&] { return bar->availability() == Availability::Unavailable; }));
    const int before = changes;
    ASSERT_TRUE(watcher.start(true));
    ASSERT_TRUE(KRTest::waitFor([&] { return bar->availability() == Availability::Available; }));
    EXPECT_EQ(changes, before + 1);

    // Without a host, an old tray that appears is found by the next look.
    watcher.stop();
    ASSERT_TRUE(KRTest::waitFor([&] { return bar->availability() == Availability::Unavailable; }));
    tray = true;
    clock.advance(UXSystemStatusBar::kTrayPollInterval - 0.5);
    EXPECT_EQ(bar->availability(), Availability::Unavailable);
    clock.advance(0.5);
    EXPECT_EQ(bar->availability(), Availability::Available);
    EXPECT_FALSE(bar->usesStatusNotifierItems()) << "shown in the old tray";
    // A host that comes takes over from the tray: told, so that items are made anew.
    const int told = changes;
    ASSERT_TRUE(watcher.start(true));
    ASSERT_TRUE(KRTest::waitFor([&] { return bar->usesStatusNotifierItems(); }));
    EXPECT_EQ(bar->availability(), Availability::Available);
    EXPECT_EQ(changes, told + 1);
    // No looking for the tray while a host shows items.
    tray = false;
    clock.advance(3 * UXSystemStatusBar::kTrayPollInterval);
    EXPECT_EQ(bar->availability(), Availability::Available);
}


// A tray watch of the test's own: the test tells when a tray came or went.
class FakeTrayWatch : public UXXEmbedTrayWatch
{
public:
    explicit FakeTrayWatch(std::function<void()> changed, int *alive) : changed(std::move(changed)), m_Alive(alive)
    {
        ++*m_Alive;
    }
    ~FakeTrayWatch() override { --*m_Alive; }
    std::function<void()> changed;

private:
    int *m_Alive;
};


TEST_F(StatusNotifierTest, WhereTheDisplayTellsOfTraysTheBarLooksOnlyWhenTold)
{
    FakeTrayWatch *watch = nullptr;
    int watches = 0;
    int made = 0;
    int probes = 0;
    auto bar = UXSystemStatusBar::create(
        bus.connect(QStringLiteral("vk-sni-program")),
        [&] {
            ++probes;
            return tray;
        },
        [&](std::function<void()> changed) {
            ++made;
            auto created = std::make_unique<FakeTrayWatch>(std::move(changed), &watches);
            watch = created.get();
            return created;
        });
    ASSERT_TRUE(KRTest::waitFor([&] { return bar->availability() == Availability::Unavailable; }));
    ASSERT_NE(watch, nullptr) << "made when the tray is first looked for";

    // Nothing asks again by itself: the tray that appears is found when told.
    const int probesBefore = probes;
    tray = true;
    clock.advance(10 * UXSystemStatusBar::kTrayPollInterval);
    EXPECT_EQ(probes, probesBefore) << "no polling while a watch tells";
    EXPECT_EQ(bar->availability(), Availability::Unavailable);
    watch->changed();
    EXPECT_EQ(bar->availability(), Availability::Available);
    EXPECT_FALSE(bar->usesStatusNotifierItems());
    tray = false;
    watch->changed();
    EXPECT_EQ(bar->availability(), Availability::Unavailable);

    // A host that comes and goes: still the one watch, still no polling.
    ASSERT_TRUE(watcher.start(true));
    ASSERT_TRUE(KRTest::waitFor([&] { return bar->usesStatusNotifierItems(); }));
    watcher.stop();
    ASSERT_TRUE(KRTest::waitFor([&] { return bar->availability() == Availability::Unavailable; }));
    const int probesLater = probes;
    clock.advance(10 * UXSystemStatusBar::kTrayPollInterval);
    EXPECT_EQ(probes, probesLater);
    EXPECT_EQ(made, 1);

    bar.reset();
    EXPECT_EQ(watches, 0) << "the watch ends with the bar";
}

TEST_F(StatusNotifierTest, WhereTheDisplayCannotTellTheBarLooksEveryPollInterval)
{
    auto bar = UXSystemStatusBar::create(bus.connect(QStringLiteral("vk-sni-program")), [this] { return tray; },
                                         [](std::function<void()>) { return std::unique_ptr<UXXEmbedTrayWatch>(); });
    ASSERT_TRUE(KRTest::waitFor([&] { return bar->availability() == Availability::Unavailable; }));
    tray = true;
    clock.advance(UXSystemStatusBar::kTrayPollInterval);
    EXPECT_EQ(bar->availability(), Availability::Available);
}

TEST_F(StatusNotifierTest, AHostReadsTheItemHearsItsChangesAndClicksItWhereTheUserClicked)
{
    ASSERT_TRUE(watcher.start(true));
    auto bar = makeBar();
    ASSERT_TRUE(KRTest::waitFor([&] { return bar->usesStatusNotifierItems(); }));

    auto item = std::dynamic_pointer_cast<UXStatusNotifierItem>(bar->statusItemWithLength(bar->thickness()));
    ASSERT_TRUE(item);
    int clicks = 0;
    int rightClicks = 0;
    item->setAction([&] { ++clicks; });
    item->setSecondaryAction([&] { ++rightClicks; });
    QImage image(22, 22, QImage::Format_ARGB32);
    image.fill(qRgba(10, 20, 30, 255));
    image.setPixel(0, 0, qRgba(200, 100, 50, 128));
    item->setTitle(QStringLiteral("Velka"));
    item->setAccessibilityLabel(QStringLiteral("Velka protection"));
    item->setImage(image);

    // It registers under a name of its own.
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(::getpid());
    ASSERT_TRUE(KRTest::waitFor([&] { return watcher.items.contains(name); }));
    EXPECT_EQ(item->serviceName(), name);

    FakeStatusNotifierHost host(QStringLiteral("vk-sni-host"), name);
    EXPECT_EQ(host.property(QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));
    EXPECT_FALSE(host.property(QStringLiteral("Id")).toString().isEmpty());
    EXPECT_EQ(host.property(QStringLiteral("Title")).toString(), QStringLiteral("Velka"));
    EXPECT_EQ(host.property(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_EQ(host.property(QStringLiteral("ItemIsMenu")).toBool(), false);
    EXPECT_EQ(host.toolTipTitle(), QStringLiteral("Velka protection"));
    const QImage shown = host.iconPixmap();
    ASSERT_EQ(shown.size(), QSize(22, 22));
    EXPECT_EQ(shown.pixel(5, 5), qRgba(10, 20, 30, 255));
    EXPECT_EQ(QColor::fromRgba(shown.pixel(0, 0)).alpha(), 128) << "alpha first, in network order";
    EXPECT_EQ(QColor::fromRgba(shown.pixel(0, 0)).red(), 200);
    EXPECT_EQ(host.call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                        {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("NoSuchProperty")})
                  .type(),
              QDBusMessage::ErrorMessage);

    // Changes are told; the same look again tells nothing.
    image.fill(qRgba(0, 255, 0, 255));
    item->setImage(image);
    item->setTitle(QStringLiteral("Velka 2"));
    ASSERT_TRUE(KRTest::waitFor([&] { return host.heard.size() == 2; }));
    EXPECT_EQ(host.heard, (QStringList{QStringLiteral("NewIcon"), QStringLiteral("NewTitle")}))
        << "the tool tip (the label) did not change";
    item->setImage(image);
    item->setAccessibilityLabel(QStringLiteral("Velka, scanning"));
    ASSERT_TRUE(KRTest::waitFor([&] { return host.heard.size() == 3; }));
    EXPECT_EQ(host.heard.last(), QStringLiteral("NewToolTip"));
    KRTest::waitFor([] { return false; }, 200);
    EXPECT_EQ(host.heard.size(), 3) << "the same image again tells nothing";
    EXPECT_EQ(host.iconPixmap().pixel(3, 3), qRgba(0, 255, 0, 255));

    // A click where the host says: the action, and that place as the button's.
    EXPECT_FALSE(item->buttonFrame()) << "no click yet";
    const double screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    EXPECT_EQ(host.click(QStringLiteral("Activate"), 700, 30).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(clicks, 1);
    ASSERT_TRUE(item->buttonFrame());
    EXPECT_NEAR(UX::minX(*item->buttonFrame()), 700, 1e-9);
    EXPECT_NEAR(UX::maxY(*item->buttonFrame()), screenHeight - 30, 1e-9) << "y up";
    // A host that does not know the place keeps the last one.
    host.click(QStringLiteral("Activate"), 0, 0);
    EXPECT_EQ(clicks, 2);
    EXPECT_NEAR(UX::minX(*item->buttonFrame()), 700, 1e-9);

    // A right click: the secondary action and the menu at the point.
    QMenu menu;
    menu.addAction(QStringLiteral("Open"));
    item->setMenu(&menu);
    host.click(QStringLiteral("ContextMenu"), 100, 200);
    EXPECT_EQ(rightClicks, 1);
    EXPECT_EQ(clicks, 2);
    ASSERT_TRUE(KRTest::waitFor([&] { return menu.isVisible(); }));
    EXPECT_EQ(menu.pos().x(), 100);
    EXPECT_NEAR(menu.pos().y(), 200, 1) << "Qt keeps the pointer off the first item";
    menu.hide();
    // A middle click and scrolling do nothing.
    EXPECT_EQ(host.click(QStringLiteral("SecondaryActivate"), 5, 5).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(rightClicks, 1);

    // A new watcher hears of the item again.
    watcher.stop();
    watcher.items.clear();
    ASSERT_TRUE(watcher.start(true));
    ASSERT_TRUE(KRTest::waitFor([&] { return watcher.items.contains(name); }));

    // Removed and dropped, it leaves the bus.
    bar->removeStatusItem(item);
    std::weak_ptr<UXStatusNotifierItem> weak = item;
    item.reset();
    EXPECT_TRUE(weak.expired()) << "the bar keeps no removed item";
    EXPECT_FALSE(host.property(QStringLiteral("Title")).isValid()) << "nothing answers any more";
}

TEST(StatusNotifierItem, IconPixmapIsARGBInNetworkOrder)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(1, 2, 3, 4));
    image.setPixel(1, 0, qRgba(255, 0, 128, 255));
    EXPECT_EQ(UXStatusNotifierItem::iconPixmapData(image), QByteArray::fromHex("04010203ffff0080"));
    // Other formats are converted (premultiplied colours come back straight).
    EXPECT_EQ(UXStatusNotifierItem::iconPixmapData(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)).size(), 8);
    EXPECT_TRUE(UXStatusNotifierItem::iconPixmapData(QImage()).isEmpty());
}

} // namespace
