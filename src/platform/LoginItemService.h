#pragma once

#include "platform/PlatformError.h"

/// Status of the login item, numbered as the login-item service does.
enum class LoginItemStatus : int {
    NotRegistered = 0,
    Enabled = 1,
    RequiresApproval = 2,
    NotFound = 3,
};

/// The service that starts the application when the user logs in.
class LoginItemService {
  public:
    virtual ~LoginItemService() = default;
    /// The current status.
    virtual LoginItemStatus status() = 0;
    /// Makes the application start at login; an error when it could not.
    virtual MaybeError registerItem() = 0;
    /// Stops the application from starting at login; an error when it could not.
    virtual MaybeError unregisterItem() = 0;
    /// Shows the user where login items are approved or managed; false when nothing opened.
    virtual bool openSettings() = 0;
};
