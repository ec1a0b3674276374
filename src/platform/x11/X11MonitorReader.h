#pragma once

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ScreenLayout.h"

/// Reads the monitors of the X screen: RandR 1.5 monitors, else the root as one display.
class X11MonitorReader {
  public:
    /// Reads through `connection`.
    explicit X11MonitorReader(std::shared_ptr<const X11Connection> connection);

    /// The active monitors in RandR's order; never empty while connected.
    std::vector<X11Monitor> monitors() const;
    /// Device pixels per point (Xft.dpi / 96).
    double scale() const;
    /// The current desktop's work area in root coordinates, when the window manager sets one.
    std::optional<QRect> workarea() const;

  private:
    std::shared_ptr<const X11Connection> _x;
};

/// Display id of the root-window stand-in used when RandR reports no monitor.
constexpr DisplayID kX11RootDisplayID = 1;
