#pragma once

#include "platform/CaptureService.h"
#include "platform/Clock.h"
#include "platform/HotkeyService.h"
#include "platform/LoginItemService.h"
#include "platform/PanelService.h"
#include "platform/SessionService.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"

/// One backend of the platform boundary: every outside service the system calls.
class Platform {
  public:
    virtual ~Platform() = default;
    /// "x11" or "sim".
    virtual QString name() const = 0;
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

/// Makes the named backend ("x11" or "sim"); the name comes from OVPANE_PLATFORM, default "x11".
PlatformResult MakePlatform(const QString& name);

/// The backend the process runs on. The process installs one at start; tests install their own.
Platform& CurrentPlatform();
/// True when a backend is installed.
bool HasCurrentPlatform();
/// Installs the process's backend, replacing (and destroying) any earlier one.
void InstallPlatform(std::unique_ptr<Platform> platform);
/// Counts installations, so that what was loaded from one backend is not reused with the next.
unsigned long long PlatformGeneration();
