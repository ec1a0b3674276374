// The simulated panel service over the scene.

#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimScene.h"

#include <gtest/gtest.h>

namespace {

// One display with two desktops, the first in front, and one ordinary window on it.
class SimPanelServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SimScene& scene = sim.scene();
        scene.addDisplay({0, QRectF(0, 0, 1000, 800), "Main", {}, 1.0});
        front = scene.addDesktop();
        back = scene.addDesktop();
        SimWindow w;
        w.pid = 101;
        w.bounds = QRectF(100, 100, 300, 200);
        listed = scene.addWindow(w);
    }

    SimPlatform sim;
    SpaceID front = 0, back = 0;
    WindowID listed = 0;
};

}  // namespace

TEST_F(SimPanelServiceTest, listedWindowJoinsEveryDesktopAndLeavesForTheOneInFront) {
    PanelService& panels = sim.panels();
    SimScene& scene = sim.scene();
    ASSERT_EQ(scene.spacesForWindow(listed), std::vector<SpaceID>{front});
    EXPECT_FALSE(panels.isOnAllDesktops(listed));

    ASSERT_TRUE(panels.setOnAllDesktops(listed, true));
    EXPECT_TRUE(panels.isOnAllDesktops(listed));
    EXPECT_EQ(scene.spacesForWindow(listed), (std::vector<SpaceID>{front, back}));
    ASSERT_TRUE(scene.switchToDesktop(back));
    EXPECT_TRUE(scene.isOnScreen(listed));

    // Turned off on the second desktop, it stays where the user is, not where it came from.
    ASSERT_TRUE(panels.setOnAllDesktops(listed, false));
    EXPECT_FALSE(panels.isOnAllDesktops(listed));
    EXPECT_EQ(scene.spacesForWindow(listed), std::vector<SpaceID>{back});
    ASSERT_TRUE(scene.switchToDesktop(front));
    EXPECT_FALSE(scene.isOnScreen(listed));
}

TEST_F(SimPanelServiceTest, unlistedPanelKeepsItsOwnFlag) {
    PanelService& panels = sim.panels();
    const WindowID panel = 0x7700001;  // an application window the scene does not list
    ASSERT_FALSE(sim.scene().window(panel).has_value());
    EXPECT_FALSE(panels.isOnAllDesktops(panel));
    ASSERT_TRUE(panels.setOnAllDesktops(panel, true));
    EXPECT_TRUE(panels.isOnAllDesktops(panel));
    EXPECT_FALSE(panels.isOnAllDesktops(panel + 1));
    EXPECT_FALSE(sim.scene().window(panel).has_value());
    ASSERT_TRUE(panels.setOnAllDesktops(panel, false));
    EXPECT_FALSE(panels.isOnAllDesktops(panel));

    EXPECT_FALSE(panels.setOnAllDesktops(0, true));
    EXPECT_FALSE(panels.isOnAllDesktops(0));
}

TEST_F(SimPanelServiceTest, compositorFollowsTheSceneSetting) {
    EXPECT_TRUE(sim.panels().compositorActive());
    sim.scene().setCompositorActive(false);
    EXPECT_FALSE(sim.panels().compositorActive());
    sim.scene().setCompositorActive(true);
    EXPECT_TRUE(sim.panels().compositorActive());
}
