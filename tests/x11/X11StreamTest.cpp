// Live window and display streams against a real X server with openbox and three desktops.

#include "X11TestSupport.h"

#include "platform/SerialQueue.h"
#include "platform/x11/X11DisplayContent.h"

#include <gtest/gtest.h>
#include <xcb/composite.h>
#include <QThread>

#include <future>
#include <mutex>

namespace {

// Collects a stream's frames; optionally keeps every frame it gets, as a slow consumer would.
class FrameSink : public StreamOutput {
  public:
    // Sorts a sample into one of three cases: a presented screen sample without pixels raises only
    // presented, a complete screen sample with pixels raises frames and replaces last, and the
    // rest is dropped. The lock is held throughout because the test thread reads the same fields
    // while frames are being delivered.
    void streamDidOutput(CaptureStream&, const SampleBuffer& sample,
                         StreamOutputType type) override {
        std::lock_guard guard(lock);
        // Has to come first: a presented sample has no image buffer, so the next check would drop
        // it uncounted.
        if (type == StreamOutputType::Screen && sample.presented && !sample.imageBuffer) {
            ++presented;
            return;
        }
        if (type != StreamOutputType::Screen || !sample.imageBuffer ||
            sample.status != FrameStatus::Complete) {
            return;
        }
        ++frames;
        // A deep copy, so last neither occupies one of the stream's buffers nor changes when that
        // buffer is written again.
        last = sample.imageBuffer->surface.copy();
        if (keepAll) {
            // Sharing ownership keeps the buffer in use, and that takes it away from the stream
            // until kept is cleared.
            kept.push_back(sample.imageBuffer);
        }
    }
    // The total over the sink's whole life. Starting another stream does not reset it, which is
    // why framesDuring works with a difference.
    int count() {
        std::lock_guard guard(lock);
        return frames;
    }
    // A null image until the first complete frame. The returned QImage keeps its picture when a
    // later frame replaces last.
    QImage latest() {
        std::lock_guard guard(lock);
        return last;
    }

    int presentedCount() {
        std::lock_guard guard(lock);
        return presented;
    }

    // Guards the fields below. It is public because one test takes it to look through kept and
    // clear it in one step.
    std::mutex lock;
    int frames = 0;
    // Samples drawn without handing out pixels. One sample raises either this or frames, never
    // both.
    int presented = 0;
    QImage last;
    // Set before the stream starts, or under the lock once frames may be arriving.
    bool keepAll = false;
    std::vector<std::shared_ptr<const PixelBuffer>> kept;
};

// Records why a stream stopped by itself.
class StopRecorder : public StreamDelegate {
  public:
    // Appends instead of overwriting, so a test can tell one report from several.
    void streamDidStop(CaptureStream&, const PlatformError& error) override {
        std::lock_guard guard(lock);
        errors.push_back(error);
    }
    // Returns a copy made under the lock, so the caller can read it while another stop is being
    // recorded.
    std::vector<PlatformError> stops() {
        std::lock_guard guard(lock);
        return errors;
    }

    std::mutex lock;
    std::vector<PlatformError> errors;
};

// Fixture for one stream at a time: startStream connects it to the sink, the stop recorder and the
// queue, and the tests then look at what those collected. GoogleTest builds a new fixture for each
// test, so counts and recorded errors start out empty.
class X11StreamTest : public ::testing::Test {
  protected:
    void SetUp() override { platform = ConnectOrDie(); }
    void TearDown() override {
        // A test that gives up at an ASSERT leaves its stream set, so it is stopped here while the
        // platform still exists. The answer is ignored because the stream may already have ended
        // by itself.
        if (stream) {
            stopStream();
        }
        // The current desktop belongs to the server and outlives the test, so a change would carry
        // over into the next one.
        Xdotool({"set_desktop", "0"});
    }

    // Creates a stream, attaches the sink and blocks until the start is answered; an empty result
    // means it runs. The member stays set even when the start fails, so a test that expects a
    // failure resets it afterwards.
    MaybeError startStream(const ContentFilter& filter, int width, int height, int fps,
                           int queueDepth = 4) {
        StreamConfiguration configuration;
        configuration.width = width;
        configuration.height = height;
        configuration.queueDepth = queueDepth;
        // The interval is a fraction of a second: value 1 over timescale 30 is at most one frame
        // every 1/30 s.
        configuration.minimumFrameIntervalValue = 1;
        configuration.minimumFrameIntervalTimescale = fps;
        stream = platform->capture().makeStream(filter, configuration, stops);
        // Attached before the start, since a window that never changes may send a single frame and
        // that one must not be missed.
        EXPECT_FALSE(stream->addStreamOutput(sink, StreamOutputType::Screen, queue).has_value());
        return wait([&](StreamCompletion done) { stream->startCapture(done); });
    }
    // Gives an error when the stream no longer runs, which the tests use to show that it has
    // ended. The stream member must be set.
    MaybeError stopStream() {
        return wait([&](StreamCompletion done) { stream->stopCapture(done); });
    }
    // Turns a request with a completion into a blocking call. The promise is shared with the
    // callback, so a completion arriving after the timeout still finds it alive. No Qt events run
    // during the wait, so a completion that needed this thread's event loop would never come.
    MaybeError wait(const std::function<void(StreamCompletion)>& request) {
        auto answer = std::make_shared<std::promise<MaybeError>>();
        auto future = answer->get_future();
        request([answer](MaybeError e) { answer->set_value(std::move(e)); });
        // The failure is recorded here because the empty result returned after a timeout reads as
        // success to the caller.
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "no completion";
            return std::nullopt;
        }
        return future.get();
    }
    // Asks for the shareable content and returns its first display. The callback writes to a
    // promise on this stack frame, so the wait has no time limit: returning early would leave the
    // callback a dangling reference.
    ShareableDisplay display() {
        std::promise<ShareableContent> answer;
        platform->capture().getShareableContent(
            false, false, [&](std::optional<ShareableContent> c, MaybeError) {
                // An error becomes empty content, which the check below reports; leaving the
                // promise unset would block the test for good.
                answer.set_value(c.value_or(ShareableContent{}));
            });
        ShareableContent content = answer.get_future().get();
        EXPECT_FALSE(content.displays.empty());
        return content.displays.empty() ? ShareableDisplay{} : content.displays[0];
    }
    // Frames delivered over a while; for telling an idle stream from a busy one.
    int framesDuring(int ms) {
        const int before = sink->count();
        QThread::msleep(ms);
        return sink->count() - before;
    }
    // Fills in the id alone and leaves the other fields at their defaults, so the tests name a
    // window by nothing else.
    static ShareableWindow windowOf(const TestWindow& w) {
        ShareableWindow window;
        window.windowID = w.id();
        return window;
    }
    // The point is in pixels of the delivered frame, not of the window or the root. The result is
    // also false when there is no frame yet or the point lies outside it, so a negated call proves
    // something only together with a positive one.
    bool seesColourAt(QPoint at, QRgb colour) {
        QImage image = sink->latest();
        return !image.isNull() && image.rect().contains(at) && Near(image.pixel(at), colour);
    }

    // Declared first and therefore destroyed last, after the stream that was made from it.
    std::unique_ptr<Platform> platform;
    std::shared_ptr<FrameSink> sink = std::make_shared<FrameSink>();
    std::shared_ptr<StopRecorder> stops = std::make_shared<StopRecorder>();
    std::shared_ptr<SerialQueue> queue = SerialQueue::make(QStringLiteral("test.frames"));
    std::shared_ptr<CaptureStream> stream;
};

// True when another client can name the window's pixmap, which needs someone to redirect it.
bool CanNamePixmap(WindowID window) {
    // A connection of its own: the answer then depends on redirects held by other clients, and
    // closing it releases the pixmap name again.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
    bool named = false;
    if (composite != nullptr && composite->present) {
        // Composite expects a client to announce its version before it uses other requests. The
        // reply is not needed, only the exchange.
        std::free(
            xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
        xcb_pixmap_t pixmap = xcb_generate_id(c);
        // The checked form brings the server's error back here. Naming fails with a Match error
        // when the window is not redirected, but also when it is not viewable, so the window has
        // to be mapped for the answer to tell anything about a redirect.
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap));
        named = error == nullptr;
        std::free(error);
    }
    xcb_disconnect(c);
    return named;
}

// The child of the root that holds the window (its window manager frame).
WindowID TopLevelOf(WindowID window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // Climbs from parent to parent until the parent is the root. For client, frame, root the
    // answer is the frame; a window directly below the root is its own answer; 0 means that none
    // was found.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    WindowID current = window, found = 0;
    // The bound ends the climb in very deep trees. Called with the root itself, the first step
    // leads to parent 0, the next query fails and the result stays 0.
    for (int depth = 0; depth < 16 && found == 0; ++depth) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr);
        if (tree == nullptr) {
            break;
        }
        if (tree->parent == root) {
            found = current;
        }
        current = tree->parent;
        std::free(tree);
    }
    xcb_disconnect(c);
    return found;
}

}  // namespace

// Takes a still window through a stream's life: start, idle time, a new size, stop, and a second
// stop. The 200x160 window is asked for at 100x80, so the first frame already has to be scaled.
TEST_F(X11StreamTest, windowStreamScalesOnTheServerAndSendsFramesOnlyAfterChanges) {
    TestWindow w({"--title", "Quad", "--geometry", "200x160+60+80", "--quad",
                  "ff0000,00ff00,0000ff,ffffff"});
    ASSERT_NE(w.id(), 0u);
    ASSERT_FALSE(startStream(ContentFilter::independentWindow(windowOf(w)), 100, 80, 30));
    ASSERT_TRUE(WaitUntil([&] { return sink->count() > 0; }));
    QImage first = sink->latest();
    EXPECT_EQ(first.size(), QSize(100, 80));
    EXPECT_EQ(first.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(QuadrantsAre(first, kRed, kGreen, kBlue, kWhite));

    // A window that does not change sends (almost) nothing.
    EXPECT_LE(framesDuring(1500), 2);

    // A new size is followed at once, even while the window stays still.
    ASSERT_FALSE(wait([&](StreamCompletion done) {
        // A fresh configuration: what is not set here has its default, not the value startStream
        // used.
        StreamConfiguration smaller;
        smaller.width = 60;
        smaller.height = 40;
        smaller.minimumFrameIntervalValue = 1;
        smaller.minimumFrameIntervalTimescale = 30;
        stream->updateConfiguration(smaller, done);
    }));
    // Waits for the size rather than for one more frame, since a frame of the old size could still
    // be on its way when the update completes.
    ASSERT_TRUE(WaitUntil([&] { return sink->latest().size() == QSize(60, 40); }));
    EXPECT_TRUE(QuadrantsAre(sink->latest(), kRed, kGreen, kBlue, kWhite));

    // Nothing arrives after the stop's completion.
    ASSERT_FALSE(stopStream());
    // Read before the queue is drained: a frame still waiting in the queue at the completion would
    // raise the count afterwards and fail the comparison below.
    const int atStop = sink->count();
    queue->drain();
    EXPECT_EQ(framesDuring(300), 0);
    EXPECT_EQ(sink->count(), atStop);
    EXPECT_TRUE(stopStream().has_value());  // not running any more
    // With no stream set, TearDown does not stop it once more.
    stream.reset();
}

// A queue depth of 2 and a sink that keeps every frame use up the buffers after two frames. The
// window changes every 150 ms, so the 600 ms pause covers about four changes that must not be
// delivered.
TEST_F(X11StreamTest, changingWindowsColourArrivesAndHeldFramesAreNotOverwritten) {
    TestWindow w({"--title", "Cycle", "--geometry", "120x90+300+200", "--cycle", "ff0000,0000ff",
                  "--every", "150"});
    ASSERT_NE(w.id(), 0u);
    sink->keepAll = true;
    ASSERT_FALSE(startStream(ContentFilter::independentWindow(windowOf(w)), 60, 45, 30, 2));
    ASSERT_TRUE(WaitUntil([&] { return sink->count() >= 2; }));
    // Both segments are held: frames are skipped rather than written over shown pictures.
    QThread::msleep(600);
    EXPECT_EQ(sink->count(), 2);
    std::vector<QRgb> held;
    {
        // One lock covers reading, clearing and switching off, so no frame can slip into kept in
        // between and hold its buffer for the rest of the test.
        std::lock_guard guard(sink->lock);
        for (const auto& buffer : sink->kept) {
            // The middle of the 60x45 frame, far from edges where scaling could mix in other
            // pixels.
            held.push_back(buffer->surface.pixel(30, 22));
        }
        // The window alternates between two colours. Had the second frame been written into the
        // first one's memory, both held buffers would show the same colour.
        EXPECT_NE(held[0], held[1]) << "two frames of the same picture";
        sink->kept.clear();  // letting go returns the segments
        sink->keepAll = false;
    }
    bool sawRed = false, sawBlue = false;
    ASSERT_TRUE(WaitUntil([&] {
        // Collected over many polls, because a single frame shows only one of the two colours.
        sawRed |= seesColourAt({30, 22}, kRed);
        sawBlue |= seesColourAt({30, 22}, kBlue);
        // Six frames are four more than were held. With a depth of two they can only arrive if the
        // returned buffers are used again.
        return sawRed && sawBlue && sink->count() >= 6;
    }));
}

// Covers both ways to lose the source: a window closed while streaming ends the stream through the
// delegate, and one that is already gone makes startCapture fail. Both give the same error code.
TEST_F(X11StreamTest, closedWindowStopsTheStreamThroughTheDelegate) {
    // Held by pointer so that the window can be closed in the middle of the test.
    auto w = std::make_unique<TestWindow>(
        QStringList{"--title", "Closing", "--geometry", "100x100+40+40", "--color", "00ff00"});
    ASSERT_NE(w->id(), 0u);
    // Saved now, because the id is needed again after the window object is gone.
    const WindowID id = w->id();
    ASSERT_FALSE(startStream(ContentFilter::independentWindow(windowOf(*w)), 50, 50, 30));
    ASSERT_TRUE(WaitUntil([&] { return sink->count() > 0; }));
    w.reset();
    ASSERT_TRUE(WaitUntil([&] { return !stops->stops().empty(); }));
    // Copies the error out of the temporary list, which is destroyed at the end of this statement;
    // a reference would dangle.
    const PlatformError error = stops->stops().front();
    EXPECT_EQ(error.code, kStreamErrorNoCaptureSource);
    EXPECT_EQ(error.localizedDescription, QStringLiteral("The window was closed."));
    EXPECT_FALSE(IsRefusedOrStoppedByUser(error));
    EXPECT_EQ(stops->stops().size(), 1u);
    EXPECT_TRUE(stopStream().has_value());  // it stopped by itself
    stream.reset();

    // A window that is gone before the start fails the start.
    ShareableWindow gone;
    gone.windowID = id;
    MaybeError start = startStream(ContentFilter::independentWindow(gone), 50, 50, 30);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->code, kStreamErrorNoCaptureSource);
    // The failed start left its stream in the member; without this TearDown would try to stop it.
    stream.reset();
}

// The window moves to desktop 1 while desktop 0 stays in front, so the window manager unmaps it.
// That must only pause the stream, unlike closing the window, which ends it.
TEST_F(X11StreamTest, windowOnAnotherDesktopKeepsTheStreamAndResumesWhenBack) {
    TestWindow w({"--title", "Travel", "--geometry", "120x90+500+300", "--cycle", "ff0000,0000ff",
                  "--every", "100"});
    ASSERT_NE(w.id(), 0u);
    ASSERT_FALSE(startStream(ContentFilter::independentWindow(windowOf(w)), 60, 45, 30));
    ASSERT_TRUE(WaitUntil([&] { return sink->count() >= 3; }));

    ASSERT_TRUE(Xdotool({"set_desktop_for_window", QString::number(w.id()), "1"}));
    QThread::msleep(500);              // the last frames of the shown window may still arrive
    EXPECT_LE(framesDuring(1000), 1);  // unmapped: nothing new to show
    EXPECT_TRUE(stops->stops().empty());

    ASSERT_TRUE(Xdotool({"set_desktop_for_window", QString::number(w.id()), "0"}));
    // Read after the move back, so frames that arrived before this point do not count towards the
    // three that must follow.
    const int back = sink->count();
    bool sawRed = false, sawBlue = false;
    EXPECT_TRUE(WaitUntil([&] {
        // The latest frame may at first still be the one from before the move. It can account for
        // one colour only, so seeing both needs a new picture.
        sawRed |= seesColourAt({30, 22}, kRed);
        sawBlue |= seesColourAt({30, 22}, kBlue);
        return sink->count() >= back + 3 && sawRed && sawBlue;
    }));
    EXPECT_TRUE(stops->stops().empty());
}

// Leads one running stream through four filters without a restart. Each step waits for the colours
// at the two window centres, which tell what the filter lets through.
TEST_F(X11StreamTest, displayStreamShowsWindowsInPlaceAndLeavesOutWhatTheFilterExcludes) {
    TestWindow kept({"--title", "Kept", "--geometry", "200x150+100+100", "--color", "00ff00"});
    TestWindow hidden({"--title", "Secret", "--geometry", "200x150+500+100", "--color", "ff0000",
                       "--class", "SecretApp"});
    ASSERT_NE(kept.id(), 0u);
    ASSERT_NE(hidden.id(), 0u);
    const ShareableDisplay screen = display();
    // The points below rely on this width: 1280 pixels shown in 640 halve every horizontal root
    // coordinate.
    ASSERT_EQ(screen.width, 1280);
    RunningApplication secretApp{hidden.pid(), QStringLiteral("SecretApp"),
                                 QStringLiteral("SecretApp")};
    // Half size: the windows' centres land at half their root coordinates.
    ASSERT_FALSE(startStream(ContentFilter::displayExcludingApplications(screen, {secretApp}, {}),
                             640, 400, 30));
    // The first window spans 200x150 from (100, 100), so its centre (200, 175) lands at (100, 87)
    // with the half pixel dropped; the second one's centre (600, 175) lands at (300, 87).
    const QPoint keptCentre(100, 87), secretCentre(300, 87);
    ASSERT_TRUE(WaitUntil([&] { return seesColourAt(keptCentre, kGreen); }));
    EXPECT_EQ(sink->latest().size(), QSize(640, 400));
    // Missing red means something only now that green has shown that a frame of the desktop
    // arrived.
    EXPECT_FALSE(seesColourAt(secretCentre, kRed));

    // A new filter shows the application and leaves out the other window by its id.
    ASSERT_FALSE(wait([&](StreamCompletion done) {
        stream->updateContentFilter(
            ContentFilter::displayExcludingWindows(screen, {windowOf(kept)}), done);
    }));
    // Waits for both conditions, since the latest frame may at first still be one drawn under the
    // previous filter.
    ASSERT_TRUE(WaitUntil(
        [&] { return seesColourAt(secretCentre, kRed) && !seesColourAt(keptCentre, kGreen); }));

    // Only the included application.
    ASSERT_FALSE(wait([&](StreamCompletion done) {
        // The green window is left out here because its process is not listed, not because its id
        // is.
        stream->updateContentFilter(
            ContentFilter::displayIncludingApplications(screen, {secretApp}, {}), done);
    }));
    ASSERT_TRUE(WaitUntil(
        [&] { return seesColourAt(secretCentre, kRed) && !seesColourAt(keptCentre, kGreen); }));

    // Everything again, and a window opened while streaming shows up in its place.
    ASSERT_FALSE(wait([&](StreamCompletion done) {
        stream->updateContentFilter(ContentFilter::displayExcludingWindows(screen, {}), done);
    }));
    ASSERT_TRUE(WaitUntil(
        [&] { return seesColourAt(secretCentre, kRed) && seesColourAt(keptCentre, kGreen); }));
    TestWindow late({"--title", "Late", "--geometry", "100x100+900+500", "--color", "0000ff"});
    ASSERT_NE(late.id(), 0u);
    // The window covers 100x100 from (900, 500); its centre (950, 550) halves to (475, 275).
    EXPECT_TRUE(WaitUntil([&] { return seesColourAt({475, 275}, kBlue); }));
}

// Asks from a second client whether the stream holds its redirect. The platform's own connection
// stays open all the time, so the last check of each half passes only if the stream gave the
// redirect up itself and did not rely on the connection closing.
TEST_F(X11StreamTest, stoppingGivesUpTheRedirect) {
    TestWindow w({"--title", "Held", "--geometry", "100x100+40+400", "--color", "ffffff"});
    ASSERT_NE(w.id(), 0u);
    EXPECT_FALSE(CanNamePixmap(w.id()));  // nobody redirects it yet
    ASSERT_FALSE(startStream(ContentFilter::independentWindow(windowOf(w)), 50, 50, 30));
    ASSERT_TRUE(WaitUntil([&] { return sink->count() > 0; }));
    EXPECT_TRUE(CanNamePixmap(w.id()));
    ASSERT_FALSE(stopStream());
    stream.reset();
    EXPECT_FALSE(CanNamePixmap(w.id()));

    // A display stream holds the top-level windows (the frames) it shows and lets them go too.
    const WindowID frame = TopLevelOf(w.id());
    ASSERT_NE(frame, 0u);
    // Holds only where no compositing manager runs, because that would redirect every top-level
    // window itself.
    EXPECT_FALSE(CanNamePixmap(frame));
    ASSERT_FALSE(startStream(ContentFilter::displayExcludingWindows(display(), {}), 320, 200, 30));
    ASSERT_TRUE(WaitUntil([&] { return sink->count() > 0; }));
    EXPECT_TRUE(CanNamePixmap(frame));
    ASSERT_FALSE(stopStream());
    stream.reset();
    EXPECT_FALSE(CanNamePixmap(frame));
}

// The pixels of a window of the test's own connection, as the server holds them.
QImage WindowPixels(xcb_connection_t* c, xcb_window_t window, QSize size) {
    // The server answers with an error instead of pixels when the window is not viewable or the
    // area reaches beyond it. The reply is then null and the caller gets a null image.
    auto* reply =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                          uint16_t(size.width()), uint16_t(size.height()), ~0u),
                            nullptr);
    if (reply == nullptr) {
        return {};
    }
    // Only wraps the reply's memory, taken as 4 bytes per pixel without row padding. RGB32 ignores
    // the fourth byte, which holds no alpha in a window without an alpha channel.
    QImage image(xcb_get_image_data(reply), size.width(), size.height(), size.width() * 4,
                 QImage::Format_RGB32);
    // The conversion allocates pixels of its own, so the reply can be freed, and it sets alpha to
    // 255, which QuadrantsAre needs since it accepts opaque pixels only.
    QImage copy = image.convertToFormat(QImage::Format_ARGB32);
    std::free(reply);
    return copy;
}

// Sends a still window's picture straight into another window, then changes the opacity, tries a
// destroyed target and finally returns to ordinary frames. As the source never changes, each
// visible effect must come from the presentation call itself.
TEST_F(X11StreamTest, aPresentedStreamDrawsIntoTheWindowAndHandsOutNoPixels) {
    TestWindow w({"--title", "Quad", "--geometry", "200x160+60+80", "--quad",
                  "ff0000,00ff00,0000ff,ffffff"});
    ASSERT_NE(w.id(), 0u);
    // A plain window of the test's own, as a float's picture window would be.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t shown = xcb_generate_id(c);
    const uint32_t values[] = {1, XCB_EVENT_MASK_EXPOSURE};  // override-redirect: no manager
    // Copies the root's depth and visual, so the window has no alpha channel; the half-opacity
    // step below depends on that. The values must follow the order of the mask bits:
    // override-redirect, then the event mask.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, shown, screen->root, 500, 300, 120, 96, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, shown);
    // A round trip: once this reply is here, the server has handled the create and map requests
    // before it. The stream draws over another connection, whose requests have no order relative
    // to these.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    ASSERT_FALSE(startStream(ContentFilter::independentWindow(windowOf(w)), 100, 80, 30));
    ASSERT_TRUE(stream->supportsPresentation());
    // Sets one presentation and waits for the answer, which holds an error if the window is
    // refused. Corner radius and clip stay at their defaults.
    const auto present = [&](xcb_window_t window, QSize size, double opacity) {
        StreamPresentation presentation;
        presentation.window = window;
        presentation.size = size;
        presentation.opacity = opacity;
        return wait([&](StreamCompletion done) { stream->setPresentation(presentation, done); });
    };
    ASSERT_FALSE(present(shown, QSize(120, 96), 1));
    EXPECT_TRUE(WaitUntil([&] { return sink->presentedCount() > 0; }));
    EXPECT_TRUE(WaitUntil([&] {
        return QuadrantsAre(WindowPixels(c, shown, QSize(120, 96)), kRed, kGreen, kBlue, kWhite);
    })) << "the window shows the source scaled to its size";
    // Frames sent between the start and the presentation are already counted, so the baseline is
    // taken only now.
    const int readBack = sink->count();
    EXPECT_LE(framesDuring(500), 0);
    EXPECT_EQ(sink->count(), readBack) << "no pixels came to the client meanwhile";

    // Where nothing blends windows, a translucent picture is drawn over black.
    ASSERT_FALSE(present(shown, QSize(120, 96), 0.5));
    EXPECT_TRUE(WaitUntil([&] {
        // Half of 255 is 127.5, rounded to 128; the tolerance in Near absorbs a rounding the other
        // way. White turns into mid grey.
        return QuadrantsAre(WindowPixels(c, shown, QSize(120, 96)), qRgb(128, 0, 0),
                            qRgb(0, 128, 0), qRgb(0, 0, 128), qRgb(128, 128, 128));
    })) << "the picture at half its strength";
    ASSERT_FALSE(present(shown, QSize(120, 96), 1));
    EXPECT_TRUE(WaitUntil([&] {
        return QuadrantsAre(WindowPixels(c, shown, QSize(120, 96)), kRed, kGreen, kBlue, kWhite);
    })) << "whole again";

    // A window that is gone is refused; window 0 hands frames out again.
    const xcb_window_t gone = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, gone, screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_destroy_window(c, gone);
    // Makes sure the server has destroyed the window before the stream's connection asks about it.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_TRUE(present(gone, QSize(40, 40), 1).has_value());
    ASSERT_FALSE(present(0, QSize(), 1));
    // The source is still unchanged, so switching back has to send a frame without waiting for a
    // change.
    EXPECT_TRUE(WaitUntil([&] { return sink->count() > readBack; }));
    EXPECT_TRUE(QuadrantsAre(sink->latest(), kRed, kGreen, kBlue, kWhite));
    // Destroyed only after the presentation was taken off it, since the stream keeps running until
    // TearDown.
    xcb_destroy_window(c, shown);
    xcb_disconnect(c);
}

// Where the window has an alpha channel (a compositor blends it), the corners are cut out of
// every frame, antialiased: clear at the very corner, opaque inside, partly covered between.
TEST_F(X11StreamTest, aPresentedStreamCutsRoundedCornersIntoAWindowWithAlpha) {
    TestWindow w({"--title", "Solid", "--geometry", "200x160+60+80", "--color", "ff0000"});
    ASSERT_NE(w.id(), 0u);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_visualid_t argb = 0;
    // Takes the first visual of depth 32. A server can list a depth without any visuals, so the
    // length is checked before the first one is read.
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0 && argb == 0;
         xcb_depth_next(&d)) {
        if (d.data->depth == 32 && d.data->visuals_len > 0) {
            argb = xcb_depth_visuals(d.data)->visual_id;
        }
    }
    ASSERT_NE(argb, 0u) << "the server offers no 32-bit visual";
    // A window whose visual differs from its parent's needs a colormap of that visual and a border
    // pixel of its own; without them the server refuses to create it.
    const xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, argb);
    const xcb_window_t shown = xcb_generate_id(c);
    const uint32_t values[] = {0, 0, 1, colormap};  // background and border pixel, no manager
    xcb_create_window(
        c, 32, shown, screen->root, 500, 300, 120, 96, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, argb,
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP,
        values);
    xcb_map_window(c, shown);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    ASSERT_FALSE(startStream(ContentFilter::independentWindow(windowOf(w)), 100, 80, 30));
    StreamPresentation presentation;
    presentation.window = shown;
    presentation.size = QSize(120, 96);
    presentation.cornerRadius = 12;
    presentation.clip = QRect(0, 0, 120, 96);
    ASSERT_FALSE(wait([&](StreamCompletion done) { stream->setPresentation(presentation, done); }));
    // Reads one pixel and returns its fourth byte, the alpha of a 32-bit pixel in little-endian
    // order. A failed read gives -1, which none of the checks below accepts.
    const auto alphaAt = [&](QPoint at) {
        auto* reply =
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, shown, int16_t(at.x()),
                                              int16_t(at.y()), 1, 1, ~0u),
                                nullptr);
        const int alpha = reply != nullptr ? xcb_get_image_data(reply)[3] : -1;
        std::free(reply);
        return alpha;
    };
    // Has to come before the corner checks: the background pixel is 0, so the corners read as
    // clear even when nothing has been drawn.
    EXPECT_TRUE(WaitUntil([&] { return alphaAt(QPoint(60, 48)) == 255; })) << "opaque inside";
    for (QPoint corner : {QPoint(0, 0), QPoint(119, 0), QPoint(0, 95), QPoint(119, 95)}) {
        EXPECT_EQ(alphaAt(corner), 0) << corner.x() << "," << corner.y();
    }
    // On the rounding's edge, 45 degrees out from the corner's centre: partly covered.
    const int edge = int(12 - 12 / std::sqrt(2.0));  // the pixel the rounding crosses
    // 12 - 12 / 1.414 is about 3.51, cut to 3: the arc crosses the diagonal inside pixel (3, 3),
    // so that pixel is neither clear nor opaque.
    const int partial = alphaAt(QPoint(edge, edge));
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, 255);
    EXPECT_EQ(alphaAt(QPoint(12, 0)), 255) << "past the rounding the edge is whole";
    xcb_destroy_window(c, shown);
    xcb_free_colormap(c, colormap);
    xcb_disconnect(c);
}

// Checks the decision alone, without a server. In the two application filters the listed window is
// an exception that turns the application's result around; in the window filter it is simply what
// is left out.
TEST(X11StreamFilterTest, filtersLeaveOutWindowsByIdAndApplicationsByProcess) {
    ShareableDisplay screen;
    ShareableWindow listed;
    listed.windowID = 42;
    const RunningApplication app{7, QStringLiteral("App"), QStringLiteral("App")};
    const ContentFilter excludingWindows = ContentFilter::displayExcludingWindows(screen, {listed});
    const ContentFilter including =
        ContentFilter::displayIncludingApplications(screen, {app}, {listed});
    const ContentFilter excludingApps =
        ContentFilter::displayExcludingApplications(screen, {app}, {listed});
    // One question to a filter and its expected answer. Process 0 stands for unknown and matches
    // no application, so the including filter hides such a window and the excluding one shows it.
    // The filters are held by pointer and must outlive the table.
    struct Case {
        const ContentFilter* filter;
        WindowID client, topLevel;
        ProcessID pid;
        bool shown;
    } cases[] = {
        {&excludingWindows, 42, 100, 7, false},  // listed by its client id
        {&excludingWindows, 43, 42, 7, false},   // or by its top-level id
        {&excludingWindows, 43, 100, 7, true},
        {&including, 43, 100, 7, true},
        {&including, 42, 100, 7, false},  // excepted from its application
        {&including, 43, 100, 8, false},
        {&including, 43, 100, 0, false},  // unknown process: not one of the applications
        {&excludingApps, 43, 100, 7, false},
        {&excludingApps, 42, 100, 7, true},  // excepted: shown despite its application
        {&excludingApps, 43, 100, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(X11FilterShows(*c.filter, c.client, c.topLevel, c.pid), c.shown)
            << "client " << c.client << " top-level " << c.topLevel << " pid " << c.pid << " kind "
            << int(c.filter->kind);
    }
}

// A root rectangle is moved to the display's origin, scaled to the canvas, rounded outwards and
// clipped to it. With the display at x = 1280, the first case gives 1380 - 1280 = 100, halved to
// 50.
TEST(X11StreamFilterTest, canvasRectScalesRoundsOutwardsAndClips) {
    const QRect display(1280, 0, 1280, 800);
    const QSize half(640, 400);
    EXPECT_EQ(X11CanvasRect(QRect(1380, 100, 200, 150), display, half), QRect(50, 50, 100, 75));
    // The left edge 101 / 2 = 50.5 goes down to 50 and the right edge 301 / 2 = 150.5 up to 151,
    // hence width 101; vertically 50.5 to 125.5 becomes 50 to 126, hence 76.
    EXPECT_EQ(X11CanvasRect(QRect(1381, 101, 200, 150), display, half), QRect(50, 50, 101, 76));
    // Scaled, the rectangle runs from -40 to 60 and from -25 to 50; clipping moves both starts to
    // 0 and leaves 60x50.
    EXPECT_EQ(X11CanvasRect(QRect(1200, -50, 200, 150), display, half), QRect(0, 0, 60, 50));
    EXPECT_TRUE(X11CanvasRect(QRect(0, 0, 200, 150), display, half).isEmpty());
    // An empty display gives no scale to work with, so the answer is an empty rectangle.
    EXPECT_TRUE(X11CanvasRect(QRect(1380, 100, 200, 150), QRect(), half).isEmpty());
}
