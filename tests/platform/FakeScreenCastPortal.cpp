/*
 * Plays the portal's side of a screen cast negotiation on its own D-Bus connection, taking its
 * behaviour from public fields and recording what clients send. handleMessage() routes each call
 * by interface; ScreenCast calls go to handleScreenCast(), which checks them, updates sessions and
 * restore tokens and builds the results. answerRequest() then sends the request handle and the
 * Response signal in the order the fields ask for, or keeps the Response for release().
 * CreateSession has to succeed first, because the other methods are refused for an unknown
 * session, and Start uses the options left by SelectSources.
 */
#include "FakeScreenCastPortal.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QPointer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kRoot = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
const QString kInvalidArgument = QStringLiteral("org.freedesktop.portal.Error.InvalidArgument");

// The option types the real portal insists on.
bool OptionsHaveTheirTypes(const QVariantMap& options) {
    // The type must be the same, not merely convertible: "types" sent as an int instead of a uint
    // is refused. Keys that are not in this table pass unchecked.
    static const QMap<QString, QMetaType> types = {
        {QStringLiteral("handle_token"), QMetaType::fromType<QString>()},
        {QStringLiteral("session_handle_token"), QMetaType::fromType<QString>()},
        {QStringLiteral("types"), QMetaType::fromType<uint>()},
        {QStringLiteral("multiple"), QMetaType::fromType<bool>()},
        {QStringLiteral("cursor_mode"), QMetaType::fromType<uint>()},
        {QStringLiteral("persist_mode"), QMetaType::fromType<uint>()},
        {QStringLiteral("restore_token"), QMetaType::fromType<QString>()},
    };
    for (auto it = options.begin(); it != options.end(); ++it) {
        if (types.contains(it.key()) && it.value().metaType() != types.value(it.key())) {
            return false;
        }
    }
    return true;
}

// Qt can marshal these types only once they are registered. The static initialiser does that a
// single time, however often this is called. The two value helpers call it as well, so a test can
// build answers before any portal exists.
void RegisterTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<FakeStream>();
        qDBusRegisterMetaType<QList<FakeStream>>();
        qDBusRegisterMetaType<FakePair>();
        return true;
    }();
    (void)once;
}

}  // namespace

/// Marshals a stream as (u a{sv}).
QDBusArgument& operator<<(QDBusArgument& argument, const FakeStream& stream) {
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}

/// Reads a stream back, as Qt's type registration asks.
const QDBusArgument& operator>>(const QDBusArgument& argument, FakeStream& stream) {
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}

/// Marshals a pair as (ii).
QDBusArgument& operator<<(QDBusArgument& argument, const FakePair& pair) {
    argument.beginStructure();
    argument << pair.first << pair.second;
    argument.endStructure();
    return argument;
}

/// Reads a pair back, as Qt's type registration asks.
const QDBusArgument& operator>>(const QDBusArgument& argument, FakePair& pair) {
    argument.beginStructure();
    argument >> pair.first >> pair.second;
    argument.endStructure();
    return argument;
}

QVariant FakeStreams(const QList<FakeStream>& streams) {
    RegisterTypes();
    return QVariant::fromValue(streams);
}

QVariant FakePairValue(int first, int second) {
    RegisterTypes();
    return QVariant::fromValue(FakePair{first, second});
}

// The connection is named after the object's address, so two fakes alive at once get separate
// connections. Qt would hand back the existing connection if a name were used again.
FakeScreenCastPortal::FakeScreenCastPortal(const QString& address, bool screenCast)
    : _name(QStringLiteral("fake-portal-%1").arg(reinterpret_cast<quintptr>(this))),
      _bus(QDBusConnection::connectToBus(address, _name)),
      _screenCast(screenCast) {
    RegisterTypes();
    // The service name is claimed last, so a client that sees it appear finds the objects already
    // in place. SubPath makes this one object also answer for the request and session paths below
    // the root.
    _registered = _bus.isConnected() &&
                  _bus.registerVirtualObject(kRoot, this, QDBusConnection::SubPath) &&
                  _bus.registerService(kService);
}

FakeScreenCastPortal::~FakeScreenCastPortal() {
    _bus.unregisterService(kService);
    _bus.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(_name);
    // The timers' callbacks use this object, so any still polling must go with it. One that has
    // already deleted itself left a null pointer here, and deleting that does nothing.
    for (const QPointer<QTimer>& timer : _timers) {
        delete timer.data();
    }
    // Both ends belong to this object, even the one handed out, because QDBusUnixFileDescriptor
    // duplicates the descriptor it is given. An end that was never opened is -1.
    for (int fd : _remote) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

QString FakeScreenCastPortal::introspect(const QString&) const {
    return QString();
}

// Turns the caller's unique bus name into a path element: ":1.42" loses its colon and becomes
// "1_42". A client can do the same and so know its request path before it calls.
QString FakeScreenCastPortal::senderElement(const QDBusMessage& message) const {
    QString sender = message.service().mid(1);
    return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// Every branch sends a reply and returns true, which tells Qt that the message is dealt with, so
// it adds no error of its own.
bool FakeScreenCastPortal::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    const QString interface = message.interface();
    const QString member = message.member();
    if (interface == QLatin1String("org.freedesktop.DBus.Properties") &&
        member == QLatin1String("GetAll") && message.path() == kRoot) {
        // A portal without screen casting answers as it would for any other unknown interface.
        // Such a query is not added to calls.
        if (!_screenCast || message.arguments().value(0).toString() != kScreenCast) {
            _bus.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                         QStringLiteral("No such interface")));
            return true;
        }
        calls << member;
        const QVariantMap properties{{QStringLiteral("version"), version},
                                     {QStringLiteral("AvailableSourceTypes"), sourceTypes},
                                     {QStringLiteral("AvailableCursorModes"), cursorModes}};
        _bus.send(message.createReply(QVariant::fromValue(properties)));
        return true;
    }
    // With _screenCast false these calls fall through to the UnknownMethod reply at the end.
    if (interface == kScreenCast && _screenCast && message.path() == kRoot) {
        handleScreenCast(message);
        return true;
    }
    if (interface == kRequest && member == QLatin1String("Close")) {
        closedRequests << message.path();
        // Closing the held request drops its Response, so a later release() sends nothing.
        if (message.path() == heldRequestPath) {
            _held.reset();
        }
        _bus.send(message.createReply());
        return true;
    }
    if (interface == kSession && member == QLatin1String("Close")) {
        closedSessions << message.path();
        _bus.send(message.createReply());
        return true;
    }
    _bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                       QStringLiteral("No such method")));
    return true;
}

void FakeScreenCastPortal::handleScreenCast(const QDBusMessage& message) {
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    // Recorded before any check, so refused calls appear in the list too.
    calls << member;
    const QString signature = message.signature();
    // The exact signature also guarantees that the first(), last() and at(1) used further down
    // exist and have the expected types.
    const bool wellFormed =
        (member == QLatin1String("CreateSession") && signature == "a{sv}") ||
        (member == QLatin1String("SelectSources") && signature == "oa{sv}") ||
        (member == QLatin1String("Start") && signature == "osa{sv}") ||
        (member == QLatin1String("OpenPipeWireRemote") && signature == "oa{sv}");
    if (!wellFormed) {
        _bus.send(message.createErrorReply(kInvalidArgument, QStringLiteral("Bad arguments")));
        return;
    }
    const QVariantMap options = qdbus_cast<QVariantMap>(arguments.last());
    // CreateSession has no session yet; the empty string makes the check below skip the lookup for
    // it.
    const QString session = member == QLatin1String("CreateSession")
                                ? QString()
                                : arguments.first().value<QDBusObjectPath>().path();
    if (!OptionsHaveTheirTypes(options) || (!session.isEmpty() && !sessions.contains(session))) {
        _bus.send(message.createErrorReply(kInvalidArgument, QStringLiteral("Invalid session")));
        return;
    }
    // This method replies directly with a descriptor, without a Request or a Response, so answers
    // has no effect on it.
    if (member == QLatin1String("OpenPipeWireRemote")) {
        if (remoteAsString) {
            _bus.send(message.createReply(QStringLiteral("fd")));
            return;
        }
        // The socket pair is made on the first call and reused afterwards. End 0 stays here for
        // writeToRemote() and end 1 is what clients receive.
        if (_remote[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, _remote) != 0) {
            _bus.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                                         QStringLiteral("No socket")));
            return;
        }
        _bus.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(_remote[1]))));
        return;
    }
    const QString token = options.value(QStringLiteral("handle_token")).toString();
    const FakeAnswer answer = answers.value(member);
    QVariantMap results;
    // State changes only when the answer is a success: a refused CreateSession adds no session and
    // a refused SelectSources uses up no token.
    if (answer.callError.isEmpty() && answer.code == 0) {
        if (member == QLatin1String("CreateSession")) {
            // For sender ":1.42" and token "s1" the path ends in /session/1_42/s1.
            const QString path =
                QStringLiteral("%1/session/%2/%3")
                    .arg(kRoot, senderElement(message),
                         options.value(QStringLiteral("session_handle_token")).toString());
            sessions << path;
            results.insert(QStringLiteral("session_handle"),
                           sessionHandleAsString ? QVariant(path)
                                                 : QVariant::fromValue(QDBusObjectPath(path)));
        } else if (member == QLatin1String("SelectSources")) {
            lastSelectOptions = options;
            const QString restore = options.value(QStringLiteral("restore_token")).toString();
            if (!restore.isEmpty()) {
                // Every token that is not empty is recorded, valid or not; only a valid one marks
                // the session as restored.
                receivedTokens << restore;
                // A token restores once; the next session needs the one that comes back.
                if (_validTokens.remove(restore)) {
                    _restoredSessions.insert(session);
                }
            }
        } else {
            // Only Start is left here, since the signature check let no other method through. Its
            // second argument is the parent window.
            lastParentWindow = arguments.at(1).toString();
            results = startResults(session);
        }
    }
    answerRequest(message, token, results);
}

QVariantMap FakeScreenCastPortal::startResults(const QString& session) {
    // SelectSources has already decided this: a session that brought a valid token counts as a
    // restore, any other as a prompt.
    if (_restoredSessions.contains(session)) {
        ++restores;
    } else {
        ++prompts;
    }
    QVariantMap results{
        {QStringLiteral("streams"),
         FakeStreams({FakeStream{42,
                                 {{QStringLiteral("size"), FakePairValue(1920, 1080)},
                                  {QStringLiteral("position"), FakePairValue(1920, 0)},
                                  {QStringLiteral("source_type"), 1u},
                                  {QStringLiteral("id"), QStringLiteral("monitor-2")}}}})}};
    // Only persist_mode 2 earns a token, and the options are those of the latest SelectSources.
    // The first token is "token-1"; it goes into _validTokens so that a later session can redeem
    // it.
    if (lastSelectOptions.value(QStringLiteral("persist_mode")).toUInt() == 2) {
        const QString token = QStringLiteral("token-%1").arg(++_tokens);
        _validTokens.insert(token);
        results.insert(QStringLiteral("restore_token"), token);
    }
    return results;
}

void FakeScreenCastPortal::answerRequest(const QDBusMessage& message, const QString& token,
                                         QVariantMap results) {
    // A call error ends the exchange here: the client gets no handle and no Response follows.
    const FakeAnswer answer = answers.value(message.member());
    if (!answer.callError.isEmpty()) {
        _bus.send(
            message.createErrorReply(answer.callError, QStringLiteral("Refused by the fake")));
        return;
    }
    // Normally the path is built from the sender and its handle_token, so ":1.42" with "t1" gives
    // /request/1_42/t1 and the client can subscribe in advance. With ownRequestPaths it is a
    // running number, which the client cannot know before the reply.
    const QString path =
        ownRequestPaths
            ? QStringLiteral("%1/request/legacy/%2").arg(kRoot).arg(++_requests)
            : QStringLiteral("%1/request/%2/%3").arg(kRoot, senderElement(message), token);
    QDBusMessage response = QDBusMessage::createSignal(path, kRequest, QStringLiteral("Response"));
    response << answer.code;
    if (!answer.bareResponse) {
        // Results set in the answer replace the computed ones entirely; they are not merged.
        response << QVariant::fromValue(answer.results.value_or(results));
    }
    const QDBusMessage reply =
        answer.handleAsString ? message.createReply(path)
                              : message.createReply(QVariant::fromValue(QDBusObjectPath(path)));
    // Checked before the other delivery modes, so a held request is neither polled for nor listed
    // as unheard. There is one slot: a second held Response replaces the first.
    if (answer.hold) {
        heldRequestPath = path;
        _held = response;
        _bus.send(reply);
        return;
    }
    if (ownRequestPaths) {
        // The client learns the path from the reply; an old portal's dialog outlasts that.
        _bus.send(reply);
        sendWhenListenedOn(path, response);
        return;
    }
    // Looked up before the reply goes out, so it shows whether the client subscribed without
    // waiting to learn the path.
    if (!listenedOn(path)) {
        unheardRequests << path;
    }
    // Messages sent on one connection to the same receiver keep their order, so the order of these
    // two sends is the order the client sees.
    if (responseBeforeReply) {
        _bus.send(response);
        _bus.send(reply);
    } else {
        _bus.send(reply);
        _bus.send(response);
    }
}

bool FakeScreenCastPortal::listenedOn(const QString& path) {
    // The bus's own record of every connection's match rules.
    const QDBusMessage rules = _bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Debug.Stats"), QStringLiteral("GetAllMatchRules")));
    // A bus that does not offer this call returns an error, which counts as nobody listening.
    // Requests would then all be listed as unheard, and Responses waiting for a listener would
    // never be sent.
    if (rules.type() != QDBusMessage::ReplyMessage || rules.arguments().isEmpty()) {
        return false;
    }
    const auto byConnection = qdbus_cast<QMap<QString, QStringList>>(rules.arguments().first());
    // The closing quote matters: without it, a search for legacy/1 would also match a rule for
    // legacy/12.
    const QString wanted = QStringLiteral("path='%1'").arg(path);
    for (const QStringList& list : byConnection) {
        for (const QString& rule : list) {
            if (rule.contains(wanted)) {
                return true;
            }
        }
    }
    return false;
}

// An interval of 0 fires on each pass of the event loop, so the bus is asked again and again until
// a match rule for the path appears. The Response then goes out and the timer deletes itself.
// Listing the timer in _timers lets the destructor stop one whose listener never came.
void FakeScreenCastPortal::sendWhenListenedOn(const QString& path, const QDBusMessage& response) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, path, response] {
        if (listenedOn(path)) {
            _bus.send(response);
            timer->deleteLater();
        }
    });
    timer->start(0);
    _timers.append(timer);
}

void FakeScreenCastPortal::release() {
    // Does nothing when no Response is held. Clearing the slot after sending keeps a second call
    // from repeating the signal.
    if (_held) {
        _bus.send(*_held);
        _held.reset();
    }
}

// Sends the signal for whatever path it is given, without looking it up in sessions. The empty map
// is the signal's a{sv} argument.
void FakeScreenCastPortal::closeSession(const QString& path) {
    QDBusMessage closed = QDBusMessage::createSignal(path, kSession, QStringLiteral("Closed"));
    closed << QVariant::fromValue(QVariantMap());
    _bus.send(closed);
}

bool FakeScreenCastPortal::writeToRemote(const QByteArray& bytes) {
    // False until a remote has been opened, and also after a partial write. This object keeps its
    // copy of the other end open, so the write has a peer even after the client closes its
    // descriptor.
    return _remote[0] >= 0 && ::write(_remote[0], bytes.constData(), bytes.size()) == bytes.size();
}
