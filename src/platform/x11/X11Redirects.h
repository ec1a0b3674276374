#pragma once

#include "platform/x11/X11Connection.h"

#include <QString>
#include <functional>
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

    /// Called under the redirects' lock when this process starts (true) or stops (false)
    /// redirecting a window; it must not call back into the redirects.
    using Listener = std::function<void(xcb_window_t window, bool redirected)>;
    /// Adds a listener, told at once of each window held now; a token for removeListener.
    int addListener(Listener listener);
    /// Removes a listener; it is not called once this returns.
    void removeListener(int token);

  private:
    void tell(xcb_window_t window, bool redirected) const;

    std::shared_ptr<const X11Connection> _x;
    std::mutex _lock;
    std::map<xcb_window_t, int> _holds;
    std::map<int, Listener> _listeners;
    int _nextToken = 1;
};
