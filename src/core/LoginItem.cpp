#include "core/LoginItem.h"

#include "core/RegisteredDefaults.h"
#include "core/UserDefaults.h"

void OVPrepareLoginItemForFirstLaunch(UserDefaults& defaults, const QString& bundleIdentifier,
                                      LoginItemService& service) {
    if (bundleIdentifier.isEmpty() || SettingFlag(defaults, kLoginItemInitializedKey)) {
        return;
    }
    // A damaged or unreadable settings file holds no keys we can count, yet it is a user's.
    const bool firstLaunch = defaults.persistentKeyCount() == 0 && !defaults.foundUnusableFile();
    defaults.setBool(kLoginItemInitializedKey, true);
    if (firstLaunch && service.status() == LoginItemStatus::NotRegistered) {
        (void)service.registerItem();  // a first launch never fails over the login item
    }
}

bool OVSetLoginItemEnabled(UserDefaults& defaults, LoginItemService& service, bool enabled,
                           PlatformError* error) {
    defaults.setBool(kLoginItemInitializedKey, true);
    const LoginItemStatus status = service.status();
    if ((enabled && status == LoginItemStatus::Enabled) ||
        (!enabled && status == LoginItemStatus::NotRegistered)) {
        return true;
    }
    const MaybeError failure = enabled ? service.registerItem() : service.unregisterItem();
    if (failure && error) {
        *error = *failure;
    }
    return !failure;
}
