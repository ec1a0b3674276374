#pragma once

struct PlatformAbilities;

#include "core/OVSource.h"
#include "platform/ShareableContent.h"

#include <QList>
#include <QString>

class Workspace;

/// Bundle identifier (WM_CLASS class) of the desktop's settings application, the one the
/// screen-recording hand-off sends the user to; compared without regard to case.
inline const QString kScreenSettingsBundleIdentifier = QStringLiteral("gnome-control-center");

/// The localised title of a source kind ("Window"); empty for a kind outside 0 to 4.
QString KindTitle(qint64 kind);
/// The localised title of a source kind.
inline QString KindTitle(OVSourceKind kind) {
    return KindTitle(static_cast<qint64>(kind));
}
/// The symbol name of a source kind ("macwindow"); empty for a kind outside 0 to 4.
QString KindIcon(qint64 kind);
/// The symbol name of a source kind.
inline QString KindIcon(OVSourceKind kind) {
    return KindIcon(static_cast<qint64>(kind));
}
/// The kinds with a command of their own to make a new float on the running backend: Window,
/// then Region where it captures regions.
QList<qint64> CreationKinds();
/// The creation kinds on a backend with those abilities: a region float needs regions.
QList<qint64> CreationKindsFor(const PlatformAbilities& abilities);
/// "New Window float" and the like, localised.
QString CreationTitle(qint64 kind);
/// The one-line description of what a creation command makes, localised.
QString CreationDetail(qint64 kind);
/// The frame rates a float offers, in frames per second.
QList<qint64> FrameRates();
/// The name of a window as the user knows it: "Application · Title", or the application's name
/// when the title is empty or the same.
QString WindowTitle(const ShareableWindow& window);
/// True when the desktop's settings application is in front.
bool OVScreenSettingsIsFrontmost(Workspace& workspace);
/// True when the desktop's settings application is in front, asked of the current platform.
bool OVScreenSettingsIsFrontmost();
/// True when the environment variable is set to a value that means on: anything but empty, "0",
/// "false", "no" or "off" (case-blind).
bool EnvironmentSwitchOn(const char* name);
