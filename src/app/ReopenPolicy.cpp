/*
 * Decides from a snapshot the caller fills in whether a reopen brings up the main window, matching
 * the sender's name against two fixed sets and holding no state beyond them.
 */
#include "app/ReopenPolicy.h"

#include "core/SharedHelpers.h"

#include <QSet>

namespace {
// Programs through which the user starts applications on purpose: shells and panels (the dock),
// file managers, and launchers (the search field).
const QSet<QString>& UserLaunchSenders() {
    // Built on the first call and then shared; lookups are exact and case-sensitive, so a path or
    // a truncated name doesn't match.
    static const QSet<QString> senders{
        QStringLiteral("gnome-shell"),
        QStringLiteral("plasmashell"),
        QStringLiteral("xfce4-panel"),
        QStringLiteral("mate-panel"),
        QStringLiteral("cinnamon"),
        QStringLiteral("budgie-panel"),
        QStringLiteral("lxqt-panel"),
        QStringLiteral("lxpanel"),
        QStringLiteral("nautilus"),
        QStringLiteral("dolphin"),
        QStringLiteral("thunar"),
        QStringLiteral("nemo"),
        QStringLiteral("caja"),
        QStringLiteral("pcmanfm"),
        QStringLiteral("pcmanfm-qt"),
        QStringLiteral("krunner"),
        QStringLiteral("xfce4-appfinder"),
        QStringLiteral("rofi"),
        QStringLiteral("ulauncher"),
        QStringLiteral("albert"),
    };
    return senders;
}
// The desktops' settings applications.
const QSet<QString>& SettingsSenders() {
    static const QSet<QString> senders{
        kScreenSettingsBundleIdentifier,          QStringLiteral("systemsettings"),
        QStringLiteral("xfce4-settings-manager"), QStringLiteral("cinnamon-settings"),
        QStringLiteral("mate-control-center"),
    };
    return senders;
}
}  // namespace

bool IsUserLaunchSender(const QString& name) {
    return UserLaunchSenders().contains(name);
}

bool IsSettingsSender(const QString& name) {
    return SettingsSenders().contains(name);
}

bool ShouldShowMainOnReopen(const ReopenContext& context) {
    if (!context.settingsHandoff) {
        return true;
    }
    const qint64 age = context.settingsHandoff->secsTo(context.now);
    // An age of 900 seconds still counts and 901 doesn't; a negative age, as after the clock was
    // set back, counts as expired, so the window shows.
    const bool recent = age >= 0 && age <= kSettingsHandoffWindowSeconds;
    // Tested before the settings signs so that a deliberate start wins: "gnome-shell" 60 seconds
    // after the hand-off shows the window even with the settings in front.
    if (!recent || IsUserLaunchSender(context.sender)) {
        return true;
    }
    // One sign is enough to stay hidden; an unlisted sender with neither flag set still shows the
    // window.
    return !(context.deferringSettingsLaunch || IsSettingsSender(context.sender) ||
             context.settingsFrontmost);
}
