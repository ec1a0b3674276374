/*
 * Checks how compositor outputs become the display lists the application uses, and how the
 * platform backend is picked at startup. Outputs are built by hand, so no compositor is needed.
 * One list uses bottom-left coordinates with the primary first, the other keeps top-left
 * coordinates and the given order; a display ID derived from the connector name ties the two
 * together.
 */
#include "platform/Platform.h"
#include "platform/wayland/WaylandOutputs.h"

#include <gtest/gtest.h>

namespace {

// Make and model are the same for each output, so only the connector name and a serial number set
// later can tell two of them apart.
WaylandOutput Output(const QString& name, QRectF geometry, bool primary = false) {
    WaylandOutput o;
    o.name = name;
    o.manufacturer = QStringLiteral("Acme");
    o.model = QStringLiteral("View 27");
    o.geometry = geometry;
    o.primary = primary;
    return o;
}

}  // namespace

TEST(WaylandOutputs, displayIdentityFollowsConnectorAndUuidFollowsMonitor) {
    WaylandOutput left = Output(QStringLiteral("DP-1"), {0, 0, 1920, 1080});
    WaylandOutput right = Output(QStringLiteral("DP-2"), {1920, 0, 1920, 1080});
    EXPECT_NE(WaylandDisplayID(left.name), 0u);
    EXPECT_EQ(WaylandDisplayID(left.name), WaylandDisplayID(QStringLiteral("DP-1")));
    EXPECT_NE(WaylandDisplayID(left.name), WaylandDisplayID(right.name));
    // Same make and model without serial numbers: the connector tells them apart.
    EXPECT_NE(WaylandDisplayUuid(left), WaylandDisplayUuid(right));
    // With a serial number the monitor keeps its UUID on another connector.
    left.serialNumber = right.serialNumber = QStringLiteral("SN123");
    // The connector names still differ here; once a serial number is known they no longer count.
    EXPECT_EQ(WaylandDisplayUuid(left), WaylandDisplayUuid(right));
    right.serialNumber = QStringLiteral("SN124");
    EXPECT_NE(WaylandDisplayUuid(left), WaylandDisplayUuid(right));
    // 32 hexadecimal digits and four hyphens, in upper case.
    EXPECT_EQ(WaylandDisplayUuid(left).size(), 36);
    EXPECT_EQ(WaylandDisplayUuid(left), WaylandDisplayUuid(left).toUpper());
}

TEST(WaylandOutputs, screensPutThePrimaryFirstWithBottomLeftFrames) {
    WaylandOutput left = Output(QStringLiteral("DP-1"), {0, 0, 1280, 800});
    // Passed second but marked primary, so it has to move to the front of the screen list.
    WaylandOutput right = Output(QStringLiteral("DP-2"), {1280, 200, 1920, 1080}, true);
    right.availableGeometry = QRectF(1280, 230, 1920, 1050);
    right.scale = 2;
    const std::vector<ScreenInfo> screens = WaylandScreenInfos({left, right});
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].displayID, WaylandDisplayID(QStringLiteral("DP-2")));
    // The y axis is flipped around the primary's bottom edge, at 200 + 1080 = 1280 from the top.
    // That edge becomes y = 0, while x stays 1280.
    EXPECT_EQ(screens[0].frame, QRectF(1280, 0, 1920, 1080));
    // The usable area starts 30 lower but ends at the same edge, 230 + 1050 = 1280, so y is 0 and
    // only the height shrinks.
    EXPECT_EQ(screens[0].visibleFrame, QRectF(1280, 0, 1920, 1050));
    EXPECT_EQ(screens[0].backingScaleFactor, 2);
    EXPECT_EQ(screens[0].localizedName, QStringLiteral("DP-2"));
    // The other's bottom edge lies 480 points above the primary's.
    EXPECT_EQ(screens[1].frame, QRectF(0, 480, 1280, 800));
    // This output was given no available geometry, so its whole frame counts as visible.
    EXPECT_EQ(screens[1].visibleFrame, screens[1].frame);
    EXPECT_TRUE(WaylandScreenInfos({}).empty());

    const std::vector<ShareableDisplay> displays = WaylandShareableDisplays({left, right});
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[1].frame, QRectF(1280, 200, 1920, 1080));
    // The width is that of the geometry, not multiplied by the scale of 2.
    EXPECT_EQ(displays[1].width, 1920);
    EXPECT_EQ(displays[1].displayID, screens[0].displayID);
}

TEST(PlatformChoice, sessionPicksTheBackendUnlessOneIsNamed) {
    struct Case {
        const char* requested;
        const char* waylandDisplay;
        const char* sessionType;
        const char* chosen;
    };
    // A requested name wins over everything. Without one, either a Wayland display name or the
    // session type "wayland" is enough for that backend, and x11 is the fallback.
    const Case cases[] = {
        {"", "", "", "x11"},
        {"", "", "x11", "x11"},
        {"", "wayland-1", "", "wayland"},
        {"", "", "wayland", "wayland"},
        {"x11", "wayland-1", "wayland", "x11"},  // XWayland, forced
        {"wayland", "", "x11", "wayland"},
        {"sim", "wayland-1", "", "sim"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChoosePlatformName(QString::fromLatin1(c.requested),
                                     QString::fromLatin1(c.waylandDisplay),
                                     QString::fromLatin1(c.sessionType)),
                  QString::fromLatin1(c.chosen))
            << c.requested << "/" << c.waylandDisplay << "/" << c.sessionType;
    }
    EXPECT_EQ(ToolkitPluginFor(QStringLiteral("wayland")), QStringLiteral("wayland"));
    EXPECT_EQ(ToolkitPluginFor(QStringLiteral("x11")), QStringLiteral("xcb"));
    EXPECT_TRUE(ToolkitPluginFor(QStringLiteral("sim")).isEmpty());
    // A relative name is joined to the runtime directory and an empty one becomes wayland-0. An
    // absolute path needs no directory; a relative name without one gives an empty path.
    EXPECT_EQ(WaylandSocketPath(QStringLiteral("wayland-1"), QStringLiteral("/run/user/5")),
              QStringLiteral("/run/user/5/wayland-1"));
    EXPECT_EQ(WaylandSocketPath({}, QStringLiteral("/run/user/5")),
              QStringLiteral("/run/user/5/wayland-0"));
    EXPECT_EQ(WaylandSocketPath(QStringLiteral("/tmp/w"), {}), QStringLiteral("/tmp/w"));
    EXPECT_TRUE(WaylandSocketPath(QStringLiteral("wayland-1"), {}).isEmpty());
}
