#include "platform/wayland/shell/WaylandShellSetup.h"

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QWindow>
#include <QtPlugin>

Q_IMPORT_PLUGIN(OverlayShellPlugin)

void PrepareWaylandShell() {
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_SHELL_INTEGRATION")) {
        qputenv("QT_WAYLAND_SHELL_INTEGRATION", "overpane-shell;xdg-shell");
    }
    // Layer surfaces are placed where the application puts them; without this Qt reports every
    // window at its screen's corner.
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_FIXED_POSITIONS")) {
        qputenv("QT_WAYLAND_DISABLE_FIXED_POSITIONS", "1");
    }
}

bool WaylandFloatsInOverlayLayer() {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (native == nullptr) {
        return false;
    }
    // Asked with a window that was never shown: another shell (Qt's xdg-shell, when this one
    // was not taken) reads the window's platform window, which a null window would not have.
    QWindow unshown;
    return native->nativeResourceForWindow("ovpane-layer-shell", &unshown) != nullptr;
}
