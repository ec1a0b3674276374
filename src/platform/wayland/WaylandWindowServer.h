#pragma once

#include "platform/WindowServer.h"

class WaylandOutputList;
class WaylandToplevelList;

/// The window server on Wayland: the screens as the toolkit knows them, and the windows where the
/// compositor lists them (wlr foreign-toplevel: titles and app ids, no geometry, no stacking;
/// see WaylandShareableWindows). The compositor's workspaces are not told to clients, so none
/// of the desktop functions is provided.
class WaylandWindowServer final : public WindowServer {
  public:
    /// Reads the screens from `outputs` and the windows from `toplevels`.
    WaylandWindowServer(const WaylandOutputList& outputs, const WaylandToplevelList& toplevels)
        : _outputs(outputs), _toplevels(toplevels) {}

    bool provides(WindowServerFunction function) const override;
    int mainConnectionID() override { return 0; }
    QVariantList copyManagedDisplaySpaces(int connection) override;
    std::optional<std::vector<std::vector<SpaceID>>> copySpacesForWindows(
        int connection, int mask, const std::vector<WindowID>& windows) override;
    std::optional<std::vector<WindowID>> copyWindowsWithOptionsAndTags(int connection, int owner,
                                                                       SpaceID space,
                                                                       int options) override;
    bool managedDisplayIsAnimating(int connection, const QString& displayIdentifier) override;
    /// Fails (-1): a Wayland client cannot keep another client drawing.
    int enableWindowOcclusionNotifications(int connection, WindowID window, bool enable) override;
    /// The listed windows; relative to a window (above, below) it cannot say, and lists none.
    std::vector<WindowRow> windowList(unsigned options, WindowID relativeTo) override;
    std::vector<WindowRow> windowDescriptions(const std::vector<WindowID>& windows,
                                              unsigned options) override;
    std::vector<ScreenInfo> screens() override;
    QRectF displayBounds(DisplayID display) override;
    std::optional<QString> displayUUID(DisplayID display) override;
    DisplayID mainDisplayID() override;
    /// False: which workspaces the compositor keeps per output is not told to clients.
    bool screensHaveSeparateSpaces() override { return false; }

  private:
    std::vector<WindowRow> rows() const;

    const WaylandOutputList& _outputs;
    const WaylandToplevelList& _toplevels;
};
