// When a hidden float shows again, where it goes, and what its options menu offers.

#include "floats/FloatRules.h"

#include <gtest/gtest.h>

namespace {

// Table tests for pure decisions about a float: whether showing it must wait for its desktop,
// which frame it takes when it returns or when the screens change, and which entries its options
// menu holds. Each function gets the whole situation as arguments, so no window or screen is
// needed. The frame functions answer with an empty optional when the float should stay as it is,
// which is a different result from a frame equal to the old one. Screen coordinates run downward
// here.
TEST(FloatReveal, waitsForItsHomeDesktopWhileThatExists) {
    const std::map<SpaceID, QString> desktops{{1, "a"}, {2, "b"}};
    struct Case {
        const char* what;
        bool allSpaces;
        SpaceID home, current;
        bool active;
        std::map<SpaceID, QString> spaces;
        FloatRevealDecision expected;
    };
    using D = FloatRevealDecision;
    // Waiting needs every condition at once: not on all desktops, home and current both known, the
    // home display active, the home desktop still listed, and another desktop in front. The first
    // row meets them all, and each later row breaks one and so shows the float now. Id 0 stands
    // for an unknown desktop.
    const Case cases[] = {
        {"hidden on 2, shown while 1 is in front", false, 2, 1, true, desktops, D::WaitForDesktop},
        {"desktop 2 was removed meanwhile", false, 2, 1, true, {{1, "a"}}, D::ShowNow},
        {"home desktop in front", false, 2, 2, true, desktops, D::ShowNow},
        {"on every desktop", true, 2, 1, true, desktops, D::ShowNow},
        {"home unknown", false, 0, 1, true, desktops, D::ShowNow},
        {"current unknown", false, 2, 0, true, desktops, D::ShowNow},
        {"home display not active", false, 2, 1, false, desktops, D::ShowNow},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatRevealOnShow(c.allSpaces, c.home, c.current, c.active, c.spaces), c.expected)
            << c.what;
    }
}

// The arguments are the frame saved on hiding, the present frame, the size the user chose and the
// screens. An empty saved frame means that there is nothing to return to. When the saved frame is
// on no screen, its origin is still used, but the size comes from the third argument rather than
// the present 100 x 100.
TEST(FloatReveal, returnsToItsFrameWhileThatIsOnAScreen) {
    const std::vector<QRectF> screens{QRectF(0, 0, 1280, 800)};
    const QRectF hidden(100, 100, 300, 200);
    EXPECT_EQ(FloatFrameOnShow(QRectF(), QRectF(5, 5, 10, 10), QSizeF(300, 200), screens),
              std::nullopt)
        << "never hidden";
    EXPECT_EQ(FloatFrameOnShow(hidden, QRectF(0, 0, 50, 50), QSizeF(300, 200), screens), hidden);
    EXPECT_EQ(FloatFrameOnShow(hidden, hidden, QSizeF(300, 200), screens), std::nullopt)
        << "already there";
    // Its screen has gone: keep the origin, take the user's size.
    EXPECT_EQ(FloatFrameOnShow(QRectF(3000, 100, 300, 200), QRectF(3000, 100, 100, 100),
                               QSizeF(300, 200), screens),
              QRectF(3000, 100, 300, 200));
}

// A float is moved only when too little of it is on the screens, and then just far enough to fit
// on the nearest one. At x 1261 only 19 of its 300 points are on the 1280-wide screen, so it goes
// to 1280 - 300 = 980. Across the seam 180 points lie on one screen and 120 on the other, so it
// stays. Under the 768-high screen y becomes 768 - 200 = 568. A float larger than the screen keeps
// its size and goes to the screen's origin.
TEST(FloatScreens, aFloatLeftOffTheScreensComesWhollyOntoTheNearestOne) {
    const std::vector<QRectF> two{QRectF(0, 0, 1280, 1024), QRectF(1280, 0, 1024, 768)};
    const std::vector<QRectF> one{two.front()};
    const struct {
        const char* what;
        std::vector<QRectF> screens;
        QRectF frame;
        std::optional<QRectF> target;
    } cases[] = {
        {"on a remaining screen", one, QRectF(100, 100, 300, 200), std::nullopt},
        {"mostly on the screens, across the seam", two, QRectF(1100, 100, 300, 200), std::nullopt},
        {"left where the second screen was", one, QRectF(1500, 300, 300, 200),
         QRectF(980, 300, 300, 200)},
        {"an edge pulled back by the window manager", one, QRectF(1261, 300, 300, 200),
         QRectF(980, 300, 300, 200)},
        {"below the shorter screen", two, QRectF(1500, 900, 300, 200), QRectF(1500, 568, 300, 200)},
        {"larger than the screen keeps its top left on it", one, QRectF(1400, -50, 1500, 1100),
         QRectF(0, 0, 1500, 1100)},
        {"no screens", {}, QRectF(1500, 300, 300, 200), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatFrameOnScreensChange(c.frame, c.screens), c.target) << c.what;
    }
}

TEST(FloatOptions, listsWhatTheBarCannotShowAndTheValues) {
    FloatMenuState narrow;
    narrow.hideShown = false;
    narrow.pauseShown = false;
    narrow.fps = 15;
    narrow.opacity = 0.6;
    // The menu comes back as one flat list in which a non-empty submenu marks a nested entry. That
    // is why the rates and opacities checked further down do not appear among the top-level
    // titles, whose order is part of the expectation. Hide and pause are listed because the bar
    // cannot show them; close is missing because it still can.
    const auto items = FloatOptionsMenu(narrow);
    std::vector<QString> top;
    for (const auto& item : items) {
        if (item.submenu.isEmpty()) {
            top.push_back(item.title);
        }
    }
    EXPECT_EQ(top,
              (std::vector<QString>{"Always on top", "Across desktops", "Hide float",
                                    "Pause / Resume", "Reset zoom", "Keep source rendering",
                                    "Click through", "Actual size", "Half size", "Quarter size"}));
    // Counting the ticked entries catches both a missing tick and a second one, which checking
    // titles alone would let through.
    int checkedRates = 0, checkedOpacities = 0;
    for (const auto& item : items) {
        if (item.action == FloatMenuItem::Action::SetRate && item.checked) {
            ++checkedRates;
            EXPECT_EQ(item.tag, 15);
            EXPECT_EQ(item.title, "15 fps");
        }
        if (item.action == FloatMenuItem::Action::SetOpacity && item.checked) {
            ++checkedOpacities;
            EXPECT_EQ(item.title, "60%");
        }
        if (item.action == FloatMenuItem::Action::ResetZoom) {
            EXPECT_FALSE(item.enabled) << "not zoomed";
        }
    }
    EXPECT_EQ(checkedRates, 1);
    EXPECT_EQ(checkedOpacities, 1);

    // The opposite state: zoomed to 2, so the reset entry is enabled, and without a close button,
    // so the menu has to offer closing.
    FloatMenuState display;
    display.displaySource = true;
    display.closeShown = false;
    display.zoomScale = 2;
    for (const auto& item : FloatOptionsMenu(display)) {
        EXPECT_NE(item.action, FloatMenuItem::Action::ToggleKeep) << "not for displays";
        if (item.action == FloatMenuItem::Action::ResetZoom) {
            EXPECT_TRUE(item.enabled);
        }
    }
    const auto closeItems = FloatOptionsMenu(display);
    EXPECT_TRUE(std::any_of(closeItems.begin(), closeItems.end(), [](const auto& item) {
        return item.action == FloatMenuItem::Action::Close;
    }));
}

}  // namespace
