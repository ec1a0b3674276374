// The application capture: its grid, and tiles that come, go, fail, give up and start over on
// the simulated desktop with a manual clock.

#include "CaptureFixture.h"

#include "capture/ApplicationTileLayout.h"
#include "capture/OVApplicationCapture.h"

#include <cmath>

namespace {

// Checks the application capture on two levels. Two tests feed plain numbers to the layout, scale
// and retry functions; the others run a capture of process 600 on the simulated scene, change the
// scene or the service's script, and move the manual clock. The outcome is read from the capture's
// tiles, the canvas's sublayers and the last reported text. Changes to the windows are picked up
// at a refresh about once a second, which is why many steps advance 1.1 seconds before looking.
TEST(ApplicationTileLayoutTest, chosesTheColumnsShowingTheMostArea) {
    struct Case {
        const char* situation;
        std::vector<QSizeF> sizes;
        QSizeF bounds;
        int columns;
        // Left empty where the number of columns is the point; the cells are then counted but not
        // compared.
        std::vector<QRectF> cells;
    };
    // In the first case two columns give cells of 200x150, where an 800x600 window shows at a
    // quarter; one column would give 400x75 and an eighth. The inset is 2 points there, but cells
    // of 8x8 in the tiny canvas get 8 / 8 = 1, leaving 6x6. In the tie, one column (200x100 cells)
    // and two (100x200) both show 100x100 per window, so one wins. For the wide window, one column
    // shows 400x25 and 200x200, two columns 200x12.5 and 200x200.
    const std::vector<Case> cases = {
        {"four 800x600 windows in 400x300: 2 x 2 with 2-point insets",
         {{800, 600}, {800, 600}, {800, 600}, {800, 600}},
         {400, 300},
         2,
         {{2, 2, 196, 146}, {202, 2, 196, 146}, {2, 152, 196, 146}, {202, 152, 196, 146}}},
        {"one window fills the canvas without inset",
         {{800, 600}},
         {400, 300},
         1,
         {{0, 0, 400, 300}}},
        {"two equal windows in a wide canvas sit side by side",
         {{400, 300}, {400, 300}},
         {800, 300},
         2,
         {{2, 2, 396, 296}, {402, 2, 396, 296}}},
        {"a tie keeps fewer columns", {{100, 100}, {100, 100}}, {200, 200}, 1, {}},
        {"a very wide window stacks above the other", {{1600, 100}, {400, 400}}, {400, 400}, 1, {}},
        {"a tiny canvas insets by an eighth of a cell",
         {{10, 10}, {10, 10}},
         {16, 8},
         2,
         {{1, 1, 6, 6}, {9, 1, 6, 6}}},
    };
    for (const Case& c : cases) {
        const TileGrid grid = LayoutTiles(c.sizes, c.bounds);
        EXPECT_EQ(grid.columns, c.columns) << c.situation;
        EXPECT_EQ(grid.cells.size(), c.sizes.size()) << c.situation;
        if (!c.cells.empty()) {
            EXPECT_EQ(grid.cells, c.cells) << c.situation;
        }
    }
    // No windows, or a canvas without width, gives an empty grid instead of cells of no use.
    EXPECT_TRUE(LayoutTiles({}, {400, 300}).cells.empty());
    EXPECT_TRUE(LayoutTiles({{100, 100}}, {0, 300}).cells.empty());
}

TEST(ApplicationTileLayoutTest, scalesAndRetriesFollowTheirTables) {
    // The arguments are the canvas width, the window width and the number of tiles.
    EXPECT_DOUBLE_EQ(TileCaptureScale(400, 800, 4), 0.5);
    EXPECT_DOUBLE_EQ(TileCaptureScale(400, 100, 1), 1.0) << "never above 1 pixel per point";
    EXPECT_DOUBLE_EQ(TileCaptureScale(100, 4000, 9), 0.25) << "never below 0.25";
    EXPECT_DOUBLE_EQ(TileCaptureScale(400, 0, 1), 1.0) << "a window without width";
    // The argument is the number of failures so far. The delay doubles from 1 to 4 seconds, and
    // the fourth failure gives infinity, a time that never comes: that is how a tile gives up.
    EXPECT_EQ(TileRetryDelay(1), 1.0);
    EXPECT_EQ(TileRetryDelay(2), 2.0);
    EXPECT_EQ(TileRetryDelay(3), 4.0);
    EXPECT_TRUE(std::isinf(TileRetryDelay(4)));
}

class ApplicationCaptureTest : public CaptureTest {
  protected:
    static constexpr ProcessID kPid = 600;

    void SetUp() override {
        CaptureTest::SetUp();
        // The application is registered without windows, so that "has no windows" and "is not
        // running" stay separate cases.
        scene().addApplication(
            {kPid, QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), false});
    }
    WindowID addAppWindow(const QRectF& bounds, QColor colour, ProcessID pid = kPid) {
        SimWindow w;
        w.pid = pid;
        w.title = QStringLiteral("Editor window");
        w.bounds = bounds;
        w.colour = colour;
        return scene().addWindow(w);
    }
    std::shared_ptr<OVApplicationCapture> make() {
        auto source = std::make_shared<OVSource>();
        source->setKind(OVSourceKind::Application);
        source->setApplication(RunningApplication{kPid, QStringLiteral("org.example.Editor"),
                                                  QStringLiteral("Editor")});
        source->setDisplay(shareableDisplay());
        source->setSize(shareableDisplay().frame.size());
        canvas = OVLayer::make();
        // The size the expected cells are computed from: three or four 4:3 windows make a 2 x 2
        // grid of 200x150 cells.
        canvas->setFrame(QRectF(0, 0, 400, 300));
        auto capture = OVApplicationCapture::make(source, canvas);
        capture->report = [this](const QString& text) { reports.push_back(text); };
        return capture;
    }
    QString lastReport() const {
        // The marker tells "nothing was reported" apart from an empty report, which clears the
        // status.
        return reports.empty() ? QStringLiteral("<none>") : reports.back();
    }
    std::vector<WindowID> tileWindows(const OVApplicationCapture& capture) const {
        std::vector<WindowID> ids;
        for (const auto& [id, tile] : capture.tiles()) {
            ids.push_back(id);
        }
        return ids;
    }

    std::shared_ptr<OVLayer> canvas;
    std::vector<QString> reports;
};

TEST_F(ApplicationCaptureTest, tilesFollowTheApplicationsWindowsInNumberOrder) {
    const WindowID a = addAppWindow(QRectF(100, 100, 400, 300), Qt::red);
    const WindowID b = addAppWindow(QRectF(200, 200, 400, 300), Qt::green);
    const WindowID c = addAppWindow(QRectF(300, 300, 400, 300), Qt::blue);
    addAppWindow(QRectF(50, 50, 300, 200), Qt::yellow, 601);  // another application's
    auto capture = make();
    capture->start();
    advance(0.3);
    ASSERT_EQ(tileWindows(*capture), (std::vector<WindowID>{a, b, c}));
    EXPECT_EQ(capture->order(), (std::vector<WindowID>{a, b, c}));
    EXPECT_EQ(canvas->sublayers().size(), 3u);
    EXPECT_EQ(lastReport(), "") << "frames show: no status";
    for (const auto& [id, tile] : capture->tiles()) {
        EXPECT_TRUE(tile->showingCurrent);
        // All three windows are 400 wide on a canvas 400 wide, so one expected value serves for
        // every tile.
        EXPECT_EQ(tile->source->captureScale(), TileCaptureScale(400, 400, 3));
    }
    // Two columns and two rows of 200x150, less the 2-point inset on each side.
    EXPECT_EQ(capture->tiles().at(a)->layer->frame(), QRectF(2, 2, 196, 146));

    // A fourth window comes within a refresh; a closed one leaves.
    const WindowID d = addAppWindow(QRectF(0, 0, 300, 300), Qt::white);
    advance(1.1);
    EXPECT_EQ(tileWindows(*capture), (std::vector<WindowID>{a, b, c, d}));
    scene().closeWindow(b);
    advance(1.1);
    EXPECT_EQ(tileWindows(*capture), (std::vector<WindowID>{a, c, d}));
    EXPECT_EQ(canvas->sublayers().size(), 3u);

    // A minimised window leaves the grid; one on a desktop not in front keeps its tile.
    scene().setWindowMinimised(a, true);
    const SpaceID other = scene().addDesktop(display);
    // The new desktop is never switched to, so the window is off screen but still open, unlike the
    // minimised one.
    scene().editWindow(c, [other](SimWindow& w) { w.desktops = {other}; });
    advance(1.1);
    EXPECT_EQ(tileWindows(*capture), (std::vector<WindowID>{c, d}));

    scene().terminateApplication(kPid);
    advance(1.1);
    // The capture stops by itself here and takes its layers away; a stop by the caller keeps the
    // pictures, as the pause test shows.
    EXPECT_EQ(lastReport(), "Application closed");
    EXPECT_TRUE(canvas->sublayers().empty());
    EXPECT_FALSE(capture->isRunning());
}

TEST_F(ApplicationCaptureTest, aTileGivesUpAfterFourFailuresAndStartsOverWhenItsWindowIsBack) {
    const WindowID w = addAppWindow(QRectF(100, 100, 400, 300), Qt::red);
    auto capture = make();
    capture->start();
    advance(0.3);
    // The pointer is held through the whole test: the same tile object survives giving up and is
    // used again when the window returns.
    auto tile = capture->tiles().at(w);
    ASSERT_TRUE(tile->showingCurrent);
    // Kept to compare identity later. Holding it also means a new layer cannot turn up at the same
    // address.
    const std::shared_ptr<OVLayer> shown = tile->layer;

    // The start error affects later starts, not the stream that is already running, so that one is
    // ended by hand on the next line.
    service().script().setStartError(MakeStreamError(-3812, "The stream could not start."));
    lastStream()->stopWithError(MakeStreamError(-3815, "The window was closed."));
    // This waits in real time while the manual clock stands still, so the uptime read below is the
    // moment of the first failure.
    ASSERT_TRUE(settleUntil([&] { return tile->failures == 1; }));
    EXPECT_EQ(lastReport(), "The window was closed.");
    // Retries after 1, 2 and 4 seconds (at the next refresh), each failing at once; then none.
    const double failedAt = clock().uptime();
    std::vector<double> failedAgain;  // each restart fails at once
    // 130 steps of 0.1 make 13 seconds: room for the delays of 1 + 2 + 4 = 7 seconds and up to
    // 1.15 seconds of lateness on each, 10.45 in all.
    for (int step = 0; step < 130; ++step) {
        const unsigned long long failures = tile->failures;
        advance(0.1, 0.1);
        if (tile->failures > failures) {
            failedAgain.push_back(clock().uptime());
        }
    }
    ASSERT_EQ(failedAgain.size(), 3u);
    // A restart fails at once, so the time between two failures is the delay before the retry.
    const double delays[] = {failedAgain[0] - failedAt, failedAgain[1] - failedAgain[0],
                             failedAgain[2] - failedAgain[1]};
    for (int i = 0; i < 3; ++i) {
        const double wanted = TileRetryDelay(i + 1);
        EXPECT_GE(delays[i], wanted - 1e-6) << "retry " << i;
        // The allowance covers waiting up to a second for the next refresh, and the 0.1 second
        // steps in which the failures are sampled.
        EXPECT_LE(delays[i], wanted + 1.15) << "retry " << i << ": at the next refresh";
    }
    EXPECT_EQ(tile->failures, 4u);
    EXPECT_TRUE(std::isinf(tile->retryAt));
    EXPECT_EQ(lastReport(), "The stream could not start.");
    advance(10);
    EXPECT_EQ(tile->failures, 4u) << "given up";
    // The failed capture is released while the held one keeps the last picture alive, so a
    // given-up tile does not go blank.
    EXPECT_FALSE(tile->capture);
    EXPECT_EQ(capture->tiles().at(w)->layer, shown);
    EXPECT_TRUE(tile->heldCapture) << "the last picture stays";
    ASSERT_FALSE(shown->sublayers().empty());
    EXPECT_TRUE(shown->sublayers().front()->contents());

    // The window goes to a desktop behind (still wanted, not on screen) and comes back.
    service().script().setStartError(std::nullopt);
    const SpaceID other = scene().addDesktop(display);
    // Leaving the desktop does not reset the failures; coming back on screen does. The wait after
    // the return is slightly longer, for a refresh and then a first frame.
    scene().switchToDesktop(other);
    advance(1.1);
    EXPECT_FALSE(tile->capture) << "still given up";
    scene().switchToDesktop(desktop);
    advance(1.3);
    EXPECT_EQ(tile->failures, 0u);
    EXPECT_TRUE(tile->showingCurrent);
    EXPECT_EQ(lastReport(), "");
    EXPECT_NE(capture->tiles().at(w)->layer, shown) << "the new picture took the tile's place";
    // The replacement has to sit at the old layer's position among the sublayers.
    EXPECT_EQ(canvas->sublayers().front(), capture->tiles().at(w)->layer);
}

TEST_F(ApplicationCaptureTest, aMissingFirstFrameCountsAsAFailureAfterSixSeconds) {
    // A stalled service starts streams that deliver no frame, so no error arrives and the time
    // limit alone can count the failure.
    service().script().setStalled(true);
    const WindowID w = addAppWindow(QRectF(100, 100, 400, 300), Qt::red);
    auto capture = make();
    capture->start();
    advance(5.5, 0.25);
    ASSERT_EQ(capture->tiles().count(w), 1u);
    EXPECT_EQ(capture->tiles().at(w)->failures, 0u);
    // Brings the total to 7.5 seconds, past the limit of six with room for a check that runs at a
    // refresh.
    advance(2.0, 0.25);
    EXPECT_EQ(capture->tiles().at(w)->failures, 1u);
    EXPECT_EQ(lastReport(), "Source unavailable");
}

TEST_F(ApplicationCaptureTest, pauseKeepsPicturesAndResumeSwapsEachOnItsFirstFrame) {
    const WindowID w = addAppWindow(QRectF(100, 100, 400, 300), Qt::red);
    auto capture = make();
    capture->start();
    advance(0.3);
    const std::shared_ptr<OVLayer> before = capture->tiles().at(w)->layer;
    // A stop by the caller acts as a pause: the tile's layer stays on the canvas with its
    // contents.
    capture->stop();
    advance(2);
    EXPECT_EQ(canvas->sublayers().front(), before);
    EXPECT_TRUE(before->sublayers().front()->contents()) << "paused: the picture stays";

    // Stalling before the restart holds the capture between its two states: the new layer is
    // pending while the old one is still on show.
    service().script().setStalled(true);
    capture->start();
    advance(0.5);
    auto tile = capture->tiles().at(w);
    ASSERT_TRUE(tile->capture);
    ASSERT_TRUE(tile->pendingLayer);
    EXPECT_EQ(canvas->sublayers().front(), before) << "no frame yet: the old picture stays";
    service().script().setStalled(false);
    advance(0.5);
    EXPECT_NE(canvas->sublayers().front(), before);
    // Once the new picture is in place nothing needs the old capture any more, and it is let go.
    EXPECT_FALSE(tile->heldCapture);
}

TEST_F(ApplicationCaptureTest, anApplicationWithoutWindowsOrThisVeryProcessSaysSo) {
    auto capture = make();
    capture->start();
    advance(0.3);
    EXPECT_EQ(lastReport(), "No windows to display");

    // Makes the captured application this very process. It is still running in the scene, yet the
    // capture reports it as closed instead of showing its own windows.
    scene().setCurrentProcessID(kPid);
    advance(1.1);
    EXPECT_EQ(lastReport(), "Application closed");
}

}  // namespace
