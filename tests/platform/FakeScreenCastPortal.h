// A screen cast portal for tests: org.freedesktop.portal.Desktop on a private bus, with the
// ScreenCast interface and its Request and Session objects, told how to answer.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <optional>

/// One stream of a Start answer, as the portal marshals it: (u a{sv}).
struct FakeStream {
    uint node = 0;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(FakeStream)

/// A pair of integers as the portal marshals sizes and positions: (ii).
struct FakePair {
    int first = 0;
    int second = 0;
};
Q_DECLARE_METATYPE(FakePair)

/// The streams result of a Start answer, marshalled as a(ua{sv}).
QVariant FakeStreams(const QList<FakeStream>& streams);
/// A size or position, marshalled as (ii).
QVariant FakePairValue(int first, int second);

/// How the fake answers one of the Request methods (CreateSession, SelectSources, Start).
struct FakeAnswer {
    unsigned code = 0;                   ///< the Response code
    QString callError;                   ///< a D-Bus error name to reply instead of a handle
    std::optional<QVariantMap> results;  ///< replaces the results it would send
    bool handleAsString = false;         ///< the call replies (s) instead of (o)
    bool bareResponse = false;           ///< the Response carries only (u)
    bool hold = false;                   ///< the Response waits for release()
};

/// The fake portal. Lives on the main thread, on a connection of its own.
class FakeScreenCastPortal : public QDBusVirtualObject {
  public:
    /// Connects to the bus at `address`; with `screenCast` false the portal lacks the interface.
    explicit FakeScreenCastPortal(const QString& address, bool screenCast = true);
    ~FakeScreenCastPortal() override;

    /// Registers org.freedesktop.portal.Desktop; false when that failed.
    bool registered() const { return _registered; }
    /// The fake's own connection, for sending as another peer would.
    QDBusConnection connection() const { return _bus; }

    // What to do.
    unsigned version = 4;
    unsigned sourceTypes = 1 | 2;
    unsigned cursorModes = 1 | 2;
    QMap<QString, FakeAnswer> answers;  ///< by method name; missing means success
    bool responseBeforeReply = false;   ///< emit the Response before the call's reply
    bool ownRequestPaths = false;       ///< choose request paths itself, as old portals did
    bool sessionHandleAsString = false;
    bool remoteAsString = false;  ///< OpenPipeWireRemote replies (s)

    /// Sends the held Response.
    void release();
    /// Ends a session as the portal does when the user stops sharing.
    void closeSession(const QString& path);
    /// Writes to the PipeWire remote handed out, from the portal's end.
    bool writeToRemote(const QByteArray& bytes);

    // What it saw.
    QStringList calls;              ///< method names in order
    QVariantMap lastSelectOptions;  ///< SelectSources' options
    QString lastParentWindow;       ///< Start's parent_window
    QString heldRequestPath;        ///< the request whose Response is held
    QStringList closedRequests;     ///< Request.Close calls, by path
    QStringList closedSessions;     ///< Session.Close calls, by path
    QStringList sessions;           ///< created session paths
    QStringList receivedTokens;     ///< restore tokens SelectSources was given
    QStringList unheardRequests;    ///< request paths nobody listened on when the call came
    int prompts = 0;                ///< Starts that showed the user a dialog
    int restores = 0;               ///< Starts answered from a valid restore token

    /// No introspection data: clients of the portal call it by name.
    QString introspect(const QString& path) const override;
    /// Answers every call to the portal's objects.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  private:
    void handleScreenCast(const QDBusMessage& message);
    void answerRequest(const QDBusMessage& message, const QString& token, QVariantMap results);
    QVariantMap startResults(const QString& session);
    QString senderElement(const QDBusMessage& message) const;
    bool listenedOn(const QString& path);
    void sendWhenListenedOn(const QString& path, const QDBusMessage& response);

    QString _name;
    QDBusConnection _bus;
    bool _screenCast = true;
    bool _registered = false;
    int _requests = 0;
    int _tokens = 0;
    QSet<QString> _validTokens;
    QSet<QString> _restoredSessions;
    std::optional<QDBusMessage> _held;
    int _remote[2] = {-1, -1};
    QList<QPointer<QTimer>> _timers;
};
