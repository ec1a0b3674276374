/*
 * Declares a WindowServer whose answers all come from one shared scene, so servers built on the
 * same scene agree with each other. Code under test holds it through the base interface.
 */
#pragma once

#include "platform/WindowServer.h"

// A forward declaration is enough for the shared_ptr member; the source file includes the full
// type.
class SimScene;

/// The window server of the simulated platform; answers from the scene, and answers empty for
/// a function the scene marks absent.
class SimWindowServer final : public WindowServer {
  public:
    explicit SimWindowServer(std::shared_ptr<SimScene> scene);

    bool provides(WindowServerFunction function) const override;
    int mainConnectionID() override;
    QVariantList copyManagedDisplaySpaces(int connection) override;
    // The outer optional is empty when the function is missing; otherwise entry i holds the spaces
    // of windows[i].
    std::optional<std::vector<std::vector<SpaceID>>> copySpacesForWindows(
        int connection, int mask, const std::vector<WindowID>& windows) override;
    std::optional<std::vector<WindowID>> copyWindowsWithOptionsAndTags(int connection, int owner,
                                                                       SpaceID space,
                                                                       int options) override;
    bool managedDisplayIsAnimating(int connection, const QString& displayIdentifier) override;
    // Returns the scene's result code, or -1 when the function is missing.
    int enableWindowOcclusionNotifications(int connection, WindowID window, bool enable) override;
    std::vector<WindowRow> windowList(unsigned options, WindowID relativeTo) override;
    // Default arguments follow the static type of the call, so this one applies only to calls made
    // through SimWindowServer itself.
    std::vector<WindowRow> windowDescriptions(const std::vector<WindowID>& windows,
                                              unsigned options = kWindowListOptionAll) override;
    std::vector<ScreenInfo> screens() override;
    QRectF displayBounds(DisplayID display) override;
    std::optional<QString> displayUUID(DisplayID display) override;
    DisplayID mainDisplayID() override;
    bool screensHaveSeparateSpaces() override;

  private:
    std::shared_ptr<SimScene> _scene;
};
