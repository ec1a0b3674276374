#pragma once

#include "platform/LoginItemService.h"

class UserDefaults;

/// On the very first launch only, makes the application start at login. An upgrade (settings
/// already stored, or a settings file that was damaged or could not be read) or a missing
/// application identifier leaves the login item alone.
void OVPrepareLoginItemForFirstLaunch(UserDefaults& defaults, const QString& bundleIdentifier,
                                      LoginItemService& service);

/// The "Start at login" switch: true on success; on failure false with the service's error.
bool OVSetLoginItemEnabled(UserDefaults& defaults, LoginItemService& service, bool enabled,
                           PlatformError* error);
