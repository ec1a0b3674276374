/*
 * Chains a recording closure onto each watched float's frameShown and, once a second, writes a
 * line per open float to standard error. Closure and report share one vector of delays, emptied
 * after printing, so a line covers only the time since the last one. Floats are held weakly and
 * dropped once gone or closed.
 */
#include "floats/FloatStatistics.h"

#include "floats/FloatCanvas.h"
#include "floats/OVFloat.h"

#include <algorithm>
#include <cstdio>

FloatStatistics::FloatStatistics() {
    connect(&_timer, &QTimer::timeout, this, [this] { report(); });
    _timer.start(1000);
}

void FloatStatistics::watch(const std::shared_ptr<OVFloat>& floating) {
    auto delays = std::make_shared<std::vector<double>>();
    // After the float's own count, which must keep counting.
    auto before = std::move(floating->capture()->frameShown);
    floating->capture()->frameShown = [delays, before](double changed, double shown) {
        if (before) {
            before(changed, shown);
        }
        delays->push_back(shown - changed);
    };
    _watched.push_back({floating, delays, _opened++});
}

void FloatStatistics::report() {
    std::erase_if(_watched, [](const Watched& w) {
        auto f = w.floating.lock();
        return !f || f->closed();
    });
    for (Watched& w : _watched) {
        auto f = w.floating.lock();
        std::vector<double>& delays = *w.delays;
        double median = 0;
        if (!delays.empty()) {
            // Only the middle element needs its sorted place. With an even count it is the upper
            // middle: 2, 4, 6 and 8 give 6.
            std::nth_element(delays.begin(), delays.begin() + delays.size() / 2, delays.end());
            median = delays[delays.size() / 2];
        }
        const int painted = f->canvas() ? f->canvas()->takePaintCount() : 0;
        std::fprintf(stderr,
                     "overpane: stats: float=%d frames=%zu painted=%d median_delay_ms=%.2f\n",
                     w.number, delays.size(), painted, median * 1000);
        delays.clear();
    }
    std::fflush(stderr);
}
