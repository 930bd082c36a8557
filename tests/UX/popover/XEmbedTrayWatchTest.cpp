// What the X server's events say about old system trays: a MANAGER message
// for a tray selection of ours announces one (and its window), the
// destruction of a known manager's window is its going; nothing else counts.
#include "UX/popover/UXXEmbedTrayWatch.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace {

using Change = UXXEmbedTrayEvents::Change;

constexpr std::uint32_t kManager = 301;
constexpr std::uint32_t kTray0 = 302;
constexpr std::uint32_t kTray1 = 303;
constexpr std::uint32_t kOther = 304;

xcb_client_message_event_t managerMessage(std::uint32_t type, std::uint32_t selection, std::uint32_t window,
                                          std::uint8_t format = 32, bool sent = true)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE | (sent ? 0x80 : 0); // sent with SendEvent
    event.format = format;
    event.window = 0x100;
    event.type = type;
    event.data.data32[0] = 0; // time
    event.data.data32[1] = selection;
    event.data.data32[2] = window;
    return event;
}

xcb_destroy_notify_event_t destroyed(std::uint32_t window)
{
    xcb_destroy_notify_event_t event{};
    event.response_type = XCB_DESTROY_NOTIFY;
    event.event = window;
    event.window = window;
    return event;
}

} // namespace

TEST(XEmbedTrayEventsTest, AManagerMessageForOurSelectionAnnouncesATrayAndItsWindowsDestructionItsGoing)
{
    struct Case
    {
        const char *what;
        xcb_client_message_event_t event;
        Change change;
    };
    const Case messages[] = {
        {"screen 0's tray", managerMessage(kManager, kTray0, 0x500), Change::Came},
        {"screen 1's tray, not sent", managerMessage(kManager, kTray1, 0x501, 32, false), Change::Came},
        {"another selection", managerMessage(kManager, kOther, 0x502), Change::None},
        {"another message type", managerMessage(kOther, kTray0, 0x503), Change::None},
        {"8-bit data", managerMessage(kManager, kTray0, 0x504, 8), Change::None},
    };
    for (const Case &item : messages) {
        UXXEmbedTrayEvents events(kManager, {kTray0, kTray1});
        EXPECT_EQ(events.take(&item.event), item.change) << item.what;
        if (item.change == Change::Came) {
            EXPECT_EQ(events.lastAnnounced(), item.event.data.data32[2]) << item.what;
            EXPECT_EQ(events.managerWindows(), QList<std::uint32_t>{item.event.data.data32[2]}) << item.what;
        } else {
            EXPECT_TRUE(events.managerWindows().isEmpty()) << item.what;
        }
    }

    // A manager found at start and one announced later each go once, with their windows.
    UXXEmbedTrayEvents events(kManager, {kTray0});
    events.addManagerWindow(0x600);
    const auto announced = managerMessage(kManager, kTray0, 0x601);
    ASSERT_EQ(events.take(&announced), Change::Came);
    const auto unknown = destroyed(0x602);
    EXPECT_EQ(events.take(&unknown), Change::None) << "not a manager's window";
    for (const std::uint32_t window : {0x600u, 0x601u}) {
        const auto gone = destroyed(window);
        EXPECT_EQ(events.take(&gone), Change::Went);
        EXPECT_EQ(events.take(&gone), Change::None) << "told once";
    }
    EXPECT_TRUE(events.managerWindows().isEmpty());
}

TEST(XEmbedTrayEventsTest, NoWatchOffX11)
{
    // The tests run on the offscreen platform: nothing there tells of trays.
    EXPECT_EQ(UXXEmbedTrayWatch::create([] {}), nullptr);
}
