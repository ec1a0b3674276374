/*
 * Registers the login item once for a fresh settings store and later follows explicit choices;
 * both paths store the same flag, so the first-launch default cannot override a choice already
 * made.
 */
#include "app/LoginItem.h"

#include "core/RegisteredDefaults.h"
#include "core/UserDefaults.h"

void OVPrepareLoginItemForFirstLaunch(UserDefaults& defaults, const QString& bundleIdentifier,
                                      LoginItemService& service) {
    if (bundleIdentifier.isEmpty() || SettingFlag(defaults, kLoginItemInitializedKey)) {
        return;
    }
    // Counted before the flag is written, since the flag itself would make an empty store look
    // used.
    const int storedKeys = defaults.persistentKeyCount();
    defaults.setBool(kLoginItemInitializedKey, true);
    if (storedKeys == 0 && service.status() == LoginItemStatus::NotRegistered) {
        (void)service.registerItem();  // a first launch never fails over the login item
    }
}

bool OVSetLoginItemEnabled(UserDefaults& defaults, LoginItemService& service, bool enabled,
                           PlatformError* error) {
    defaults.setBool(kLoginItemInitializedKey, true);
    const LoginItemStatus status = service.status();
    // Already in the wanted state, so the service is left alone; other statuses lead to a call.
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
