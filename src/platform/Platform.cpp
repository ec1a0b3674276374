#include "platform/Platform.h"

#include <atomic>
#include <cstdlib>

namespace {
// The process-wide backend: the one slot the system loads once at start, like a loader table.
std::unique_ptr<Platform>& Slot() {
    static std::unique_ptr<Platform> installed;
    return installed;
}
std::atomic<unsigned long long> gGeneration{0};
}  // namespace

Platform& CurrentPlatform() {
    auto& slot = Slot();
    if (!slot) {
        std::abort();  // a programming error: the process installs a platform before use
    }
    return *slot;
}

bool HasCurrentPlatform() {
    return Slot() != nullptr;
}

void InstallPlatform(std::unique_ptr<Platform> platform) {
    Slot() = std::move(platform);
    gGeneration.fetch_add(1);
}

unsigned long long PlatformGeneration() {
    return gGeneration.load();
}

QString ChoosePlatformName(const QString& requested, const QString& waylandDisplay,
                           const QString& sessionType) {
    if (!requested.isEmpty()) {
        return requested;
    }
    if (!waylandDisplay.isEmpty() ||
        sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("wayland");
    }
    return QStringLiteral("x11");
}

QString PlatformNameFromEnvironment() {
    return ChoosePlatformName(qEnvironmentVariable("OVPANE_PLATFORM"),
                              qEnvironmentVariable("WAYLAND_DISPLAY"),
                              qEnvironmentVariable("XDG_SESSION_TYPE"));
}

QString WaylandSocketPath(const QString& waylandDisplay, const QString& runtimeDir) {
    const QString name = waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay;
    if (name.startsWith(QLatin1Char('/'))) {
        return name;
    }
    return runtimeDir.isEmpty() ? QString() : runtimeDir + QLatin1Char('/') + name;
}

QString ToolkitPluginFor(const QString& platformName) {
    if (platformName == QLatin1String("wayland")) {
        return QStringLiteral("wayland");
    }
    if (platformName == QLatin1String("x11")) {
        return QStringLiteral("xcb");  // on a Wayland desktop: XWayland, as the backend expects
    }
    return {};
}

PlatformAbilities WholeWindowServerAbilities(const QString& displays) {
    PlatformAbilities a;
    a.displays = displays;
    a.windows = true;
    a.desktops = true;
    a.regions = true;
    a.stillImages = true;
    a.keepsAbove = true;
    a.allDesktops = true;
    a.globalShortcuts = true;
    a.windowList = QStringLiteral("the window server's window list");
    a.applications = true;
    return a;
}

PlatformAbilities PortalMonitorAbilities() {
    PlatformAbilities a;
    // The compositor shows other clients to nobody: the portal's whole monitors are all there is.
    a.displays = QStringLiteral("desktop portal screen cast (PipeWire), the whole monitor");
    return a;
}

PlatformAbilities PortalDesktopAbilities(const QString& listing, bool portalSharesWindows) {
    PlatformAbilities a = PortalMonitorAbilities();
    a.windowList = listing;
    // The compositor names no window's process, and only the portal can share one.
    a.windowsWithoutProcess = !listing.isEmpty();
    a.windows = !listing.isEmpty() && portalSharesWindows;
    a.windowsThroughSystemDialog = a.windows;
    return a;
}
