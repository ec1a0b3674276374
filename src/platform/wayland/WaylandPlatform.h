#pragma once

#include "platform/Platform.h"

class WaylandOutputList;
class WaylandToplevelList;
class WaylandCaptureService;
class WaylandWindowServer;
class WaylandWorkspace;
class WaylandPanelService;
class WaylandHotkeyService;
class LogindSession;
class XdgAutostartLoginItems;
class RealClock;

/// The Wayland backend: the toolkit's outputs, the compositor's windows where it lists them
/// (wlr foreign-toplevel), displays captured through the desktop portal's screen cast and
/// PipeWire, windows shared through the portal's dialog, logind and XDG autostart. What a
/// Wayland client cannot learn or do (workspaces, global keys, staying above others) each
/// service says it cannot.
class WaylandPlatform final : public Platform {
  public:
    /// Makes the backend for the running Qt application, which must be on Qt's Wayland plugin;
    /// the error says why not.
    static PlatformResult connect();
    ~WaylandPlatform() override;

    QString name() const override { return QStringLiteral("wayland"); }
    PlatformAbilities abilities() const override;
    CaptureService& capture() override;
    WindowServer& windowServer() override;
    SessionService& session() override;
    Workspace& workspace() override;
    LoginItemService& loginItems() override;
    HotkeyService& hotkeys() override;
    PanelService& panels() override;
    Clock& clock() override;

  private:
    WaylandPlatform();

    std::unique_ptr<WaylandOutputList> _outputs;
    std::unique_ptr<WaylandToplevelList> _toplevels;
    unsigned _portalSourceTypes = 0;  ///< what the portal's ScreenCast offers; 0 when unknown
    std::unique_ptr<WaylandCaptureService> _capture;
    std::unique_ptr<WaylandWindowServer> _windowServer;
    std::unique_ptr<LogindSession> _session;
    std::unique_ptr<WaylandWorkspace> _workspace;
    std::unique_ptr<XdgAutostartLoginItems> _loginItems;
    std::unique_ptr<WaylandHotkeyService> _hotkeys;
    std::unique_ptr<WaylandPanelService> _panels;
    std::unique_ptr<RealClock> _clock;
};
