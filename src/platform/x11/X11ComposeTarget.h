#pragma once

#include <xcb/render.h>
#include <QColor>
#include <QSize>

/// Where a stream's content is composed on the server: a Render picture of a size, either the
/// stream's own canvas (read back into the client) or a window the frame is shown in.
class X11ComposeTarget {
  public:
    virtual ~X11ComposeTarget() = default;
    /// The picture to composite into.
    virtual xcb_render_picture_t picture() const = 0;
    /// The size in pixels.
    virtual QSize size() const = 0;
    /// Fills the whole target with an opaque colour.
    virtual void fill(QRgb colour) = 0;
};
