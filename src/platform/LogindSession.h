#pragma once

#include "platform/SessionService.h"

#include <QVariantMap>
#include <map>
#include <mutex>

class LogindPropertiesListener;

/// The login session from logind over the system D-Bus: locked and active state, and lock
/// changes. Without a reachable logind the session counts as available.
class LogindSession final : public SessionService {
  public:
    LogindSession();
    ~LogindSession() override;

    std::optional<SessionDictionary> copyCurrentSession() override;
    int observeLockChanges(std::function<void(bool locked)> changed) override;
    void removeObserver(int token) override;
    std::optional<LoginSessionIdentity> loginSession() override;

  private:
    /// Observers, shared with the listener so that it never outlives what it calls.
    struct Observers {
        std::mutex lock;
        int nextToken = 1;
        std::map<int, std::function<void(bool)>> byToken;
        std::optional<bool> lastLocked;
    };

    std::optional<QString> sessionPath();
    QVariantMap readProperties(const QString& path);

    std::mutex _lock;
    bool _resolved = false;
    std::optional<QString> _path;
    std::shared_ptr<Observers> _observers = std::make_shared<Observers>();
    LogindPropertiesListener* _listener = nullptr;  // lives on the main thread
};

/// The session dictionary from logind's session properties (LockedHint, Active); a session
/// without those properties is available.
SessionDictionary LogindSessionDictionary(const QVariantMap& properties);
