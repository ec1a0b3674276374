#pragma once

#include "platform/WindowRow.h"

#include <QVariantList>

/// The window server's desktop functions. Each may be absent on a given server; callers ask
/// `provides` and treat an absent one as "cannot say".
enum class WindowServerFunction {
    MainConnectionID,
    CopyManagedDisplaySpaces,
    CopySpacesForWindows,
    CopyWindowsWithOptionsAndTags,
    ManagedDisplayIsAnimating,
    EnableWindowOcclusionNotifications,
};

/// A screen of the window system's screen list.
struct ScreenInfo {
    DisplayID displayID = 0;  ///< the screen's number
    QRectF frame;             ///< window-system convention: origin bottom left of the main screen
    QRectF visibleFrame;      ///< the frame less panels and docks, same convention
    QString localizedName;
    double backingScaleFactor = 1.0;  ///< device pixels per point

    bool operator==(const ScreenInfo&) const = default;
};

/// The window server: desktops and their windows, the window list, displays and screens, and the
/// per-window switch that keeps a covered window rendering.
class WindowServer {
  public:
    virtual ~WindowServer() = default;

    /// True when the server offers that function.
    virtual bool provides(WindowServerFunction function) const = 0;

    /// Connection number passed to the other desktop functions; 0 when absent.
    virtual int mainConnectionID() = 0;
    /// One dictionary per display: "Display Identifier" (UUID text or "Main"), "Current Space"
    /// (a desktop dictionary) and "Spaces" (desktop dictionaries with "ManagedSpaceID" or "id64",
    /// "type", "uuid" or "UUID"). Empty when absent.
    virtual QVariantList copyManagedDisplaySpaces(int connection) = 0;
    /// Desktop identifiers holding each listed window (mask 7: all kinds), one list per window in
    /// the given order, empty for a window that is gone; none when the server cannot say. Asking
    /// for many windows at once costs one query, not one per window.
    virtual std::optional<std::vector<std::vector<SpaceID>>> copySpacesForWindows(
        int connection, int mask, const std::vector<WindowID>& windows) = 0;
    /// Window numbers of a desktop in the server's order (front first), also for a desktop that
    /// is not in front; none when the server cannot say.
    virtual std::optional<std::vector<WindowID>> copyWindowsWithOptionsAndTags(int connection,
                                                                               int owner,
                                                                               SpaceID space,
                                                                               int options) = 0;
    /// True while the display's desktops slide from one to another.
    virtual bool managedDisplayIsAnimating(int connection, const QString& displayIdentifier) = 0;
    /// Turns a window's occlusion notices off (enable false: the owner keeps drawing it while
    /// covered) or on again. Returns 0 on success.
    virtual int enableWindowOcclusionNotifications(int connection, WindowID window,
                                                   bool enable) = 0;

    /// The window list, frontmost first. With kWindowListOptionIncludingWindow only `relativeTo`.
    virtual std::vector<WindowRow> windowList(unsigned options, WindowID relativeTo) = 0;
    /// Descriptions of the listed windows that still exist, in the list's order. Of the options
    /// only kWindowListOptionLayoutOnly counts.
    virtual std::vector<WindowRow> windowDescriptions(const std::vector<WindowID>& windows,
                                                      unsigned options = kWindowListOptionAll) = 0;

    /// The screens, the main screen (with the origin of global coordinates) first.
    virtual std::vector<ScreenInfo> screens() = 0;
    /// The display's bounds in global points, top-left origin; empty when unknown.
    virtual QRectF displayBounds(DisplayID display) = 0;
    /// The display's stable UUID text; none when unknown.
    virtual std::optional<QString> displayUUID(DisplayID display) = 0;
    /// The main display's identifier.
    virtual DisplayID mainDisplayID() = 0;
    /// True when each display has its own desktops.
    virtual bool screensHaveSeparateSpaces() = 0;
};
