#pragma once

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowFacts.h"

#include <xcb/res.h>

/// One window's desktop, as a desktop query reads it.
struct X11WindowDesktop {
    bool exists = false;              ///< the window was there to answer
    std::optional<uint32_t> desktop;  ///< _NET_WM_DESKTOP
    bool hidden = false;              ///< _NET_WM_STATE_HIDDEN (minimised)
};

/// The desktop count and the desktops of a list of windows, read at one moment.
struct X11DesktopMembership {
    std::optional<uint32_t> count;          ///< none when the window manager publishes no desktops
    std::vector<X11WindowDesktop> windows;  ///< one per asked window, in order
};

/// How much of a window a read asks for.
enum class X11ReadScope {
    Everything,
    Layout,  ///< no title, class or executable: what placing the window needs
};

/// Reads client windows and their facts from the server. Every fact of every window is requested
/// before any reply is collected, so a whole list costs one round trip.
class X11WindowReader {
  public:
    /// Reads through `connection`, which must outlive the reader.
    explicit X11WindowReader(std::shared_ptr<const X11Connection> connection);

    /// The managed client windows, front first.
    std::vector<WindowID> clientsFrontFirst() const;
    /// Facts of the listed windows that still exist, in the list's order.
    std::vector<X11WindowFacts> read(const std::vector<WindowID>& windows,
                                     X11ReadScope scope = X11ReadScope::Everything) const;
    /// Facts of every client window, front first.
    std::vector<X11WindowFacts> readClients(X11ReadScope scope = X11ReadScope::Everything) const {
        return read(clientsFrontFirst(), scope);
    }
    /// The desktop count and each window's desktop and minimised state, in one round trip.
    X11DesktopMembership desktopsOf(const std::vector<WindowID>& windows) const;
    /// The window with input focus as the window manager reports it; 0 when none.
    WindowID activeWindow() const;

  private:
    X11WindowType decodeType(const std::vector<uint32_t>& types) const;

    std::shared_ptr<const X11Connection> _x;
};

/// The windows of a bottom-first client list, front first, each once (at its frontmost place), at
/// most kX11MaxClientWindows of them.
std::vector<WindowID> X11DistinctFrontFirst(const std::vector<uint32_t>& bottomFirst);

/// The class part of a WM_CLASS value ("instance\0class\0").
QString X11WmClassName(const QByteArray& wmClass);

/// Asks the X-Resource extension which local process owns a window; none when the server cannot
/// say. Collect the answer with CollectClientPid.
std::optional<xcb_res_query_client_ids_cookie_t> RequestClientPid(const X11Connection& x,
                                                                  xcb_window_t window);
/// The process named by a client-id answer; 0 when it names none.
ProcessID CollectClientPid(const X11Connection& x, xcb_res_query_client_ids_cookie_t cookie);
