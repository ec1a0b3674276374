#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <vector>

class UserDefaults;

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

/// Prefix of the keys under which windows keep their frame: [x, y, content width, height].
inline const QString kWindowFramePrefix = QStringLiteral("windowFrame.");

/// How a setting's value is brought into the range the application offers.
enum class SettingKind {
    Flag,     ///< a boolean; a number counts as true unless it is 0
    Integer,  ///< a number, truncated, then limited to [minimum, maximum] or to one of `allowed`
    Real,     ///< a number limited to [minimum, maximum]
    Choice,   ///< a string that must be one of `choices`
};

/// One setting the application reads, with the values it may take.
struct SettingRange {
    QString key;
    SettingKind kind = SettingKind::Flag;
    double minimum = 0;     ///< Integer and Real: lowest value
    double maximum = 0;     ///< Integer and Real: highest value
    QList<qint64> allowed;  ///< Integer: when not empty, the only values (no nearest bound)
    QStringList choices;    ///< Choice: the only values
    QVariant fallback;      ///< used for a missing value, a value of another kind, NaN or a
                            ///< value outside `allowed` or `choices`
};

/// The settings the application reads, each with its range.
const std::vector<SettingRange>& SettingRanges();
/// The range of a setting; null for keys outside the table.
const SettingRange* SettingRangeFor(const QString& key);
/// The value the application uses for a stored (or registered) one: of the setting's kind and
/// within its range.
QVariant ClampSetting(const SettingRange& range, const QVariant& value);

/// The effective value of a setting: the store's value clamped to its range (the store's value
/// unchanged for keys outside the table). Nothing is written back: the user's file keeps what
/// it holds.
QVariant SettingValue(const UserDefaults& defaults, const QString& key);
/// The effective value of a flag setting.
bool SettingFlag(const UserDefaults& defaults, const QString& key);
/// The effective value of an integer setting.
qint64 SettingInteger(const UserDefaults& defaults, const QString& key);
/// The effective value of a real setting.
double SettingReal(const UserDefaults& defaults, const QString& key);
/// The effective value of a choice setting.
QString SettingString(const UserDefaults& defaults, const QString& key);

/// A frame fitted onto the screens: no larger than the largest screen, moved onto the screen
/// it overlaps most (the nearest one when it overlaps none). Empty screens leave it as it is.
QRect FitFrameOntoScreens(QRect frame, const QList<QRect>& screens);
/// The frame stored under kWindowFramePrefix + name, fitted onto the screens; none when nothing
/// usable is stored (not four numbers, or an empty size).
std::optional<QRect> SettingWindowFrame(const UserDefaults& defaults, const QString& name,
                                        const QList<QRect>& screens);
