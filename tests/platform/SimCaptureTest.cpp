/*
 * These tests drive the simulated capture service: they arrange windows in a scene, ask for
 * content, streams or stills, and compare the pixels, statuses and errors that come back. Answers
 * arrive on another thread, so the tests block on promises and on Recorder's condition variable.
 * With the fixture's manual clock a stream makes frames as a test advances time, whereas the demo
 * test at the end runs in real time. Frames land on Recorder's serial queue, which has to be
 * drained before they are counted. Failures are provoked through scene settings, through the
 * service's script, or by closing the captured window.
 */
#include "platform/SerialQueue.h"
#include "platform/sim/SimCaptureService.h"
#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimScene.h"
#include "platform/sim/SimStream.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

namespace {

// Upper limit in real time for waiting on another thread, independent of the manual clock. A wait
// ends as soon as its answer arrives, so a passing test doesn't spend this long.
constexpr auto kPatience = std::chrono::seconds(10);

// Collects what a stream hands its output and delegate, with the thread it came on.
class Recorder : public StreamOutput, public StreamDelegate {
  public:
    void streamDidOutput(CaptureStream&, const SampleBuffer& sample, StreamOutputType) override {
        // Frames come in on the queue's thread while the test thread reads the same vectors, hence
        // the lock.
        std::lock_guard guard(lock);
        samples.push_back(sample);
        // Once false this stays false: a single sample delivered off the queue is remembered even
        // if later ones arrive correctly.
        onQueue = onQueue && queue->isCurrent();
        changed.notify_all();
    }
    void streamDidStop(CaptureStream&, const PlatformError& error) override {
        std::lock_guard guard(lock);
        stops.push_back(error);
        changed.notify_all();
    }
    bool waitForStop() {
        std::unique_lock guard(lock);
        // The predicate is tested before sleeping, so a stop that was recorded before this call
        // still counts. Returns false if none came in time.
        return changed.wait_for(guard, kPatience, [this] { return !stops.empty(); });
    }
    std::vector<SampleBuffer> taken() {
        // Draining comes before locking. A queued streamDidOutput needs the same lock, so waiting
        // for the queue with the lock held could not finish.
        queue->drain();
        std::lock_guard guard(lock);
        return samples;
    }

    std::shared_ptr<SerialQueue> queue = SerialQueue::make(QStringLiteral("test.frames"));
    std::mutex lock;
    std::condition_variable changed;
    std::vector<SampleBuffer> samples;
    std::vector<PlatformError> stops;
    // Starts true and is therefore also true when no sample came, so a test should check the
    // sample count along with it.
    bool onQueue = true;
};

// Waits for a stream completion and reports its error.
MaybeError Await(const std::function<void(StreamCompletion)>& operation) {
    // Shared because the completion may run after Await has given up waiting, when a promise on
    // this stack would be gone. It also lets the lambda be copied, which a captured std::promise
    // would not.
    auto done = std::make_shared<std::promise<MaybeError>>();
    std::thread::id caller = std::this_thread::get_id();
    operation([done, caller](MaybeError error) {
        // An inline completion is recorded as a failure, but the promise is still set so the wait
        // below ends at once.
        if (std::this_thread::get_id() == caller) {
            ADD_FAILURE() << "a stream completion ran inline";
        }
        // A promise takes one value, so an operation that completed twice would throw here.
        done->set_value(error);
    });
    auto future = done->get_future();
    if (future.wait_for(kPatience) != std::future_status::ready) {
        // A timeout comes back as an error with code 0, so a caller that expects success fails and
        // one that compares the code sees a mismatch.
        return MakeStreamError(0, QStringLiteral("no answer"));
    }
    return future.get();
}

// The frame interval is the fraction 1/fps in seconds. Config(40, 30, 4) means 1/4, a frame every
// 0.25 s, which is the step many tests advance the clock by.
StreamConfiguration Config(int width, int height, int fps) {
    StreamConfiguration c;
    c.width = width;
    c.height = height;
    c.minimumFrameIntervalValue = 1;
    c.minimumFrameIntervalTimescale = fps;
    return c;
}

// One 400 x 300 display with a red window over a blue one.
class SimCaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scene().addDisplay({0, QRectF(0, 0, 400, 300), "D", {}, 1.0, QColor(0, 0, 0)});
        // add() names no desktop, so one has to exist before the windows are added for them to
        // land on.
        scene().addDesktop();
        // The windows meet at x = 200 without overlapping. Red ends at y = 150, so the area from
        // (200, 150) to (400, 300) shows the display's black. Red is added last and is therefore
        // listed first.
        blue = add(201, QRectF(0, 0, 200, 300), Qt::blue);
        red = add(202, QRectF(200, 0, 200, 150), Qt::red);
    }
    SimScene& scene() { return sim.scene(); }
    ManualClock& clock() { return *sim.manualClock(); }
    WindowID add(ProcessID pid, QRectF bounds, QColor colour) {
        SimWindow w;
        w.pid = pid;
        w.bounds = bounds;
        w.colour = colour;
        return scene().addWindow(w);
    }
    ShareableContent content() {
        std::promise<ShareableContent> got;
        // Capturing the local promise by reference works because get() below blocks until the
        // callback has set it. The callback dereferences c, which is empty when capture is
        // refused, so call content() only while capture is allowed.
        sim.capture().getShareableContent(
            false, false,
            [&](std::optional<ShareableContent> c, MaybeError) { got.set_value(*c); });
        return got.get_future().get();
    }
    ShareableWindow shareable(WindowID id) {
        // Asks the service afresh on each call. An id that isn't listed, such as a closed window,
        // yields a default ShareableWindow rather than a failure.
        for (const ShareableWindow& w : content().windows) {
            if (w.windowID == id) {
                return w;
            }
        }
        return {};
    }
    // A started stream whose output is `recorder`.
    std::shared_ptr<CaptureStream> started(const ContentFilter& filter,
                                           const StreamConfiguration& config) {
        auto stream = sim.capture().makeStream(filter, config, recorder);
        // EXPECT is used here because ASSERT needs a function returning void. The output is added
        // before the start, so no frame can fall due while the stream has nowhere to send it.
        EXPECT_FALSE(stream->addStreamOutput(recorder, StreamOutputType::Screen, recorder->queue));
        EXPECT_FALSE(Await([&](StreamCompletion c) { stream->startCapture(c); }));
        return stream;
    }

    SimPlatform sim;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    WindowID blue = 0, red = 0;
};

TEST_F(SimCaptureTest, answersComeFromTheWorkerNeverInline) {
    std::promise<std::thread::id> answeredOn;
    sim.capture().getShareableContent(false, false,
                                      [&](std::optional<ShareableContent> c, MaybeError error) {
                                          EXPECT_TRUE(c && !error);
                                          answeredOn.set_value(std::this_thread::get_id());
                                      });
    EXPECT_NE(answeredOn.get_future().get(), std::this_thread::get_id());

    ShareableContent c = content();
    ASSERT_EQ(c.windows.size(), 2u);
    // Content is listed front first, and red was added after blue.
    EXPECT_EQ(c.windows[0].windowID, red);
    EXPECT_EQ(c.windows[0].owningApplication->processID, 202);
    EXPECT_EQ(c.displays.size(), 1u);
    EXPECT_EQ(c.applications.size(), 2u);
}

TEST_F(SimCaptureTest, refusedPermissionFailsContentStartsAndStills) {
    scene().setCaptureAllowed(false);
    EXPECT_FALSE(sim.capture().preflightScreenCaptureAccess());
    std::promise<MaybeError> got;
    sim.capture().getShareableContent(false, false,
                                      [&](std::optional<ShareableContent> c, MaybeError e) {
                                          EXPECT_FALSE(c.has_value());
                                          got.set_value(e);
                                      });
    MaybeError error = got.get_future().get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, kStreamErrorUserDeclined);

    // Capture is allowed again just long enough to fetch a valid window, since shareable() can't
    // work while it is refused. The failures that follow then come from the missing permission and
    // not from a bad filter.
    scene().setCaptureAllowed(true);
    ShareableWindow w = shareable(red);
    scene().setCaptureAllowed(false);
    auto stream =
        sim.capture().makeStream(ContentFilter::independentWindow(w), Config(20, 10, 4), recorder);
    error = Await([&](StreamCompletion c) { stream->startCapture(c); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, kStreamErrorUserDeclined);
    EXPECT_TRUE(IsRefusedOrStoppedByUser(*error));

    std::promise<MaybeError> still;
    sim.capture().captureImage(ContentFilter::independentWindow(w), Config(20, 10, 1),
                               [&](QImage image, MaybeError e) {
                                   // A refused still answers with a null image together with the
                                   // error, so the callback runs in either case.
                                   EXPECT_TRUE(image.isNull());
                                   still.set_value(e);
                               });
    EXPECT_EQ(still.get_future().get()->code, kStreamErrorUserDeclined);
}

TEST_F(SimCaptureTest, framesArePacedByTheClockOnTheOutputQueue) {
    auto stream = started(ContentFilter::independentWindow(shareable(red)), Config(40, 30, 4));
    // Starting delivers nothing by itself; the first frame is due one interval later.
    EXPECT_TRUE(recorder->taken().empty());
    clock().advance(0.25);
    EXPECT_EQ(recorder->taken().size(), 1u);
    // Halfway between ticks, at 0.375 s after the start, so the count stays at one.
    clock().advance(0.125);
    EXPECT_EQ(recorder->taken().size(), 1u);
    clock().advance(0.125);
    // One long step runs each tick it passes. The step before it reached 0.5 s for the second
    // frame; this one reaches 1.25 s and adds those at 0.75, 1.0 and 1.25, making five.
    clock().advance(0.75);
    EXPECT_EQ(recorder->taken().size(), 5u);
    EXPECT_TRUE(recorder->onQueue);

    // A new frame interval takes effect with the update.
    EXPECT_FALSE(
        Await([&](StreamCompletion c) { stream->updateConfiguration(Config(40, 30, 2), c); }));
    // The tick at 1.5 s was scheduled under the old interval and still fires. The next is then 0.5
    // s later, so 1.75 s brings nothing and 2.0 s brings one frame.
    clock().advance(0.25);  // the tick already due
    std::size_t before = recorder->taken().size();
    clock().advance(0.25);
    EXPECT_EQ(recorder->taken().size(), before);
    clock().advance(0.25);
    EXPECT_EQ(recorder->taken().size(), before + 1);

    EXPECT_FALSE(Await([&](StreamCompletion c) { stream->stopCapture(c); }));
    std::size_t atStop = recorder->taken().size();
    clock().advance(5);
    EXPECT_EQ(recorder->taken().size(), atStop);
    // Stopping also removes the next scheduled tick, so nothing is left waiting on the clock.
    EXPECT_EQ(clock().pending(), 0u);
}

TEST_F(SimCaptureTest, framesAreCompleteOnlyWhenThePictureChanged) {
    auto stream = started(ContentFilter::independentWindow(shareable(red)), Config(40, 30, 4));
    // Four ticks follow: the first picture is Complete, an unchanged one Idle, the recoloured one
    // Complete, and the one after minimising Idle.
    clock().advance(0.25);
    clock().advance(0.25);
    scene().setWindowColour(red, Qt::green);
    clock().advance(0.25);
    scene().setWindowMinimised(red, true);
    clock().advance(0.25);
    auto samples = recorder->taken();
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[0].status, FrameStatus::Complete);
    EXPECT_EQ(samples[1].status, FrameStatus::Idle);
    // An Idle sample carries no image, so check the status or the buffer before reading pixels.
    EXPECT_FALSE(samples[1].imageBuffer);
    EXPECT_EQ(samples[2].status, FrameStatus::Complete);
    EXPECT_EQ(samples[2].imageBuffer->surface.pixelColor(20, 15), QColor(Qt::green));
    EXPECT_EQ(samples[3].status, FrameStatus::Idle);
    // The clock now stands at the fourth tick, and the third sample keeps the time of its own
    // tick, one interval of 0.25 s earlier.
    EXPECT_EQ(samples[2].presentationTime, clock().uptime() - 0.25);
}

TEST_F(SimCaptureTest, framesAreTheSourceScaledToTheConfiguredSize) {
    // The display at half size: blue left half, red top-right quarter, background below it.
    SimDisplay d = scene().displays().front();
    ShareableDisplay display{d.id, d.frame, 400, 300};
    auto stream = started(ContentFilter::displayExcludingWindows(display, {}), Config(200, 150, 4));
    clock().advance(0.25);
    auto samples = recorder->taken();
    ASSERT_EQ(samples.size(), 1u);
    const QImage& image = samples[0].imageBuffer->surface;
    EXPECT_EQ(image.size(), QSize(200, 150));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    // At half scale a pixel stands for the source point at twice its coordinates: (50, 75) is
    // (100, 150) in blue, (150, 30) is (300, 60) in red, and (150, 120) is (300, 240), below red's
    // lower edge at 150.
    EXPECT_EQ(image.pixelColor(50, 75), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(150, 30), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(150, 120), QColor(Qt::black));
}

TEST_F(SimCaptureTest, displayFiltersLeaveOutWindowsAndApplications) {
    SimDisplay d = scene().displays().front();
    ShareableDisplay display{d.id, d.frame, 400, 300};
    // Just the process id is filled in, so the application filters have to match on that alone.
    RunningApplication redApp{202, {}, {}};
    ShareableWindow redWindow = shareable(red);
    struct Case {
        const char* name;
        ContentFilter filter;
        QColor left, right;
    };
    // The exception list reverses the rule for the windows it names: with included applications it
    // takes a window out, with excluded ones it puts the window back. Where a window is left out,
    // the display's black shows.
    std::vector<Case> cases{
        {"excluding red window", ContentFilter::displayExcludingWindows(display, {redWindow}),
         Qt::blue, Qt::black},
        {"including red app", ContentFilter::displayIncludingApplications(display, {redApp}, {}),
         Qt::black, Qt::red},
        {"including red app except its window",
         ContentFilter::displayIncludingApplications(display, {redApp}, {redWindow}), Qt::black,
         Qt::black},
        {"excluding red app", ContentFilter::displayExcludingApplications(display, {redApp}, {}),
         Qt::blue, Qt::black},
        {"excluding red app except its window",
         ContentFilter::displayExcludingApplications(display, {redApp}, {redWindow}), Qt::blue,
         Qt::red},
    };
    for (const Case& c : cases) {
        std::promise<QImage> got;
        sim.capture().captureImage(c.filter, Config(40, 30, 1),
                                   [&](QImage image, MaybeError) { got.set_value(image); });
        QImage image = got.get_future().get();
        // The still is a tenth of the display, so (10, 10) samples (100, 100) inside blue and (30,
        // 5) samples (300, 50) inside red.
        EXPECT_EQ(image.pixelColor(10, 10), c.left) << c.name;
        EXPECT_EQ(image.pixelColor(30, 5), c.right) << c.name;
    }
}

TEST_F(SimCaptureTest, destroyingTheWindowStopsItsStreamThroughTheDelegate) {
    auto stream = started(ContentFilter::independentWindow(shareable(red)), Config(40, 30, 4));
    // The simulator's own handle to the stream just started, which offers its running state and
    // its filter.
    auto sim_stream = sim.simCapture().streams().front();
    EXPECT_TRUE(sim_stream->isRunning());
    scene().closeWindow(red);
    ASSERT_TRUE(recorder->waitForStop());
    EXPECT_EQ(recorder->stops.front().code, kStreamErrorNoCaptureSource);
    EXPECT_FALSE(sim_stream->isRunning());
    // Four intervals pass without a frame. The clock had not moved before the window closed, so
    // the recorder must be empty.
    clock().advance(1);
    EXPECT_TRUE(recorder->taken().empty());

    // Starting on a window that is gone fails the same way.
    auto again = sim.capture().makeStream(sim_stream->filter(), Config(40, 30, 4), recorder);
    EXPECT_EQ(Await([&](StreamCompletion c) { again->startCapture(c); })->code,
              kStreamErrorNoCaptureSource);
}

TEST_F(SimCaptureTest, scriptedFailuresOfOutputsStartsAndStops) {
    ContentFilter filter = ContentFilter::independentWindow(shareable(blue));
    sim.simCapture().script().setAddOutputError(MakeStreamError(-1, "no output"));
    auto stream = sim.capture().makeStream(filter, Config(40, 30, 4), recorder);
    EXPECT_EQ(stream->addStreamOutput(recorder, StreamOutputType::Screen, recorder->queue)->code,
              -1);
    // Cleared so that started() can add its output further down; the start error is cleared for
    // the same reason.
    sim.simCapture().script().setAddOutputError(std::nullopt);

    sim.simCapture().script().setStartError(MakeStreamError(kStreamErrorFailedToStart, "no"));
    EXPECT_EQ(Await([&](StreamCompletion c) { stream->startCapture(c); })->code,
              kStreamErrorFailedToStart);
    sim.simCapture().script().setStartError(std::nullopt);

    auto running = started(filter, Config(40, 30, 4));
    PlatformError byUser = MakeStreamError(kStreamErrorUserStopped, "stopped");
    // back() is the stream made last, the running one. The recorder is delegate to both streams,
    // so finding this error at the front of its stops also shows that the failed start had not
    // been reported there first.
    sim.simCapture().streams().back()->stopWithError(byUser);
    ASSERT_TRUE(recorder->waitForStop());
    EXPECT_EQ(recorder->stops.front().code, kStreamErrorUserStopped);
}

TEST_F(SimCaptureTest, heldAndFailedConfigurationUpdates) {
    auto stream = started(ContentFilter::independentWindow(shareable(red)), Config(40, 30, 4));
    auto sim_stream = sim.simCapture().streams().back();
    sim.simCapture().script().setHoldUpdates(true);
    std::promise<MaybeError> answered;
    // Await would time out here, because a held update isn't answered until it is released. The
    // promise outlives the callback, as the test waits for it below.
    stream->updateConfiguration(Config(80, 60, 4), [&](MaybeError e) { answered.set_value(e); });
    // Lets the service take in the update before the held ones are counted.
    sim.simCapture().drain();
    EXPECT_EQ(sim_stream->heldUpdateCount(), 1u);
    clock().advance(0.25);
    EXPECT_EQ(recorder->taken().back().imageBuffer->width(), 40);  // still the old size

    // Holding is switched off so that the failing update further down is answered without a
    // release.
    sim.simCapture().script().setHoldUpdates(false);
    sim.simCapture().releaseHeldUpdates();
    EXPECT_FALSE(answered.get_future().get());
    clock().advance(0.25);
    // The new size makes this frame differ from the last, so it has an image although the window
    // itself did not change.
    EXPECT_EQ(recorder->taken().back().imageBuffer->width(), 80);
    EXPECT_EQ(sim_stream->updateCount(), 1);

    sim.simCapture().script().setUpdateError(MakeStreamError(kStreamErrorFailedToStart, "no"));
    EXPECT_TRUE(
        Await([&](StreamCompletion c) { stream->updateConfiguration(Config(8, 6, 4), c); }));
    EXPECT_EQ(sim_stream->configuration().width, 80);
    // A failed update is counted but leaves the configuration alone: two updates, with the width
    // still 80.
    EXPECT_EQ(sim_stream->updateCount(), 2);
}

TEST_F(SimCaptureTest, framesPushedByHandCarryTheirStatusAndSize) {
    auto stream = sim.capture().makeStream(ContentFilter::independentWindow(shareable(red)),
                                           Config(40, 30, 4), recorder);
    stream->addStreamOutput(recorder, StreamOutputType::Screen, recorder->queue);
    // The stream was never started and the clock does not move; the pushed frame goes straight to
    // the output. Its own size, 12 x 8, replaces the configured 40 x 30, and the picture is still
    // drawn from the red window.
    sim.simCapture().streams().back()->pushFrame(FrameStatus::Started, QSize(12, 8));
    auto samples = recorder->taken();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].status, FrameStatus::Started);
    EXPECT_EQ(samples[0].imageBuffer->surface.size(), QSize(12, 8));
    EXPECT_EQ(samples[0].imageBuffer->surface.pixelColor(6, 4), QColor(Qt::red));
}

TEST_F(SimCaptureTest, stillCaptureCanBeAbsent) {
    EXPECT_TRUE(sim.capture().hasStillCapture());
    scene().setStillCaptureAvailable(false);
    EXPECT_FALSE(sim.capture().hasStillCapture());
    std::promise<bool> got;
    // Without still capture the callback must still run, with a null image and an error; if it did
    // not, get() below would block forever.
    sim.capture().captureImage(
        ContentFilter::independentWindow(shareable(red)), Config(4, 4, 1),
        [&](QImage image, MaybeError e) { got.set_value(image.isNull() && e.has_value()); });
    EXPECT_TRUE(got.get_future().get());
}

TEST(SimDemoCapture, demoDisplayStreamsOnTheRealClock) {
    auto demo = SimPlatform::makeDemo();
    auto recorder = std::make_shared<Recorder>();
    SimDisplay d = demo->scene().displays().front();
    auto stream = demo->capture().makeStream(
        ContentFilter::displayExcludingWindows({d.id, d.frame, 1440, 900}, {}), Config(144, 90, 30),
        recorder);
    ASSERT_FALSE(stream->addStreamOutput(recorder, StreamOutputType::Screen, recorder->queue));
    ASSERT_FALSE(Await([&](StreamCompletion c) { stream->startCapture(c); }));
    std::unique_lock guard(recorder->lock);
    // No clock can be advanced here, so the test sleeps on the recorder's condition variable until
    // a real frame arrives.
    ASSERT_TRUE(
        recorder->changed.wait_for(guard, kPatience, [&] { return !recorder->samples.empty(); }));
    EXPECT_EQ(recorder->samples.front().imageBuffer->surface.size(), QSize(144, 90));
    // Frames keep coming at up to 30 a second and streamDidOutput needs this lock, so holding it
    // while awaiting the stop would block the queue.
    guard.unlock();
    EXPECT_FALSE(Await([&](StreamCompletion c) { stream->stopCapture(c); }));
}

}  // namespace
