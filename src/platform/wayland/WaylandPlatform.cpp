/*
 * Gives out the Wayland backend only when the process runs a graphical Qt application on the
 * Wayland plugin. The constructor then builds the services in one pass, the output and toplevel
 * lists first because others are built on them, and asks the desktop portal once for its source
 * types. The accessors lend references to objects the platform owns, so these must not outlive it.
 * What the backend can do is put together on request from the toplevel list's present state and
 * the portal's answer kept from the start.
 */
#include "platform/wayland/WaylandPlatform.h"

#include "platform/LogindSession.h"
#include "platform/RealClock.h"
#include "platform/XdgAutostartLoginItems.h"
#include "platform/wayland/PortalScreenCast.h"
#include "platform/wayland/WaylandCaptureService.h"
#include "platform/wayland/WaylandHotkeyService.h"
#include "platform/wayland/WaylandOutputList.h"
#include "platform/wayland/WaylandPanelService.h"
#include "platform/wayland/WaylandToplevelList.h"
#include "platform/wayland/WaylandWindowServer.h"
#include "platform/wayland/WaylandWorkspace.h"
#include "platform/wayland/shell/WaylandShellSetup.h"

#include <QDBusConnection>
#include <QGuiApplication>

PlatformResult WaylandPlatform::connect() {
    // The cast gives null both when there is no application object yet and when it is a plain
    // QCoreApplication, so platformName() is asked only where a GUI application exists.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return {nullptr, QStringLiteral("The Wayland backend needs the graphical application.")};
    }
    const QString plugin = QGuiApplication::platformName();
    // A prefix test, so variants such as "wayland-egl" pass as well as "wayland".
    if (!plugin.startsWith(QLatin1String("wayland"))) {
        return {nullptr, QStringLiteral("The Wayland backend needs Qt's Wayland plugin, not "
                                        "\"%1\" (set QT_QPA_PLATFORM=wayland, or "
                                        "OVPANE_PLATFORM=x11 for XWayland).")
                             .arg(plugin)};
    }
    // The constructor is private, which std::make_unique could not reach, hence the plain new.
    return {std::unique_ptr<Platform>(new WaylandPlatform()), {}};
}

namespace {

// Read once at start, as the abilities must be known before anything is offered; a portal that
// does not answer soon offers nothing beyond what the displays need.
constexpr int kPortalReadTimeoutMs = 1500;

}  // namespace

// Members are initialised in the header's declaration order, whatever the order here: _outputs and
// _toplevels must stay declared before the services that are passed them. Destruction runs in
// reverse, so the lists also go last.
WaylandPlatform::WaylandPlatform()
    : _outputs(std::make_unique<WaylandOutputList>()),
      _toplevels(std::make_unique<WaylandToplevelList>()),
      _capture(std::make_unique<WaylandCaptureService>(*_outputs, *_toplevels,
                                                       QDBusConnection::sessionBus())),
      _windowServer(std::make_unique<WaylandWindowServer>(*_outputs, *_toplevels)),
      _session(std::make_unique<LogindSession>()),
      _workspace(std::make_unique<WaylandWorkspace>(*_outputs)),
      _loginItems(
          std::make_unique<XdgAutostartLoginItems>(XdgAutostartLoginItems::defaultFolder())),
      _hotkeys(std::make_unique<WaylandHotkeyService>()),
      _panels(std::make_unique<WaylandPanelService>()),
      _clock(std::make_unique<RealClock>()) {
    // Without an answer _portalSourceTypes stays 0, and the window bit tested in abilities() is
    // then clear.
    if (const std::optional<PortalCapabilities> portal =
            ReadPortalCapabilities(QDBusConnection::sessionBus(), kPortalReadTimeoutMs)) {
        _portalSourceTypes = portal->sourceTypes;
    }
}

// Defaulted here because the header only forward-declares the services, and unique_ptr needs their
// full types to delete them.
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

// The listing text can change between calls, as offered() turns false when the compositor stops
// its list; the portal part stays as read at construction.
PlatformAbilities WaylandPlatform::abilities() const {
    const QString listing =
        _toplevels->offered()
            ? QStringLiteral(
                  "wlr foreign-toplevel list: titles and application ids, positions "
                  "only as the output each window is on")
            : QString();
    PlatformAbilities abilities =
        PortalDesktopAbilities(listing, (_portalSourceTypes & kPortalSourceWindow) != 0);
    // In the overlay layer a float is above every window, on every workspace of its output.
    abilities.keepsAbove = WaylandFloatsInOverlayLayer();
    return abilities;
}
