/*
 * Answers window and display queries from the output list and the toplevel list, and gives a fixed
 * negative or empty answer to those about spaces, animation and occlusion. Nothing is cached: each
 * query takes the lists as they are at that moment, so two calls in a row may differ. Window
 * queries go through rows(), which joins both lists, and then filter or pick from its result.
 */
#include "platform/wayland/WaylandWindowServer.h"

#include "platform/BuildInfo.h"
#include "platform/wayland/WaylandOutputList.h"
#include "platform/wayland/WaylandToplevelList.h"

#include <unistd.h>

// False whatever the function, in line with the fixed answers of the methods that follow.
bool WaylandWindowServer::provides(WindowServerFunction function) const {
    (void)function;
    return false;
}

QVariantList WaylandWindowServer::copyManagedDisplaySpaces(int connection) {
    (void)connection;
    return {};
}

std::optional<std::vector<std::vector<SpaceID>>> WaylandWindowServer::copySpacesForWindows(
    int connection, int mask, const std::vector<WindowID>& windows) {
    (void)connection;
    (void)mask;
    (void)windows;
    // No value, rather than an empty vector, which would read as an answer that the windows are on
    // no space.
    return std::nullopt;
}

std::optional<std::vector<WindowID>> WaylandWindowServer::copyWindowsWithOptionsAndTags(
    int connection, int owner, SpaceID space, int options) {
    (void)connection;
    (void)owner;
    (void)space;
    (void)options;
    return std::nullopt;
}

bool WaylandWindowServer::managedDisplayIsAnimating(int connection,
                                                    const QString& displayIdentifier) {
    (void)connection;
    (void)displayIdentifier;
    return false;
}

int WaylandWindowServer::enableWindowOcclusionNotifications(int connection, WindowID window,
                                                            bool enable) {
    (void)connection;
    (void)window;
    (void)enable;
    return -1;
}

// Passing the application's own id and process id marks its windows with a real owner; rows of
// other applications have no owner process.
std::vector<WindowRow> WaylandWindowServer::rows() const {
    return WaylandWindowRows(WaylandShareableWindows(_toplevels.toplevels(), _outputs.outputs(),
                                                     QStringLiteral(OVPANE_APP_ID), getpid()));
}

std::vector<WindowRow> WaylandWindowServer::windowList(unsigned options, WindowID relativeTo) {
    if ((options & (kWindowListOptionOnScreenAboveWindow | kWindowListOptionOnScreenBelowWindow)) !=
        0) {
        return {};  // the compositor tells no stacking
    }
    std::vector<WindowRow> listed = rows();
    // The two filters add up. Asked for one window and for on-screen windows only, a minimized
    // window gives an empty list.
    if ((options & kWindowListOptionIncludingWindow) != 0) {
        std::erase_if(listed, [&](const WindowRow& row) { return row.number != relativeTo; });
    }
    if ((options & kWindowListOptionOnScreenOnly) != 0) {
        // A row that does not say whether it is on screen is treated as off screen.
        std::erase_if(listed, [](const WindowRow& row) { return !row.isOnscreen.value_or(false); });
    }
    return listed;
}

// The result follows the order of the request: 7, 3, 7 gives the row of 7 twice, with 3 between,
// and an id that is not listed adds nothing. The rows are read once, so they all describe the same
// moment.
std::vector<WindowRow> WaylandWindowServer::windowDescriptions(const std::vector<WindowID>& windows,
                                                               unsigned options) {
    (void)options;
    std::vector<WindowRow> listed = rows();
    std::vector<WindowRow> described;
    for (WindowID window : windows) {
        for (const WindowRow& row : listed) {
            if (row.number == window) {
                described.push_back(row);
            }
        }
    }
    return described;
}

std::vector<ScreenInfo> WaylandWindowServer::screens() {
    return WaylandScreenInfos(_outputs.outputs());
}

// Display ids are not stored anywhere here; each output's id is worked out again from its name and
// compared. An id that matches no output gives an empty rectangle.
QRectF WaylandWindowServer::displayBounds(DisplayID display) {
    for (const WaylandOutput& o : _outputs.outputs()) {
        if (WaylandDisplayID(o.name) == display) {
            return o.geometry;
        }
    }
    return {};
}

std::optional<QString> WaylandWindowServer::displayUUID(DisplayID display) {
    for (const WaylandOutput& o : _outputs.outputs()) {
        if (WaylandDisplayID(o.name) == display) {
            return WaylandDisplayUuid(o);
        }
    }
    return std::nullopt;
}

// Takes the first entry of the screen list as the main display, so it depends on the order
// WaylandScreenInfos returns; 0 when there are no outputs.
DisplayID WaylandWindowServer::mainDisplayID() {
    const std::vector<ScreenInfo> screens = WaylandScreenInfos(_outputs.outputs());
    return screens.empty() ? 0 : screens.front().displayID;
}
