/*
 * Stands in for a login-item service with a status held in memory, errors set in advance and a
 * counter for each kind of call. One mutex guards all of it, so calls may come from several
 * threads. A scripted error stays in force until it is replaced.
 */
#include "platform/sim/SimLoginItems.h"

LoginItemStatus SimLoginItems::status() {
    std::lock_guard guard(_lock);
    // Reading the status changes the counter, so even this getter needs the lock for writing.
    ++_statusReads;
    return _status;
}

MaybeError SimLoginItems::registerItem() {
    std::lock_guard guard(_lock);
    // Counted before the error check, so failed attempts are included; a failure leaves the status
    // as it was.
    ++_registers;
    if (_registerError) {
        return _registerError;
    }
    _status = LoginItemStatus::Enabled;
    return std::nullopt;
}

MaybeError SimLoginItems::unregisterItem() {
    std::lock_guard guard(_lock);
    ++_unregisters;
    if (_unregisterError) {
        return _unregisterError;
    }
    _status = LoginItemStatus::NotRegistered;
    return std::nullopt;
}

void SimLoginItems::setStatus(LoginItemStatus status) {
    std::lock_guard guard(_lock);
    // Bypasses the register and unregister counters, so they reflect only calls made through the
    // service.
    _status = status;
}

void SimLoginItems::setRegisterError(MaybeError error) {
    std::lock_guard guard(_lock);
    _registerError = std::move(error);
}

void SimLoginItems::setUnregisterError(MaybeError error) {
    std::lock_guard guard(_lock);
    _unregisterError = std::move(error);
}

int SimLoginItems::registerCount() const {
    std::lock_guard guard(_lock);
    return _registers;
}

int SimLoginItems::unregisterCount() const {
    std::lock_guard guard(_lock);
    return _unregisters;
}

int SimLoginItems::statusCount() const {
    std::lock_guard guard(_lock);
    return _statusReads;
}

bool SimLoginItems::openSettings() {
    std::lock_guard guard(_lock);
    ++_settingsOpened;
    return true;
}

int SimLoginItems::openSettingsCount() const {
    std::lock_guard guard(_lock);
    return _settingsOpened;
}
