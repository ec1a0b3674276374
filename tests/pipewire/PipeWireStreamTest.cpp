// The screen-cast stream against a real PipeWire daemon and a producer process of known colours.
#include "platform/SerialQueue.h"
#include "platform/wayland/PipeWireStream.h"
#include "support/PrivatePipeWire.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <future>
#include <mutex>

namespace {

/// One frame as the output saw it.
struct SeenFrame {
    QSize size;
    QRgb centre = 0;
    QRgb corner = 0;
    // Milliseconds since the recorder was built, so only differences between frames of one
    // recorder mean anything.
    qint64 receivedMs = 0;
};

/// Records what a stream hands out and whether it stopped.
class Recorder final : public StreamOutput, public StreamDelegate {
  public:
    // Reduces a frame to its size and two pixels under the lock, which lets the test thread poll
    // while frames arrive. A sample without an image, or with a status other than Complete, raises
    // _malformed instead and never shows up in count().
    void streamDidOutput(CaptureStream&, const SampleBuffer& sample, StreamOutputType) override {
        std::lock_guard guard(_lock);
        if (!sample.imageBuffer || sample.status != FrameStatus::Complete) {
            ++_malformed;
            return;
        }
        const QImage& image = sample.imageBuffer->surface;
        _frames.push_back(SeenFrame{image.size(),
                                    image.pixel(image.width() / 2, image.height() / 2),
                                    image.pixel(0, 0), _clock.elapsed()});
    }
    void streamDidStop(CaptureStream&, const PlatformError& error) override {
        std::lock_guard guard(_lock);
        _stopped = error;
    }
    int count() {
        std::lock_guard guard(_lock);
        return int(_frames.size());
    }
    // Before the first frame this gives a default SeenFrame with centre 0. Polling for a colour is
    // still sound then, because qRgb sets alpha to 255 and so never yields 0.
    SeenFrame last() {
        std::lock_guard guard(_lock);
        return _frames.empty() ? SeenFrame{} : _frames.back();
    }
    std::vector<SeenFrame> frames() {
        std::lock_guard guard(_lock);
        return _frames;
    }
    std::optional<PlatformError> stopped() {
        std::lock_guard guard(_lock);
        return _stopped;
    }
    int malformed() {
        std::lock_guard guard(_lock);
        return _malformed;
    }

  private:
    std::mutex _lock;
    // Started as the member is initialised, because elapsed() has no meaning on a timer that was
    // never started.
    QElapsedTimer _clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    std::vector<SeenFrame> _frames;
    std::optional<PlatformError> _stopped;
    int _malformed = 0;
};

/// The producer program, driven by commands on its standard input.
class Producer {
  public:
    // The program's path comes from the environment. Its error output goes straight to the test's
    // own, while standard output stays readable here for the replies that readLine() parses.
    Producer(const QProcessEnvironment& environment, const QStringList& arguments) {
        _process.setProcessEnvironment(environment);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QString::fromLocal8Bit(qgetenv("OVPANE_PW_PRODUCER")), arguments);
    }
    // Also runs when a failed ASSERT leaves a test early, so the producer gets 3 s to end by
    // itself and is then killed rather than left behind.
    ~Producer() {
        command("quit");
        if (!_process.waitForFinished(3000)) {
            _process.kill();
            _process.waitForFinished(1000);
        }
    }
    /// The node id it announced; 0 when it announced none.
    std::uint32_t node() {
        // Takes the next unread line, so call this before sent(), which reads from the same
        // output. For example, "node 57" loses its first five characters and gives 57.
        QByteArray line = readLine();
        return line.startsWith("node ") ? line.mid(5).trimmed().toUInt() : 0;
    }
    // The newline ends the command. Waiting for the bytes to be written pushes them out without
    // relying on a running event loop.
    void command(const char* text) {
        _process.write(QByteArray(text) + '\n');
        _process.waitForBytesWritten(1000);
    }
    /// Buffers the producer queued so far.
    unsigned long sent() {
        // One request, one reply line: each call must consume its own answer, or the next reader
        // would get a stale one. A reply that never comes gives 0.
        command("sent");
        QByteArray line = readLine();
        return line.startsWith("sent ") ? line.mid(5).trimmed().toULong() : 0;
    }
    // Unlike the destructor this never kills: it is true only when the process ended by itself
    // within 5 s.
    bool quit() {
        command("quit");
        return _process.waitForFinished(5000);
    }

  private:
    // Waits up to 10 s for a whole line, in steps of at most 100 ms. After the deadline it returns
    // whatever is there, and callers turn an empty line into 0.
    QByteArray readLine() {
        QDeadlineTimer deadline(10000);
        while (!_process.canReadLine() && !deadline.hasExpired()) {
            _process.waitForReadyRead(100);
        }
        return _process.readLine();
    }
    QProcess _process;
};

StreamConfiguration Configured(int width, int height, double interval = 0) {
    StreamConfiguration c;
    c.width = width;
    c.height = height;
    // The interval is in seconds and is stored as thousandths: 0.25 becomes 250 over 1000. With 0
    // the configuration keeps its own default.
    if (interval > 0) {
        c.minimumFrameIntervalValue = std::int64_t(interval * 1000);
        c.minimumFrameIntervalTimescale = 1000;
    }
    return c;
}

// Turns the asynchronous start into a blocking one. The callback refers to the local promise, so
// this must not return before the callback has run, and the callback must not depend on the
// waiting thread to be called. It may run before get_future(), since the promise holds the result
// either way.
MaybeError Started(CaptureStream& stream) {
    std::promise<MaybeError> done;
    stream.startCapture([&](MaybeError e) { done.set_value(e); });
    auto result = done.get_future();
    result.wait();
    return result.get();
}

class PipeWireStreamTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // One daemon serves the whole suite, while the queue below is made anew for each test. The
        // start error is kept so that SetUp() can check it.
        daemon = new PrivatePipeWire;
        daemonError = daemon->start();
    }
    static void TearDownTestSuite() {
        delete daemon;
        daemon = nullptr;
    }
    // Without a daemon each test fails here with the reason instead of running into its timeouts.
    void SetUp() override { ASSERT_EQ(daemonError, std::nullopt) << daemonError->toStdString(); }

    /// A stream of `node` over a fresh socket (the portal's way), recorded by `recorder`.
    std::shared_ptr<PipeWireStream> streamOf(std::uint32_t node, const StreamConfiguration& c,
                                             const std::shared_ptr<Recorder>& recorder) {
        const int fd = daemon->connectSocket();
        EXPECT_GE(fd, 0);
        // The recorder is handed over here as the delegate and below as an output, so one object
        // sees both the frames and an unasked stop.
        auto stream = PipeWireStream::make(fd, node, c, recorder);
        ::close(fd);  // the stream keeps its own copy
        EXPECT_EQ(stream->addStreamOutput(recorder, StreamOutputType::Screen, queue), std::nullopt);
        return stream;
    }

    static inline PrivatePipeWire* daemon = nullptr;
    static inline std::optional<QString> daemonError;
    std::shared_ptr<SerialQueue> queue = SerialQueue::make(QStringLiteral("test.pipewire.frames"));
};

// The source is 64 x 48 and the output 40 x 30, both 4:3, so the picture can fill the output and
// the corner pixel must have the source's colour as well as the centre.
TEST_F(PipeWireStreamTest, eachSourceFormatArrivesInItsColourAtTheConfiguredSize) {
    struct Case {
        const char* format;
        const char* colour;
        QRgb expected;
    };
    // The three components of each colour differ, so a mixed-up channel order shows: 123456 with
    // red and blue swapped would arrive as 563412.
    const Case cases[] = {
        {"BGRx", "color 123456", qRgb(0x12, 0x34, 0x56)},
        {"RGBx", "color 123456", qRgb(0x12, 0x34, 0x56)},
        {"BGRA", "color c08040", qRgb(0xC0, 0x80, 0x40)},
        {"RGBA", "color c08040", qRgb(0xC0, 0x80, 0x40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Producer producer(daemon->environment(),
                          {"--width", "64", "--height", "48", "--format", c.format});
        const std::uint32_t node = producer.node();
        ASSERT_NE(node, 0u);
        producer.command(c.colour);
        auto recorder = std::make_shared<Recorder>();
        auto stream = streamOf(node, Configured(40, 30), recorder);
        ASSERT_EQ(Started(*stream), std::nullopt);
        // Frames in the producer's earlier colour may come first, so this waits for the colour
        // instead of checking the first frame.
        ASSERT_TRUE(WaitUntil([&] { return recorder->last().centre == c.expected; }))
            << "last centre " << std::hex << recorder->last().centre;
        EXPECT_EQ(recorder->last().size, QSize(40, 30));
        EXPECT_EQ(recorder->last().corner, c.expected);
        EXPECT_EQ(recorder->malformed(), 0);

        // Stopped: the completion comes after the last frame, and nothing follows it.
        std::promise<MaybeError> stopped;
        stream->stopCapture([&](MaybeError e) { stopped.set_value(e); });
        EXPECT_EQ(stopped.get_future().get(), std::nullopt);
        const int frames = recorder->count();
        producer.command("color 00ff00");
        // Unlinked, the producer may stop sending at all: give a leaked frame time to show.
        QThread::msleep(300);
        // Lets deliveries already on the queue finish, so that a late frame would be counted by
        // the next check.
        queue->drain();
        EXPECT_EQ(recorder->count(), frames);
        EXPECT_EQ(recorder->stopped(), std::nullopt) << "a stop asked for is not reported";
    }
}

TEST_F(PipeWireStreamTest, followsChangesAndSendsNothingWhileBuffersSayUnchanged) {
    Producer producer(daemon->environment(), {"--width", "96", "--height", "64"});
    const std::uint32_t node = producer.node();
    ASSERT_NE(node, 0u);
    producer.command("color ff0000");
    auto recorder = std::make_shared<Recorder>();
    // The default socket of the environment's daemon this time.
    auto stream = PipeWireStream::make(-1, node, Configured(48, 32), recorder);
    ASSERT_EQ(stream->addStreamOutput(recorder, StreamOutputType::Screen, queue), std::nullopt);
    ASSERT_EQ(Started(*stream), std::nullopt);
    ASSERT_TRUE(WaitUntil([&] { return recorder->last().centre == qRgb(0xFF, 0, 0); }));

    producer.command("color 0000ff");
    ASSERT_TRUE(WaitUntil([&] { return recorder->last().centre == qRgb(0, 0, 0xFF); }));

    // Buffers keep coming, each flagged unchanged: no frame for any of them.
    producer.command("still");
    // The still command was written first on the same pipe, so an answer to sent() means it has
    // been read. Draining the queue then lets frames from before it arrive before the baseline
    // count is taken.
    const unsigned long sent = producer.sent();
    queue->drain();
    const int frames = recorder->count();
    // At least 20 more buffers must have been queued, otherwise an unchanged frame count would
    // prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return producer.sent() >= sent + 20; }));
    queue->drain();
    EXPECT_EQ(recorder->count(), frames);

    // A new size shows the current picture again at once, though nothing changed.
    std::promise<MaybeError> updated;
    stream->updateConfiguration(Configured(20, 10), [&](MaybeError e) { updated.set_value(e); });
    EXPECT_EQ(updated.get_future().get(), std::nullopt);
    ASSERT_TRUE(WaitUntil([&] { return recorder->last().size == QSize(20, 10); }));
    // The new size is 2:1 and the source 3:2, so the corner need not show the picture; only the
    // centre is compared.
    EXPECT_EQ(recorder->last().centre, qRgb(0, 0, 0xFF));
    // Exactly one more: the redraw for the new size. The unchanged buffers that still arrive must
    // add none.
    EXPECT_EQ(recorder->count(), frames + 1);

    // Silence, then a change: it still comes through.
    producer.command("pause");
    producer.command("color 00ff00");
    ASSERT_TRUE(WaitUntil([&] { return recorder->last().centre == qRgb(0, 0xFF, 0); }));
    EXPECT_EQ(recorder->last().size, QSize(20, 10));
    EXPECT_EQ(recorder->stopped(), std::nullopt);
}

TEST_F(PipeWireStreamTest, framesOfAFasterSourceArePacedToTheMinimumInterval) {
    // The picture has to keep changing, because buffers flagged unchanged would give no frames to
    // pace.
    Producer producer(daemon->environment(),
                      {"--width", "64", "--height", "48", "--fps", "30", "--animate"});
    const std::uint32_t node = producer.node();
    ASSERT_NE(node, 0u);
    auto recorder = std::make_shared<Recorder>();
    auto stream = streamOf(node, Configured(32, 24, 0.25), recorder);
    ASSERT_EQ(Started(*stream), std::nullopt);
    ASSERT_TRUE(WaitUntil([&] { return recorder->count() >= 6; }));
    const std::vector<SeenFrame> frames = recorder->frames();
    // Unpaced, six frames of a 30 fps source span 0.17 s; paced, at least 5 * 7/8 * 0.25 s.
    // The bound leaves room for a late first delivery, never for frames closer than paced.
    EXPECT_GE(frames[5].receivedMs - frames[0].receivedMs, 800);
}

TEST_F(PipeWireStreamTest, theNodeGoingAwayStopsTheStreamWithAnError) {
    Producer producer(daemon->environment(), {"--width", "32", "--height", "32"});
    const std::uint32_t node = producer.node();
    ASSERT_NE(node, 0u);
    auto recorder = std::make_shared<Recorder>();
    auto stream = streamOf(node, Configured(16, 16), recorder);
    ASSERT_EQ(Started(*stream), std::nullopt);
    // Waiting for a frame proves that the stream was running, so the error that follows comes from
    // losing the node and not from a failed start.
    ASSERT_TRUE(WaitUntil([&] { return recorder->count() > 0; }));
    ASSERT_TRUE(producer.quit());
    ASSERT_TRUE(WaitUntil([&] { return recorder->stopped().has_value(); }));
    EXPECT_EQ(recorder->stopped()->domain, kStreamErrorDomain);
    EXPECT_EQ(recorder->stopped()->code, kStreamErrorNoCaptureSource)
        << recorder->stopped()->localizedDescription.toStdString();
    // The stream has already stopped by itself. Stopping it again must still call the completion,
    // now with an error, or a caller waiting for it would hang.
    std::promise<MaybeError> stopped;
    stream->stopCapture([&](MaybeError e) { stopped.set_value(e); });
    MaybeError error = stopped.get_future().get();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, kStreamErrorAttemptToStopStreamState);
}

// A start that fails has to reach the caller through the completion alone, so the recorder, which
// is also the delegate, must have heard of no stop.
TEST_F(PipeWireStreamTest, aNodeThatDoesNotExistFailsToStart) {
    auto recorder = std::make_shared<Recorder>();
    auto stream = streamOf(987654, Configured(16, 16), recorder);
    MaybeError error = Started(*stream);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, kStreamErrorDomain);
    EXPECT_EQ(recorder->stopped(), std::nullopt) << "a failed start is the completion's to tell";
}

}  // namespace
