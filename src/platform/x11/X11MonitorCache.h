#pragma once

#include "platform/x11/X11EventWatcher.h"
#include "platform/x11/X11MonitorReader.h"

#include <atomic>
#include <chrono>
#include <mutex>

/// The monitors and the scale, kept for at most a second and dropped at once when RandR reports
/// a change of
/// the screen: monitors change rarely, yet every desktop and display question needs them. The
/// age limit covers changes RandR announces to nobody (monitors set by hand with SetMonitor).
/// Reads afresh every time when the change watcher cannot run.
class X11MonitorCache {
  public:
    /// Reads through `connection`; watches for changes on a connection of its own to
    /// `displayName`.
    X11MonitorCache(std::shared_ptr<const X11Connection> connection, const QString& displayName);

    /// The active monitors, as X11MonitorReader::monitors reads them.
    std::vector<X11Monitor> monitors();
    /// The mapping between root pixels and points over the current monitors (the toolkit's
    /// scale kept with them).
    PointMapping mapping();
    /// A counter that grows whenever the desktop in front may have changed, read from the same
    /// watcher.
    std::shared_ptr<std::atomic<unsigned long long>> desktopChanges() const {
        return _desktopChanges;
    }
    /// The uncached reader, for the work area and the scale.
    const X11MonitorReader& reader() const { return _reader; }

  private:
    X11MonitorReader _reader;
    std::shared_ptr<std::atomic<unsigned long long>> _changes;
    std::shared_ptr<std::atomic<unsigned long long>> _desktopChanges;
    std::unique_ptr<X11EventWatcher> _watcher;
    std::mutex _lock;
    std::optional<std::vector<X11Monitor>> _cached;
    double _cachedScale = 1;
    unsigned long long _cachedAt = 0;
    std::chrono::steady_clock::time_point _readAt;
};
