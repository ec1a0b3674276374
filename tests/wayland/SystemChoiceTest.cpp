// What a portal grant is, from its stream and the kinds the user could choose from.
#include "platform/wayland/WaylandCaptureService.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: the types asked for, what the stream came back with, and the kind that
// must follow. An unset position means that the stream carried none.
struct KindCase {
    const char* name;
    unsigned selectedTypes;
    unsigned streamType;
    std::optional<QPoint> position;
    SystemChoice::Kind expected;
};

TEST(SystemChoice, theKindFollowsWhatCouldBeChosenThenTheStream) {
    using Kind = SystemChoice::Kind;
    // The types asked for come first: with monitors only, the kind is Monitor whatever the
    // stream's tag. With both types asked for, the tag decides, and a virtual screen counts as a
    // window. Only an untagged stream (0) falls back on its position: present gives Monitor,
    // absent gives Window.
    const KindCase cases[] = {
        // xdg-desktop-portal-wlr 0.7 tags every stream a window, monitors too.
        {"monitorsOnlyDespiteAWindowTag", kPortalSourceMonitor, kPortalSourceWindow, QPoint(0, 0),
         Kind::Monitor},
        {"monitorsOnlyUntagged", kPortalSourceMonitor, 0, std::nullopt, Kind::Monitor},
        {"bothOfferedAMonitor", kPortalSourceMonitor | kPortalSourceWindow, kPortalSourceMonitor,
         QPoint(0, 0), Kind::Monitor},
        {"bothOfferedAWindow", kPortalSourceMonitor | kPortalSourceWindow, kPortalSourceWindow,
         std::nullopt, Kind::Window},
        {"bothOfferedAVirtualScreen", kPortalSourceMonitor | kPortalSourceWindow,
         kPortalSourceVirtual, std::nullopt, Kind::Window},
        {"bothOfferedUntaggedWithAPosition", kPortalSourceMonitor | kPortalSourceWindow, 0,
         QPoint(1920, 0), Kind::Monitor},
        {"bothOfferedUntaggedWithoutAPosition", kPortalSourceMonitor | kPortalSourceWindow, 0,
         std::nullopt, Kind::Window},
    };
    for (const KindCase& c : cases) {
        PortalStream stream;
        stream.sourceType = c.streamType;
        stream.position = c.position;
        EXPECT_EQ(SystemChoiceFromPortal(stream, {}, c.selectedTypes).kind, c.expected) << c.name;
    }
}

TEST(SystemChoice, aMonitorKeepsItsPlaceSizeAndTokenAWindowNoPlace) {
    PortalStream monitor;
    monitor.sourceType = kPortalSourceMonitor;
    monitor.position = QPoint(1920, 0);
    monitor.size = QSize(1280, 800);
    const SystemChoice granted = SystemChoiceFromPortal(monitor, "token", kPortalSourceMonitor);
    EXPECT_EQ(granted.position, QPointF(1920, 0));
    EXPECT_EQ(granted.size, QSizeF(1280, 800));
    EXPECT_EQ(granted.restoreToken, QStringLiteral("token"));

    // The copy keeps the position (1920, 0), so its absence from the result below must come from
    // the kind and not from missing input.
    PortalStream window = monitor;
    window.sourceType = kPortalSourceWindow;
    // Both types have to be passed here: with monitors alone the window tag would be overruled and
    // the kind would be Monitor.
    const SystemChoice chosen =
        SystemChoiceFromPortal(window, {}, kPortalSourceMonitor | kPortalSourceWindow);
    EXPECT_EQ(chosen.kind, SystemChoice::Kind::Window);
    EXPECT_FALSE(chosen.position.has_value()) << "a window's place on screen is not a display's";
    EXPECT_EQ(chosen.size, QSizeF(1280, 800));
}

}  // namespace
