#pragma once

#include "platform/CaptureService.h"
#include "platform/Clock.h"
#include "platform/HotkeyService.h"
#include "platform/LoginItemService.h"
#include "platform/PanelService.h"
#include "platform/SessionService.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"

/// What a backend can capture and do, as the source listing tells scripts and users.
struct PlatformAbilities {
    QString displays;              ///< how displays are captured; empty when they cannot be
    bool windows = false;          ///< single windows: listed, and shared when chosen
    bool desktops = false;         ///< whole desktops (workspaces), also one not in front
    bool regions = false;          ///< a part of a window or of a display
    bool stillImages = false;      ///< previews and still pictures
    bool keepsAbove = false;       ///< floats stay above other windows
    bool allDesktops = false;      ///< floats show on every desktop
    bool globalShortcuts = false;  ///< shortcuts that work while another application has the keys
    QString windowList;            ///< how other windows are listed; empty when they are not
    bool applications = false;     ///< all windows of one application in one float
    /// A listed window cannot be captured directly: choosing it opens the system's own dialog,
    /// where the user grants it.
    bool windowsThroughSystemDialog = false;
    bool windowsWithoutProcess = false;  ///< listed windows may name no owning process

    bool operator==(const PlatformAbilities&) const = default;
};

/// What a backend that sees the whole window server can do: everything, displays captured as
/// `displays` says.
PlatformAbilities WholeWindowServerAbilities(const QString& displays);

/// What a backend that sees only the monitors a desktop portal casts can do: whole displays, and
/// floats that are ordinary windows.
PlatformAbilities PortalMonitorAbilities();

/// What a portal backend can do where the compositor may list its windows (`listing`: how;
/// empty when it does not) and the portal may share single windows (`portalSharesWindows`):
/// PortalMonitorAbilities, plus, when both, windows that are shared through the portal's dialog.
PlatformAbilities PortalDesktopAbilities(const QString& listing, bool portalSharesWindows);

/// One backend of the platform boundary: every outside service the system calls.
class Platform {
  public:
    virtual ~Platform() = default;
    /// "x11", "wayland" or "sim".
    virtual QString name() const = 0;
    /// What this backend can capture and do; a backend that says nothing claims nothing.
    virtual PlatformAbilities abilities() const { return {}; }
    virtual CaptureService& capture() = 0;
    virtual WindowServer& windowServer() = 0;
    virtual SessionService& session() = 0;
    virtual Workspace& workspace() = 0;
    virtual LoginItemService& loginItems() = 0;
    /// Global shortcuts that reach the application whichever one has the keyboard.
    virtual HotkeyService& hotkeys() = 0;
    /// What the application's own floating panels ask of the window manager.
    virtual PanelService& panels() = 0;
    virtual Clock& clock() = 0;
};

/// Result of making a platform: the platform, or a text saying why it could not be made.
struct PlatformResult {
    std::unique_ptr<Platform> platform;
    QString error;
};

/// Makes the named backend ("x11", "wayland" or "sim"); an empty name chooses by the session
/// (ChoosePlatformName). A Wayland backend needs the Qt application to exist first.
PlatformResult MakePlatform(const QString& name);

/// The backend to run: `requested` (OVPANE_PLATFORM) when set; else "wayland" in a Wayland
/// session (a WAYLAND_DISPLAY, or XDG_SESSION_TYPE "wayland"), else "x11".
QString ChoosePlatformName(const QString& requested, const QString& waylandDisplay,
                           const QString& sessionType);
/// ChoosePlatformName of this process's environment.
QString PlatformNameFromEnvironment();
/// The socket of a Wayland display (WAYLAND_DISPLAY: a name under `runtimeDir`, or a path);
/// empty when neither says where it is.
QString WaylandSocketPath(const QString& waylandDisplay, const QString& runtimeDir);
/// The Qt platform plugin a backend needs ("wayland", "xcb"); empty when any will do.
QString ToolkitPluginFor(const QString& platformName);
/// Sets the toolkit up for a backend before the application object is made: the Qt plugin it
/// needs (unless the user named one), and on Wayland the shell that floats take.
void PrepareToolkit(const QString& platformName);

/// The backend the process runs on. The process installs one at start; tests install their own.
Platform& CurrentPlatform();
/// True when a backend is installed.
bool HasCurrentPlatform();
/// Installs the process's backend, replacing (and destroying) any earlier one.
void InstallPlatform(std::unique_ptr<Platform> platform);
/// Counts installations, so that what was loaded from one backend is not reused with the next.
unsigned long long PlatformGeneration();
