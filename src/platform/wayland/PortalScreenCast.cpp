#include "platform/wayland/PortalScreenCast.h"

#include "platform/wayland/PortalObjectPaths.h"
#include "platform/wayland/PortalReplies.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QMetaObject>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

}  // namespace

std::optional<PortalCapabilities> ReadPortalCapabilities(QDBusConnection bus, int timeoutMs) {
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("GetAll"));
    message << kScreenCast;
    const QDBusMessage reply = bus.call(message, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return std::nullopt;
    }
    return ParseCapabilities(reply).value;
}

PortalScreenCast::PortalScreenCast(QDBusConnection bus, QObject* parent)
    : QObject(parent), _bus(std::move(bus)) {}

PortalScreenCast::~PortalScreenCast() {
    close();
}

void PortalScreenCast::start(const PortalCastRequest& request, PortalCastCompletion completion) {
    if (_machine.state() != PortalSessionState::Idle) {
        return;
    }
    _completion = std::move(completion);
    _portalWatcher =
        new QDBusServiceWatcher(kService, _bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(_portalWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &PortalScreenCast::portalOwnerChanged);
    perform(_machine.begin(request));
}

void PortalScreenCast::setStoppedHandler(PortalCastStopped stopped) {
    _stopped = std::move(stopped);
}

void PortalScreenCast::close() {
    _completion = nullptr;
    _stopped = nullptr;
    perform(_machine.cancel());
    unwatchAll();
}

void PortalScreenCast::perform(const std::vector<PortalAction>& actions) {
    for (PortalAction action : actions) {
        switch (action) {
            case PortalAction::ReadCapabilities:
                readCapabilities();
                break;
            case PortalAction::CreateSession: {
                const QString sessionToken = NewPortalHandleToken();
                // Listened for before the call, so a Closed right after creation is not lost.
                _machine.expectSession(PortalSessionPath(_bus.baseService(), sessionToken));
                watchSession(_machine.sessionHandle());
                callRequest(QStringLiteral("CreateSession"), {},
                            {{QStringLiteral("session_handle_token"), sessionToken}});
                break;
            }
            case PortalAction::SelectSources: {
                const PortalSelection& selection = _machine.selection();
                QVariantMap options{{QStringLiteral("types"), selection.types},
                                    {QStringLiteral("multiple"), false}};
                if (selection.cursorMode) {
                    options.insert(QStringLiteral("cursor_mode"), *selection.cursorMode);
                }
                if (selection.persistMode) {
                    options.insert(QStringLiteral("persist_mode"), *selection.persistMode);
                }
                if (!selection.restoreToken.isEmpty()) {
                    options.insert(QStringLiteral("restore_token"), selection.restoreToken);
                }
                callRequest(QStringLiteral("SelectSources"),
                            {QVariant::fromValue(QDBusObjectPath(_machine.sessionHandle()))},
                            options);
                break;
            }
            case PortalAction::Start:
                callRequest(
                    QStringLiteral("Start"),
                    {QVariant::fromValue(QDBusObjectPath(_machine.sessionHandle())), QString()},
                    {});
                break;
            case PortalAction::OpenRemote:
                openRemote();
                break;
            case PortalAction::CloseRequest:
                closeObject(_requestPath, kRequest);
                unwatchRequest();
                break;
            case PortalAction::CloseSession:
                closeObject(_machine.sessionHandle(), kSession);
                unwatchSession();
                break;
            case PortalAction::ReportStarted:
                reportStarted();
                break;
            case PortalAction::ReportFailed:
                reportFailed();
                break;
            case PortalAction::ReportStopped:
                reportStopped();
                break;
        }
    }
}

void PortalScreenCast::readCapabilities() {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("GetAll"));
    message << kScreenCast;
    call(message, [this](const QDBusMessage& reply) {
        const PortalParsed<PortalCapabilities> parsed = ParseCapabilities(reply);
        perform(parsed.value ? _machine.capabilitiesRead(*parsed.value)
                             : _machine.malformed(parsed.problem));
    });
}

void PortalScreenCast::call(const QDBusMessage& message,
                            std::function<void(const QDBusMessage&)> answered) {
    const quint64 generation = _generation;
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation, answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (generation != _generation) {
                    return;  // for a session given up since
                }
                const QDBusMessage reply = finished->reply();
                if (reply.type() == QDBusMessage::ErrorMessage) {
                    perform(_machine.callFailed(reply.errorName(), reply.errorMessage()));
                    return;
                }
                answered(reply);
            });
}

void PortalScreenCast::callRequest(const QString& method, QList<QVariant> arguments,
                                   QVariantMap options) {
    const QString token = NewPortalHandleToken();
    _requestToken = token;
    // Subscribed before the call: the Response may come before the call's own reply.
    watchRequest(PortalRequestPath(_bus.baseService(), token));
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kScreenCast, method);
    message.setArguments(arguments);
    // The Response may have come first; the reply is checked all the same.
    call(message, [this, token](const QDBusMessage& reply) {
        const PortalParsed<QString> handle = ParseRequestHandle(reply);
        if (!handle.value) {
            perform(_machine.malformed(handle.problem));
            return;
        }
        // Portals before 0.9 choose the path themselves.
        if (token == _requestToken && *handle.value != _requestPath) {
            watchRequest(*handle.value);
        }
    });
}

void PortalScreenCast::openRemote() {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kScreenCast,
                                                          QStringLiteral("OpenPipeWireRemote"));
    message << QVariant::fromValue(QDBusObjectPath(_machine.sessionHandle())) << QVariantMap();
    call(message, [this](const QDBusMessage& reply) {
        PortalParsed<QDBusUnixFileDescriptor> remote = ParseRemote(reply);
        if (!remote.value) {
            perform(_machine.malformed(remote.problem));
            return;
        }
        _remote = *remote.value;
        perform(_machine.remoteOpened());
    });
}

void PortalScreenCast::closeObject(const QString& path, const QString& interface) {
    if (path.isEmpty() || !_bus.isConnected()) {
        return;
    }
    // Nobody waits for the answer; the object may be gone already.
    _bus.send(QDBusMessage::createMethodCall(kService, path, interface, QStringLiteral("Close")));
}

void PortalScreenCast::watchRequest(const QString& path) {
    const QString token = _requestToken;
    unwatchRequest();
    _requestToken = token;
    _requestPath = path;
    // Naming the portal's service makes the bus deliver only what the portal itself sends.
    _bus.connect(kService, path, kRequest, QStringLiteral("Response"), this,
                 SLOT(requestResponded(QDBusMessage)));
}

void PortalScreenCast::unwatchRequest() {
    if (!_requestPath.isEmpty()) {
        _bus.disconnect(kService, _requestPath, kRequest, QStringLiteral("Response"), this,
                        SLOT(requestResponded(QDBusMessage)));
    }
    _requestPath.clear();
    _requestToken.clear();
}

void PortalScreenCast::watchSession(const QString& path) {
    unwatchSession();
    _sessionPath = path;
    _bus.connect(kService, path, kSession, QStringLiteral("Closed"), this,
                 SLOT(sessionClosed(QDBusMessage)));
}

void PortalScreenCast::unwatchSession() {
    if (!_sessionPath.isEmpty()) {
        _bus.disconnect(kService, _sessionPath, kSession, QStringLiteral("Closed"), this,
                        SLOT(sessionClosed(QDBusMessage)));
    }
    _sessionPath.clear();
}

void PortalScreenCast::unwatchAll() {
    ++_generation;
    unwatchRequest();
    unwatchSession();
}

void PortalScreenCast::requestResponded(const QDBusMessage& signal) {
    if (_requestPath.isEmpty() || signal.path() != _requestPath) {
        return;
    }
    unwatchRequest();
    const PortalParsed<PortalResponse> response = ParsePortalResponse(signal);
    if (!response.value) {
        perform(_machine.malformed(response.problem));
        return;
    }
    if (response.value->code != 0) {
        perform(_machine.responded(response.value->code));
        return;
    }
    const QVariantMap& results = response.value->results;
    switch (_machine.state()) {
        case PortalSessionState::Creating: {
            const PortalParsed<QString> handle = ParseSessionHandle(results);
            if (!handle.value) {
                perform(_machine.malformed(handle.problem));
                return;
            }
            if (*handle.value != _sessionPath) {
                watchSession(*handle.value);
            }
            perform(_machine.sessionCreated(*handle.value));
            break;
        }
        case PortalSessionState::Selecting:
            perform(_machine.sourcesSelected());
            break;
        case PortalSessionState::Starting: {
            const PortalParsed<PortalStartResults> started = ParseStartResults(results);
            perform(started.value ? _machine.started(*started.value)
                                  : _machine.malformed(started.problem));
            break;
        }
        default:
            break;
    }
}

void PortalScreenCast::sessionClosed(const QDBusMessage& signal) {
    if (_sessionPath.isEmpty() || signal.path() != _sessionPath) {
        return;
    }
    perform(_machine.sessionClosed());
}

void PortalScreenCast::portalOwnerChanged(const QString& /*service*/, const QString& oldOwner,
                                          const QString& /*newOwner*/) {
    // A portal that starts afterwards knows nothing of this session.
    if (!oldOwner.isEmpty()) {
        perform(_machine.portalVanished());
    }
}

void PortalScreenCast::reportStarted() {
    ++_generation;
    unwatchRequest();
    PortalCast cast{_machine.results().stream, _machine.results().restoreToken, _remote};
    _remote = QDBusUnixFileDescriptor();
    // Queued: the completion never runs inside start() or in the middle of a bus answer.
    QMetaObject::invokeMethod(
        this,
        [this, cast] {
            if (PortalCastCompletion completion = std::exchange(_completion, nullptr)) {
                completion(cast, std::nullopt);
            }
        },
        Qt::QueuedConnection);
}

void PortalScreenCast::reportFailed() {
    unwatchAll();
    const PlatformError error = *_machine.error();
    QMetaObject::invokeMethod(
        this,
        [this, error] {
            if (PortalCastCompletion completion = std::exchange(_completion, nullptr)) {
                completion(std::nullopt, error);
            }
        },
        Qt::QueuedConnection);
}

void PortalScreenCast::reportStopped() {
    unwatchAll();
    const PlatformError error = *_machine.error();
    QMetaObject::invokeMethod(
        this,
        [this, error] {
            if (PortalCastStopped stopped = _stopped) {
                stopped(error);
            }
        },
        Qt::QueuedConnection);
}
