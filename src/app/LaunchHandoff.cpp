/*
 * Rules out a hand-off test by test; the first check also guards the later reading of the stored
 * date.
 */
#include "app/LaunchHandoff.h"

#include "app/ReopenPolicy.h"
#include "core/SharedHelpers.h"

LaunchDeferral DecideLaunchDeferral(const LaunchHandoffFacts& facts) {
    if (!facts.permissionPane || !facts.storedHandoff) {
        return {};
    }
    const qint64 age = facts.storedHandoff->secsTo(facts.now);
    // A negative age means the clock went back since the hand-off. An age equal to the window
    // still counts; one second more does not.
    if (age < 0 || age > kSettingsHandoffWindowSeconds || IsUserLaunchSender(facts.sender)) {
        return {};
    }
    const bool settingsAtLaunch =
        facts.frontAtLaunch.compare(kScreenSettingsBundleIdentifier, Qt::CaseInsensitive) == 0;
    const bool selfAtLaunch =
        facts.frontAtLaunch.isEmpty() || facts.frontAtLaunch == facts.ownIdentifier;
    if (!facts.settingsRunning ||
        !(settingsAtLaunch || facts.settingsFrontNow || (facts.selfFrontNow && selfAtLaunch))) {
        return {};
    }
    return {true, facts.selfFrontNow || (facts.noFrontNow && facts.selfActive)};
}
