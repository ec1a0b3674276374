/*
 * Picks a backend by name and readies Qt for it. PrepareToolkit belongs before the application
 * object, and MakePlatform for Wayland after it. Only MakePlatform resolves an empty name from the
 * environment; PrepareToolkit compares the name as given, so an empty one never prepares the
 * Wayland shell.
 */
#include "platform/Platform.h"
#include "platform/sim/SimPlatform.h"
#include "platform/wayland/WaylandPlatform.h"
#include "platform/wayland/shell/WaylandShellSetup.h"
#include "platform/x11/X11Platform.h"

PlatformResult MakePlatform(const QString& name) {
    const QString chosen = name.isEmpty() ? PlatformNameFromEnvironment() : name;
    if (chosen == QLatin1String("sim")) {
        return {SimPlatform::makeDemo(), {}};
    }
    if (chosen == QLatin1String("x11")) {
        return X11Platform::connect();
    }
    if (chosen == QLatin1String("wayland")) {
        return WaylandPlatform::connect();
    }
    return {nullptr,
            QStringLiteral("Unknown platform \"%1\" in OVPANE_PLATFORM (use x11, wayland or sim).")
                .arg(chosen)};
}

void PrepareToolkit(const QString& platformName) {
    const QString plugin = ToolkitPluginFor(platformName);
    // A variable set to an empty value still counts as set here and is left alone.
    if (!plugin.isEmpty() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", plugin.toUtf8());
    }
    if (platformName == QLatin1String("wayland")) {
        PrepareWaylandShell();
    }
}
