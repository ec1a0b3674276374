#pragma once

#include "platform/PanelService.h"

/// The panel service on Wayland. A client cannot put its window on every workspace there (that
/// takes a shell protocol Qt 6 does not speak on Debian 12), nor make a child surface of its
/// own for a stream, so those report failure. Click-through fails too: Qt 6.4's Wayland plugin
/// keeps a window's input region whatever its flags say. A Wayland compositor always blends.
class WaylandPanelService final : public PanelService {
  public:
    bool setOnAllDesktops(WindowID window, bool all) override;
    bool isOnAllDesktops(WindowID window) override;
    bool setClickThrough(WindowID window, bool through) override;
    bool isClickThrough(WindowID window) override;
    WindowID makePresentationSurface(WindowID parent) override;
    void placePresentationSurface(WindowID surface, const QRect& geometry,
                                  const QRegion& shape) override;
    void destroyPresentationSurface(WindowID surface) override;
    bool compositorActive() override { return true; }
    /// True: wlroots compositors keep a pressed pointer's positions in the frame the surface had
    /// at the press, also for a layer surface the client moves.
    bool pointerKeepsPressFrame() override { return true; }
};
