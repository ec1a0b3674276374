#pragma once

#include "platform/PlatformTypes.h"

#include <QRect>
#include <QRegion>

/// What the application's own floating panels ask of the window manager beyond what the toolkit
/// offers: showing a panel on every desktop, letting pointer input pass through a panel, and
/// whether translucent pixels blend with what lies below (a compositing manager runs).
/// The property (on the QWindow, set before it is first shown) that marks a float's window, so
/// that a Wayland backend can put it in the compositor's overlay layer.
inline constexpr char kLayerPanelProperty[] = "ovpaneLayerPanel";

class PanelService {
  public:
    virtual ~PanelService() = default;
    /// Puts the panel on every desktop, or back on the desktop in front only. Works before the
    /// panel is first shown and while it is shown; false when the window is unknown. Window
    /// managers forget it when the panel is hidden, so callers repeat it after every show.
    virtual bool setOnAllDesktops(WindowID window, bool all) = 0;
    /// True when the panel is on every desktop as the window manager sees it now.
    virtual bool isOnAllDesktops(WindowID window) = 0;
    /// Lets every click and scroll over the panel reach what lies below it (`through`), or gives
    /// the panel its pointer input back. The window keeps it while hidden; false when the window
    /// is unknown or the server cannot do it.
    virtual bool setClickThrough(WindowID window, bool through) = 0;
    /// True when pointer input over the panel passes to what lies below.
    virtual bool isClickThrough(WindowID window) = 0;
    /// Makes a window inside `parent` (a window of a panel) that a capture stream can show its
    /// frames in: the parent's visual, below the parent's other children, taking no pointer input
    /// (it reaches the parent). Unmapped until placed; 0 when the parent is unknown or the server
    /// cannot.
    virtual WindowID makePresentationSurface(WindowID parent) = 0;
    /// Puts the surface at `geometry` (parent pixels; it may reach past the parent, which clips it)
    /// with only `shape` (surface pixels) visible, the whole surface for an empty shape, and
    /// shows it; an empty geometry hides it.
    virtual void placePresentationSurface(WindowID surface, const QRect& geometry,
                                          const QRegion& shape) = 0;
    /// Destroys a surface made by makePresentationSurface.
    virtual void destroyPresentationSurface(WindowID surface) = 0;
    /// True when a compositing manager blends translucent windows with what lies below.
    virtual bool compositorActive() = 0;
    /// True when, while a button is held, the compositor tells pointer positions relative to
    /// where the window was at the press, however the client has moved it since (wlroots
    /// compositors, for the layer surfaces of Wayland floats); the global positions the toolkit
    /// reckons from them are then wrong by each move. A drag follows the press-time frame.
    virtual bool pointerKeepsPressFrame() { return false; }
};
