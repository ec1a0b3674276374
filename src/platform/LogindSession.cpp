/*
 * Asks logind over the system bus whether the login session is locked and active, and tells
 * observers when the lock state changes. Both paths first need the session's object path, which is
 * looked up once and cached. State is read by a fresh blocking call each time, while changes
 * arrive as a signal through one shared listener. One mutex guards the path and the listener's
 * creation, another the observer table.
 */
#include "platform/LogindSession.h"

#include "platform/ProcFacts.h"
#include "platform/LogindPropertiesListener.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QThread>

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// An unresponsive bus must not stall a caller for D-Bus's default 25 seconds.
constexpr int kCallTimeoutMs = 2000;
}  // namespace

SessionDictionary LogindSessionDictionary(const QVariantMap& properties) {
    SessionDictionary session;
    session.screenIsLocked = properties.value(QStringLiteral("LockedHint"), false).toBool();
    auto active = properties.find(QStringLiteral("Active"));
    if (active != properties.end()) {
        session.onConsole = active->toBool();
    }
    return session;
}

LogindSession::LogindSession() = default;

LogindSession::~LogindSession() {
    // A listener exists only once a path was found, so these arguments repeat those of the connect
    // call. It lives on the main thread, hence deleteLater instead of delete.
    if (_listener != nullptr) {
        QDBusConnection::systemBus().disconnect(
            kService, _path.value_or(QString()), kProperties, QStringLiteral("PropertiesChanged"),
            _listener, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        _listener->deleteLater();
    }
}

std::optional<QString> LogindSession::sessionPath() {
    std::lock_guard guard(_lock);
    if (_resolved) {
        return _path;
    }
    // Set before the lookup, so a failed attempt is remembered too: later calls return the empty
    // path without asking the bus again.
    _resolved = true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusInterface manager(kService, kManagerPath, kManagerInterface, bus);
    manager.setTimeout(kCallTimeoutMs);
    QDBusReply<QDBusObjectPath> byPid =
        manager.call(QStringLiteral("GetSessionByPID"), uint(getpid()));
    if (byPid.isValid()) {
        _path = byPid.value().path();
        return _path;
    }
    // The lookup by process fails for one running outside any session, such as one started by a
    // user manager; the inherited session id may still name it.
    QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (!id.isEmpty()) {
        QDBusReply<QDBusObjectPath> byId = manager.call(QStringLiteral("GetSession"), id);
        if (byId.isValid()) {
            _path = byId.value().path();
        }
    }
    return _path;
}

QVariantMap LogindSession::readProperties(const QString& path) {
    QDBusInterface properties(kService, path, kProperties, QDBusConnection::systemBus());
    properties.setTimeout(kCallTimeoutMs);
    QDBusReply<QVariantMap> all = properties.call(QStringLiteral("GetAll"), kSessionInterface);
    // A failed call becomes an empty map, which copyCurrentSession reports as not locked, just
    // like a missing session path.
    return all.isValid() ? all.value() : QVariantMap();
}

std::optional<SessionDictionary> LogindSession::copyCurrentSession() {
    auto path = sessionPath();
    if (!path) {
        return SessionDictionary{false, std::nullopt};
    }
    QVariantMap properties = readProperties(*path);
    if (properties.isEmpty()) {
        return SessionDictionary{false, std::nullopt};
    }
    return LogindSessionDictionary(properties);
}

int LogindSession::observeLockChanges(std::function<void(bool locked)> changed) {
    int token;
    {
        std::lock_guard guard(_observers->lock);
        token = _observers->nextToken++;
        _observers->byToken.emplace(token, std::move(changed));
    }
    // Called before taking _lock, because sessionPath locks the same non-recursive mutex.
    auto path = sessionPath();
    std::lock_guard guard(_lock);
    // The observer stays registered even when no listener can be made yet; a later registration,
    // once the application object exists, creates one that serves all observers.
    if (_listener != nullptr || !path || QCoreApplication::instance() == nullptr) {
        return token;
    }
    std::weak_ptr<Observers> weak = _observers;
    _listener = new LogindPropertiesListener(
        [weak](const QVariantMap& changedProperties, const QStringList&) {
            auto observers = weak.lock();
            auto locked = changedProperties.find(QStringLiteral("LockedHint"));
            if (!observers || locked == changedProperties.end()) {
                return;
            }
            // Copied under the lock but called after its release, so an observer may add or remove
            // observers from its callback without deadlock.
            std::vector<std::function<void(bool)>> notices;
            {
                std::lock_guard guard(observers->lock);
                // lastLocked starts empty, so the first reported value is passed on; after that
                // repeats are dropped: true, true, false notifies twice.
                if (observers->lastLocked == locked->toBool()) {
                    return;
                }
                observers->lastLocked = locked->toBool();
                for (const auto& [t, notice] : observers->byToken) {
                    notices.push_back(notice);
                }
            }
            for (const auto& notice : notices) {
                notice(locked->toBool());
            }
        });
    // Signals are delivered on the listener's thread: the main thread, as observers expect.
    _listener->moveToThread(QCoreApplication::instance()->thread());
    // The slot is found by its signature text, so this must change together with propertiesChanged
    // and the destructor's disconnect.
    QDBusConnection::systemBus().connect(
        kService, *path, kProperties, QStringLiteral("PropertiesChanged"), _listener,
        SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    return token;
}

void LogindSession::removeObserver(int token) {
    std::lock_guard guard(_observers->lock);
    _observers->byToken.erase(token);
}

std::optional<LoginSessionIdentity> LogindSession::loginSession() {
    // The kernel's own session number, not logind's: it needs no bus and is the same for every
    // process started from one login, also for those a user manager starts outside the session.
    return ReadLoginSession();
}
