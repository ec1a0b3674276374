/*
 * Turns a backend name into a platform or an error text; an empty name selects x11, and names
 * match case-sensitively.
 */
#include "platform/Platform.h"
#include "platform/sim/SimPlatform.h"
#include "platform/x11/X11Platform.h"

PlatformResult MakePlatform(const QString& name) {
    if (name == QLatin1String("sim")) {
        return {SimPlatform::makeDemo(), {}};
    }
    if (name.isEmpty() || name == QLatin1String("x11")) {
        return X11Platform::connect();
    }
    return {
        nullptr,
        QStringLiteral("Unknown platform \"%1\" in OVPANE_PLATFORM (use x11 or sim).").arg(name)};
}
