#pragma once

#include <QString>
#include <QVariantMap>

// Keys of the user's defaults. The first group has registered values; the second is read
// without one (a missing flag reads false, a missing number 0).

/// Look of the application: "auto", "light" or "dark".
inline const QString kAppearanceKey = QStringLiteral("appearance");
/// Frame rate of a newly opened float.
inline const QString kFpsKey = QStringLiteral("fps");
/// Hide the task-bar entry while the main window is closed.
inline const QString kHideDockWhenMainClosedKey = QStringLiteral("hideDockWhenMainClosed");
/// Show no status item.
inline const QString kHideMenuBarIconKey = QStringLiteral("hideMenuBarIcon");
/// A new float keeps its source windows rendering while covered.
inline const QString kKeepRenderingKey = QStringLiteral("keepRendering");
/// Language of every user-visible text; "auto" follows the system.
inline const QString kLanguageKey = QStringLiteral("language");
/// Opacity of the picture in a newly opened float.
inline const QString kOpacityKey = QStringLiteral("opacity");
/// A new float stays above other windows.
inline const QString kPinnedKey = QStringLiteral("pinned");
/// Corner radius of every float, in points.
inline const QString kRadiusKey = QStringLiteral("radius");
/// A new float shows on every desktop.
inline const QString kSpacesKey = QStringLiteral("spaces");

/// Check for updates at launch.
inline const QString kAutoUpdatesKey = QStringLiteral("autoUpdates");
/// Initial position of a new float: 0 top right, 1 top left, 2 bottom right, 3 bottom left,
/// 4 centre.
inline const QString kPlacementKey = QStringLiteral("placement");
/// The first-launch login-item preparation has run.
inline const QString kLoginItemInitializedKey = QStringLiteral("loginItemInitialized");
/// Moment the screen-recording permission hand-off began.
inline const QString kScreenSettingsHandoffDateKey = QStringLiteral("screenSettingsHandoffDate");
/// Float history records.
inline const QString kFloatHistoryKey = QStringLiteral("floatHistory.v1");
/// Float history limit.
inline const QString kFloatHistoryLimitKey = QStringLiteral("floatHistory.limit");
/// Global shortcut bindings.
inline const QString kFloatShortcutsKey = QStringLiteral("floatShortcuts");

/// The registered settings and their fallback values.
QVariantMap RegisteredDefaultValues();
/// Registers the settings table in UserDefaults::standard().
void RegisterDefaults();
