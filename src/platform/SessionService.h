#pragma once

#include "platform/PlatformTypes.h"

/// The login session's dictionary, as far as the system reads it.
struct SessionDictionary {
    std::optional<bool> screenIsLocked;  ///< absent when the session does not say
    std::optional<bool> onConsole;       ///< absent when the session does not say
};

/// True when the screen is unavailable: no session, a locked screen, or not on the console.
inline bool SessionScreenUnavailable(const std::optional<SessionDictionary>& session) {
    if (!session) {
        return true;
    }
    if (session->screenIsLocked.value_or(false)) {
        return true;
    }
    return session->onConsole.has_value() && !*session->onConsole;
}

/// The login session: its state and its lock and unlock notices.
class SessionService {
  public:
    virtual ~SessionService() = default;
    /// The current session dictionary; none when there is no session.
    virtual std::optional<SessionDictionary> copyCurrentSession() = 0;
    /// Calls `changed` on the main thread whenever the screen locks or unlocks; returns a token.
    virtual int observeLockChanges(std::function<void(bool locked)> changed) = 0;
    /// Stops a lock observation.
    virtual void removeObserver(int token) = 0;
    /// The boot and login session this process runs in; none when either cannot be read.
    virtual std::optional<LoginSessionIdentity> loginSession() { return std::nullopt; }
};
