// The screen cast portal's handshake as a plain state machine, driven without a bus.
#include "platform/wayland/PortalObjectPaths.h"
#include "platform/wayland/PortalSessionMachine.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Actions = std::vector<PortalAction>;
using State = PortalSessionState;
using A = PortalAction;

// The fields are the portal's version, its source kinds and its cursor modes. Version 4 matters:
// the selection cases at the end get a restore token with 4 and none with 3.
const PortalCapabilities kPortal{4, kPortalSourceMonitor | kPortalSourceWindow,
                                 kPortalCursorHidden | kPortalCursorEmbedded};
const QString kSession = QStringLiteral("/org/freedesktop/portal/desktop/session/1_7/s");

// A machine brought to `state` along the successful path.
PortalSessionMachine MachineIn(State state) {
    PortalSessionMachine machine;
    // One step per state, in the order of the handshake: Idle, Probing, Creating, Selecting,
    // Starting, OpeningRemote, Running. A new state on the successful path needs its step at the
    // matching place.
    const std::vector<std::function<void()>> steps = {
        [&] { machine.begin({}); },
        [&] { machine.capabilitiesRead(kPortal); },
        [&] {
            // Both calls belong to the step that leaves Creating. A machine stopped in Creating
            // therefore has no expected session yet, and a test that needs one must call
            // expectSession itself.
            machine.expectSession(kSession);
            machine.sessionCreated(kSession);
        },
        [&] { machine.sourcesSelected(); },
        [&] { machine.started({}); },
        [&] { machine.remoteOpened(); },
    };
    for (const auto& step : steps) {
        // Tested before each step, so Idle comes back untouched, while Probing takes one step and
        // Creating two.
        if (machine.state() == state) {
            break;
        }
        step();
    }
    // Failed and Closed are not on this path. Asking for one of them runs all the steps and is
    // reported here.
    EXPECT_EQ(machine.state(), state);
    return machine;
}

// Each input returns the actions that the caller has to carry out next, so the whole protocol can
// be checked by comparing lists. An empty list means that the input was ignored.
TEST(PortalSessionMachine, walksTheHandshakeInOrderAndKeepsTheResults) {
    PortalSessionMachine machine;
    PortalCastRequest request;
    request.restoreToken = QStringLiteral("old");
    EXPECT_EQ(machine.begin(request), Actions{A::ReadCapabilities});
    // The machine is still in Probing here. The next line shows that the stray answer changed
    // nothing, as capabilitiesRead still leads on to CreateSession.
    EXPECT_EQ(machine.sourcesSelected(), Actions{}) << "an answer out of turn is dropped";
    EXPECT_EQ(machine.capabilitiesRead(kPortal), Actions{A::CreateSession});
    EXPECT_EQ(machine.state(), State::Creating);
    machine.expectSession(kSession);
    EXPECT_EQ(machine.sessionCreated(kSession), Actions{A::SelectSources});
    // The token given to begin() comes out in the selection because version 4 supports it.
    EXPECT_EQ(machine.selection().restoreToken, QStringLiteral("old"));
    EXPECT_EQ(machine.sourcesSelected(), Actions{A::Start});
    PortalStartResults results;
    results.stream.nodeId = 42;
    results.restoreToken = QStringLiteral("new");
    EXPECT_EQ(machine.started(results), Actions{A::OpenRemote});
    EXPECT_EQ(machine.remoteOpened(), Actions{A::ReportStarted});
    EXPECT_EQ(machine.state(), State::Running);
    EXPECT_EQ(machine.results().stream.nodeId, 42u);
    EXPECT_EQ(machine.results().restoreToken, QStringLiteral("new"));
    EXPECT_FALSE(machine.error());
    EXPECT_EQ(machine.begin(request), Actions{}) << "a session starts once";
}

TEST(PortalSessionMachine, everyFailureEndsWithTheCodeTheCaptureControllerKnows) {
    const QString kFailed = QStringLiteral("org.freedesktop.portal.Error.Failed");
    struct Case {
        const char* name;
        State at;
        std::function<Actions(PortalSessionMachine&)> input;
        long long code;
        // True when the client still holds a session to give back. It is false before one exists,
        // and also when the portal closed it or left the bus, as there is nothing left to close.
        bool closesSession;
        // Failed when the cast had not reached Running, Closed when it had. The last action
        // follows from it: ReportFailed or ReportStopped.
        State after;
    };
    const Case cases[] = {
        {"no portal on the bus", State::Probing,
         [](auto& m) {
             return m.callFailed(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), {});
         },
         kStreamErrorMissingEntitlements, false, State::Failed},
        {"portal without ScreenCast", State::Probing,
         [](auto& m) {
             // In Probing the machine is waiting for the portal's properties, so InvalidArgs means
             // that the service is there but does not know the interface asked for.
             return m.callFailed(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), {});
         },
         kStreamErrorMissingEntitlements, false, State::Failed},
        {"portal not startable", State::Creating,
         [](auto& m) {
             // Here the portal is installed but its process could not be started, which for the
             // caller is as good as no portal.
             return m.callFailed(QStringLiteral("org.freedesktop.DBus.Error.Spawn.ChildExited"),
                                 {});
         },
         kStreamErrorMissingEntitlements, false, State::Failed},
        {"call refused", State::Selecting,
         [&](auto& m) { return m.callFailed(kFailed, QStringLiteral("Invalid session")); },
         kStreamErrorFailedToStart, true, State::Failed},
        {"user refused the dialog", State::Starting, [](auto& m) { return m.responded(1); },
         kStreamErrorUserDeclined, true, State::Failed},
        {"dialog ended otherwise", State::Starting, [](auto& m) { return m.responded(2); },
         kStreamErrorFailedToStart, true, State::Failed},
        {"creation refused", State::Creating, [](auto& m) { return m.responded(2); },
         kStreamErrorFailedToStart, false, State::Failed},
        {"malformed remote", State::OpeningRemote,
         [](auto& m) { return m.malformed(QStringLiteral("remote is (s)")); },
         kStreamErrorFailedToStart, true, State::Failed},
        {"no source kind offered", State::Probing,
         [](auto& m) {
             // The portal offers virtual sources only, which the default request does not ask for.
             // The machine gives up before creating a session, so there is none to close.
             return m.capabilitiesRead({4, kPortalSourceVirtual, 0});
         },
         kStreamErrorFailedToStart, false, State::Failed},
        {"portal closed the session early", State::Selecting,
         [](auto& m) { return m.sessionClosed(); }, kStreamErrorFailedToStart, false,
         State::Failed},
        {"user stopped sharing", State::Running, [](auto& m) { return m.sessionClosed(); },
         kStreamErrorUserStopped, false, State::Closed},
        {"portal left while the user chose", State::Starting,
         [](auto& m) { return m.portalVanished(); }, kStreamErrorFailedToStart, false,
         State::Failed},
        {"portal left while sharing", State::Running, [](auto& m) { return m.portalVanished(); },
         kStreamErrorFailedToStart, false, State::Closed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortalSessionMachine machine = MachineIn(c.at);
        const Actions actions = c.input(machine);
        EXPECT_EQ(machine.state(), c.after);
        ASSERT_TRUE(machine.error());
        EXPECT_EQ(machine.error()->domain, kStreamErrorDomain);
        EXPECT_EQ(machine.error()->code, c.code);
        EXPECT_FALSE(machine.error()->localizedDescription.isEmpty());
        const bool closes =
            std::find(actions.begin(), actions.end(), A::CloseSession) != actions.end();
        EXPECT_EQ(closes, c.closesSession);
        // The report has to be the last action, so that a caller working through the list closes
        // the session before its owner hears of the end.
        EXPECT_EQ(actions.back(), c.after == State::Closed ? A::ReportStopped : A::ReportFailed);
        EXPECT_EQ(machine.sessionClosed(), Actions{}) << "nothing is reported twice";
    }
}

TEST(PortalSessionMachine, missingPortalNamesTheX11Backend) {
    PortalSessionMachine machine = MachineIn(State::Probing);
    machine.callFailed(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), {});
    const QString text = machine.error()->localizedDescription;
    EXPECT_TRUE(text.contains(QStringLiteral("screen cast"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("OVPANE_PLATFORM=x11"))) << text.toStdString();
}

// What cancel() returns depends on how far the handshake has come: nothing before the first
// request, the open request and its session while a request is pending, and only the session once
// no request is open.
TEST(PortalSessionMachine, cancelClosesWhatIsOpenAndSilencesLateAnswers) {
    struct Case {
        State at;
        Actions actions;
    };
    const Case cases[] = {
        {State::Idle, {}},
        {State::Probing, {}},
        // The session may exist already at the handle that was asked for.
        {State::Creating, {A::CloseRequest, A::CloseSession}},
        {State::Starting, {A::CloseRequest, A::CloseSession}},
        {State::OpeningRemote, {A::CloseSession}},
        {State::Running, {A::CloseSession}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.at));
        PortalSessionMachine machine = MachineIn(c.at);
        // MachineIn stops before the handle is announced, so it is done here. Without it this case
        // would lack the session that the expected CloseSession refers to.
        if (c.at == State::Creating) {
            machine.expectSession(kSession);
        }
        EXPECT_EQ(machine.cancel(), c.actions);
        EXPECT_EQ(machine.state(), State::Closed);
        EXPECT_FALSE(machine.error()) << "a cancel is not an error";
        // These are the answers that may still be on their way when cancel() is called. Without
        // the check for Closed, a late `started`, for example, would open a remote for a cast
        // nobody wants.
        EXPECT_EQ(machine.sessionCreated(kSession), Actions{});
        EXPECT_EQ(machine.started({}), Actions{});
        EXPECT_EQ(machine.remoteOpened(), Actions{});
        EXPECT_EQ(machine.sessionClosed(), Actions{});
        EXPECT_EQ(machine.cancel(), Actions{});
    }
}

// The selection is the request cut down to what the portal offers. With sources 3 asked for and
// only monitors, 1, offered, 1 remains; where the portal reports 0, as in the version 1 case, the
// requested 3 is kept.
TEST(PortalSelectionFor, asksOnlyForWhatThePortalOffers) {
    struct Case {
        const char* name;
        PortalCastRequest request;
        PortalCapabilities portal;
        unsigned types;
        // Empty when the portal names no cursor modes, so no mode is chosen at all. If embedding
        // is wanted but not offered, the choice falls back to hidden, even where metadata is
        // available.
        std::optional<unsigned> cursor;
        // Persisting and the restore token go together: version 4 gets both, version 3 neither,
        // although each request here carries a token.
        bool persists;
    };
    const PortalCastRequest both{kPortalSourceMonitor | kPortalSourceWindow, true, "tok"};
    const PortalCastRequest hidden{kPortalSourceWindow, false, "tok"};
    const Case cases[] = {
        {"cursor drawn into the picture", both, {4, 3, 7}, 3, kPortalCursorEmbedded, true},
        {"cursor hidden as chosen",
         hidden,
         {4, 3, 7},
         kPortalSourceWindow,
         kPortalCursorHidden,
         true},
        {"no embedded cursor offered",
         both,
         {4, 3, kPortalCursorHidden | kPortalCursorMetadata},
         3,
         kPortalCursorHidden,
         true},
        {"cursor modes unknown", both, {1, 0, 0}, 3, std::nullopt, false},
        {"monitors only",
         both,
         {4, kPortalSourceMonitor, 3},
         kPortalSourceMonitor,
         kPortalCursorEmbedded,
         true},
        {"before restore tokens", both, {3, 3, 3}, 3, kPortalCursorEmbedded, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PortalSelection selection = PortalSelectionFor(c.request, c.portal);
        EXPECT_EQ(selection.types, c.types);
        EXPECT_EQ(selection.cursorMode, c.cursor);
        EXPECT_EQ(selection.persistMode.has_value(), c.persists);
        EXPECT_EQ(selection.restoreToken, c.persists ? QStringLiteral("tok") : QString());
    }
}

TEST(PortalObjectPaths, followTheUniqueNameAndToken) {
    // The unique name loses its colon and its dot becomes an underscore, so ":1.42" turns into
    // "1_42". The result must match the portal's own path exactly, or a subscription made before
    // the call hears nothing.
    EXPECT_EQ(PortalRequestPath(QStringLiteral(":1.42"), QStringLiteral("overpane_1")),
              QStringLiteral("/org/freedesktop/portal/desktop/request/1_42/overpane_1"));
    EXPECT_EQ(PortalSessionPath(QStringLiteral(":1.42"), QStringLiteral("t")),
              QStringLiteral("/org/freedesktop/portal/desktop/session/1_42/t"));
    // A token becomes the last element of a path, so it may hold only characters allowed there. It
    // must also differ from call to call, or two requests of one client would share a path.
    const QString token = NewPortalHandleToken();
    EXPECT_TRUE(IsValidObjectPath(QStringLiteral("/a/") + token)) << token.toStdString();
    EXPECT_NE(token, NewPortalHandleToken());
    // Among these are a missing leading slash, a trailing slash, an empty element between two
    // slashes, and characters other than letters, digits and underscores.
    for (const char* bad : {"", "a/b", "/a/", "//a", "/a-b", "/a b"}) {
        EXPECT_FALSE(IsValidObjectPath(QString::fromLatin1(bad))) << bad;
    }
}

}  // namespace
