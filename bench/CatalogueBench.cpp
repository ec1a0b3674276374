// One full catalogue read (content, rows and seeds) against a real X server, for 10, 100 and 300
// client windows of another process, with the X round trips of each read counted on the wire.
//
// For each window count, a few reads go through XProxy, which counts their round trips (and
// slows each one by its hold); the timed reads then use a direct connection to the server.
//
// Needs DISPLAY to name a local X server with an EWMH window manager and at least 3 desktops
// (bench/catalogue.sh provides one). Prints Google Benchmark's table, then a summary with
// PASS/FAIL lines; exits non-zero when a check fails.

#include "XProxy.h"

#include "catalogue/DesktopSeed.h"
#include "catalogue/DesktopSources.h"
#include "catalogue/Spaces.h"
#include "catalogue/WindowCatalogue.h"
#include "platform/Platform.h"
#include "platform/x11/X11Platform.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Window counts measured, and the desktops the farm spreads them over.
constexpr int kCounts[] = {10, 100, 300};
constexpr int kFarmDesktops = 3;
// Limits the checks hold the read to.
constexpr double kMostRoundTrips = 40;
// Round trips of reading the monitors again when the kept list has aged.
constexpr unsigned long long kMonitorRefreshTrips = 2;
constexpr double kLinearFactor = 2;
// How long the farm may take to have every window managed and placed.
constexpr int kFarmReadyMs = 90000;
// Reads whose round trips are counted, for each window count.
constexpr int kCountedReads = 5;
// How long the proxy holds a client's bytes: far longer than xcb takes between the pieces of a
// batch, even on a busy machine.
constexpr std::chrono::milliseconds kProxyHold{5};

// The steps of one read, in order, as the round-trip breakdown names them.
constexpr const char* kStepNames[] = {
    "shareable content",         "WindowGeometry",          "WindowSpacesOfEach",
    "CurrentSpace + front seed", "background desktop seed", "OVDesktopSources",
};
constexpr std::size_t kSteps = std::size(kStepNames);

// What one read found, for the sanity checks.
struct ReadOutcome {
    bool content = false;
    std::size_t windows = 0;
    bool frontSeed = false;
    std::size_t frontItems = 0;
    bool backgroundSeed = false;
    std::size_t desktopSources = 0;
};

// The measured figures of one window count: the counted reads and the last (reported) timed run.
struct Figures {
    long long reads = 0;
    double seconds = 0;
    unsigned long long fewestTrips = 0;  // of one counted read
    unsigned long long mostTrips = 0;
    double meanTrips = 0;
    std::array<unsigned long long, kSteps> stepTrips{};  // of the last counted read
    ReadOutcome last;
    bool ran = false;
};

// A running ovwindowfarm; closing its input ends it.
class WindowFarm {
  public:
    // Starts the farm with `count` windows and waits until it says they are ready.
    static std::unique_ptr<WindowFarm> start(int count, std::string& error) {
        auto farm = std::unique_ptr<WindowFarm>(new WindowFarm);
        farm->_process.setProgram(QStringLiteral(OV_WINDOWFARM_PATH));
        farm->_process.setArguments({QStringLiteral("--count"), QString::number(count),
                                     QStringLiteral("--desktops"), QString::number(kFarmDesktops)});
        farm->_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        farm->_process.start();
        if (!farm->_process.waitForStarted(10000)) {
            error = "ovwindowfarm did not start";
            return nullptr;
        }
        while (!farm->_process.canReadLine()) {
            if (!farm->_process.waitForReadyRead(kFarmReadyMs)) {
                error = "ovwindowfarm did not get its windows ready";
                return nullptr;
            }
        }
        if (farm->_process.readLine().trimmed() != "ready") {
            error = "ovwindowfarm said something other than ready";
            return nullptr;
        }
        return farm;
    }

    ~WindowFarm() {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

  private:
    WindowFarm() = default;
    QProcess _process;
};

// The shareable content, waited for as the listing does.
std::optional<ShareableContent> FetchContent() {
    std::promise<std::optional<ShareableContent>> answered;
    CurrentPlatform().capture().getShareableContent(
        false, false, [&answered](std::optional<ShareableContent> content, MaybeError) {
            answered.set_value(std::move(content));
        });
    return answered.get_future().get();
}

// One full catalogue read: content, the window rows, every window's desktops, the seeds of
// the front desktop and of one background desktop, and the desktop sources. `stepDone`, when
// set, hears the index of each step as it ends.
ReadOutcome ReadCatalogue(DisplayID mainDisplay, SpaceID background,
                          const std::function<void(std::size_t)>& stepDone = {}) {
    auto done = [&stepDone](std::size_t step) {
        if (stepDone) {
            stepDone(step);
        }
    };
    ReadOutcome outcome;
    std::optional<ShareableContent> content = FetchContent();
    done(0);
    if (!content) {
        return outcome;
    }
    outcome.content = true;
    outcome.windows = content->windows.size();
    std::vector<WindowRow> rows = WindowGeometry();
    benchmark::DoNotOptimize(rows);
    done(1);
    std::vector<WindowID> ids;
    ids.reserve(content->windows.size());
    for (const ShareableWindow& w : content->windows) {
        ids.push_back(w.windowID);
    }
    std::vector<std::vector<SpaceID>> spaces = WindowSpacesOfEach(ids);
    benchmark::DoNotOptimize(spaces);
    done(2);
    if (std::optional<QVariantMap> front = OVDesktopSeed(mainDisplay, CurrentSpace(mainDisplay))) {
        outcome.frontSeed = true;
        outcome.frontItems = std::size_t(front->value(QStringLiteral("items")).toList().size());
    }
    done(3);
    outcome.backgroundSeed = OVDesktopSeed(mainDisplay, background).has_value();
    done(4);
    outcome.desktopSources = OVDesktopSources(content->displays).size();
    done(5);
    return outcome;
}

// Installs the X backend on that display; false, with the reason, when it cannot connect.
bool InstallX11(const std::string& display, std::string& error) {
    PlatformResult platform = X11Platform::connect(QString::fromStdString(display));
    if (!platform.platform) {
        error = platform.error.toStdString();
        return false;
    }
    InstallPlatform(std::move(platform.platform));
    return true;
}

// What the benchmark runs share: the proxy that counts, the farm of the count being measured
// and the figures of every count.
class BenchContext {
  public:
    /// Counts through `proxy`; times on a direct connection to `display`.
    BenchContext(XProxy& proxy, std::string display)
        : _proxy(proxy), _display(std::move(display)) {}

    // The benchmark of one window count.
    void run(benchmark::State& state) {
        const int count = int(state.range(0));
        std::string error;
        if (!ensureFarm(count, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        Figures& figures = _figures[count];
        figures.reads = 0;
        figures.seconds = 0;
        for (auto _ : state) {
            const auto begin = std::chrono::steady_clock::now();
            figures.last = ReadCatalogue(_mainDisplay, _background);
            figures.seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            ++figures.reads;
        }
        figures.ran = true;  // the last run of a count is the one reported
        const double reads = double(std::max(1LL, figures.reads));
        state.counters["us_per_window"] = figures.seconds * 1e6 / reads / count;
        state.counters["round_trips"] = figures.meanTrips;
        state.counters["windows"] = double(figures.last.windows);
    }

    // Prints the table and the checks; true when every check passed.
    bool summarise() const {
        std::printf("\n%6s %10s %12s %18s %8s\n", "N", "ms/read", "us/window", "round trips/read",
                    "listed");
        for (const auto& [count, f] : _figures) {
            const double reads = double(std::max(1LL, f.reads));
            std::printf("%6d %10.2f %12.1f %10llu (%llu-%llu) %8zu\n", count,
                        f.seconds * 1e3 / reads, f.seconds * 1e6 / reads / count, f.mostTrips,
                        f.fewestTrips, f.mostTrips, f.last.windows);
        }
        std::printf("\nRound trips of each step of one read:\n%28s", "");
        for (const auto& [count, f] : _figures) {
            std::printf(" %7s", ("N=" + std::to_string(count)).c_str());
        }
        std::printf("\n");
        for (std::size_t step = 0; step < kSteps; ++step) {
            std::printf("%28s", kStepNames[step]);
            for (const auto& [count, f] : _figures) {
                std::printf(" %7llu", f.stepTrips[step]);
            }
            std::printf("\n");
        }
        std::printf("\nRound trips of single calls a read makes, some of them many times:\n");
        for (const auto& [name, trips] : _callTrips) {
            std::printf("%44s %3llu\n", name.c_str(), trips);
        }
        std::printf("\n");
        bool passed = true;
        auto check = [&passed](bool ok, const std::string& what) {
            std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
            passed &= ok;
        };
        for (int count : kCounts) {
            const auto found = _figures.find(count);
            if (found == _figures.end() || !found->second.ran) {
                check(false, "N=" + std::to_string(count) + " was measured");
                continue;
            }
            const ReadOutcome& o = found->second.last;
            const std::size_t onFront = std::size_t(count / kFarmDesktops);
            check(o.content && o.windows >= std::size_t(count),
                  "N=" + std::to_string(count) + ": " + std::to_string(o.windows) +
                      " windows listed (at least " + std::to_string(count) + ")");
            check(o.frontSeed && o.frontItems >= onFront,
                  "N=" + std::to_string(count) + ": front desktop seed with " +
                      std::to_string(o.frontItems) + " items (at least " + std::to_string(onFront) +
                      ")");
            check(o.backgroundSeed, "N=" + std::to_string(count) + ": background desktop seed");
            check(o.desktopSources >= std::size_t(kFarmDesktops),
                  "N=" + std::to_string(count) + ": " + std::to_string(o.desktopSources) +
                      " desktop sources");
        }
        if (!passed) {
            return false;
        }
        const Figures& f10 = _figures.at(10);
        const Figures& f100 = _figures.at(100);
        const Figures& f300 = _figures.at(300);
        char text[240];
        std::snprintf(text, sizeof text,
                      "round trips per read independent of N (up to a monitor refresh): "
                      "%llu-%llu at N=10, %llu-%llu at N=100, %llu-%llu at N=300",
                      f10.fewestTrips, f10.mostTrips, f100.fewestTrips, f100.mostTrips,
                      f300.fewestTrips, f300.mostTrips);
        // The monitor list is kept for at most a second, so a read that renews it costs its two
        // round trips more; apart from that the count must not move with N.
        check(f10.fewestTrips == f100.fewestTrips && f10.fewestTrips == f300.fewestTrips &&
                  f100.mostTrips <= f100.fewestTrips + kMonitorRefreshTrips &&
                  f300.mostTrips <= f300.fewestTrips + kMonitorRefreshTrips,
              text);
        std::snprintf(text, sizeof text, "round trips per read at N=100: %llu <= %.0f",
                      f100.mostTrips, kMostRoundTrips);
        check(double(f100.mostTrips) <= kMostRoundTrips, text);
        const double per100 = microsPerWindow(100), per300 = microsPerWindow(300);
        std::snprintf(text, sizeof text,
                      "linear: %.1f us/window at N=300 within a factor %.0f of %.1f at N=100",
                      per300, kLinearFactor, per100);
        check(per300 <= per100 * kLinearFactor && per300 * kLinearFactor >= per100, text);
        return passed;
    }

  private:
    bool ensureFarm(int count, std::string& error) {
        if (_farm && _farmCount == count) {
            return true;
        }
        _farm.reset();  // the previous count's windows go before the next count's come
        _farm = WindowFarm::start(count, error);
        if (!_farm) {
            return false;
        }
        _farmCount = count;
        return countRoundTrips(count, error) && InstallX11(_display, error) &&
               warmUp(error);  // the timed reads go straight to the server
    }

    // Chooses the desktops and reads once, so that the connection has loaded what it loads on
    // first use before anything is measured.
    bool warmUp(std::string& error) {
        _mainDisplay = CurrentPlatform().windowServer().mainDisplayID();
        const SpaceID front = CurrentSpace(_mainDisplay);
        if (front == 0) {
            error = "the window manager names no current desktop";
            return false;
        }
        _background = front % kFarmDesktops + 1;  // desktops are numbered from 1
        if (!ReadCatalogue(_mainDisplay, _background).content) {
            error = "the shareable content could not be read";
            return false;
        }
        return true;
    }

    // Counts the round trips of a few reads through the proxy, step by step.
    bool countRoundTrips(int count, std::string& error) {
        if (!InstallX11(_proxy.displayName(), error) || !warmUp(error)) {
            return false;
        }
        Figures& f = _figures[count];
        f.fewestTrips = ~0ULL;
        f.mostTrips = 0;
        unsigned long long total = 0;
        for (int read = 0; read < kCountedReads; ++read) {
            const unsigned long long start = _proxy.roundTrips();
            unsigned long long stepStart = start;
            ReadCatalogue(_mainDisplay, _background, [&](std::size_t step) {
                const unsigned long long now = _proxy.roundTrips();
                f.stepTrips[step] = now - stepStart;
                stepStart = now;
            });
            const unsigned long long trips = _proxy.roundTrips() - start;
            f.fewestTrips = std::min(f.fewestTrips, trips);
            f.mostTrips = std::max(f.mostTrips, trips);
            total += trips;
        }
        f.meanTrips = double(total) / kCountedReads;
        if (_callTrips.empty()) {
            countCalls();
        }
        return true;
    }

    // Counts the round trips of the building blocks the read's steps call.
    void countCalls() {
        WindowServer& server = CurrentPlatform().windowServer();
        const DisplayID display = _mainDisplay;
        auto count = [this](const std::string& name, const std::function<void()>& call) {
            const unsigned long long start = _proxy.roundTrips();
            call();
            _callTrips.emplace_back(name, _proxy.roundTrips() - start);
        };
        count("ManagedDisplaySpaces()", [] { benchmark::DoNotOptimize(ManagedDisplaySpaces()); });
        count("CurrentSpace(display)",
              [display] { benchmark::DoNotOptimize(CurrentSpace(display)); });
        count("OVDisplayIsAnimating(display)",
              [display] { benchmark::DoNotOptimize(OVDisplayIsAnimating(display)); });
        count("WindowServer::displayUUID(display)",
              [&server, display] { benchmark::DoNotOptimize(server.displayUUID(display)); });
        count("WindowServer::mainDisplayID()",
              [&server] { benchmark::DoNotOptimize(server.mainDisplayID()); });
        count("WindowServer::displayBounds(display)",
              [&server, display] { benchmark::DoNotOptimize(server.displayBounds(display)); });
        count("WindowServer::screens() (ScreenForID)",
              [&server] { benchmark::DoNotOptimize(server.screens()); });
        count("Workspace::desktopImageURL(display)", [display] {
            benchmark::DoNotOptimize(CurrentPlatform().workspace().desktopImageURL(display));
        });
        count("WindowServer::windowList(on screen only)", [&server] {
            benchmark::DoNotOptimize(server.windowList(kWindowListOptionOnScreenOnly, 0));
        });
        count("OVRaisedWindowRows(background desktop)",
              [this] { benchmark::DoNotOptimize(OVRaisedWindowRows(_background)); });
    }

    double microsPerWindow(int count) const {
        const Figures& f = _figures.at(count);
        return f.seconds * 1e6 / double(std::max(1LL, f.reads)) / count;
    }

    XProxy& _proxy;
    std::string _display;
    std::unique_ptr<WindowFarm> _farm;
    int _farmCount = 0;
    DisplayID _mainDisplay = 0;
    SpaceID _background = 0;
    std::map<int, Figures> _figures;
    std::vector<std::pair<std::string, unsigned long long>>
        _callTrips;  // measured at the first count
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);

    const std::string display = qgetenv("DISPLAY").toStdString();
    XProxy::Started proxy = XProxy::start(display, kProxyHold);
    if (!proxy.proxy) {
        std::fprintf(stderr, "ov_bench_catalogue: %s\n", proxy.error.c_str());
        return 1;
    }

    BenchContext context(*proxy.proxy, display);
    for (int count : kCounts) {
        benchmark::RegisterBenchmark("CatalogueRead",
                                     [&context](benchmark::State& state) { context.run(state); })
            ->Arg(count)
            ->ArgName("windows")
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool passed = context.summarise();
    InstallPlatform(nullptr);  // the connection closes before the proxy stops
    return passed ? 0 : 1;
}
