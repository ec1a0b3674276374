#pragma once

#include "platform/WindowServer.h"

class WaylandOutputList;

/// The window server on Wayland: the screens as the toolkit knows them. A Wayland client learns
/// nothing of other clients' windows or of the compositor's workspaces, so the window lists are
/// empty and none of the desktop functions is provided.
class WaylandWindowServer final : public WindowServer {
  public:
    /// Reads the screens from `outputs`.
    explicit WaylandWindowServer(const WaylandOutputList& outputs) : _outputs(outputs) {}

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
    const WaylandOutputList& _outputs;
};
