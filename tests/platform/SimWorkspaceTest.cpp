// The simulated workspace's running applications: lookup, termination, a reused process id.

#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimScene.h"

#include <gtest/gtest.h>

// Follows process id 41 through its life: registered, given a window and activated, hidden,
// replaced by another program, and ended.
TEST(SimWorkspace, runningApplicationsFollowTheScene) {
    SimPlatform sim;
    SimScene& scene = sim.scene();
    Workspace& ws = sim.workspace();
    scene.addDisplay({0, QRectF(0, 0, 800, 600), "Main", {}, 1.0});
    scene.addDesktop();
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::green);
    scene.addApplication({41, "org.example.editor", "Editor", false, icon});
    SimWindow w;
    w.pid = 41;
    w.bounds = QRectF(10, 10, 200, 100);
    const WindowID window = scene.addWindow(w);
    scene.activateWindow(window);

    EXPECT_EQ(ws.runningApplication(41),
              (WorkspaceApplication{41, "org.example.editor", "Editor", false, true}));
    EXPECT_EQ(ws.applicationIcon(41), icon);
    EXPECT_FALSE(ws.runningApplication(42).has_value());
    EXPECT_TRUE(ws.applicationIcon(42).isNull());

    // Nobody hid the application itself. It counts as hidden because its one window is minimised.
    scene.setWindowMinimised(window, true);
    EXPECT_TRUE(ws.runningApplication(41)->hidden) << "hidden as isApplicationHidden says";

    // Another program under the same process id.
    scene.addApplication({41, "org.example.player", "Player", false, {}});
    // Adding an application under a known id replaces the old entry as a whole. The new one has no
    // icon, and the green one must not linger.
    EXPECT_EQ(ws.runningApplication(41)->bundleIdentifier, QStringLiteral("org.example.player"));
    EXPECT_TRUE(ws.applicationIcon(41).isNull());

    EXPECT_TRUE(scene.terminateApplication(41));
    EXPECT_FALSE(ws.runningApplication(41).has_value());
    EXPECT_FALSE(scene.window(window).has_value()) << "its windows go with it";
    // No other application was added, so none is left to come to the front.
    EXPECT_FALSE(ws.frontmostApplication().has_value());
    // The id is already gone, so a second attempt reports false.
    EXPECT_FALSE(scene.terminateApplication(41));
}
