#pragma once

#include "platform/x11/X11RenderFormats.h"

#include <QRect>

/// The pixmap a wallpaper setter left on the root window, wrapped in a Render picture that
/// scales smoothly. Empty when no pixmap is set, it was freed, or no format can draw it.
class X11RootBackground {
  public:
    /// Wraps the root's background pixmap as it is set now.
    X11RootBackground(std::shared_ptr<const X11Connection> connection,
                      const X11RenderFormats& formats);
    /// Frees the picture (the pixmap belongs to the setter).
    ~X11RootBackground();
    X11RootBackground(const X11RootBackground&) = delete;
    X11RootBackground& operator=(const X11RootBackground&) = delete;

    /// True when there is a picture to draw.
    bool valid() const { return _picture != 0; }
    /// The pixmap's size in pixels.
    QSize size() const { return _size; }
    /// Composites it over `target` of `destination`, where destination pixel p samples the
    /// root's pixmap at scale * p + offset; the root outside the pixmap stays as it was.
    void drawOver(xcb_render_picture_t destination, const QRect& target, double scaleX,
                  double scaleY, double offsetX, double offsetY) const;

  private:
    std::shared_ptr<const X11Connection> _x;
    xcb_render_picture_t _picture = 0;
    QSize _size;
};
