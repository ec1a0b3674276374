#pragma once

#include "platform/x11/X11Connection.h"

#include <QString>
#include <map>
#include <mutex>

/// Composite redirection of windows, counted per window: the keep-rendering switch and still
/// captures may both hold a window, and only the last release unredirects it.
class X11Redirects {
  public:
    /// Redirects through `connection`, which must have Composite.
    explicit X11Redirects(std::shared_ptr<const X11Connection> connection);

    /// Redirects the window (automatic) unless this process already does; an error text on failure.
    std::optional<QString> acquire(xcb_window_t window);
    /// Gives up one hold; the last one unredirects. An error text when the window was not held or
    /// the server refused.
    std::optional<QString> release(xcb_window_t window);
    /// True while this process redirects the window.
    bool holds(xcb_window_t window);

  private:
    std::shared_ptr<const X11Connection> _x;
    std::mutex _lock;
    std::map<xcb_window_t, int> _holds;
};
