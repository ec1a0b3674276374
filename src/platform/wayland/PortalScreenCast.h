#pragma once

#include "platform/PlatformError.h"
#include "platform/wayland/PortalSessionMachine.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>
#include <optional>

/// A screen cast the portal started: its stream, the token that restores the user's choice next
/// time (empty when the portal grants none), and the PipeWire remote the stream is on.
struct PortalCast {
    PortalStream stream;
    QString restoreToken;
    QDBusUnixFileDescriptor remote;
};

/// The portal's ScreenCast properties, read now (blocking for at most `timeoutMs`); none when the
/// portal does not answer or offers no screen cast.
std::optional<PortalCapabilities> ReadPortalCapabilities(QDBusConnection bus, int timeoutMs);

/// Answer of a portal screen cast: the cast, or an error. Runs on the client's thread.
using PortalCastCompletion = std::function<void(std::optional<PortalCast>, MaybeError)>;
/// Learns that a running cast ended (the user stopped sharing). Runs on the client's thread.
using PortalCastStopped = std::function<void(const PlatformError&)>;

/// One screen cast session with the desktop portal (org.freedesktop.portal.ScreenCast) over a
/// given bus. It runs the handshake asynchronously on the thread that owns it and closes the
/// session when closed or destroyed. The decisions are PortalSessionMachine's; this only speaks
/// D-Bus.
class PortalScreenCast : public QObject {
    Q_OBJECT
  public:
    /// A client on `bus`; the portal is the bus's org.freedesktop.portal.Desktop.
    explicit PortalScreenCast(QDBusConnection bus, QObject* parent = nullptr);
    ~PortalScreenCast() override;

    /// Asks the portal for one source; `completion` runs once, after this returns. Only once per
    /// client.
    void start(const PortalCastRequest& request, PortalCastCompletion completion);
    /// Sets what learns that a running cast ended; it runs after the event that ended it.
    void setStoppedHandler(PortalCastStopped stopped);
    /// Gives the session up: abandons a pending dialog and closes the session. No completion or
    /// stop is reported after this.
    void close();

    /// Where the session stands.
    PortalSessionState state() const { return _machine.state(); }
    /// The source types asked of the portal (what it offers of those requested); 0 before.
    unsigned selectedTypes() const { return _machine.selection().types; }
    /// The session's object path once known (the expected one while it is being created).
    QString sessionHandle() const { return _machine.sessionHandle(); }

  private slots:
    void requestResponded(const QDBusMessage& signal);
    void sessionClosed(const QDBusMessage& signal);
    void portalOwnerChanged(const QString& service, const QString& oldOwner,
                            const QString& newOwner);

  private:
    void perform(const std::vector<PortalAction>& actions);
    void readCapabilities();
    /// Sends a call of the current session; a failed call fails the session, an answer goes to
    /// `answered`, and either is dropped once the session was given up.
    void call(const QDBusMessage& message, std::function<void(const QDBusMessage&)> answered);
    void callRequest(const QString& method, QList<QVariant> arguments, QVariantMap options);
    void openRemote();
    void closeObject(const QString& path, const QString& interface);
    void watchRequest(const QString& path);
    void unwatchRequest();
    void watchSession(const QString& path);
    void unwatchSession();
    void unwatchAll();
    void reportStarted();
    void reportFailed();
    void reportStopped();

    QDBusConnection _bus;
    PortalSessionMachine _machine;
    PortalCastCompletion _completion;
    PortalCastStopped _stopped;
    QString _requestToken;    ///< of the request whose Response is awaited
    QString _requestPath;     ///< where its Response is listened for
    QString _sessionPath;     ///< where the session's Closed signal is listened for
    quint64 _generation = 0;  ///< grows when a pending call's answer no longer matters
    QDBusUnixFileDescriptor _remote;
    QDBusServiceWatcher* _portalWatcher = nullptr;
};
