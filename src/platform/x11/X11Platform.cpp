/*
 * Opens one X connection and builds every service of the backend around it, then hands them out by
 * reference. The window server and the capture service share one redirect counter, so a window
 * held by both stays redirected until the last hold is released. Members are destroyed in reverse
 * order, so the services go before the redirects and the connection they were built on. The
 * returned references live only as long as this object.
 */
#include "platform/x11/X11Platform.h"

#include "platform/LogindSession.h"
#include "platform/RealClock.h"
#include "platform/XdgAutostartLoginItems.h"
#include "platform/x11/X11CaptureService.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11HotkeyService.h"
#include "platform/x11/X11PanelService.h"
#include "platform/x11/X11Redirects.h"
#include "platform/x11/X11ToolkitScales.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/X11Workspace.h"

PlatformResult X11Platform::connect(const QString& displayName) {
    std::shared_ptr<X11Connection> connection = X11Connection::open(displayName);
    if (!connection) {
        // With an empty name the message quotes DISPLAY, as empty quotes would not tell the user
        // which display failed.
        QString shown = displayName.isEmpty() ? qEnvironmentVariable("DISPLAY") : displayName;
        return {nullptr, QStringLiteral("Cannot open the X display \"%1\".").arg(shown)};
    }
    // The constructor is private, so std::make_unique could not reach it.
    return {std::unique_ptr<Platform>(new X11Platform(std::move(connection), displayName)), {}};
}

X11Platform::X11Platform(std::shared_ptr<X11Connection> connection, const QString& displayName)
    : _connection(connection),
      _redirects(std::make_shared<X11Redirects>(connection)),
      _windowServer(std::make_unique<X11WindowServer>(connection, _redirects, displayName)),
      _capture(std::make_unique<X11CaptureService>(connection, _redirects, displayName)),
      _session(std::make_unique<LogindSession>()),
      _workspace(std::make_unique<X11Workspace>(connection, displayName)),
      _loginItems(
          std::make_unique<XdgAutostartLoginItems>(XdgAutostartLoginItems::defaultFolder())),
      _hotkeys(std::make_unique<X11HotkeyService>()),
      _panels(std::make_unique<X11PanelService>(connection)),
      _clock(std::make_unique<RealClock>()) {
    X11ToolkitScales::watch();
    // Needs both services built, hence here in the body: the workspace goes by the window server's
    // own record of desktop changes.
    _workspace->setDesktopChanges(_windowServer->desktopChanges());
}

// Defined here because the header only forward-declares the services, and std::unique_ptr needs
// their full types to delete them.
X11Platform::~X11Platform() = default;

CaptureService& X11Platform::capture() {
    return *_capture;
}
WindowServer& X11Platform::windowServer() {
    return *_windowServer;
}
SessionService& X11Platform::session() {
    return *_session;
}
Workspace& X11Platform::workspace() {
    return *_workspace;
}
LoginItemService& X11Platform::loginItems() {
    return *_loginItems;
}
HotkeyService& X11Platform::hotkeys() {
    return *_hotkeys;
}
PanelService& X11Platform::panels() {
    return *_panels;
}
Clock& X11Platform::clock() {
    return *_clock;
}

PlatformAbilities X11Platform::abilities() const {
    return WholeWindowServerAbilities(
        QStringLiteral("X server (Composite, composed without Overpane's own windows)"));
}
