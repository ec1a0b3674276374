#include "app/ReopenPolicy.h"

#include <QSet>

namespace {
// Launchers through which the user asks for the application on purpose.
const QSet<QString>& UserLaunchSenders() {
    static const QSet<QString> senders{QStringLiteral("com.apple.dock"),
                                       QStringLiteral("com.apple.finder"),
                                       QStringLiteral("com.apple.Spotlight")};
    return senders;
}
const QString kSettingsSender = QStringLiteral("com.apple.systempreferences");
}  // namespace

bool ShouldShowMainOnReopen(const ReopenContext& context) {
    if (!context.settingsHandoff) {
        return true;
    }
    const qint64 age = context.settingsHandoff->secsTo(context.now);
    const bool recent = age >= 0 && age <= kSettingsHandoffWindowSeconds;
    if (!recent || UserLaunchSenders().contains(context.sender)) {
        return true;
    }
    return !(context.deferringSettingsLaunch || context.sender == kSettingsSender ||
             context.settingsFrontmost);
}
