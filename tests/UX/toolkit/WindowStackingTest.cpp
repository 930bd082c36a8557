// The window manager's stacking order as the program reads it: which
// window is below which, and which X events tell a new order.
#include "UX/toolkit/UXWindowStacking.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <optional>

namespace {

TEST(WindowStacking, AWindowIsBelowAnotherOnlyWhenOneOfThemIsAboveIt)
{
    // The IDs rise in a different order from the stacking in the rows, so a comparison of the
    // numbers can't pass for a look at the positions.
    constexpr WId kOwn = 0x400032;
    constexpr WId kPreferences = 0x400016;
    constexpr WId kChooser = 0x400027;
    constexpr WId kStranger = 0x600001; // another program's
    // Only windows in this list count. A stranger above the own window changes nothing, as the
    // fourth row shows, but it doesn't hide one of these further up either.
    const QList<WId> others{kPreferences, kChooser};
    const struct
    {
        const char *what;
        QList<WId> order; // bottom to top
        bool below;
    } cases[] = {
        {"on top", {kPreferences, kChooser, kOwn}, false},
        {"under one of them", {kPreferences, kOwn, kChooser}, true},
        {"at the bottom", {kOwn, kPreferences, kChooser}, true},
        {"under another program's window only", {kPreferences, kChooser, kOwn, kStranger}, false},
        {"under a stranger and one of them", {kOwn, kStranger, kPreferences}, true},
        {"not stacked (not managed yet)", {kPreferences, kChooser}, false},
        {"nothing stacked", {}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UX::isStackedBelowAnyOf(c.order, kOwn, others), c.below) << c.what;
    // A window does lie above here, yet with no others to compare against the answer must be
    // false.
    EXPECT_FALSE(UX::isStackedBelowAnyOf({kOwn, kPreferences}, kOwn, {})) << "no other window of its own";
}

// Returned by value, so each table row owns its event. The type can be set separately to build the
// rows with the high bit or with another kind of event.
xcb_generic_event_t propertyEvent(std::uint32_t window, std::uint32_t atom, std::uint8_t type = XCB_PROPERTY_NOTIFY)
{
    // Zeroed first, so the fields not set below have a definite value. The property event is the
    // smaller structure, so writing it through the cast stays within this object.
    xcb_generic_event_t event{};
    auto *property = reinterpret_cast<xcb_property_notify_event_t *>(&event);
    property->response_type = type;
    property->window = window;
    property->atom = atom;
    property->state = XCB_PROPERTY_NEW_VALUE;
    return event;
}

TEST(WindowStacking, OnlyTheStackingPropertyOfARootTellsANewOrder)
{
    // The atoms and windows are plain numbers here, as the function gets all it needs as arguments
    // and no X server has to be running.
    constexpr std::uint32_t kStacking = 301;
    constexpr std::uint32_t kOtherAtom = 302;
    constexpr std::uint32_t kRoot = 0x1d9;
    constexpr std::uint32_t kOtherRoot = 0x2d9;
    constexpr std::uint32_t kClient = 0x400016;
    const QList<std::uint32_t> roots{kRoot, kOtherRoot};
    const struct
    {
        const char *what;
        xcb_generic_event_t event;
        // The result names the root whose order changed, since there can be several. No value
        // means that the event has nothing to do with stacking.
        std::optional<std::uint32_t> root;
    } cases[] = {
        {"the root's order", propertyEvent(kRoot, kStacking), kRoot},
        {"sent by the server (high bit)", propertyEvent(kRoot, kStacking, XCB_PROPERTY_NOTIFY | 0x80), kRoot},
        {"the other root's", propertyEvent(kOtherRoot, kStacking), kOtherRoot},
        {"another property of the root", propertyEvent(kRoot, kOtherAtom), std::nullopt},
        {"the property on a client window", propertyEvent(kClient, kStacking), std::nullopt},
        {"another event", propertyEvent(kRoot, kStacking, XCB_CLIENT_MESSAGE), std::nullopt},
    };
    // For the row with the high bit, that bit has to be ignored when the type is compared, or the
    // event would be missed.
    for (const auto &c : cases)
        EXPECT_EQ(UX::stackingChangedRoot(&c.event, kStacking, roots), c.root) << c.what;
    // The event's atom equals the watched one here, and the window is a known root, so comparing
    // alone would report a change. An atom of none must be refused before that.
    const auto none = propertyEvent(kRoot, XCB_ATOM_NONE);
    EXPECT_EQ(UX::stackingChangedRoot(&none, XCB_ATOM_NONE, roots), std::nullopt) << "no atom to watch";

    // Offscreen no window manager tells an order.
    EXPECT_EQ(UXWindowStacking::shared().order(), std::nullopt);
}

} // namespace
