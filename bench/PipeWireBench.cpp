// Screen-cast stream against a bare PipeWire consumer, both on one 1920x1080 30 fps producer of
// a private daemon: each one's CPU (% of one core, utime+stime over wall time, from its first
// frame on) and what ours costs beyond receiving. Usage: ov_bench_pipewire [--seconds S].
// Runs itself as `--consume NODE SECONDS` for our stream, ovpwbare for the peer.
#include "platform/SerialQueue.h"
#include "platform/wayland/PipeWireStream.h"
#include "support/PrivatePipeWire.h"

#include <sys/resource.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>

namespace {

// User plus system time of the whole process, all threads included, so work the stream does off
// the calling thread is charged too and the percentage derived from it may pass 100.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// Counts frames, as a float's output would receive them (without painting them).
class Counter final : public StreamOutput, public StreamDelegate {
  public:
    void streamDidOutput(CaptureStream&, const SampleBuffer& sample, StreamOutputType) override {
        // The width is the one Consume asks for, so a sample without an image, or one that was not
        // scaled to the requested size, adds nothing to the figure.
        if (sample.imageBuffer && sample.imageBuffer->width() == 420) {
            ++frames;
        }
    }
    void streamDidStop(CaptureStream&, const PlatformError& error) override {
        std::fprintf(stderr, "stopped: %s\n", qPrintable(error.localizedDescription));
        stopped = true;
    }
    // Atomic because Consume polls both from its own thread, which sleeps between looks, while the
    // stream's callbacks write them.
    std::atomic<unsigned long> frames{0};
    std::atomic<bool> stopped{false};
};

int Consume(std::uint32_t node, double seconds) {
    auto counter = std::make_shared<Counter>();
    StreamConfiguration configuration;
    configuration.width = 420;
    configuration.height = 236;
    configuration.minimumFrameIntervalValue = 1;
    configuration.minimumFrameIntervalTimescale = 30;
    auto stream = PipeWireStream::make(-1, node, configuration, counter);
    stream->addStreamOutput(counter, StreamOutputType::Screen,
                            SerialQueue::make(QStringLiteral("bench.frames")));
    // Turns the completion callback into a blocking wait. The callback captures the promise by
    // reference, which holds because get() does not return before the callback has set the value.
    std::promise<MaybeError> started;
    stream->startCapture([&](MaybeError e) { started.set_value(e); });
    if (MaybeError error = started.get_future().get()) {
        std::fprintf(stderr, "start: %s\n", qPrintable(error->localizedDescription));
        return 1;
    }
    // Keeps connecting and format negotiation out of the measurement. Testing `stopped` as well
    // ends the wait when the stream dies before its first frame.
    while (counter->frames == 0 && !counter->stopped) {
        QThread::msleep(1);
    }
    // The baselines are taken together once frames flow; those already received are subtracted
    // below, much as ovpwbare leaves its first buffer out of its count.
    const unsigned long firstFrames = counter->frames;
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    QThread::msleep(unsigned(seconds * 1000));
    // Divides by the time that really passed, not by `seconds`, so a sleep that overruns does not
    // inflate the percentage.
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("cpu %.3f frames %lu\n", 100.0 * (CpuSeconds() - cpuStart) / wall,
                counter->frames - firstFrames);
    return counter->stopped ? 1 : 0;
}

// A negative `cpu` means that no figure was obtained, which main tests for; a real reading may be
// 0.
struct Figure {
    double cpu = -1;
    unsigned long count = 0;
};

// Runs one consumer to its end and picks the figures out of its standard output. Its error output
// is forwarded, so messages there stay out of the parsed text.
Figure Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    process.waitForFinished(-1);
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    // The `\w+` lets one pattern read both consumers: "cpu 1.250 frames 300" from Consume and "cpu
    // 1.250 buffers 300" from ovpwbare each give 1.25 and 300.
    const auto match = QRegularExpression(QStringLiteral("cpu ([0-9.]+) \\w+ ([0-9]+)")).match(out);
    if (!match.hasMatch()) {
        return {};
    }
    return {match.captured(1).toDouble(), match.captured(2).toULong()};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    double seconds = 10;
    const QStringList args = app.arguments();
    // Has to come before the daemon is started: the child started by Run takes this branch and
    // must consume the parent's node, not set up a source of its own.
    if (args.size() >= 4 && args[1] == QStringLiteral("--consume")) {
        return Consume(args[2].toUInt(), args[3].toDouble());
    }
    if (int i = int(args.indexOf(QStringLiteral("--seconds"))); i > 0 && i + 1 < args.size()) {
        seconds = args[i + 1].toDouble();
    }
    PrivatePipeWire daemon;
    if (auto error = daemon.start()) {
        std::fprintf(stderr, "daemon: %s\n", qPrintable(*error));
        return 1;
    }
    QProcess producer;
    producer.setProcessEnvironment(daemon.environment());
    producer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    producer.start(QStringLiteral(OV_PW_PRODUCER_PATH),
                   {"--width", "1920", "--height", "1080", "--fps", "30", "--animate"});
    producer.waitForReadyRead(10000);
    const QByteArray line = producer.readLine();
    // "node 42\n" gives 42. A timeout, an empty line or text that is not a number ends up as 0,
    // which is treated as no node.
    const std::uint32_t node = line.startsWith("node ") ? line.mid(5).trimmed().toUInt() : 0;
    if (node == 0) {
        std::fprintf(stderr, "the producer announced no node\n");
        return 1;
    }
    const QString secondsText = QString::number(seconds);
    // The consumers run one after the other on the same node, so neither competes with the other
    // for the processor while it is measured.
    const Figure ours = Run(app.applicationFilePath(),
                            {QStringLiteral("--consume"), QString::number(node), secondsText});
    const Figure bare = Run(QStringLiteral(OV_PW_BARE_PATH), {QString::number(node), secondsText});
    producer.write("quit\n");
    producer.waitForFinished(3000);
    std::printf("1920x1080 30 fps source, %.0f s each\n", seconds);
    std::printf("%-34s %8s %8s\n", "consumer", "cpu %", "frames");
    std::printf("%-34s %8.2f %8lu\n", "bare (receive and requeue)", bare.cpu, bare.count);
    std::printf("%-34s %8.2f %8lu\n", "ours (scaled to 420x236, pooled)", ours.cpu, ours.count);
    if (ours.cpu < 0 || bare.cpu < 0 || ours.count == 0 || bare.count == 0) {
        std::printf("FAIL: a consumer gave no figure\n");
        return 1;
    }
    // The cost per frame spreads the extra CPU time over our frames: 1.5 % more over 10 s is 150
    // ms, which over 300 frames makes 0.50 ms each.
    std::printf("ours beyond receiving: %.2f %% of a core (%.2f ms a frame); ours / bare = %.2f\n",
                ours.cpu - bare.cpu,
                (ours.cpu - bare.cpu) / 100.0 * seconds * 1000.0 / double(ours.count),
                bare.cpu > 0 ? ours.cpu / bare.cpu : 0.0);
    return 0;
}
