// The capture controller: window checks, the display monitor's watchdog and back-off, filters,
// permission and status texts, on the simulated service and a manual clock.

#include "CaptureFixture.h"

#include "capture/OVCapture.h"
#include "core/NotificationCenter.h"

namespace {

// Each test builds a source, hands it to make() and moves the manual clock forward. What the
// capture tells its owner is collected in `reports`, and what it draws hangs below `root`.
class ControllerTest : public CaptureTest {
  protected:
    std::shared_ptr<OVCapture> make(std::shared_ptr<OVSource> source) {
        // Every call replaces `root`, so after a second make() it is the newer capture's layer.
        // Its 400 by 400 frame is the basis of the expected layouts in these tests.
        root = OVLayer::make();
        root->setFrame(QRectF(0, 0, 400, 400));
        auto capture = OVCapture::make(std::move(source), root);
        // Connected before the capture is returned, so that a report made during start() is not
        // missed.
        capture->report = [this](const QString& text) { reports.push_back(text); };
        return capture;
    }
    std::shared_ptr<OVSource> windowSource(const ShareableWindow& w) {
        auto source = std::make_shared<OVSource>();
        source->setKind(OVSourceKind::Window);
        source->setWindow(w);
        source->setSize(w.frame.size());
        // A scale of 1 streams one pixel per point, whatever the size on show: a window 500 points
        // wide gives a stream 500 pixels wide. With 0 the stream follows the size on show.
        source->setCaptureScale(1);
        return source;
    }
    std::shared_ptr<OVSource> displaySource() {
        auto source = std::make_shared<OVSource>();
        source->setKind(OVSourceKind::Display);
        // Takes the scene's first display, the built-in one of 1600 by 1000.
        source->setDisplay(shareableDisplay());
        source->setSize(shareableDisplay().frame.size());
        source->setCaptureScale(1);
        return source;
    }
    QString lastReport() const {
        return reports.empty() ? QStringLiteral("<none>") : reports.back();
    }

    std::shared_ptr<OVLayer> root;
    std::vector<QString> reports;
};

TEST_F(ControllerTest, layoutFitsThePictureCentred) {
    auto source = std::make_shared<OVSource>();
    source->setKind(OVSourceKind::Window);
    source->setWindow(addWindow(500, QRectF(0, 0, 1600, 1000), Qt::blue));
    source->setSize(QSizeF(1600, 1000));
    auto capture = make(source);
    capture->start();
    ASSERT_TRUE(capture->track());
    // The smaller ratio decides: 400/1600 = 0.25 against 400/1000 = 0.4. The picture becomes 400
    // by 250, and the 150 points left over are halved into y = 75.
    EXPECT_EQ(capture->track()->layer()->frame(), QRectF(0, 75, 400, 250));
    EXPECT_TRUE(root->masksToBounds());

    source->setCrop(QRectF(0, 0, 400, 800));  // a tall crop fills the height
    capture->layout();
    // The crop of 400 by 800 is scaled by 400/800 = 0.5 to 200 by 400, which leaves 100 points on
    // either side.
    EXPECT_EQ(capture->track()->layer()->frame(), QRectF(100, 0, 200, 400));
    capture->stop();
}

TEST_F(ControllerTest, streamsOnlyAsManyPixelsAsAreShown) {
    const ShareableWindow w = addWindow(500, QRectF(0, 0, 1600, 1000), Qt::red);
    auto source = windowSource(w);
    source->setCaptureScale(0);  // follow the screen and the size on show
    auto capture = make(source);
    capture->start();
    advance(0.2);
    auto stream = lastStream();
    EXPECT_EQ(stream->configuration().width, 400) << "a 1600-point window shown 400 wide";
    EXPECT_EQ(stream->configuration().height, 250);

    // A pinch or a live resize: many steps, one new configuration once they pause.
    for (int side = 420; side <= 800; side += 20) {
        // Twenty steps from 420 to 800, 0.05 s apart. Each comes before the pause that a new
        // configuration waits for, so the whole second of resizing sends none.
        root->setFrame(QRectF(0, 0, side, side));
        capture->layout();
        advance(0.05);
    }
    EXPECT_EQ(stream->updateCount(), 0) << "no configuration per step";
    // Now nothing changes for 0.3 s, and the last size is sent once: 800 wide, and 1000 × 800/1600
    // = 500 high.
    advance(0.3);
    EXPECT_EQ(stream->updateCount(), 1);
    EXPECT_EQ(stream->configuration().width, 800);
    EXPECT_EQ(stream->configuration().height, 500);

    root->setFrame(QRectF(0, 0, 820, 820));  // within a tenth: not worth a new configuration
    capture->layout();
    advance(0.3);
    EXPECT_EQ(stream->updateCount(), 1);

    root->setFrame(QRectF(0, 0, 4000, 4000));  // never more than the source has
    capture->layout();
    advance(0.3);
    // Fitting into 4000 points would ask for 4000 pixels; the width ends at the window's own 1600.
    ASSERT_TRUE(settleUntil([&] { return stream->configuration().width == 1600; }));
    capture->stop();
}

TEST(DeviceScale, comesFromTheScreenShowingMostOfTheArea) {
    // Window-system frames: origin bottom left of the main screen.
    const std::vector<ScreenInfo> screens{{1, QRectF(0, 0, 1000, 800), QRectF(), "a", 1.0},
                                          {2, QRectF(1000, 0, 1000, 800), QRectF(), "b", 2.0}};
    EXPECT_EQ(DeviceScaleFor(QRectF(100, 100, 200, 200), screens), 1.0);
    // The area runs from x = 900 to 1300: 100 points lie on the first screen and 300 on the
    // second, so the second screen's scale is taken.
    EXPECT_EQ(DeviceScaleFor(QRectF(900, 100, 400, 200), screens), 2.0);
    EXPECT_EQ(DeviceScaleFor(QRectF(5000, 5000, 10, 10), screens), 1.0) << "off every screen";
    // With no screens and an empty area there is nothing to compare, and the scale falls back to
    // 1.
    EXPECT_EQ(DeviceScaleFor(QRectF(), {}), 1.0);
}

TEST_F(ControllerTest, windowChecksFollowSizeAndNoticeAClosedOrReusedWindow) {
    const ShareableWindow w = addWindow(500, QRectF(100, 100, 400, 300), Qt::red);
    auto source = windowSource(w);
    auto capture = make(source);
    int sizeNotices = 0;
    // Listens to this source alone. The closure refers to a local counter, so the observer is
    // removed at the end of the test, before the counter goes out of scope.
    const int token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("OVSourceSize"), source.get(), [&](const void*) { ++sizeNotices; });
    capture->start();
    advance(0.2);
    ASSERT_TRUE(capture->track()->layer()->contents());

    scene().setWindowBounds(w.windowID, QRectF(100, 100, 500, 300));
    // One second is enough for the periodic window check to run and see the new bounds.
    advance(1.0);
    EXPECT_EQ(source->size(), QSizeF(500, 300));
    EXPECT_EQ(sizeNotices, 1);
    EXPECT_EQ(lastStream()->configuration().width, 500) << "the stream follows the new size";

    // The number now belongs to another process's window.
    scene().editWindow(w.windowID, [](SimWindow& changed) { changed.pid = 777; });
    // The window number still exists but its process is now 777 instead of 500, and the check
    // takes that as the old window having closed.
    advance(1.0);
    EXPECT_EQ(lastReport(), "Source window closed");
    EXPECT_FALSE(capture->isRunning());
    // Read through `root`, where the stopped capture leaves its layer in place.
    EXPECT_TRUE(root->sublayers().front()->contents()) << "the last picture stays";
    NotificationCenter::defaultCenter().removeObserver(token);
}

// Fault: a region whose window shrank under it showed a blank float and no word.
TEST_F(ControllerTest, aRegionLeftOutsideItsShrunkWindowShowsTheWholeWindowAndSaysSo) {
    const ShareableWindow w = addWindow(500, QRectF(100, 100, 400, 300), Qt::red);
    auto source = windowSource(w);
    source->setKind(OVSourceKind::Region);
    // The bottom right 100 points of a 400 by 300 window. As fractions that is 300/400 = 0.75 and
    // 200/300 = 2/3 for the origin, 100/400 and 100/300 for the size.
    source->setCrop(QRectF(300, 200, 100, 100));
    auto capture = make(source);
    capture->start();
    advance(0.2);
    ASSERT_TRUE(capture->track()->layer()->contents());
    EXPECT_EQ(capture->track()->layer()->contentsRect(), QRectF(0.75, 2.0 / 3, 0.25, 1.0 / 3));
    EXPECT_EQ(capture->track()->layer()->frame(), QRectF(0, 0, 400, 400));

    // At 200 by 100 the window ends before the region's origin at (300, 200), so nothing of the
    // region is left to show.
    scene().setWindowBounds(w.windowID, QRectF(100, 100, 200, 100));
    advance(1.0);
    ASSERT_TRUE(settleUntil([&] { return lastStream()->configuration().width == 200; }));
    advance(0.2);
    EXPECT_EQ(lastReport(), "Region outside the window");
    EXPECT_EQ(capture->track()->layer()->contentsRect(), QRectF(0, 0, 1, 1));
    // The whole window of 200 by 100 is doubled to 400 by 200, and the remaining 200 points are
    // split above and below.
    EXPECT_EQ(capture->track()->layer()->frame(), QRectF(0, 100, 400, 200))
        << "fitted at the whole window's aspect";
    const size_t said = reports.size();
    advance(2.0);
    EXPECT_EQ(reports.size(), said) << "said once, not at every check";

    // The crop itself was kept while the whole window was on show, so growing back to the old size
    // is enough to bring the region back.
    scene().setWindowBounds(w.windowID, QRectF(100, 100, 400, 300));
    advance(1.2);
    EXPECT_EQ(lastReport(), "") << "back inside: the status line clears";
    capture->stop();
}

TEST_F(ControllerTest, aWindowFailureGoesToTheOwner) {
    const ShareableWindow w = addWindow(500, QRectF(100, 100, 400, 300), Qt::red);
    auto capture = make(windowSource(w));
    MaybeError failed;
    int firstFrames = 0;
    // Both callbacks are set before start(), so the first frame is counted. The failure comes
    // later and through the event loop, hence the wait for it below.
    capture->windowFailure = [&](MaybeError error) { failed = error; };
    capture->windowFirstFrame = [&] { ++firstFrames; };
    capture->start();
    advance(0.2);
    EXPECT_EQ(firstFrames, 1);
    lastStream()->stopWithError(MakeStreamError(-3815, "The window was closed."));
    ASSERT_TRUE(settleUntil([&] { return failed.has_value(); }));
    EXPECT_EQ(failed->localizedDescription, "The window was closed.");
}

TEST_F(ControllerTest, aStreamOfChangesOnlyIsNotRestartedOnAStillScreen) {
    service().script().setStalled(true);
    // For such a stream silence is normal: no frame means that nothing on the screen changed, so
    // the watchdog must not take it for a dead stream.
    service().script().setSendsOnlyChanges(true);
    auto capture = make(displaySource());
    capture->start();
    // Well past the roughly five seconds after which the watchdog gives up on an ordinary stalled
    // stream. The step of 0.25 s needs 48 rounds of settling instead of 240.
    advance(12.0, 0.25);
    EXPECT_EQ(service().streamsMade(), 1) << "each restart is a new session with the portal";
    EXPECT_TRUE(reports.empty()) << lastReport().toStdString();

    service().script().setStalled(false);
    advance(0.5);
    EXPECT_TRUE(capture->track()->layer()->contents()) << "the first change shows";
    capture->stop();
}

TEST_F(ControllerTest, displayWatchdogBacksOffAndAFirstFrameClearsIt) {
    service().script().setStalled(true);
    auto capture = make(displaySource());
    capture->start();
    // Just over the watchdog's time without a first frame; the failure is reported and the first
    // retry is set for one second later.
    advance(5.1);
    EXPECT_EQ(lastReport(), "Source unavailable");
    EXPECT_EQ(capture->monitorRetryDelay(), 1.0);

    // Each retry makes a new stalled track; each watchdog doubles the delay up to 16 s.
    std::vector<double> delays;
    for (int i = 0; i < 5; ++i) {
        const double before = capture->monitorRetryDelay();
        // One round is the wait for the retry plus the new stream's own watchdog time. The first
        // round takes 1 + 5.1 s and leaves a delay of 2, the next 2 + 5.1 s and leaves 4, until 16
        // is reached and kept.
        advance(before + 5.1, 0.25);
        delays.push_back(capture->monitorRetryDelay());
    }
    EXPECT_EQ(delays, (std::vector<double>{2, 4, 8, 16, 16}));

    service().script().setStalled(false);
    // Clears the earlier failure texts, so that whatever is found below was reported after the
    // stream recovered.
    reports.clear();
    // The last retry is still up to 16 s away; the extra half second lets its stream deliver a
    // frame.
    advance(16 + 0.5, 0.25);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), "") << "the first frame clears the failure text";
    EXPECT_EQ(capture->monitorRetryDelay(), 0);
    capture->stop();
}

TEST_F(ControllerTest, displayFilterLeavesOutOwnProcessesOrIncludesEveryoneElse) {
    addWindow(500, QRectF(100, 100, 400, 300), Qt::red);
    auto capture = make(displaySource());
    capture->start();
    advance(0.2);
    auto stream = lastStream();
    ASSERT_TRUE(stream);
    // This process owns no window yet, so there is nothing of its own to exclude, and the filter
    // names the other applications instead.
    EXPECT_EQ(stream->filter().kind, ContentFilter::Kind::DisplayIncludingApplications);
    ASSERT_EQ(stream->filter().applications.size(), 1u);

    // A new application: the include list is renewed at the next check, on the same stream.
    addWindow(501, QRectF(600, 100, 200, 200), Qt::green);
    advance(1.1);
    EXPECT_EQ(lastStream(), stream);
    EXPECT_EQ(stream->filter().applications.size(), 2u);

    // Once this process owns a window the filter excludes it instead.
    SimWindow own;
    // The exclude list can name this process once it has a window in the scene.
    own.pid = scene().currentProcessID();
    own.bounds = QRectF(0, 0, 200, 200);
    scene().addWindow(own);
    advance(1.1);
    EXPECT_EQ(stream->filter().kind, ContentFilter::Kind::DisplayExcludingApplications);
    ASSERT_EQ(stream->filter().applications.size(), 1u);
    EXPECT_EQ(stream->filter().applications.front().processID, scene().currentProcessID());
    // An include list must be renewed for each new application. An exclude list covers newcomers
    // by itself, so three seconds of checks bring no update.
    const int updates = stream->updateCount();
    advance(3);
    EXPECT_EQ(stream->updateCount(), updates) << "an exclude list is not renewed by itself";
    capture->stop();
}

// A region fixed on a desktop is composed from the desktop's windows: the capture hands start,
// stop, rate and layout to its desktop path and opens no stream of its own.
TEST_F(ControllerTest, aRegionFixedOnADesktopGoesThroughItsDesktopPath) {
    // Records the calls it gets, so that the test can compare their order and number in one step.
    struct Path : DesktopPath {
        std::vector<std::string> calls;
        void start() override { calls.push_back("start"); }
        void stop() override { calls.push_back("stop"); }
        void settingsChanged() override { calls.push_back("settings"); }
        void layout() override { calls.push_back("layout"); }
    };
    addWindow(500, QRectF(100, 100, 400, 300), Qt::red);
    std::shared_ptr<OVSource> source = displaySource();
    source->setKind(OVSourceKind::Region);
    // A region that belongs to a space is what sends the capture down the desktop path; the source
    // is otherwise an ordinary display region.
    source->setSpace(desktop);
    source->setCrop(QRectF(100, 100, 400, 300));
    auto capture = make(source);
    auto path = std::make_shared<Path>();
    capture->setDesktopPath(path);
    capture->start();
    capture->setFps(15);
    capture->layout();
    advance(0.2);
    capture->stop();
    // Each call is passed on exactly once and in order, with setFps() arriving as "settings".
    EXPECT_EQ(path->calls, (std::vector<std::string>{"start", "settings", "layout", "stop"}));
    EXPECT_FALSE(lastStream());

    // Without a path nothing can compose it, and the float says so.
    auto alone = make(source);
    alone->start();
    EXPECT_EQ(lastReport(), "Live desktops are not available in this version.");
    alone->stop();
}

TEST_F(ControllerTest, withdrawnPermissionStopsAtTheNextRetry) {
    // A display that fails to start is tried again, so a retry is pending when the permission is
    // taken away.
    service().script().setStartError(MakeStreamError(-3802, "The display went away."));
    auto capture = make(displaySource());
    capture->start();
    advance(0.2);
    EXPECT_EQ(lastReport(), "The display went away.");
    scene().setCaptureAllowed(false);
    // Passes the one-second delay of the first retry, which finds the permission gone and ends the
    // capture instead of trying on.
    advance(1.1);
    EXPECT_EQ(lastReport(), "Allow screen recording in System Settings.");
    EXPECT_FALSE(capture->isRunning());
}

TEST_F(ControllerTest, aRefusedCaptureStopsWithTheServiceText) {
    // Refused before the start, unlike the test above: here the service's own text is shown, and
    // the capture stops without a retry.
    scene().setCaptureAllowed(false);
    auto capture = make(displaySource());
    capture->start();
    advance(0.2);
    EXPECT_FALSE(capture->isRunning());
    EXPECT_EQ(lastReport(), "The user declined screen capture.");
}

TEST_F(ControllerTest, aRestartIgnoresRetriesOfTheOldGeneration) {
    service().script().setStartError(MakeStreamError(-3802, "no display"));
    auto capture = make(displaySource());
    capture->start();
    advance(0.2);
    ASSERT_EQ(capture->monitorRetryDelay(), 1.0);
    // Stops while the retry is still pending, about a second away, and starts again without the
    // error.
    capture->stop();
    service().script().setStartError(std::nullopt);
    capture->start();
    advance(0.2);
    const std::size_t streams = service().streams().size();
    // By now 1.4 s have passed since the first start, so the retry planned by the first run would
    // have come due.
    advance(1.0);
    EXPECT_EQ(service().streams().size(), streams) << "the old retry made no new stream";
    EXPECT_TRUE(capture->track()->layer()->contents());
    capture->stop();
}

// A window granted in the system's chooser names nothing the window server lists: it is shown
// through its grant, is never cast again behind the user's back, and ends with its window.
std::shared_ptr<OVSource> GrantedSource(const QString& token) {
    auto source = std::make_shared<OVSource>();
    source->setKind(OVSourceKind::Window);
    // The source gets a grant identifier and no window, so there is no window number to look up.
    source->setGrantIdentifier(QStringLiteral("grant-1"));
    source->setRestoreToken(token);
    source->setSize(QSizeF(400, 300));
    source->setCaptureScale(1);
    return source;
}

TEST_F(ControllerTest, aGrantedWindowIsShownThroughItsGrantUntilTheWindowCloses) {
    const ShareableWindow w = addWindow(500, QRectF(100, 100, 400, 300), Qt::red);
    // Links the token to the red window, which is how the pixel check below can tell that the
    // right window is shown.
    scene().setGrantedWindow(QStringLiteral("token-a"), w.windowID);
    auto capture = make(GrantedSource(QStringLiteral("token-a")));
    capture->start();
    advance(0.2);
    ASSERT_TRUE(lastStream());
    EXPECT_EQ(lastStream()->filter().kind, ContentFilter::Kind::SystemGrant);
    EXPECT_EQ(lastStream()->filter().restoreToken, QStringLiteral("token-a"));
    ASSERT_TRUE(capture->track()->layer()->contents());
    EXPECT_EQ(capture->track()->layer()->contents()->surface.pixelColor(5, 5), QColor(Qt::red));

    // No window list names it, so the window checks must not end it.
    advance(3.0);
    EXPECT_TRUE(capture->isRunning());
    EXPECT_EQ(service().streamsMade(), 1);

    // The window's closing reaches the capture through its stream, as no window check can see it.
    ASSERT_TRUE(scene().closeWindow(w.windowID));
    advance(0.5);
    EXPECT_FALSE(capture->isRunning());
    EXPECT_EQ(lastReport(), "Source window closed");
    // Longer than the 16 s that a display's retry can wait at most, so a retry of that kind would
    // have shown up as a second stream.
    advance(20.0);
    EXPECT_EQ(service().streamsMade(), 1) << "a new cast could ask the user again";
}

TEST_F(ControllerTest, aGrantedWindowThatNeverStartsSaysWhyAndIsNotRetried) {
    service().script().setStartError(MakeStreamError(-3812, "The desktop portal shared nothing."));
    // No window in the scene was given to this token, and the scripted error refuses the start
    // before any picture.
    auto capture = make(GrantedSource(QStringLiteral("token-gone")));
    capture->start();
    advance(0.5);
    EXPECT_FALSE(capture->isRunning());
    EXPECT_EQ(lastReport(), "The desktop portal shared nothing.");
    advance(20.0);
    EXPECT_EQ(service().streamsMade(), 1);
}

TEST_F(ControllerTest, aLockedScreenSuspendsPicturesUntilUnlocked) {
    const ShareableWindow w = addWindow(500, QRectF(100, 100, 400, 300), Qt::red);
    auto capture = make(windowSource(w));
    capture->start();
    advance(0.2);
    // Fetches the layer's contents anew at each call, so it sees the picture on show at that
    // moment. There has to be one, as the pointer is not checked.
    auto shown = [&] { return capture->track()->layer()->contents()->surface.pixelColor(5, 5); };
    ASSERT_EQ(shown(), QColor(Qt::red));

    scene().setSessionState(SimSessionState::Locked);
    // Changes the window while the screen is locked, so a picture that slipped through would be
    // blue.
    scene().setWindowColour(w.windowID, Qt::blue);
    advance(0.5);
    EXPECT_EQ(shown(), QColor(Qt::red)) << "nothing new while locked; the last picture stays";
    EXPECT_TRUE(capture->isRunning());

    scene().setSessionState(SimSessionState::Available);
    advance(0.2);
    EXPECT_EQ(shown(), QColor(Qt::blue));
    capture->stop();
}

TEST(CaptureRules, userStoppedCaptureWalksTheUnderlyingErrors) {
    // Wraps an error with the given code in an outer one whose own code does not count as a stop
    // by the user.
    auto nested = [](long long inner) {
        PlatformError outer = MakeStreamError(-3802, "outer");
        outer.underlying = std::make_shared<PlatformError>(MakeStreamError(inner, "inner"));
        return outer;
    };
    // The outer code alone gives false, as the -3802 pair below shows, so this answer can come
    // only from the inner error.
    EXPECT_TRUE(UserStoppedCapture(nested(-3817)));
    EXPECT_TRUE(UserStoppedCapture(MakeStreamError(-3801, "declined")));
    EXPECT_FALSE(UserStoppedCapture(nested(-3802)));
    EXPECT_FALSE(UserStoppedCapture(std::nullopt));
    // The same number as the nested one that counts, but in another error domain: the code has a
    // meaning only together with its domain.
    PlatformError otherDomain{QStringLiteral("elsewhere"), -3817, "x", nullptr};
    EXPECT_FALSE(UserStoppedCapture(otherDomain));
}

}  // namespace
