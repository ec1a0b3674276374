// The stream track: pixel sizes, frame hand-over, resizes and failures on the simulated service.

#include "CaptureFixture.h"

#include "capture/OVTrack.h"

namespace {

// An output scale of 0 or below is taken as 2, so 640 x 360 points at scale 0 give 1280 x 720. A
// width over 4096 shrinks both sides in proportion: 3000 x 1000 at scale 2 is 6000 x 2000, and
// 2000 * 4096 / 6000 gives 1365. No side drops below 2 pixels, which is why 0.4 points still
// yields 2.
TEST(TrackPixelSize, scalesCapsAndRounds) {
    struct Case {
        double scale;
        QSizeF points;
        QSize pixels;
    };
    const Case cases[] = {
        {0, QSizeF(0, 0), QSize(2, 2)},          {2, QSizeF(3000, 1000), QSize(4096, 1365)},
        {0, QSizeF(640, 360), QSize(1280, 720)}, {-1, QSizeF(10, 10), QSize(20, 20)},
        {1, QSizeF(100.5, 0.4), QSize(101, 2)},  {1.5, QSizeF(5000, 200), QSize(4096, 164)},
    };
    // One track serves all cases, so each new scale has to replace the last one, including after 0
    // and -1.
    auto track = OVTrack::make();
    for (const Case& c : cases) {
        track->setOutputScale(c.scale);
        EXPECT_EQ(track->pixelSize(c.points), c.pixels)
            << c.points.width() << "x" << c.points.height();
    }
}

// Each test gets a fresh window, track and set of counters; the callbacks installed in SetUp only
// record what happened, and the tests read the counters afterwards.
class TrackTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        window = addWindow(500, QRectF(100, 100, 400, 300), Qt::red);
        track = OVTrack::make();
        // At scale 1 a point is a pixel, so the 400 x 300 window asks for a 400 x 300 stream and
        // the tests can compare the two directly.
        track->setOutputScale(1);
        track->firstFrame = [this] { ++firstFrames; };
        track->failure = [this](MaybeError error) {
            ++failures;
            lastError = error;
        };
        track->layer()->setDisplayHandler([this] { ++redraws; });
    }
    // Returns once the stream runs, so that frames pushed next have a running stream behind them.
    // A failed ASSERT here leaves only this helper, not the calling test.
    void startTrack() {
        track->start(ContentFilter::independentWindow(window), window.frame.size(), 30);
        ASSERT_TRUE(settleUntil([&] { return lastStream() && lastStream()->isRunning(); }));
    }
    // Gives 0 while nothing is shown, so waiting conditions can poll it before the first frame
    // arrives. Tests give frames different widths and use the width to tell which one is on the
    // layer.
    int shownWidth() const {
        auto contents = track->layer()->contents();
        return contents ? contents->width() : 0;
    }

    ShareableWindow window;
    std::shared_ptr<OVTrack> track;
    int firstFrames = 0, failures = 0, redraws = 0;
    MaybeError lastError;
};

TEST_F(TrackTest, showsOnlyCompleteOrStartedFramesAndTheFirstFrameOnce) {
    startTrack();
    auto stream = lastStream();
    EXPECT_EQ(stream->configuration().width, 400);
    EXPECT_EQ(stream->configuration().minimumFrameInterval(), 1.0 / 30);

    for (FrameStatus ignored :
         {FrameStatus::Idle, FrameStatus::Blank, FrameStatus::Suspended, FrameStatus::Stopped}) {
        stream->pushFrame(ignored, QSize(400, 300));
    }
    // Frames arrive asynchronously, so without this wait the checks below would pass before a
    // wrongly accepted frame had a chance to show.
    settle();
    EXPECT_EQ(track->layer()->contents(), nullptr);
    EXPECT_EQ(firstFrames, 0);

    stream->pushFrame(FrameStatus::Started, QSize(400, 300));
    ASSERT_TRUE(settleUntil([&] { return shownWidth() == 400; }));
    // One pixel wider than the configured stream: this tells the second frame from the first, and
    // shows that an odd size is accepted while no resize is under way.
    stream->pushFrame(FrameStatus::Complete, QSize(401, 300));
    ASSERT_TRUE(settleUntil([&] { return shownWidth() == 401; }));
    EXPECT_EQ(firstFrames, 1);
    EXPECT_EQ(track->layer()->contentsRect(), QRectF(0, 0, 1, 1));
    // Red is the colour the window was given in SetUp, so the pixels come from that window.
    EXPECT_EQ(track->layer()->contents()->surface.pixelColor(10, 10), QColor(Qt::red));
}

TEST_F(TrackTest, aBusyMainThreadSeesOnlyTheNewestOfManyFrames) {
    startTrack();
    auto stream = lastStream();
    // Widths 300 to 309 number the frames; the last one pushed is 309.
    for (int i = 0; i < 10; ++i) {
        stream->pushFrame(FrameStatus::Complete, QSize(300 + i, 200));
    }
    service().drain();
    QThread::msleep(50);  // let the frame queue hand everything over before the main thread runs
    // Reset after the frames are queued but before the main thread runs, so that only redraws
    // caused by the hand-over are counted.
    redraws = 0;
    settle();
    EXPECT_EQ(shownWidth(), 309);
    EXPECT_LE(redraws, 2) << "one hand-over: contents and contents rectangle";
    EXPECT_EQ(firstFrames, 1);
}

TEST_F(TrackTest, cropsThroughTheContentsRectangle) {
    track->setCrop(QRectF(100, 75, 200, 150));
    startTrack();
    lastStream()->pushFrame(FrameStatus::Complete, QSize(400, 300));
    ASSERT_TRUE(settleUntil([&] { return shownWidth() == 400; }));
    // The crop is in window points and the result in fractions of the picture: 100 / 400 and 75 /
    // 300 give 0.25, 200 / 400 and 150 / 300 give 0.5.
    EXPECT_EQ(track->layer()->contentsRect(), QRectF(0.25, 0.25, 0.5, 0.5));

    // Fault: a crop wholly outside the picture drew nothing; its zero rectangle means all of it.
    track->setCrop(QRectF(1000, 1000, 50, 50));
    lastStream()->pushFrame(FrameStatus::Complete, QSize(400, 300));
    // Waits on the rectangle because the width is already 400 and would end the wait at once.
    ASSERT_TRUE(settleUntil(
        [&] { return track->layer()->contentsRect() != QRectF(0.25, 0.25, 0.5, 0.5); }));
    EXPECT_EQ(track->layer()->contentsRect(), QRectF(0, 0, 1, 1));
}

TEST_F(TrackTest, resizesCoalesceAndWrongSizesAreDropped) {
    startTrack();
    auto stream = lastStream();
    // Holding updates keeps the first resize in flight while the next two arrive.
    service().script().setHoldUpdates(true);
    track->resizeWindow(QSizeF(500, 300));
    track->resizeWindow(QSizeF(600, 300));
    track->resizeWindow(QSizeF(700, 300));
    settle();
    EXPECT_EQ(stream->updateCount(), 1) << "one change in flight at a time";

    stream->pushFrame(FrameStatus::Complete, QSize(400, 300));
    settle();
    EXPECT_EQ(track->layer()->contents(), nullptr)
        << "the old size is dropped while asked to resize";

    // Lifted before the release, so that the follow-up update can complete by itself.
    service().script().setHoldUpdates(false);
    stream->releaseHeldUpdates();
    // The second update goes straight to 700; the 600 in between is never sent, otherwise the
    // count would pass 2.
    ASSERT_TRUE(settleUntil([&] { return stream->updateCount() == 2; }));
    settle();
    EXPECT_EQ(stream->configuration().width, 700) << "the newest size wins";

    stream->pushFrame(FrameStatus::Complete, QSize(700, 300));
    ASSERT_TRUE(settleUntil([&] { return shownWidth() == 700; }));
    EXPECT_EQ(track->inputSize(), QSizeF(700, 300));
}

TEST_F(TrackTest, failuresReachTheOwnerOnlyForTheCurrentStream) {
    // This error strikes inside start() itself, so the failure is checked without settling.
    service().script().setAddOutputError(MakeStreamError(-3802, "no output"));
    track->start(ContentFilter::independentWindow(window), window.frame.size(), 30);
    EXPECT_EQ(failures, 1) << "at once, on the caller's thread";
    EXPECT_TRUE(track->failed());
    EXPECT_EQ(track->stream(), nullptr);

    // Each stage clears the previous error and uses a new track with its own counter, so a failure
    // can be traced to one cause.
    service().script().setAddOutputError(std::nullopt);
    service().script().setStartError(MakeStreamError(-3802, "cannot start"));
    auto second = OVTrack::make();
    int secondFailures = 0;
    second->failure = [&](MaybeError) { ++secondFailures; };
    second->start(ContentFilter::independentWindow(window), window.frame.size(), 30);
    // A start error is reported later than start() returns, hence the wait.
    ASSERT_TRUE(settleUntil([&] { return secondFailures == 1; }));
    EXPECT_TRUE(second->failed());

    service().script().setStartError(std::nullopt);
    auto third = OVTrack::make();
    int thirdFailures = 0;
    third->failure = [&](MaybeError) { ++thirdFailures; };
    third->start(ContentFilter::independentWindow(window), window.frame.size(), 30);
    // After stop() the owner must hear nothing more from this stream, even though its start is
    // still pending.
    third->stop();  // before the start completes
    settle();
    auto stream = lastStream();
    ASSERT_TRUE(settleUntil([&] { return !stream->isRunning(); }))
        << "the late start completion stops the stream";
    EXPECT_EQ(thirdFailures, 0);

    auto fourth = OVTrack::make();
    MaybeError stopped;
    fourth->failure = [&](MaybeError error) { stopped = error; };
    fourth->start(ContentFilter::independentWindow(window), window.frame.size(), 30);
    ASSERT_TRUE(settleUntil([&] { return lastStream()->isRunning(); }));
    // Closing the captured window ends a stream that was already running, and the failure has to
    // carry an error value.
    scene().closeWindow(window.windowID);
    ASSERT_TRUE(settleUntil([&] { return stopped.has_value(); }));
    EXPECT_TRUE(fourth->failed());
}

}  // namespace
