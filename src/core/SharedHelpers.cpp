/*
 * Maps source kind numbers to titles, symbols and creation texts, and answers small questions
 * about windows, the front application and environment switches. Kind lookups share one table,
 * guarded by a range check, and titles pass through T on each call. Functions that depend on the
 * backend first ask whether a current platform exists, so they also give an answer before there is
 * one.
 */
#include "core/SharedHelpers.h"

#include "core/Localization.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <array>

namespace {

struct KindEntry {
    const char* title;
    const char* symbol;
};

// Indexed by the numeric value of OVSourceKind, so the order must follow the enum: 2 is Region and
// finds "viewfinder".
constexpr std::array<KindEntry, 5> kKinds = {{
    {TextKey("Window"), "macwindow"},
    {TextKey("Desktop"), "rectangle.3.group"},
    {TextKey("Region"), "viewfinder"},
    {TextKey("Display"), "display"},
    {TextKey("Application"), "macwindow.on.rectangle"},
}};

// Must pass before the cast to size_t: -1 would become a huge index, and 5 is already one past the
// end.
bool IsKnownKind(qint64 kind) {
    return kind >= 0 && kind < static_cast<qint64>(kKinds.size());
}

}  // namespace

QString KindTitle(qint64 kind) {
    if (!IsKnownKind(kind)) {
        return {};
    }
    return T(QString::fromLatin1(kKinds[static_cast<size_t>(kind)].title));
}

QString KindIcon(qint64 kind) {
    if (!IsKnownKind(kind)) {
        return {};
    }
    return QString::fromLatin1(kKinds[static_cast<size_t>(kind)].symbol);
}

QList<qint64> CreationKinds() {
    if (HasCurrentPlatform()) {
        return CreationKindsFor(CurrentPlatform().abilities());
    }
    // With no platform to ask, every ability checked below is assumed, giving Window and Region
    // (0, 2).
    PlatformAbilities all;
    all.windows = all.desktops = all.regions = true;
    return CreationKindsFor(all);
}

QList<qint64> CreationKindsFor(const PlatformAbilities& abilities) {
    // Window is offered even without the windows ability; CreationDetail then words it as choosing
    // a display.
    QList<qint64> kinds{static_cast<qint64>(OVSourceKind::Window)};
    if (abilities.regions) {
        kinds.append(static_cast<qint64>(OVSourceKind::Region));
    }
    return kinds;
}

QString CreationTitle(qint64 kind) {
    return Format(T("New %@ float"), {KindTitle(kind)});
}

QString CreationDetail(qint64 kind) {
    switch (kind) {
        case static_cast<qint64>(OVSourceKind::Desktop):
            return T("Pin the current desktop");
        case static_cast<qint64>(OVSourceKind::Region):
            return T("A selected part of a window or desktop");
        // Display, Application and unknown numbers land here along with Window.
        default:
            if (HasCurrentPlatform() && !CurrentPlatform().abilities().windows) {
                return T("Choose a display");
            }
            return T("Choose a desktop, display, window or application");
    }
}

QList<qint64> FrameRates() {
    return {1, 5, 15, 30, 60};
}

QString WindowTitle(const ShareableWindow& window) {
    const QString application =
        window.owningApplication ? window.owningApplication->applicationName : QString();
    // A window "Notes" of application "Notes" reads just "Notes", not "Notes · Notes".
    if (window.title.isEmpty() || window.title == application) {
        return application;
    }
    return Format(QStringLiteral("%@ · %@"), {application, window.title});
}

bool OVScreenSettingsIsFrontmost(Workspace& workspace) {
    const std::optional<WorkspaceApplication> front = workspace.frontmostApplication();
    return front && front->bundleIdentifier.compare(kScreenSettingsBundleIdentifier,
                                                    Qt::CaseInsensitive) == 0;
}

bool OVScreenSettingsIsFrontmost() {
    if (!HasCurrentPlatform()) {
        return false;
    }
    return OVScreenSettingsIsFrontmost(CurrentPlatform().workspace());
}

bool EnvironmentSwitchOn(const char* name) {
    // An unset variable reads as an empty string, hence off; " Off " is trimmed and lowered to
    // "off", while "00" counts as on.
    const QString value = qEnvironmentVariable(name).trimmed().toLower();
    return !value.isEmpty() && value != QLatin1String("0") && value != QLatin1String("false") &&
           value != QLatin1String("no") && value != QLatin1String("off");
}
