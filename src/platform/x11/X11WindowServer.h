#pragma once

#include "platform/WindowServer.h"
#include "platform/x11/X11Desktops.h"
#include "platform/x11/X11MonitorCache.h"
#include "platform/x11/X11Redirects.h"
#include "platform/x11/X11WindowReader.h"

#include <set>

/// The window server over X11: EWMH desktops, client windows, RandR monitors, and Composite
/// redirection as the keep-rendering switch.
class X11WindowServer final : public WindowServer {
  public:
    /// Serves through `connection`; `redirects` is shared with still capture; monitor changes are
    /// watched on a connection of its own to `displayName`.
    X11WindowServer(std::shared_ptr<const X11Connection> connection,
                    std::shared_ptr<X11Redirects> redirects, const QString& displayName = {});

    bool provides(WindowServerFunction function) const override;
    int mainConnectionID() override;
    QVariantList copyManagedDisplaySpaces(int connection) override;
    std::optional<std::vector<std::vector<SpaceID>>> copySpacesForWindows(
        int connection, int mask, const std::vector<WindowID>& windows) override;
    std::optional<std::vector<WindowID>> copyWindowsWithOptionsAndTags(int connection, int owner,
                                                                       SpaceID space,
                                                                       int options) override;
    bool managedDisplayIsAnimating(int connection, const QString& displayIdentifier) override;
    int enableWindowOcclusionNotifications(int connection, WindowID window, bool enable) override;
    std::vector<WindowRow> windowList(unsigned options, WindowID relativeTo) override;
    std::vector<WindowRow> windowDescriptions(const std::vector<WindowID>& windows,
                                              unsigned options = kWindowListOptionAll) override;
    std::vector<ScreenInfo> screens() override;
    QRectF displayBounds(DisplayID display) override;
    std::optional<QString> displayUUID(DisplayID display) override;
    DisplayID mainDisplayID() override;
    bool screensHaveSeparateSpaces() override { return false; }

    /// The counter that makes kept desktop answers stale; whoever learns first that the desktop
    /// in front changed grows it.
    std::shared_ptr<std::atomic<unsigned long long>> desktopChanges() const {
        return _monitors.desktopChanges();
    }

  private:
    bool validConnection(int connection) const { return connection == _x->clientToken(); }

    std::shared_ptr<const X11Connection> _x;
    std::shared_ptr<X11Redirects> _redirects;
    X11WindowReader _reader;
    X11MonitorCache _monitors;
    X11Desktops _desktops;
    std::mutex _lock;
    std::set<WindowID> _keptRendering;  ///< windows whose occlusion notices are off
};
