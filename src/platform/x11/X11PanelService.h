#pragma once

#include "platform/PanelService.h"
#include "platform/x11/X11Connection.h"

/// The panel service over EWMH: sticky through _NET_WM_DESKTOP, click-through as an empty input
/// shape (XFixes), and a compositing manager known by its owning the _NET_WM_CM_S<screen>
/// selection.
class X11PanelService final : public PanelService {
  public:
    /// Talks through `connection`; interns the screen's compositing selection (one round trip).
    explicit X11PanelService(std::shared_ptr<const X11Connection> connection);

    bool setOnAllDesktops(WindowID window, bool all) override;
    bool isOnAllDesktops(WindowID window) override;
    bool setClickThrough(WindowID window, bool through) override;
    bool isClickThrough(WindowID window) override;
    bool compositorActive() override;
    WindowID makePresentationSurface(WindowID parent) override;
    void placePresentationSurface(WindowID surface, const QRect& geometry,
                                  const QRegion& shape) override;
    void destroyPresentationSurface(WindowID surface) override;

  private:
    std::shared_ptr<const X11Connection> _x;
    xcb_atom_t _compositorSelection = XCB_ATOM_NONE;
};
