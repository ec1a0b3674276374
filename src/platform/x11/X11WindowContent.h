#pragma once

#include "platform/x11/X11NamedWindow.h"
#include "platform/x11/X11StreamContent.h"

/// One client window, wherever it is: its own pixmap scaled to the canvas. While the window is
/// hidden (another desktop, minimised) nothing new is shown; it is named again when shown.
class X11WindowContent final : public X11StreamContent {
  public:
    /// Shows `window` through the stream's `connection`.
    X11WindowContent(std::shared_ptr<const X11Connection> connection,
                     std::shared_ptr<X11Redirects> redirects, const X11RenderFormats& formats,
                     xcb_window_t window);

    ~X11WindowContent() override;
    MaybeError open() override;
    Change handle(const xcb_generic_event_t& event) override;
    QSize naturalSize() const override;
    bool showing() const override { return _viewable && _named.picture() != 0; }
    bool opaque() const override { return !_named.hasAlpha(); }
    bool compose(X11ComposeTarget& canvas) override;
    MaybeError setFilter(const ContentFilter& filter) override;
    PlatformError goneError() const override;

  private:
    Change rename();
    void watchAncestors();

    std::shared_ptr<const X11Connection> _x;
    const X11RenderFormats& _formats;
    X11NamedWindow _named;
    std::vector<xcb_window_t> _ancestors;  ///< frames between the window and the root
    bool _viewable = false;
    /// A copy of the part shown, when only a part is: scaling samples no pixel beyond it.
    xcb_pixmap_t _part = 0;
    xcb_render_picture_t _partPicture = 0;
    xcb_gcontext_t _partGc = 0;
    QSize _partSize;
    bool _partAlpha = false;
    void freePart();
};

/// The text a stream stops with when its window was closed.
QString X11WindowClosedText();
