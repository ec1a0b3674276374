#pragma once

#include "platform/wayland/WaylandToplevels.h"

#include <functional>
#include <memory>
#include <mutex>

/// The compositor's toplevel windows from its wlr foreign-toplevel list, over a Wayland
/// connection of its own (not Qt's), read on the main thread and kept current as the compositor
/// sends each "done"; readable whole from any thread. Compositors without the protocol (GNOME,
/// KDE) list nothing, and `offered` says so.
class WaylandToplevelList {
  public:
    /// Connects to the compositor of WAYLAND_DISPLAY and reads the toplevels it has now before
    /// returning. Made on the main thread.
    WaylandToplevelList();
    ~WaylandToplevelList();
    WaylandToplevelList(const WaylandToplevelList&) = delete;
    WaylandToplevelList& operator=(const WaylandToplevelList&) = delete;

    /// True when the compositor offers zwlr_foreign_toplevel_manager_v1 (and still does).
    bool offered() const;
    /// The toplevels as last told, oldest first.
    std::vector<WaylandToplevel> toplevels() const;
    /// Sets what hears of each change, on the main thread, after the list was updated.
    void setChanged(std::function<void()> changed);

    struct Connection;

  private:
    void publish();

    std::unique_ptr<Connection> _connection;
    mutable std::mutex _lock;
    std::vector<WaylandToplevel> _toplevels;
    bool _offered = false;
    std::function<void()> _changed;
};
