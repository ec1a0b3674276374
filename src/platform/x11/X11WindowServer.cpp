/*
 * Answers questions about desktops, client windows and monitors, and switches kept rendering on or
 * off, by combining the X11 readers it owns. The space queries and the occlusion switch first
 * compare the caller's connection number with the client token and refuse a mismatch. Window lists
 * travel from the reader's facts through the monitors' pixel-to-point mapping into rows, which are
 * then selected by option. The readers share one connection, and the monitor cache hands its
 * desktop change counter to the desktop reader. The set of windows kept rendering is guarded by a
 * lock of its own.
 */
#include "platform/x11/X11WindowServer.h"

namespace {
// Facts read with the layout scope carry no title, class or executable, so a caller that needs
// those must leave the layout-only bit unset.
X11ReadScope ScopeOf(unsigned options) {
    return (options & kWindowListOptionLayoutOnly) ? X11ReadScope::Layout
                                                   : X11ReadScope::Everything;
}
}  // namespace

// _desktops is initialised from _monitors, so _monitors has to stay declared before it in the
// class. The connection is copied into each member rather than moved, because later initialisers
// still use it.
X11WindowServer::X11WindowServer(std::shared_ptr<const X11Connection> connection,
                                 std::shared_ptr<X11Redirects> redirects,
                                 const QString& displayName)
    : _x(connection),
      _redirects(std::move(redirects)),
      _reader(connection),
      _monitors(connection, displayName),
      _desktops(connection, _monitors.desktopChanges()) {}

bool X11WindowServer::provides(WindowServerFunction function) const {
    switch (function) {
        case WindowServerFunction::MainConnectionID:
        case WindowServerFunction::CopyManagedDisplaySpaces:
        case WindowServerFunction::CopySpacesForWindows:
        case WindowServerFunction::CopyWindowsWithOptionsAndTags:
        case WindowServerFunction::ManagedDisplayIsAnimating:
            // Always there; without an EWMH window manager they answer "no desktops".
            return true;
        case WindowServerFunction::EnableWindowOcclusionNotifications:
            // Keeping a window rendering means holding a redirect on it, which needs the Composite
            // extension; enableWindowOcclusionNotifications makes the same test before it acts.
            return _x->hasComposite();
    }
    return false;
}

// The number callers have to hand back: validConnection compares against this same token.
int X11WindowServer::mainConnectionID() {
    return _x->clientToken();
}

QVariantList X11WindowServer::copyManagedDisplaySpaces(int connection) {
    if (!validConnection(connection)) {
        return {};
    }
    // Read once and applied to every monitor, because screens do not have separate spaces here.
    // Without a desktop count the answer is an empty list.
    X11DesktopState state = _desktops.state();
    if (!state.count) {
        return {};
    }
    QStringList uuids;
    for (const X11Monitor& m : _monitors.monitors()) {
        uuids.append(X11DisplayUuid(m));
    }
    return X11ManagedDisplaySpaces(uuids, state);
}

std::optional<std::vector<std::vector<SpaceID>>> X11WindowServer::copySpacesForWindows(
    int connection, int, const std::vector<WindowID>& windows) {
    if (!validConnection(connection)) {
        return std::nullopt;
    }
    // One entry comes back per asked window, in order, also for a window that is gone, so callers
    // can match the result to their list by index. No answer at all (nullopt) means a foreign
    // connection or no published desktops.
    X11DesktopMembership membership = _reader.desktopsOf(windows);
    if (!membership.count) {
        return std::nullopt;
    }
    std::vector<std::vector<SpaceID>> spaces;
    spaces.reserve(windows.size());
    for (const X11WindowDesktop& w : membership.windows) {
        spaces.push_back(X11SpacesOfDesktop(w.desktop, *membership.count));
    }
    return spaces;
}

std::optional<std::vector<WindowID>> X11WindowServer::copyWindowsWithOptionsAndTags(int connection,
                                                                                    int,
                                                                                    SpaceID space,
                                                                                    int) {
    if (!validConnection(connection)) {
        return std::nullopt;
    }
    // The client list and the desktops are two reads, so a window can vanish in between; its entry
    // then has exists unset and is skipped below.
    const std::vector<WindowID> clients = _reader.clientsFrontFirst();
    X11DesktopMembership membership = _reader.desktopsOf(clients);
    if (!membership.count) {
        return std::nullopt;
    }
    std::vector<WindowID> windows;
    // Space ids count from 1 and desktop indexes from 0. With 4 desktops, space 3 looks for index
    // 2, while spaces 0 and 5 give an empty list, which differs from the nullopt for "no
    // desktops".
    if (space == 0 || space > *membership.count) {
        return windows;
    }
    const uint32_t index = uint32_t(space - 1);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const X11WindowDesktop& w = membership.windows[i];
        // Minimised windows belong to the desktop but show nothing on it.
        if (w.exists && !w.hidden && w.desktop &&
            (*w.desktop == index || *w.desktop == kX11AllDesktops)) {
            windows.push_back(clients[i]);
        }
    }
    return windows;
}

bool X11WindowServer::managedDisplayIsAnimating(int, const QString&) {
    return false;  // X11 desktop switches are instant
}

// Turning the notices off takes a redirect on the window, and turning them on gives it back.
// Returns 0 on success and 1 on failure.
int X11WindowServer::enableWindowOcclusionNotifications(int connection, WindowID window,
                                                        bool enable) {
    if (!validConnection(connection) || !_x->hasComposite()) {
        return 1;
    }
    // Held across acquire and release, so that two threads cannot both find the window absent and
    // take two redirects for it.
    std::lock_guard guard(_lock);
    const bool kept = _keptRendering.count(window) > 0;
    if (!enable) {
        // At most one redirect is held per window: off, off, on acquires once and releases once,
        // and a second "on" then returns 1.
        if (kept) {
            return 0;
        }
        if (_redirects->acquire(window)) {
            return 1;
        }
        _keptRendering.insert(window);
        return 0;
    }
    if (!kept) {
        return 1;  // nothing of ours to turn back on
    }
    _keptRendering.erase(window);
    return _redirects->release(window) ? 1 : 0;
}

std::vector<WindowRow> X11WindowServer::windowList(unsigned options, WindowID relativeTo) {
    const unsigned relativeOptions =
        kWindowListOptionOnScreenAboveWindow | kWindowListOptionOnScreenBelowWindow;
    if ((options & kWindowListOptionIncludingWindow) && !(options & relativeOptions)) {
        // Just that one window, also when it is not a managed client.
        return windowDescriptions({relativeTo}, options);
    }
    std::vector<WindowRow> rows;
    // Taken once before the loop, so that all rows of one list are in the same point coordinates
    // even if the monitors change meanwhile.
    const PointMapping mapping = _monitors.mapping();
    for (const X11WindowFacts& f : _reader.readClients(ScopeOf(options))) {
        rows.push_back(X11WindowRowFromFacts(f, mapping));
    }
    // Selection comes last because "above" and "below" are places in the whole front-first list,
    // which must not be thinned out before.
    return X11SelectWindowRows(std::move(rows), options, relativeTo);
}

// Windows that no longer exist are left out, so the result can be shorter than the request and
// must not be matched to it by index.
std::vector<WindowRow> X11WindowServer::windowDescriptions(const std::vector<WindowID>& windows,
                                                           unsigned options) {
    std::vector<WindowRow> rows;
    const PointMapping mapping = _monitors.mapping();
    for (const X11WindowFacts& f : _reader.read(windows, ScopeOf(options))) {
        rows.push_back(X11WindowRowFromFacts(f, mapping));
    }
    return rows;
}

std::vector<ScreenInfo> X11WindowServer::screens() {
    return X11ScreenInfos(_monitors.monitors(), _monitors.reader().workarea(), _monitors.mapping());
}

// Monitor rectangles are in pixels and the answer is in points. An unknown display gives an empty
// rectangle.
QRectF X11WindowServer::displayBounds(DisplayID display) {
    for (const X11Monitor& m : _monitors.monitors()) {
        if (m.displayID == display) {
            return _monitors.mapping().pointsFromPixels(m.rect);
        }
    }
    return {};
}

std::optional<QString> X11WindowServer::displayUUID(DisplayID display) {
    for (const X11Monitor& m : _monitors.monitors()) {
        if (m.displayID == display) {
            return X11DisplayUuid(m);
        }
    }
    return std::nullopt;
}

DisplayID X11WindowServer::mainDisplayID() {
    auto monitors = _monitors.monitors();
    // The index is negative when there is no main monitor, and the answer is then display 0.
    int main = X11MainMonitorIndex(monitors);
    return main < 0 ? 0 : monitors[main].displayID;
}
