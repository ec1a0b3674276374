// The portal client against a fake screen cast portal on a private bus started here.
#include "FakeScreenCastPortal.h"
#include "PrivateSessionBus.h"
#include "platform/wayland/PortalScreenCast.h"
#include "platform/wayland/WaylandCaptureService.h"
#include "platform/wayland/WaylandOutputList.h"
#include "platform/wayland/WaylandToplevelList.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <QDBusObjectPath>

#include <poll.h>
#include <unistd.h>

namespace {

// Matched as a substring of the error's description, so the words around it are free to change
// while this phrase is not.
const QString kFailedToStartText = QStringLiteral("could not share the screen");

/// What one start ended with.
struct Outcome {
    // Set by the completion itself. `cast` and `error` are both empty before that, so neither
    // could tell a pending start from an answered one.
    bool answered = false;
    std::optional<PortalCast> cast;
    MaybeError error;
};

// GoogleTest builds a new fixture for each test, so each one gets its own bus and client
// connection. A test decides for itself when a fake portal joins that bus, and can take it away
// again by destroying it.
class PortalScreenCastTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so a missing daemon shows up as this hint
        // and not as a row of timeouts.
        ASSERT_FALSE(_bus.address().isEmpty()) << "dbus-daemon (package dbus-daemon) is needed";
        // Qt keeps connections in a process-wide table and hands back the existing one for a known
        // name. TearDown has to drop `kClient`, or the next test would be given the connection to
        // this test's bus.
        client = QDBusConnection::connectToBus(_bus.address(), kClient);
        ASSERT_TRUE(client.isConnected());
    }
    void TearDown() override { QDBusConnection::disconnectFromBus(kClient); }

    // A fake portal on the bus, or none when it could not register.
    std::unique_ptr<FakeScreenCastPortal> portal(bool screenCast = true) {
        auto fake = std::make_unique<FakeScreenCastPortal>(_bus.address(), screenCast);
        // EXPECT and not ASSERT, because ASSERT needs a function returning void. A failed
        // registration marks the test as failed, and the caller still gets the object.
        EXPECT_TRUE(fake->registered());
        return fake;
    }

    // Starts `cast` and runs the event loop until it answers.
    static Outcome run(PortalScreenCast& cast, const PortalCastRequest& request = {}) {
        Outcome outcome;
        cast.start(request, [&](std::optional<PortalCast> result, MaybeError error) {
            outcome = {true, std::move(result), std::move(error)};
        });
        // WaitUntil has to keep the event loop turning, as replies and signals are delivered
        // through it. On a timeout the outcome goes back unanswered, with no cast and no error,
        // and the failure is already recorded.
        if (!WaitUntil([&] { return outcome.answered; })) {
            ADD_FAILURE() << "the cast never answered";
            cast.close();  // its completion must not outlive `outcome`
        }
        return outcome;
    }

    const QString kClient = QStringLiteral("portal-client");
    PrivateSessionBus _bus;
    // QDBusConnection has no default constructor, so it is built from a name here and replaced in
    // SetUp. It stands after `_bus` because members are destroyed in reverse order: the client
    // lets go of its connection before the bus ends.
    QDBusConnection client{QString()};
};

// Reads what arrives on a descriptor within the test's patience.
QByteArray ReadFrom(int fd) {
    // Waits up to 20000 ms, which is 20 seconds, without running the event loop. Whatever is to be
    // read must already have been written, or must come from another thread or process.
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 20000) != 1) {
        return {};
    }
    // One read of at most 64 bytes does for the short words used here; "pipewire" takes 8. End of
    // file and a read error both come back as an empty array, just like a timeout.
    char bytes[64];
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    return n > 0 ? QByteArray(bytes, static_cast<int>(n)) : QByteArray();
}

// Runs the whole successful handshake once per flavour and expects the same result from each. The
// flavours differ only in when the Response comes and in how the request and session paths are
// handed out.
TEST_F(PortalScreenCastTest, sharesOneSourceWithEveryWayThePortalHandsOutItsPaths) {
    struct Flavour {
        const char* name;
        bool responseBeforeReply;  // only a subscription made before the call hears it
        bool ownRequestPaths;      // portals before 0.9
        // The handle is then a plain string in place of a D-Bus object path. It is accepted as
        // long as its text is a valid path; the malformed answers below hold the opposite case.
        bool sessionHandleAsString;
    };
    const Flavour flavours[] = {
        {"response before the reply", true, false, false},
        {"portal-chosen request paths", false, true, false},
        {"session handle as a string", false, false, true},
    };
    for (const Flavour& flavour : flavours) {
        SCOPED_TRACE(flavour.name);
        // A fresh fake for each flavour, since `calls`, `closedSessions` and the other records are
        // compared as whole lists and must not carry over.
        auto fake = portal();
        fake->responseBeforeReply = flavour.responseBeforeReply;
        fake->ownRequestPaths = flavour.ownRequestPaths;
        fake->sessionHandleAsString = flavour.sessionHandleAsString;
        PortalScreenCast cast(client);
        // The three fields are the source kinds, whether the cursor is drawn, and the restore
        // token, which is empty on a first start.
        const Outcome outcome = run(cast, {kPortalSourceMonitor | kPortalSourceWindow, true, {}});
        ASSERT_TRUE(outcome.cast) << outcome.error->localizedDescription.toStdString();
        EXPECT_EQ(cast.state(), PortalSessionState::Running);
        // The whole list is compared, so a repeated, missing or reordered call fails here. GetAll
        // reads what the portal offers, and has to come first because the options of SelectSources
        // depend on it.
        EXPECT_EQ(fake->calls, (QStringList{"GetAll", "CreateSession", "SelectSources", "Start",
                                            "OpenPipeWireRemote"}));
        // The kinds travel as one bit mask: monitor 1 and window 2 make 3. `multiple` stays false
        // because the result holds a single stream.
        EXPECT_EQ(fake->lastSelectOptions.value("types"), QVariant(3u));
        EXPECT_EQ(fake->lastSelectOptions.value("multiple"), QVariant(false));
        EXPECT_EQ(fake->lastSelectOptions.value("cursor_mode"), QVariant(2u));
        EXPECT_EQ(fake->lastSelectOptions.value("persist_mode"), QVariant(2u));
        // Without a token the key is left out altogether; it is not sent with an empty value.
        EXPECT_FALSE(fake->lastSelectOptions.contains("restore_token"));
        EXPECT_EQ(fake->lastParentWindow, QString());
        EXPECT_EQ(fake->unheardRequests, QStringList()) << "a Response was sent to nobody";
        EXPECT_EQ(cast.sessionHandle(), fake->sessions.value(0));

        const PortalStream& stream = outcome.cast->stream;
        // No answer was overridden, so these are the fake's own Start results, and each property
        // must arrive unchanged in the PortalStream.
        EXPECT_EQ(stream.nodeId, 42u);
        EXPECT_EQ(stream.size, QSize(1920, 1080));
        EXPECT_EQ(stream.position, QPoint(1920, 0));
        EXPECT_EQ(stream.sourceType, unsigned(kPortalSourceMonitor));
        EXPECT_EQ(stream.id, QStringLiteral("monitor-2"));
        EXPECT_EQ(outcome.cast->restoreToken, QStringLiteral("token-1"));
        // The descriptor is the portal's socket: what the portal writes arrives on it.
        ASSERT_TRUE(outcome.cast->remote.isValid());
        // The write must come before the read: ReadFrom blocks this thread, so nothing could be
        // written from here while it waits.
        ASSERT_TRUE(fake->writeToRemote("pipewire"));
        EXPECT_EQ(ReadFrom(outcome.cast->remote.fileDescriptor()), QByteArray("pipewire"));

        // Closing sends a message and returns, so the test has to wait until the fake has received
        // it. Comparing with a one-entry list also checks that the session is not closed twice.
        cast.close();
        ASSERT_TRUE(WaitUntil([&] { return !fake->closedSessions.isEmpty(); }));
        EXPECT_EQ(fake->closedSessions, QStringList{fake->sessions.value(0)});
    }
}

// Makes one step of the handshake fail per case and checks the code, the text and the final state
// that the caller sees.
TEST_F(PortalScreenCastTest, refusalsAndFailuresReachTheCallerAsStreamErrors) {
    struct Case {
        const char* name;
        QString method;
        FakeAnswer answer;
        long long code;
        QString text;
        // True once CreateSession has succeeded, because the portal then holds a session that the
        // client must give back. When creation itself is refused there is none.
        bool closesSession;
    };
    FakeAnswer refused;
    // A response code arrives later in the request's Response signal: 1 means the user refused, 2
    // that the dialog ended some other way. `callError` below instead makes the method call itself
    // return a D-Bus error.
    refused.code = 1;
    FakeAnswer other;
    other.code = 2;
    FakeAnswer callError;
    callError.callError = QStringLiteral("org.freedesktop.portal.Error.Failed");
    const Case cases[] = {
        {"refused in the dialog", "Start", refused, kStreamErrorUserDeclined,
         QStringLiteral("declined"), true},
        {"dialog ended otherwise", "Start", other, kStreamErrorFailedToStart, kFailedToStartText,
         true},
        {"selection failed", "SelectSources", other, kStreamErrorFailedToStart, kFailedToStartText,
         true},
        {"creation refused", "CreateSession", callError, kStreamErrorFailedToStart,
         QStringLiteral("Refused by the fake"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = portal();
        // Only the named method answers differently. The steps before it succeed as usual, which
        // is how the cast gets as far as the failure.
        fake->answers.insert(c.method, c.answer);
        PortalScreenCast cast(client);
        const Outcome outcome = run(cast);
        EXPECT_FALSE(outcome.cast);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, c.code);
        EXPECT_TRUE(outcome.error->localizedDescription.contains(c.text))
            << outcome.error->localizedDescription.toStdString();
        EXPECT_EQ(cast.state(), PortalSessionState::Failed);
        EXPECT_EQ(fake->calls.last(), c.method) << "nothing is asked after a failure";
        if (c.closesSession) {
            // The caller hears of the failure without waiting for the portal to take the Close, so
            // its arrival needs a wait of its own.
            ASSERT_TRUE(WaitUntil([&] { return !fake->closedSessions.isEmpty(); }));
            EXPECT_EQ(fake->closedSessions, QStringList{fake->sessions.value(0)});
        }
    }
}

// Once a cast is running, a Closed signal from the portal means that the user ended the sharing.
// It must carry a code that IsRefusedOrStoppedByUser recognises, unlike the loss of the portal in
// the next test.
TEST_F(PortalScreenCastTest, sessionClosedByThePortalIsAStopByTheUser) {
    auto fake = portal();
    PortalScreenCast cast(client);
    std::optional<PlatformError> stop;
    cast.setStoppedHandler([&](const PlatformError& error) { stop = error; });
    ASSERT_TRUE(run(cast).cast);

    // Another session's end is not ours.
    fake->closeSession(QStringLiteral("/org/freedesktop/portal/desktop/session/1_99/other"));
    fake->closeSession(cast.sessionHandle());
    ASSERT_TRUE(WaitUntil([&] { return stop.has_value(); }));
    EXPECT_EQ(stop->domain, kStreamErrorDomain);
    EXPECT_EQ(stop->code, kStreamErrorUserStopped);
    EXPECT_TRUE(IsRefusedOrStoppedByUser(*stop));
    EXPECT_EQ(cast.state(), PortalSessionState::Closed);
    cast.close();
    EXPECT_TRUE(fake->closedSessions.isEmpty()) << "a closed session is not closed again";
}

TEST_F(PortalScreenCastTest, portalLeavingTheBusEndsTheCastWithoutBlamingTheUser) {
    // While sharing: the stream ends with an error the controller retries on.
    auto fake = portal();
    PortalScreenCast running(client);
    std::optional<PlatformError> stop;
    running.setStoppedHandler([&](const PlatformError& error) { stop = error; });
    ASSERT_TRUE(run(running).cast);
    // Destroying the fake takes its name off the bus with no Closed signal for the session. The
    // client has to notice the lost name by itself.
    fake.reset();
    ASSERT_TRUE(WaitUntil([&] { return stop.has_value(); }));
    EXPECT_EQ(stop->code, kStreamErrorFailedToStart);
    EXPECT_FALSE(IsRefusedOrStoppedByUser(*stop));
    EXPECT_EQ(running.state(), PortalSessionState::Closed);

    // While the user chooses: the start fails.
    fake = portal();
    // A held answer accepts the call but sends no Response, like a dialog that stays open until
    // release() is called.
    FakeAnswer held;
    held.hold = true;
    fake->answers.insert("Start", held);
    PortalScreenCast choosing(client);
    Outcome outcome;
    // Started directly, as run() would block until an answer that is not meant to come yet.
    choosing.start({}, [&](std::optional<PortalCast> result, MaybeError error) {
        outcome = {true, std::move(result), std::move(error)};
    });
    // A held path shows that Start has reached the fake, so the portal disappears during the
    // dialog and not during an earlier step.
    ASSERT_TRUE(WaitUntil([&] { return !fake->heldRequestPath.isEmpty(); }));
    fake.reset();
    ASSERT_TRUE(WaitUntil([&] { return outcome.answered; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, kStreamErrorFailedToStart);
    // Failed, where the running cast above ended as Closed: this one never started, so the loss
    // goes to the start's completion and not to a stopped handler.
    EXPECT_EQ(choosing.state(), PortalSessionState::Failed);
}

TEST_F(PortalScreenCastTest, restoreTokenOfOneSessionRestoresTheNextOneWithoutAsking) {
    auto fake = portal();
    PortalScreenCast first(client);
    const Outcome granted = run(first);
    ASSERT_TRUE(granted.cast);
    // `prompts` counts how often the fake asked the user. It has to be 1 here for the unchanged
    // count after the second start to mean anything.
    EXPECT_EQ(fake->prompts, 1);
    const QString token = granted.cast->restoreToken;
    ASSERT_FALSE(token.isEmpty());
    first.close();

    PortalScreenCast second(client);
    const Outcome restored = run(second, {kPortalSourceMonitor, true, token});
    ASSERT_TRUE(restored.cast);
    // The list holds a single entry although there were two starts, because the first one had no
    // token to send.
    EXPECT_EQ(fake->receivedTokens, QStringList{token});
    EXPECT_EQ(fake->prompts, 1) << "the user was asked again";
    EXPECT_EQ(fake->restores, 1);
    // Tokens are single use: the new one replaces the old.
    EXPECT_FALSE(restored.cast->restoreToken.isEmpty());
    EXPECT_NE(restored.cast->restoreToken, token);
}

// Covers both ways a portal can be missing: no service at all, and a service that lacks the screen
// cast interface. Both must end with the same code and name the same way out.
TEST_F(PortalScreenCastTest, missingPortalSaysSoAndNamesTheX11Backend) {
    struct Case {
        const char* name;
        bool service;
        bool screenCast;
    };
    const Case cases[] = {
        {"nobody owns the portal's name", false, false},
        {"a portal without screen casting", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With a null pointer nothing registers the portal's name, and the client's first call
        // already fails.
        std::unique_ptr<FakeScreenCastPortal> fake = c.service ? portal(c.screenCast) : nullptr;
        PortalScreenCast cast(client);
        const Outcome outcome = run(cast);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, kStreamErrorMissingEntitlements);
        EXPECT_TRUE(outcome.error->localizedDescription.contains(QStringLiteral("X11")));
        EXPECT_TRUE(outcome.error->localizedDescription.contains(QStringLiteral("not available")));
    }
}

// Each case spoils exactly one value of an otherwise good handshake. As the code is the same
// throughout, the `problem` text is what proves that the intended check caught it.
TEST_F(PortalScreenCastTest, malformedAnswersAreErrorsNotCrashes) {
    struct Case {
        const char* name;
        std::function<void(FakeScreenCastPortal&)> spoil;
        QString problem;
    };
    // Builds a `spoil` function that changes the answer of one method. `method` and `change` are
    // captured by copy because the returned function is called long after these parameters are
    // gone.
    const auto answer = [](const QString& method, auto change) {
        return [method, change](FakeScreenCastPortal& fake) {
            FakeAnswer spoilt;
            change(spoilt);
            fake.answers.insert(method, spoilt);
        };
    };
    // Wraps the given properties into a Start result with one stream, node 42, of the right outer
    // type, so that only the property under test can be wrong.
    const auto streams = [](QVariantMap properties) {
        return QVariantMap{{"streams", FakeStreams({FakeStream{42, properties}})}};
    };
    const Case cases[] = {
        {"Response without results", answer("Start", [](FakeAnswer& a) { a.bareResponse = true; }),
         "Response carries (u)"},
        {"request handle as a string",
         answer("SelectSources", [](FakeAnswer& a) { a.handleAsString = true; }),
         "request handle is (s)"},
        {"no session handle",
         answer("CreateSession", [](FakeAnswer& a) { a.results = QVariantMap(); }),
         "no session_handle"},
        {"session handle not a path",
         answer("CreateSession",
                [](FakeAnswer& a) {
                    // A string is an allowed type for the handle, as the flavours above show; what
                    // fails here is its content.
                    a.results = QVariantMap{{"session_handle", "no path"}};
                }),
         "not an object path"},
        {"no streams", answer("Start", [](FakeAnswer& a) { a.results = QVariantMap(); }),
         "no streams"},
        {"streams of the wrong type",
         answer("Start",
                [](FakeAnswer& a) {
                    // A bare number where an array of structures belongs, while the next case has
                    // the right type but no entries. The two need separate checks.
                    a.results = QVariantMap{{"streams", 42u}};
                }),
         "streams is not a(ua{sv})"},
        {"empty streams",
         answer("Start",
                [](FakeAnswer& a) {
                    a.results = QVariantMap{{"streams", FakeStreams({})}};
                }),
         "streams is empty"},
        {"size of the wrong type",
         answer("Start",
                [&](FakeAnswer& a) {
                    // One number where a pair of integers, width and height, belongs.
                    a.results = streams({{"size", 1920u}});
                }),
         "stream size is not (ii)"},
        {"source type of the wrong type",
         answer("Start",
                [&](FakeAnswer& a) {
                    a.results = streams({{"source_type", "monitor"}});
                }),
         "source_type is not u"},
        {"restore token of the wrong type",
         answer("Start",
                [&](FakeAnswer& a) {
                    // A list with one plain stream goes in first, so that the complaint is about
                    // the token and not about missing streams. It also gives `results` a value,
                    // which the insert below relies on.
                    a.results = streams({});
                    a.results->insert("restore_token", 7u);
                }),
         "restore_token is not s"},
        {"remote not a descriptor", [](FakeScreenCastPortal& f) { f.remoteAsString = true; },
         "remote is (s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = portal();
        c.spoil(*fake);
        PortalScreenCast cast(client);
        const Outcome outcome = run(cast);
        EXPECT_FALSE(outcome.cast);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, kStreamErrorFailedToStart);
        EXPECT_TRUE(outcome.error->localizedDescription.contains(c.problem))
            << outcome.error->localizedDescription.toStdString();
        EXPECT_EQ(cast.state(), PortalSessionState::Failed);
    }
}

// Any peer on a bus can send a signal with the portal's path, interface and name. Only the sender
// tells them apart, so the client has to check it.
TEST_F(PortalScreenCastTest, responseFromAnotherPeerOnTheRequestPathIsIgnored) {
    auto fake = portal();
    FakeAnswer held;
    held.hold = true;
    fake->answers.insert("Start", held);
    PortalScreenCast cast(client);
    Outcome outcome;
    cast.start({}, [&](std::optional<PortalCast> result, MaybeError error) {
        outcome = {true, std::move(result), std::move(error)};
    });
    ASSERT_TRUE(WaitUntil([&] { return !fake->heldRequestPath.isEmpty(); }));

    // A peer that is not the portal answers the dialog as refused.
    QDBusConnection rogue = QDBusConnection::connectToBus(_bus.address(), "rogue");
    QDBusMessage forged = QDBusMessage::createSignal(fake->heldRequestPath,
                                                     "org.freedesktop.portal.Request", "Response");
    // Code 1 is a refusal. If it were believed, the start would be answered with
    // kStreamErrorUserDeclined.
    forged << 1u << QVariant::fromValue(QVariantMap());
    ASSERT_TRUE(rogue.send(forged));
    // The second forgery aims at the session and not at the request; if believed, it would end the
    // start as a closed session.
    QDBusMessage forgedClose = QDBusMessage::createSignal(
        cast.sessionHandle(), "org.freedesktop.portal.Session", "Closed");
    forgedClose << QVariant::fromValue(QVariantMap());
    ASSERT_TRUE(rogue.send(forgedClose));
    // A call from the same peer is answered after the client has read the forgeries before it.
    const QDBusMessage pong = rogue.call(QDBusMessage::createMethodCall(
        client.baseService(), "/", "org.freedesktop.DBus.Peer", "Ping"));
    ASSERT_EQ(pong.type(), QDBusMessage::ReplyMessage) << pong.errorMessage().toStdString();
    // The ping shows that the forgeries have reached the connection, but handlers in this thread
    // run only from the event loop. One turn gives them the chance to do harm before the state is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(outcome.answered);
    EXPECT_EQ(cast.state(), PortalSessionState::Starting);

    // Now the real portal answers. Success shows that the forgeries neither ended the cast nor
    // used up its subscription to the Response.
    fake->release();
    ASSERT_TRUE(WaitUntil([&] { return outcome.answered; }));
    EXPECT_TRUE(outcome.cast);
    QDBusConnection::disconnectFromBus("rogue");
}

TEST_F(PortalScreenCastTest, closingWhileTheUserChoosesAbandonsTheDialogAndTheSession) {
    auto fake = portal();
    FakeAnswer held;
    held.hold = true;
    fake->answers.insert("Start", held);
    // Held by pointer so that the test can destroy the cast in the middle of the dialog.
    auto cast = std::make_unique<PortalScreenCast>(client);
    bool answered = false;
    cast->start({}, [&](std::optional<PortalCast>, MaybeError) { answered = true; });
    ASSERT_TRUE(WaitUntil([&] { return !fake->heldRequestPath.isEmpty(); }));

    cast.reset();  // the float went away while the dialog was open
    ASSERT_TRUE(WaitUntil([&] { return !fake->closedSessions.isEmpty(); }));
    // Checked without a second wait: the cast closes the request before the session, so once the
    // session's Close has arrived the request's has too.
    EXPECT_EQ(fake->closedRequests, QStringList{fake->heldRequestPath});
    EXPECT_EQ(fake->closedSessions, QStringList{fake->sessions.value(0)});
    // Destroying the cast must not call the completion, since whatever it refers to may be gone
    // along with the owner.
    EXPECT_FALSE(answered);
}

}  // namespace

namespace {

// Answers nothing: the test looks only at what the stream asked the portal for.
class SilentDelegate final : public StreamDelegate {
  public:
    void streamDidStop(CaptureStream& stream, const PlatformError& error) override {
        (void)stream;
        (void)error;
    }
};

// Goes one layer up: the capture service has to turn a content filter into the right source kind
// and pass on the filter's restore token.
TEST_F(PortalScreenCastTest, aGrantedWindowIsCastAsAWindowWithItsTokenADisplayAsAMonitor) {
    auto fake = portal();
    WaylandOutputList outputs;
    WaylandToplevelList toplevels;  // lists nothing without a compositor
    WaylandCaptureService service(outputs, toplevels, client);
    auto delegate = std::make_shared<SilentDelegate>();
    struct Case {
        const char* name;
        ContentFilter filter;
        unsigned types;
    };
    ShareableDisplay display{1, QRectF(0, 0, 1920, 1080), 1920, 1080};
    ContentFilter monitor = ContentFilter::displayExcludingWindows(display, {});
    monitor.restoreToken = QStringLiteral("token-monitor");
    const Case cases[] = {
        {"window grant", ContentFilter::systemGrant(QStringLiteral("token-window")),
         kPortalSourceWindow},
        {"display", monitor, kPortalSourceMonitor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one fake, so the second starts with a SelectSources already counted.
        // Comparing with the earlier count keeps that old call from ending the wait.
        const int before = fake->calls.count("SelectSources");
        std::shared_ptr<CaptureStream> stream =
            service.makeStream(c.filter, StreamConfiguration{}, delegate);
        stream->startCapture(nullptr);
        ASSERT_TRUE(WaitUntil([&] { return fake->calls.count("SelectSources") > before; }));
        EXPECT_EQ(fake->lastSelectOptions.value("types"), QVariant(c.types));
        EXPECT_EQ(fake->lastSelectOptions.value("restore_token"), QVariant(c.filter.restoreToken));
        // New application lists of a display filter change nothing of a monitor's cast; a
        // window's cannot take another content at all.
        MaybeError updated = MakeStreamError(0, "unanswered");
        // `updated` starts out as an error, so the monitor case passes only if the completion runs
        // and clears it. No event loop turns in between, so it has to run before
        // updateContentFilter returns.
        stream->updateContentFilter(ContentFilter::displayIncludingApplications(display, {}, {}),
                                    [&](MaybeError error) { updated = std::move(error); });
        EXPECT_EQ(updated.has_value(), c.types != kPortalSourceMonitor);
        stream->stopCapture(nullptr);
    }
}

}  // namespace
