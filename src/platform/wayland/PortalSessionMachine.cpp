#include "platform/wayland/PortalSessionMachine.h"

#include <QStringList>

namespace {

using Actions = std::vector<PortalAction>;

const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

PlatformError RefusedError() {
    return MakeStreamError(kStreamErrorUserDeclined,
                           QStringLiteral("Screen sharing was declined in the desktop's sharing "
                                          "dialog. Choose the source again to share it."));
}

PlatformError PortalFailure(const QString& reason) {
    const QString text = QStringLiteral("The desktop portal could not share the screen");
    return MakeStreamError(
        kStreamErrorFailedToStart,
        reason.isEmpty() ? text + QLatin1Char('.') : QStringLiteral("%1: %2").arg(text, reason));
}

PlatformError StoppedError() {
    return MakeStreamError(kStreamErrorUserStopped, QStringLiteral("Screen sharing was stopped."));
}

}  // namespace

std::optional<unsigned> ChoosePortalCursorMode(bool showCursor, unsigned available) {
    // Metadata cursors would need drawing of our own, so a shown cursor is embedded or nothing.
    const unsigned wanted = showCursor ? kPortalCursorEmbedded : kPortalCursorHidden;
    if (available & wanted) {
        return wanted;
    }
    // Asking for a mode the portal does not offer makes it close the session.
    if (available & kPortalCursorHidden) {
        return kPortalCursorHidden;
    }
    return std::nullopt;
}

PortalSelection PortalSelectionFor(const PortalCastRequest& request,
                                   const PortalCapabilities& capabilities) {
    PortalSelection selection;
    selection.types = capabilities.sourceTypes == 0
                          ? request.sourceTypes
                          : request.sourceTypes & capabilities.sourceTypes;
    selection.cursorMode = ChoosePortalCursorMode(request.showCursor, capabilities.cursorModes);
    if (capabilities.version >= kPortalVersionWithRestore) {
        selection.persistMode = kPortalPersistUntilRevoked;
        selection.restoreToken = request.restoreToken;
    }
    return selection;
}

bool IsPortalMissingError(const QString& errorName) {
    static const QStringList missing = {
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
    };
    // Spawn errors: the bus knows the portal but could not start it.
    return missing.contains(errorName) ||
           errorName.startsWith(QStringLiteral("org.freedesktop.DBus.Error.Spawn."));
}

PlatformError PortalMissingError() {
    // Reported as missing entitlements: the controller stops and shows it rather than retrying a
    // service that is not there.
    return MakeStreamError(
        kStreamErrorMissingEntitlements,
        QStringLiteral("The desktop portal's screen cast service is not available. Run Overpane "
                       "in an X11 session, or with OVPANE_PLATFORM=x11 under XWayland."));
}

bool PortalSessionMachine::inHandshake() const {
    return _state == PortalSessionState::Probing || _state == PortalSessionState::Creating ||
           _state == PortalSessionState::Selecting || _state == PortalSessionState::Starting ||
           _state == PortalSessionState::OpeningRemote;
}

bool PortalSessionMachine::awaitsResponse() const {
    return _state == PortalSessionState::Creating || _state == PortalSessionState::Selecting ||
           _state == PortalSessionState::Starting;
}

Actions PortalSessionMachine::fail(PlatformError error) {
    // The request, if any, is over: it answered, or its call failed.
    Actions actions;
    if (_sessionCreated) {
        actions.push_back(PortalAction::CloseSession);
    }
    actions.push_back(PortalAction::ReportFailed);
    _state = PortalSessionState::Failed;
    _error = std::move(error);
    return actions;
}

Actions PortalSessionMachine::begin(const PortalCastRequest& request) {
    if (_state != PortalSessionState::Idle) {
        return {};
    }
    _request = request;
    _state = PortalSessionState::Probing;
    return {PortalAction::ReadCapabilities};
}

Actions PortalSessionMachine::capabilitiesRead(const PortalCapabilities& capabilities) {
    if (_state != PortalSessionState::Probing) {
        return {};
    }
    _selection = PortalSelectionFor(_request, capabilities);
    if (_selection.types == 0) {
        return fail(
            PortalFailure(QStringLiteral("it offers none of the kinds of source asked for")));
    }
    _state = PortalSessionState::Creating;
    return {PortalAction::CreateSession};
}

Actions PortalSessionMachine::callFailed(const QString& errorName, const QString& message) {
    if (!inHandshake()) {
        return {};
    }
    // Reading the properties of an interface the object lacks answers InvalidArgs.
    if (IsPortalMissingError(errorName) ||
        (_state == PortalSessionState::Probing && errorName == kInvalidArgs)) {
        return fail(PortalMissingError());
    }
    return fail(PortalFailure(message.isEmpty() ? errorName : message));
}

Actions PortalSessionMachine::responded(unsigned code) {
    if (!awaitsResponse()) {
        return {};
    }
    if (code == 1) {
        return fail(RefusedError());
    }
    return fail(PortalFailure(QString()));
}

void PortalSessionMachine::expectSession(const QString& sessionHandle) {
    if (_state == PortalSessionState::Creating && !_sessionCreated) {
        _sessionHandle = sessionHandle;
    }
}

Actions PortalSessionMachine::sessionCreated(const QString& sessionHandle) {
    if (_state != PortalSessionState::Creating) {
        return {};
    }
    _sessionHandle = sessionHandle;
    _sessionCreated = true;
    _state = PortalSessionState::Selecting;
    return {PortalAction::SelectSources};
}

Actions PortalSessionMachine::sourcesSelected() {
    if (_state != PortalSessionState::Selecting) {
        return {};
    }
    _state = PortalSessionState::Starting;
    return {PortalAction::Start};
}

Actions PortalSessionMachine::started(const PortalStartResults& results) {
    if (_state != PortalSessionState::Starting) {
        return {};
    }
    _results = results;
    _state = PortalSessionState::OpeningRemote;
    return {PortalAction::OpenRemote};
}

Actions PortalSessionMachine::remoteOpened() {
    if (_state != PortalSessionState::OpeningRemote) {
        return {};
    }
    _state = PortalSessionState::Running;
    return {PortalAction::ReportStarted};
}

Actions PortalSessionMachine::malformed(const QString& problem) {
    if (!inHandshake()) {
        return {};
    }
    return fail(PortalFailure(QStringLiteral("its answer was not understood (%1)").arg(problem)));
}

Actions PortalSessionMachine::sessionClosed() {
    if (_state == PortalSessionState::Running) {
        // The portal ends a running session when the user stops sharing.
        _state = PortalSessionState::Closed;
        _error = StoppedError();
        return {PortalAction::ReportStopped};
    }
    if (!inHandshake()) {
        return {};
    }
    _sessionCreated = false;  // gone already: nothing to close
    return fail(PortalFailure(QStringLiteral("it closed the session")));
}

Actions PortalSessionMachine::portalVanished() {
    if (_state == PortalSessionState::Running) {
        // Not stopped by the user: a new portal may share again, so the controller may retry.
        _state = PortalSessionState::Closed;
        _error = PortalFailure(QStringLiteral("it left the bus"));
        return {PortalAction::ReportStopped};
    }
    if (!inHandshake()) {
        return {};
    }
    _sessionCreated = false;
    return fail(PortalFailure(QStringLiteral("it left the bus")));
}

Actions PortalSessionMachine::cancel() {
    Actions actions;
    if (_state == PortalSessionState::Failed || _state == PortalSessionState::Closed) {
        return actions;
    }
    if (awaitsResponse()) {
        actions.push_back(PortalAction::CloseRequest);
    }
    // While creating, the session may exist already at the expected handle.
    if (_sessionCreated || (_state == PortalSessionState::Creating && !_sessionHandle.isEmpty())) {
        actions.push_back(PortalAction::CloseSession);
    }
    _state = PortalSessionState::Closed;
    return actions;
}
