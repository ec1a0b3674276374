/*
 * Answers monitor and mapping questions from a kept copy that is renewed when a change counter
 * moves or the copy grows too old. The watcher's thread only increments atomic counters; the X
 * reads happen on the calling thread.
 */
#include "platform/x11/X11MonitorCache.h"

#include "platform/x11/X11ToolkitScales.h"

namespace {
constexpr std::chrono::seconds kLongestKept{1};
}  // namespace

X11MonitorCache::X11MonitorCache(std::shared_ptr<const X11Connection> connection,
                                 const QString& displayName)
    : _reader(std::move(connection)),
      _changes(std::make_shared<std::atomic<unsigned long long>>(0)),
      _desktopChanges(std::make_shared<std::atomic<unsigned long long>>(0)) {
    // The callback holds weak references, so it does not keep the counters alive and skips an
    // event once they are gone.
    std::weak_ptr<std::atomic<unsigned long long>> changes = _changes;
    std::weak_ptr<std::atomic<unsigned long long>> desktops = _desktopChanges;
    _watcher = X11EventWatcher::start(displayName, [changes, desktops](WorkspaceEvent event) {
        std::shared_ptr<std::atomic<unsigned long long>> counter;
        if (event == WorkspaceEvent::ScreenParametersDidChange) {
            counter = changes.lock();
        } else if (event == WorkspaceEvent::ActiveSpaceDidChange) {
            counter = desktops.lock();
        }
        if (counter) {
            counter->fetch_add(1);
        }
    });
}

std::vector<X11Monitor> X11MonitorCache::monitors() {
    if (!_watcher) {
        return _reader.monitors();
    }
    std::lock_guard guard(_lock);
    // Loaded before the read: a change arriving during it leaves `_cachedAt` behind the counter,
    // and the next call reads again.
    const unsigned long long changes = _changes->load();
    const auto now = std::chrono::steady_clock::now();
    if (!_cached || _cachedAt != changes || now - _readAt > kLongestKept) {
        _cached = _reader.monitors();
        _cachedScale = _reader.scale();
        _cachedAt = changes;
        _readAt = now;
    }
    return *_cached;
}

PointMapping X11MonitorCache::mapping() {
    if (!_watcher) {
        return X11PointMapping(_reader.monitors(), X11ToolkitScales::screens(), _reader.scale());
    }
    // Must come before the lock below, because monitors() takes the same non-recursive mutex.
    const std::vector<X11Monitor> current = monitors();
    double scale = 1;
    {
        std::lock_guard guard(_lock);
        scale = _cachedScale;
    }
    return X11PointMapping(current, X11ToolkitScales::screens(), scale);
}
