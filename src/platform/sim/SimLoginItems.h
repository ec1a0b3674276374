#pragma once

#include "platform/LoginItemService.h"

#include <mutex>

/// The login-item service of the simulated platform: a status, scripted errors and call counts.
class SimLoginItems final : public LoginItemService {
  public:
    LoginItemStatus status() override;
    MaybeError registerItem() override;
    MaybeError unregisterItem() override;
    bool openSettings() override;

    /// Sets the status as if the user changed it elsewhere.
    void setStatus(LoginItemStatus status);
    /// Makes registering fail with this error (none: succeed, status Enabled).
    void setRegisterError(MaybeError error);
    /// Makes unregistering fail with this error (none: succeed, status NotRegistered).
    void setUnregisterError(MaybeError error);
    /// Number of register calls so far.
    int registerCount() const;
    /// Number of unregister calls so far.
    int unregisterCount() const;
    /// Number of status reads so far.
    int statusCount() const;
    /// Number of times the login items' settings were opened.
    int openSettingsCount() const;

  private:
    mutable std::mutex _lock;
    LoginItemStatus _status = LoginItemStatus::NotRegistered;
    MaybeError _registerError;
    MaybeError _unregisterError;
    int _registers = 0;
    int _unregisters = 0;
    int _statusReads = 0;
    int _settingsOpened = 0;
};
