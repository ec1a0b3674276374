#pragma once

#include "platform/x11/X11Connection.h"

#include <xcb/render.h>

#include <QColor>
#include <QRect>
#include <map>

/// The Render picture formats of a connection: which format draws a visual or a plain pixmap.
class X11RenderFormats {
  public:
    /// Asks the server once; none when Render is missing or answers nothing usable.
    static std::optional<X11RenderFormats> query(const X11Connection& x);

    /// The format of windows of this visual; 0 when unknown.
    xcb_render_pictformat_t forVisual(xcb_visualid_t visual) const;
    /// The direct format of plain pixmaps of this depth (32: ARGB, 24: RGB, 8: alpha only); 0
    /// when absent.
    xcb_render_pictformat_t forDepth(uint8_t depth) const;

  private:
    std::map<xcb_visualid_t, xcb_render_pictformat_t> _visuals;
    xcb_render_pictformat_t _argb32 = 0;
    xcb_render_pictformat_t _rgb24 = 0;
    xcb_render_pictformat_t _a8 = 0;
};

/// A Render fixed-point (16.16) number.
xcb_render_fixed_t X11RenderFixed(double value);
/// Sets a picture's transform: destination pixel p samples the source at scale * p + offset.
/// Fills a picture of `size` with an opaque colour.
void X11FillPicture(xcb_connection_t* c, xcb_render_picture_t picture, QSize size, QRgb colour);
void X11SetPictureTransform(const X11Connection& x, xcb_render_picture_t picture, double scaleX,
                            double scaleY, double offsetX, double offsetY);
/// Composites `source` over `target` of `destination`: destination pixel p samples the source
/// at p through the source's transform.
void X11CompositeOver(const X11Connection& x, xcb_render_picture_t source,
                      xcb_render_picture_t destination, const QRect& target);
