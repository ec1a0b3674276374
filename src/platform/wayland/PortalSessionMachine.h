#pragma once

#include "platform/PlatformError.h"
#include "platform/wayland/PortalTypes.h"

#include <QString>

#include <vector>

/// Where a screen cast session with the portal stands.
enum class PortalSessionState {
    Idle,           ///< nothing asked yet
    Probing,        ///< reading what the portal can do
    Creating,       ///< CreateSession asked, its Response awaited
    Selecting,      ///< SelectSources asked, its Response awaited
    Starting,       ///< Start asked (the user chooses), its Response awaited
    OpeningRemote,  ///< OpenPipeWireRemote asked
    Running,        ///< the stream and its PipeWire remote are there
    Failed,         ///< the handshake ended with an error
    Closed,         ///< closed by the caller, or the portal ended a running session
};

/// What the owner of a session machine must do next, in the order given.
enum class PortalAction {
    ReadCapabilities,  ///< read the ScreenCast properties
    CreateSession,
    SelectSources,  ///< with selection()
    Start,
    OpenRemote,
    CloseRequest,  ///< abandon the request whose Response is awaited
    CloseSession,  ///< Session.Close on sessionHandle()
    ReportStarted,
    ReportFailed,   ///< error() says why
    ReportStopped,  ///< a running session ended; error() says why
};

/// The screen cast portal's session handshake as a plain state machine: each input is an answer
/// of the portal or a wish of the caller, and returns the actions to take. It never talks to the
/// bus itself, so every path can be driven without one.
class PortalSessionMachine {
  public:
    /// Starts the handshake for a request; only from Idle.
    std::vector<PortalAction> begin(const PortalCastRequest& request);
    /// The portal's ScreenCast properties arrived.
    std::vector<PortalAction> capabilitiesRead(const PortalCapabilities& capabilities);
    /// A method call failed with a D-Bus error (its name and message).
    std::vector<PortalAction> callFailed(const QString& errorName, const QString& message);
    /// The awaited Response came with a code other than success (1: the user refused).
    std::vector<PortalAction> responded(unsigned code);
    /// The session handle the portal will use, known from the token sent with CreateSession.
    void expectSession(const QString& sessionHandle);
    /// CreateSession succeeded with this session handle.
    std::vector<PortalAction> sessionCreated(const QString& sessionHandle);
    /// SelectSources succeeded.
    std::vector<PortalAction> sourcesSelected();
    /// Start succeeded with a stream.
    std::vector<PortalAction> started(const PortalStartResults& results);
    /// OpenPipeWireRemote handed out the remote.
    std::vector<PortalAction> remoteOpened();
    /// An answer of the portal did not have the form it must have; `problem` says how.
    std::vector<PortalAction> malformed(const QString& problem);
    /// The portal sent the Session's Closed signal.
    std::vector<PortalAction> sessionClosed();
    /// The portal left the bus; its sessions went with it.
    std::vector<PortalAction> portalVanished();
    /// The caller gives the session up, at any point.
    std::vector<PortalAction> cancel();

    /// The current state.
    PortalSessionState state() const { return _state; }
    /// Why the session failed or stopped; none before that, or after a cancel.
    const MaybeError& error() const { return _error; }
    /// The session's object path: the expected one while creating, then the portal's.
    const QString& sessionHandle() const { return _sessionHandle; }
    /// The options for SelectSources, valid from Creating on.
    const PortalSelection& selection() const { return _selection; }
    /// What Start returned, valid from OpeningRemote on.
    const PortalStartResults& results() const { return _results; }
    /// True while a Request's Response is awaited.
    bool awaitsResponse() const;

  private:
    bool inHandshake() const;
    std::vector<PortalAction> fail(PlatformError error);

    PortalSessionState _state = PortalSessionState::Idle;
    PortalCastRequest _request;
    PortalSelection _selection;
    PortalStartResults _results;
    QString _sessionHandle;
    bool _sessionCreated = false;
    MaybeError _error;
};

/// The cursor mode to ask for: the cursor drawn into the picture when shown, hidden otherwise,
/// each only when the portal offers it (`available` 0: it did not say; then none is asked).
std::optional<unsigned> ChoosePortalCursorMode(bool showCursor, unsigned available);

/// The SelectSources options for a request on a portal with these capabilities; the source types
/// are empty when the portal offers none of those asked.
PortalSelection PortalSelectionFor(const PortalCastRequest& request,
                                   const PortalCapabilities& capabilities);

/// True for a D-Bus error that means no screen cast portal answers on the bus.
bool IsPortalMissingError(const QString& errorName);

/// The error shown when the portal is missing, naming the X11 way out.
PlatformError PortalMissingError();
