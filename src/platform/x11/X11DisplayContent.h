#pragma once

#include "platform/x11/X11NamedWindow.h"
#include "platform/x11/X11RootBackground.h"
#include "platform/x11/X11StreamContent.h"

#include <map>

/// A display composed on the server: the root's background picture, then every viewable
/// top-level window the filter lets through, bottom to top, each from its own pixmap, scaled from
/// the display's rectangle to the canvas. The window list is read again after any change of the
/// root's children, the display's rectangle after any change of the monitors; the content is gone
/// once no monitor has the display's number.
class X11DisplayContent final : public X11StreamContent {
  public:
    /// Shows the filter's display through the stream's `connection`.
    X11DisplayContent(std::shared_ptr<const X11Connection> connection,
                      std::shared_ptr<X11Redirects> redirects, const X11RenderFormats& formats,
                      ContentFilter filter);
    ~X11DisplayContent() override;

    MaybeError open() override;
    Change handle(const xcb_generic_event_t& event) override;
    QSize naturalSize() const override { return _area.size(); }
    bool showing() const override { return true; }
    bool compose(X11ComposeTarget& canvas) override;
    MaybeError setFilter(const ContentFilter& filter) override;
    PlatformError goneError() const override;

  private:
    /// A top-level window of the root as last read.
    struct TopLevel {
        xcb_window_t window = 0;
        QRect outer;  ///< root coordinates, border included
        bool viewable = false;
    };
    /// Who a top-level window belongs to; read once per window.
    struct Owner {
        xcb_window_t client = 0;  ///< the descendant with WM_STATE, else the window itself
        ProcessID pid = 0;
    };
    /// A window being composited.
    struct Shown {
        std::unique_ptr<X11NamedWindow> named;
        QRect outer;
    };

    void refresh();
    std::vector<TopLevel> readTopLevels() const;
    std::map<xcb_window_t, Owner> readOwners(const std::vector<xcb_window_t>& windows) const;
    xcb_window_t findClient(xcb_window_t topLevel) const;
    void readArea();
    void readWallpaper();

    std::shared_ptr<const X11Connection> _x;
    std::shared_ptr<X11Redirects> _redirects;
    const X11RenderFormats& _formats;
    ContentFilter _filter;
    QRect _area;                           ///< the display in root coordinates
    bool _connected = true;                ///< a monitor with the display's number was there
    std::vector<xcb_window_t> _order;      ///< shown windows, bottom first
    std::map<xcb_window_t, Shown> _shown;  ///< by top-level window
    std::map<xcb_window_t, Owner> _owners;
    bool _treeStale = true;
    bool _wallpaperStale = true;
    std::unique_ptr<X11RootBackground> _wallpaper;
};

/// True when a display filter shows the top-level window `topLevel` whose client window is
/// `client` and whose process is `pid` (0: unknown).
bool X11FilterShows(const ContentFilter& filter, WindowID client, WindowID topLevel, ProcessID pid);

/// The part of the canvas that the root rectangle `outer` covers when `area` of the root is
/// scaled to `canvas`: rounded outwards, clipped to the canvas.
QRect X11CanvasRect(const QRect& outer, const QRect& area, QSize canvas);
