#pragma once

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowFacts.h"

/// Reads client windows and their facts from the server. Every fact of every window is requested
/// before any reply is collected, so a whole list costs one round trip.
class X11WindowReader {
  public:
    /// Reads through `connection`, which must outlive the reader.
    explicit X11WindowReader(std::shared_ptr<const X11Connection> connection);

    /// The managed client windows, front first.
    std::vector<WindowID> clientsFrontFirst() const;
    /// Facts of the listed windows that still exist, in the list's order.
    std::vector<X11WindowFacts> read(const std::vector<WindowID>& windows) const;
    /// Facts of every client window, front first.
    std::vector<X11WindowFacts> readClients() const { return read(clientsFrontFirst()); }
    /// The window with input focus as the window manager reports it; 0 when none.
    WindowID activeWindow() const;

  private:
    X11WindowType decodeType(const std::vector<uint32_t>& types) const;

    std::shared_ptr<const X11Connection> _x;
};

/// The class part of a WM_CLASS value ("instance\0class\0").
QString X11WmClassName(const QByteArray& wmClass);
