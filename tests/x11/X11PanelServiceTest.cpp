// The panel service against a real X server and window manager (openbox, three desktops).

#include "X11TestSupport.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

constexpr uint32_t kAllDesktops = 0xFFFFFFFF;

// A connection of the test's own, standing in for the application's panels: plain top-level
// windows that the test maps, unmaps and inspects.
class TestDisplay {
  public:
    TestDisplay() {
        _c = xcb_connect(nullptr, nullptr);
        _screen = xcb_setup_roots_iterator(xcb_get_setup(_c)).data;
    }
    ~TestDisplay() { xcb_disconnect(_c); }

    /// A new unmapped top-level window.
    xcb_window_t createWindow(int x, int y) {
        xcb_window_t w = xcb_generate_id(_c);
        const uint32_t values[] = {_screen->white_pixel};
        xcb_create_window(_c, XCB_COPY_FROM_PARENT, w, _screen->root, int16_t(x), int16_t(y), 160,
                          100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, _screen->root_visual,
                          XCB_CW_BACK_PIXEL, values);
        sync();
        return w;
    }
    void map(xcb_window_t w) {
        xcb_map_window(_c, w);
        sync();
    }
    void destroy(xcb_window_t w) {
        xcb_destroy_window(_c, w);
        sync();
    }
    /// True when the window manager has taken the window on (it set WM_STATE) and it shows.
    bool managedAndViewable(xcb_window_t w) {
        return viewable(w) && property(w, atom("WM_STATE")).has_value();
    }
    bool viewable(xcb_window_t w) {
        auto* reply =
            xcb_get_window_attributes_reply(_c, xcb_get_window_attributes(_c, w), nullptr);
        bool shown = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return shown;
    }
    /// The first 32-bit item of a property; none when unset or the window is gone.
    std::optional<uint32_t> property(xcb_window_t w, xcb_atom_t name) {
        auto* reply = xcb_get_property_reply(
            _c, xcb_get_property(_c, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        std::optional<uint32_t> value;
        if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
            value = *static_cast<uint32_t*>(xcb_get_property_value(reply));
        }
        std::free(reply);
        return value;
    }
    std::optional<uint32_t> wmDesktop(xcb_window_t w) {
        return property(w, atom("_NET_WM_DESKTOP"));
    }
    std::optional<uint32_t> currentDesktop() {
        return property(_screen->root, atom("_NET_CURRENT_DESKTOP"));
    }
    /// Makes `owner` the owner of the compositing manager's selection of screen 0.
    void ownCompositorSelection(xcb_window_t owner) {
        xcb_set_selection_owner(_c, owner, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        sync();
    }
    xcb_atom_t atom(const char* name) {
        auto* reply =
            xcb_intern_atom_reply(_c, xcb_intern_atom(_c, 0, std::strlen(name), name), nullptr);
        xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

  private:
    void sync() { std::free(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr)); }

    xcb_connection_t* _c = nullptr;
    xcb_screen_t* _screen = nullptr;
};

class X11PanelServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform = ConnectOrDie();
        ASSERT_TRUE(Xdotool({"set_desktop", "0"}));
        ASSERT_TRUE(WaitUntil([&] { return display.currentDesktop() == 0u; }));
    }
    void TearDown() override { Xdotool({"set_desktop", "0"}); }

    PanelService& panels() { return platform->panels(); }
    /// Maps a window and waits until the window manager shows it.
    void mapAndWait(xcb_window_t w) {
        display.map(w);
        ASSERT_TRUE(WaitUntil([&] { return display.managedAndViewable(w); }));
    }
    /// Switches desktops and waits until the window manager has hidden `leftBehind` (a window
    /// on the desktop left), so that whatever it hides has been hidden.
    void switchDesktop(int index, xcb_window_t leftBehind) {
        ASSERT_TRUE(Xdotool({"set_desktop", QString::number(index)}));
        ASSERT_TRUE(WaitUntil([&] { return display.currentDesktop() == uint32_t(index); }));
        ASSERT_TRUE(WaitUntil([&] { return !display.viewable(leftBehind); }));
    }

    std::unique_ptr<Platform> platform;
    TestDisplay display;
};

}  // namespace

TEST_F(X11PanelServiceTest, mappedPanelGoesOnEveryDesktopAndBackToTheCurrentOne) {
    xcb_window_t panel = display.createWindow(40, 40);
    xcb_window_t other = display.createWindow(300, 40);
    ASSERT_NO_FATAL_FAILURE(mapAndWait(panel));
    ASSERT_NO_FATAL_FAILURE(mapAndWait(other));
    ASSERT_TRUE(WaitUntil([&] { return display.wmDesktop(panel) == 0u; }));
    EXPECT_FALSE(panels().isOnAllDesktops(panel));

    ASSERT_TRUE(panels().setOnAllDesktops(panel, true));
    EXPECT_TRUE(panels().isOnAllDesktops(panel));
    ASSERT_NO_FATAL_FAILURE(switchDesktop(1, other));
    EXPECT_TRUE(display.viewable(panel)) << "the window manager made it sticky";
    EXPECT_EQ(display.wmDesktop(panel), kAllDesktops);

    // Back off while on the second desktop: it stays there, and only there.
    ASSERT_TRUE(panels().setOnAllDesktops(panel, false));
    EXPECT_FALSE(panels().isOnAllDesktops(panel));
    EXPECT_EQ(display.wmDesktop(panel), 1u);
    EXPECT_TRUE(display.viewable(panel));
    ASSERT_TRUE(Xdotool({"set_desktop", "2"}));
    EXPECT_TRUE(WaitUntil([&] { return !display.viewable(panel); }))
        << "the window manager hides it with its desktop";
    EXPECT_EQ(display.wmDesktop(panel), 1u);
    EXPECT_FALSE(panels().isOnAllDesktops(panel));

    display.destroy(other);
    display.destroy(panel);
}

TEST_F(X11PanelServiceTest, panelMadeStickyBeforeItIsMappedIsStickyOnMap) {
    xcb_window_t panel = display.createWindow(40, 40);
    xcb_window_t other = display.createWindow(300, 40);
    ASSERT_TRUE(panels().setOnAllDesktops(panel, true));
    EXPECT_TRUE(panels().isOnAllDesktops(panel));
    ASSERT_NO_FATAL_FAILURE(mapAndWait(panel));
    ASSERT_NO_FATAL_FAILURE(mapAndWait(other));

    ASSERT_NO_FATAL_FAILURE(switchDesktop(2, other));
    EXPECT_TRUE(display.viewable(panel));
    EXPECT_TRUE(panels().isOnAllDesktops(panel));

    display.destroy(other);
    display.destroy(panel);
}

TEST_F(X11PanelServiceTest, qtPanelShownAgainIsStickyWhenTheCallIsRepeatedAfterShow) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "needs Qt's xcb platform";
    }
    xcb_window_t other = display.createWindow(300, 40);
    ASSERT_NO_FATAL_FAILURE(mapAndWait(other));
    QWidget widget;
    widget.setGeometry(40, 40, 200, 120);
    const xcb_window_t panel = widget.winId();
    ASSERT_TRUE(panels().setOnAllDesktops(panel, true));
    widget.show();
    ASSERT_TRUE(WaitUntil([&] { return display.managedAndViewable(panel); }));
    widget.hide();
    ASSERT_TRUE(WaitUntil([&] { return !display.viewable(panel); }));

    // The window manager drops the desktop of a withdrawn window, so the caller repeats the call
    // right after show(), while the manager may still be withdrawing and taking it on again.
    widget.show();
    ASSERT_TRUE(panels().setOnAllDesktops(panel, true));
    ASSERT_TRUE(WaitUntil([&] { return display.managedAndViewable(panel); }));
    ASSERT_NO_FATAL_FAILURE(switchDesktop(1, other));
    EXPECT_TRUE(display.viewable(panel));
    EXPECT_TRUE(panels().isOnAllDesktops(panel));
    display.destroy(other);
}

TEST_F(X11PanelServiceTest, unknownWindowAnswersFalse) {
    xcb_window_t gone = display.createWindow(40, 40);
    display.destroy(gone);
    EXPECT_FALSE(panels().setOnAllDesktops(gone, true));
    EXPECT_FALSE(panels().setOnAllDesktops(gone, false));
    EXPECT_FALSE(panels().isOnAllDesktops(gone));
    EXPECT_FALSE(panels().setOnAllDesktops(0, true));
    EXPECT_FALSE(panels().isOnAllDesktops(0));
}

TEST_F(X11PanelServiceTest, clickThroughEmptiesTheInputShapeAndGivesItBack) {
    xcb_window_t panel = display.createWindow(40, 40);
    mapAndWait(panel);
    EXPECT_FALSE(panels().isClickThrough(panel));
    EXPECT_TRUE(panels().setClickThrough(panel, true));
    EXPECT_TRUE(panels().isClickThrough(panel));
    EXPECT_TRUE(panels().setClickThrough(panel, false));
    EXPECT_FALSE(panels().isClickThrough(panel));
    display.destroy(panel);
    EXPECT_FALSE(panels().setClickThrough(panel, true)) << "an unknown window";
    EXPECT_FALSE(panels().isClickThrough(panel));
    EXPECT_FALSE(panels().setClickThrough(0, true));
}

TEST_F(X11PanelServiceTest, compositorIsActiveWhileItsSelectionHasAnOwner) {
    EXPECT_FALSE(panels().compositorActive()) << "plain Xvfb with openbox composites nothing";
    xcb_window_t owner = display.createWindow(0, 0);
    display.ownCompositorSelection(owner);
    EXPECT_TRUE(panels().compositorActive());
    display.destroy(owner);  // the selection goes with its owner
    EXPECT_FALSE(panels().compositorActive());
}
