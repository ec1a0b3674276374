#include "platform/wayland/WaylandPlatform.h"

#include "platform/LogindSession.h"
#include "platform/RealClock.h"
#include "platform/XdgAutostartLoginItems.h"
#include "platform/wayland/WaylandCaptureService.h"
#include "platform/wayland/WaylandHotkeyService.h"
#include "platform/wayland/WaylandOutputList.h"
#include "platform/wayland/WaylandPanelService.h"
#include "platform/wayland/WaylandWindowServer.h"
#include "platform/wayland/WaylandWorkspace.h"

#include <QDBusConnection>
#include <QGuiApplication>

PlatformResult WaylandPlatform::connect() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return {nullptr, QStringLiteral("The Wayland backend needs the graphical application.")};
    }
    const QString plugin = QGuiApplication::platformName();
    if (!plugin.startsWith(QLatin1String("wayland"))) {
        return {nullptr, QStringLiteral("The Wayland backend needs Qt's Wayland plugin, not "
                                        "\"%1\" (set QT_QPA_PLATFORM=wayland, or "
                                        "OVPANE_PLATFORM=x11 for XWayland).")
                             .arg(plugin)};
    }
    return {std::unique_ptr<Platform>(new WaylandPlatform()), {}};
}

WaylandPlatform::WaylandPlatform()
    : _outputs(std::make_unique<WaylandOutputList>()),
      _capture(std::make_unique<WaylandCaptureService>(*_outputs, QDBusConnection::sessionBus())),
      _windowServer(std::make_unique<WaylandWindowServer>(*_outputs)),
      _session(std::make_unique<LogindSession>()),
      _workspace(std::make_unique<WaylandWorkspace>(*_outputs)),
      _loginItems(
          std::make_unique<XdgAutostartLoginItems>(XdgAutostartLoginItems::defaultFolder())),
      _hotkeys(std::make_unique<WaylandHotkeyService>()),
      _panels(std::make_unique<WaylandPanelService>()),
      _clock(std::make_unique<RealClock>()) {}

WaylandPlatform::~WaylandPlatform() = default;

CaptureService& WaylandPlatform::capture() {
    return *_capture;
}
WindowServer& WaylandPlatform::windowServer() {
    return *_windowServer;
}
SessionService& WaylandPlatform::session() {
    return *_session;
}
Workspace& WaylandPlatform::workspace() {
    return *_workspace;
}
LoginItemService& WaylandPlatform::loginItems() {
    return *_loginItems;
}
HotkeyService& WaylandPlatform::hotkeys() {
    return *_hotkeys;
}
PanelService& WaylandPlatform::panels() {
    return *_panels;
}
Clock& WaylandPlatform::clock() {
    return *_clock;
}

PlatformAbilities WaylandPlatform::abilities() const {
    return PortalMonitorAbilities();
}
