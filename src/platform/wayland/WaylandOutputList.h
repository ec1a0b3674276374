#pragma once

#include "platform/wayland/WaylandOutputs.h"

#include <QObject>

class QScreen;

#include <functional>
#include <mutex>

/// The outputs the toolkit knows, kept current on the main thread (screens added, removed,
/// moved, rescaled) and readable from any thread; it tells a listener of each change.
class WaylandOutputList {
  public:
    /// Reads the outputs now and follows their changes. Made on the main thread.
    WaylandOutputList();
    WaylandOutputList(const WaylandOutputList&) = delete;
    WaylandOutputList& operator=(const WaylandOutputList&) = delete;

    /// The outputs as last read.
    std::vector<WaylandOutput> outputs() const;
    /// Sets what hears of each change, on the main thread, after the list was read again.
    void setChanged(std::function<void()> changed);

  private:
    void watch(QScreen* screen);
    void refresh();

    mutable std::mutex _lock;
    std::vector<WaylandOutput> _outputs;
    std::function<void()> _changed;
    QObject _context;  ///< ends the connections with the list
};
