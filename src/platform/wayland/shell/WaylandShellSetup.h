#pragma once

/// Has Qt's Wayland client make float windows layer surfaces where the compositor offers the
/// wlr layer shell (the overpane-shell integration, then xdg-shell), and report the positions
/// the application gives its windows, unless the user chose otherwise in the environment. Call
/// before the application object is made.
void PrepareWaylandShell();

/// True when floats go into the compositor's overlay layer: the overpane shell is in use and
/// the compositor has a layer shell. Call on the main thread once the application is made.
bool WaylandFloatsInOverlayLayer();
