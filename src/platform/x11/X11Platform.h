#pragma once

#include "platform/Platform.h"

class X11Connection;
class X11Redirects;
class X11WindowServer;
class X11CaptureService;
class X11Workspace;
class X11PanelService;
class LogindSession;
class XdgAutostartLoginItems;
class X11HotkeyService;
class RealClock;

/// The real backend: the X server of a display, its window manager, logind and XDG autostart.
class X11Platform final : public Platform {
  public:
    /// Connects to the display (empty: $DISPLAY); the error says which display could not be opened.
    static PlatformResult connect(const QString& displayName = {});
    ~X11Platform() override;

    QString name() const override { return QStringLiteral("x11"); }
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
    X11Platform(std::shared_ptr<X11Connection> connection, const QString& displayName);

    std::shared_ptr<X11Connection> _connection;
    std::shared_ptr<X11Redirects> _redirects;
    std::unique_ptr<X11WindowServer> _windowServer;
    std::unique_ptr<X11CaptureService> _capture;
    std::unique_ptr<LogindSession> _session;
    std::unique_ptr<X11Workspace> _workspace;
    std::unique_ptr<XdgAutostartLoginItems> _loginItems;
    std::unique_ptr<X11HotkeyService> _hotkeys;
    std::unique_ptr<X11PanelService> _panels;
    std::unique_ptr<RealClock> _clock;
};
