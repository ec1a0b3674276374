#pragma once

#include "platform/x11/X11ComposeTarget.h"
#include "platform/x11/X11RenderFormats.h"

#include <QImage>
#include <functional>
#include <memory>

/// A window of the application's own that a stream composes its frames into on the server, so
/// that no pixel of a frame passes through the client: a Render picture on the window, in the
/// window's own format.
class X11WindowTarget final : public X11ComposeTarget {
  public:
    /// A target on `window` composing frames of `size` pixels; none with `error` set when the
    /// window is gone or its visual has no picture format.
    static std::unique_ptr<X11WindowTarget> make(std::shared_ptr<const X11Connection> connection,
                                                 const X11RenderFormats& formats,
                                                 xcb_window_t window, QSize size, QString* error);
    ~X11WindowTarget() override;

    X11WindowTarget(const X11WindowTarget&) = delete;
    X11WindowTarget& operator=(const X11WindowTarget&) = delete;

    xcb_render_picture_t picture() const override { return _picture; }
    QSize size() const override { return _size; }
    void fill(QRgb colour) override;
    /// The window.
    xcb_window_t window() const { return _window; }
    /// Composes a frame into a target; false when there was nothing to compose.
    using Compose = std::function<bool(X11ComposeTarget&)>;
    /// The share of each frame drawn over black from now on (0 to 1), for a window whose
    /// translucency nothing blends.
    void setOpacity(double opacity);
    /// Cuts antialiased corners of `radius` pixels out of every frame at the corners of `clip`
    /// (window pixels), for a window with an alpha channel that a compositor blends; a window
    /// without one keeps its frames whole (its panel's shape cuts the corners).
    void setCorners(const QRect& clip, double radius);
    /// Draws a frame that `compose` makes into the window, at the opacity; false when it made
    /// none.
    bool draw(const Compose& compose);
    /// Keeps what `compose` draws, at the opacity, as the window's background, which the server
    /// then draws wherever the window is exposed (the stream stops and nobody draws frames any
    /// more).
    void freeze(const Compose& compose);

  private:
    X11WindowTarget(std::shared_ptr<const X11Connection> connection, xcb_window_t window,
                    QSize size)
        : _x(std::move(connection)), _window(window), _size(size) {}
    /// Composes into `target`, through a pixmap blended at the opacity when it is below 1.
    bool composeInto(X11ComposeTarget& target, const Compose& compose);
    void cutCorners(X11ComposeTarget& target);
    void freeBlend();
    void freeCorners();

    std::shared_ptr<const X11Connection> _x;
    xcb_window_t _window;
    QSize _size;
    xcb_render_picture_t _picture = 0;
    xcb_render_pictformat_t _format = 0;
    uint8_t _depth = 0;
    double _opacity = 1;
    std::unique_ptr<X11ComposeTarget> _blend;  ///< where a translucent frame is made first
    xcb_render_picture_t _mask = 0;            ///< a solid alpha of the opacity
    xcb_render_pictformat_t _alphaFormat = 0;  ///< 8-bit alpha, for the corner masks
    QRect _cornerClip;
    double _cornerRadius = 0;
    int _cornerSide = 0;
    xcb_render_picture_t _corners[4] = {0, 0, 0, 0};  ///< what to cut away at each corner
    xcb_render_picture_t _opaque = 0;                 ///< a solid opaque source for the cut
};
