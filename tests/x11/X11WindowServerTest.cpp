// The window server against a real X server with openbox and three desktops.

#include "X11TestSupport.h"

#include "platform/x11/X11Platform.h"

#include <gtest/gtest.h>
#include <xcb/composite.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Connects anew for each test and keeps two things at hand: the window server, which belongs to
// `platform` and must not outlive it, and the connection number that the space and occlusion calls
// expect.
class X11WindowServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform = ConnectOrDie();
        ws = &platform->windowServer();
        connection = ws->mainConnectionID();
    }
    void TearDown() override { Xdotool({"set_desktop", "0"}); }

    // Fetches the whole list anew on each call, so it can be polled with `WaitUntil`. A window
    // that is not listed gives nothing, and tests wait for the row before they dereference it.
    std::optional<WindowRow> rowOf(WindowID id) {
        for (const WindowRow& r : ws->windowList(kWindowListOptionAll, 0)) {
            if (r.number == id) {
                return r;
            }
        }
        return std::nullopt;
    }
    // Keeps the list's own order and drops windows that were not asked for, so the result shows
    // how the given windows are stacked whatever else is open. An unlisted window is simply
    // absent.
    std::vector<WindowID> order(std::initializer_list<WindowID> among) {
        std::vector<WindowID> ids;
        for (const WindowRow& r : ws->windowList(kWindowListOptionAll, 0)) {
            if (std::find(among.begin(), among.end(), *r.number) != among.end()) {
                ids.push_back(*r.number);
            }
        }
        return ids;
    }
    // Gives 0 when there is no display or a key is missing, because a missing value turns into an
    // empty map and then into 0. The tests number spaces from 1, so 0 matches none of them.
    SpaceID currentSpace() {
        QVariantList displays = ws->copyManagedDisplaySpaces(connection);
        if (displays.isEmpty()) {
            return 0;
        }
        return displays[0]
            .toMap()
            .value(QStringLiteral("Current Space"))
            .toMap()
            .value(QStringLiteral("ManagedSpaceID"))
            .toULongLong();
    }

    std::unique_ptr<Platform> platform;
    WindowServer* ws = nullptr;
    int connection = 0;
};

}  // namespace

TEST(X11Connect, missingDisplayIsReportedByName) {
    // Passes the display name explicitly, so the result does not depend on the environment the
    // tests run in.
    PlatformResult result = X11Platform::connect(QStringLiteral(":987"));
    EXPECT_EQ(result.platform, nullptr);
    EXPECT_EQ(result.error, QStringLiteral("Cannot open the X display \":987\"."));
}

TEST_F(X11WindowServerTest, listsClientWindowsWithOwnerTitleAndClientBounds) {
    TestWindow a({"--title", "Alpha ✓", "--geometry", "220x140+40+50", "--class", "AlphaApp"});
    TestWindow b({"--title", "Beta", "--geometry", "160x120+400+300"});
    ASSERT_NE(a.id(), 0u);
    ASSERT_NE(b.id(), 0u);
    // A program reports its window before the server's list is certain to contain it, so both rows
    // are awaited before they are read.
    ASSERT_TRUE(WaitUntil([&] { return rowOf(a.id()) && rowOf(b.id()); }));

    WindowRow row = *rowOf(a.id());
    EXPECT_EQ(row.name, QStringLiteral("Alpha ✓"));
    EXPECT_EQ(row.ownerPID, a.pid());
    EXPECT_EQ(row.ownerName, QStringLiteral("AlphaApp"));
    // The client area without the window manager's frame, where it was asked to be.
    EXPECT_EQ(row.bounds, QRectF(40, 50, 220, 140));
    EXPECT_EQ(row.layer, kNormalWindowLevel);
    EXPECT_EQ(row.alpha, 1.0);
    EXPECT_EQ(row.isOnscreen, true);
    EXPECT_EQ(rowOf(b.id())->ownerPID, b.pid());

    // Front first, and a raise moves the window to the front.
    ASSERT_TRUE(Xdotool({"windowactivate", "--sync", QString::number(a.id())}));
    // Polls, because the new stacking order may reach the list only after xdotool has returned.
    EXPECT_TRUE(WaitUntil([&] { return order({a.id(), b.id()}) == std::vector{a.id(), b.id()}; }));
    ASSERT_TRUE(Xdotool({"windowactivate", "--sync", QString::number(b.id())}));
    EXPECT_TRUE(WaitUntil([&] { return order({a.id(), b.id()}) == std::vector{b.id(), a.id()}; }));

    // Just one window, and descriptions drop windows that are gone.
    auto only = ws->windowList(kWindowListOptionIncludingWindow, a.id());
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].number, a.id());
    // The middle id belongs to no window. The two others must come back in the order asked, b
    // before a, and not in stacking order.
    auto described = ws->windowDescriptions({b.id(), 0x7FFFFFF0u, a.id()});
    ASSERT_EQ(described.size(), 2u);
    EXPECT_EQ(described[0].number, b.id());
    EXPECT_EQ(described[1].number, a.id());
}

TEST_F(X11WindowServerTest, layoutOnlyRowsMatchFullRowsWithoutTheNames) {
    TestWindow plain({"--title", "Plain", "--geometry", "220x140+40+50", "--class", "PlainApp"});
    TestWindow faded({"--title", "Faded", "--geometry", "160x120+400+300"});
    TestWindow away({"--title", "Away", "--geometry", "100x100+200+10", "--desktop", "2"});
    ASSERT_NE(plain.id(), 0u);
    ASSERT_NE(faded.id(), 0u);
    ASSERT_NE(away.id(), 0u);

    // Half opaque and kept above, so that alpha and level differ from the defaults.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    // Creates the atom when nobody has used the name yet. A failed request gives the none atom
    // instead of a null dereference.
    auto intern = [&](const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    };
    // The full 32-bit range stands for opaque, so 0x80000000 is about 0.5, which passes the check
    // for less than 0.6 below.
    const uint32_t halfOpaque = 0x80000000u;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, faded.id(), intern("_NET_WM_WINDOW_OPACITY"),
                        XCB_ATOM_CARDINAL, 32, 1, &halfOpaque);
    // Zeroed at the start, so the slots not set here, such as the one for a second state, stay 0.
    xcb_client_message_event_t above{};
    above.response_type = XCB_CLIENT_MESSAGE;
    above.format = 32;
    above.window = faded.id();
    above.type = intern("_NET_WM_STATE");
    above.data.data32[0] = 1;  // add
    above.data.data32[1] = intern("_NET_WM_STATE_ABOVE");
    above.data.data32[3] = 1;  // from an application
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Asked until it shows: sent once, right after the windows came up, it was at times lost.
    EXPECT_TRUE(WaitUntil([&] {
        // The request goes to the root window with the substructure masks, as that is where the
        // window manager listens. Repeating it does no harm because it adds a state instead of
        // toggling it.
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&above));
        xcb_flush(c);
        auto row = rowOf(faded.id());
        return row && row->layer == kFloatingWindowLevel && row->alpha < 0.6;
    }));
    xcb_disconnect(c);

    const std::vector<WindowID> ours{plain.id(), faded.id(), away.id()};
    // Picks out the test's own windows and keys them by id, so the comparisons below depend
    // neither on other windows nor on the stacking order.
    auto pick = [&](const std::vector<WindowRow>& rows) {
        std::map<WindowID, WindowRow> picked;
        for (const WindowRow& r : rows) {
            if (std::find(ours.begin(), ours.end(), *r.number) != ours.end()) {
                picked.emplace(*r.number, r);
            }
        }
        return picked;
    };
    // Works on its own copy of the rows, so the full rows keep their names for the other checks.
    auto withoutNames = [](std::map<WindowID, WindowRow> rows) {
        for (auto& [id, r] : rows) {
            r.name.reset();
            r.ownerName.reset();
        }
        return rows;
    };
    const unsigned onScreen = kWindowListOptionOnScreenOnly;
    const auto full = pick(ws->windowList(onScreen, 0));
    const auto layout = pick(ws->windowList(onScreen | kWindowListOptionLayoutOnly, 0));
    ASSERT_EQ(full.size(), 2u) << "the window on another desktop is off screen";
    EXPECT_EQ(full.at(plain.id()).ownerName, QStringLiteral("PlainApp"));
    EXPECT_EQ(full.at(faded.id()).ownerPID, faded.pid());
    // Compares complete rows, so a field other than the two names that the layout query left out
    // or read differently fails here, including the changed alpha and level.
    EXPECT_EQ(layout, withoutNames(full));
    for (const auto& [id, r] : layout) {
        EXPECT_FALSE(r.name.has_value()) << "titles are not read for a layout";
        EXPECT_FALSE(r.ownerName.has_value()) << "nor classes and executables";
    }

    const auto described = pick(ws->windowDescriptions(ours));
    const auto describedLayout = pick(ws->windowDescriptions(ours, kWindowListOptionLayoutOnly));
    // Asking by id also returns the window on the other desktop, which the on-screen list above
    // leaves out.
    ASSERT_EQ(described.size(), 3u);
    EXPECT_EQ(described.at(away.id()).isOnscreen, false);
    EXPECT_EQ(describedLayout, withoutNames(described));
}

TEST_F(X11WindowServerTest, desktopsSpacesAndWindowsOnThem) {
    ASSERT_TRUE(ws->provides(WindowServerFunction::CopyManagedDisplaySpaces));
    ASSERT_NE(connection, 0);
    QVariantList displays = ws->copyManagedDisplaySpaces(connection);
    ASSERT_EQ(displays.size(), 1);
    QVariantMap display = displays[0].toMap();
    EXPECT_EQ(display.value(QStringLiteral("Display Identifier")).toString(),
              ws->displayUUID(ws->mainDisplayID()).value_or(QString()));
    EXPECT_EQ(display.value(QStringLiteral("Spaces")).toList().size(), 3);
    // Spaces count from 1 while the desktop numbers given to xdotool count from 0: desktop 0 is
    // space 1 and desktop 2 is space 3.
    EXPECT_EQ(currentSpace(), 1u);

    TestWindow here({"--title", "Here", "--geometry", "100x100+10+10"});
    TestWindow away({"--title", "Away", "--geometry", "100x100+200+10", "--desktop", "2"});
    TestWindow sticky({"--title", "Sticky", "--geometry", "100x100+400+10", "--desktop", "all"});
    ASSERT_NE(away.id(), 0u);
    ASSERT_NE(sticky.id(), 0u);

    // One batched query answers per window, in the asked order; a gone window holds none.
    using Lists = std::vector<std::vector<SpaceID>>;
    // Away was opened on desktop 2 and so is on space 3 only, while the sticky window is on each
    // of the three. The gone window still takes up a place with an empty list, so answers line up
    // with the ids asked for.
    EXPECT_EQ(ws->copySpacesForWindows(connection, 7, {away.id(), sticky.id(), 0x7FFFFFF0u}),
              (Lists{{3}, {1, 2, 3}, {}}));

    auto onThird = ws->copyWindowsWithOptionsAndTags(connection, 0, 3, 2);
    ASSERT_TRUE(onThird.has_value());
    // Checks membership rather than the exact list, since the order and other windows on that
    // space are not the test's concern.
    EXPECT_NE(std::find(onThird->begin(), onThird->end(), away.id()), onThird->end());
    EXPECT_NE(std::find(onThird->begin(), onThird->end(), sticky.id()), onThird->end());
    EXPECT_EQ(std::find(onThird->begin(), onThird->end(), here.id()), onThird->end());

    // The window on a background desktop is listed but off screen.
    auto onScreen = ws->windowList(kWindowListOptionOnScreenOnly, 0);
    auto listed = [&](WindowID id) {
        return std::any_of(onScreen.begin(), onScreen.end(),
                           [&](const WindowRow& r) { return r.number == id; });
    };
    EXPECT_TRUE(listed(here.id()));
    EXPECT_FALSE(listed(away.id()));

    ASSERT_TRUE(Xdotool({"set_desktop", "2"}));
    // The switch is carried out by the window manager, so the new space may show up only after the
    // command has ended.
    EXPECT_TRUE(WaitUntil([&] { return currentSpace() == 3u; }));

    // A wrong connection number is refused like an absent function.
    EXPECT_TRUE(ws->copyManagedDisplaySpaces(connection + 1).isEmpty());
    // This call answers with no value at all, which differs from the empty list given for a single
    // gone window.
    EXPECT_FALSE(ws->copySpacesForWindows(connection + 1, 7, {away.id()}).has_value());
}

TEST_F(X11WindowServerTest, occlusionSwitchRedirectsAndReleases) {
    ASSERT_TRUE(ws->provides(WindowServerFunction::EnableWindowOcclusionNotifications));
    TestWindow w({"--title", "Kept", "--geometry", "120x90+30+30"});
    ASSERT_NE(w.id(), 0u);

    // Another client sees whether the window is redirected: only then has it a pixmap to name.
    xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(probe));
    // Tries to name the window's pixmap from the separate connection; the server refuses this
    // while the window is not redirected. It can be repeated, because each success is undone at
    // once.
    auto canNamePixmap = [&] {
        xcb_pixmap_t pixmap = xcb_generate_id(probe);
        xcb_generic_error_t* error = xcb_request_check(
            probe, xcb_composite_name_window_pixmap_checked(probe, w.id(), pixmap));
        bool named = error == nullptr;
        std::free(error);
        if (named) {
            // This connection stays open across the checks, so a named pixmap would otherwise live
            // on. The flush is needed because xcb only buffers the request.
            xcb_free_pixmap(probe, pixmap);
            xcb_flush(probe);
        }
        return named;
    };
    EXPECT_FALSE(canNamePixmap());
    EXPECT_EQ(ws->enableWindowOcclusionNotifications(connection, w.id(), false), 0);
    // Asking twice succeeds both times but does not count up: the single release below is enough
    // to end the redirect.
    EXPECT_EQ(ws->enableWindowOcclusionNotifications(connection, w.id(), false), 0);
    EXPECT_TRUE(canNamePixmap());
    EXPECT_EQ(ws->enableWindowOcclusionNotifications(connection, w.id(), true), 0);
    EXPECT_FALSE(canNamePixmap());
    // Nothing left to turn back on, and a window that does not exist: failures, not successes.
    EXPECT_NE(ws->enableWindowOcclusionNotifications(connection, w.id(), true), 0);
    EXPECT_NE(ws->enableWindowOcclusionNotifications(connection, 0x7FFFFFF0u, false), 0);
    xcb_disconnect(probe);
}

TEST_F(X11WindowServerTest, screensDescribeTheRootDisplay) {
    auto screens = ws->screens();
    ASSERT_FALSE(screens.empty());
    const ScreenInfo& main = screens[0];
    EXPECT_EQ(main.displayID, ws->mainDisplayID());
    EXPECT_NE(main.displayID, 0u);
    // The test depends on a screen of 1280x800, the size the X server for these tests is expected
    // to run with.
    EXPECT_EQ(main.frame, QRectF(0, 0, 1280, 800));
    EXPECT_EQ(ws->displayBounds(main.displayID), QRectF(0, 0, 1280, 800));
    // An unknown display gives an empty rectangle here and no value for the UUID below, so callers
    // can tell it from a real one.
    EXPECT_TRUE(ws->displayBounds(0x7FFFFFF0u).isEmpty());
    EXPECT_FALSE(main.localizedName.isEmpty());
    EXPECT_FALSE(ws->displayUUID(0x7FFFFFF0u).has_value());
}
