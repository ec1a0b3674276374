#pragma once

#include "platform/x11/X11ComposeTarget.h"
#include "platform/x11/X11RenderFormats.h"
#include "platform/x11/X11ShmRing.h"

/// The destination of a stream on the server: a pixmap and Render picture of the stream's size
/// that sources are composited into, and the ring of shared segments it is read through.
class X11StreamCanvas final : public X11ComposeTarget {
  public:
    /// Makes a canvas of `size` with `queueDepth` segments, 24-bit for an `opaque` picture; none
    /// with `error` set on failure.
    static std::unique_ptr<X11StreamCanvas> make(std::shared_ptr<const X11Connection> connection,
                                                 const X11RenderFormats& formats, QSize size,
                                                 int queueDepth, bool opaque, QString* error);
    ~X11StreamCanvas() override;

    X11StreamCanvas(const X11StreamCanvas&) = delete;
    X11StreamCanvas& operator=(const X11StreamCanvas&) = delete;

    xcb_render_picture_t picture() const override { return _picture; }
    QSize size() const override { return _ring->size(); }
    void fill(QRgb colour) override;
    /// Reads the canvas into a free segment (see X11ShmRing::read).
    X11ShmRing::Read read();

  private:
    X11StreamCanvas(std::shared_ptr<const X11Connection> connection) : _x(std::move(connection)) {}

    std::shared_ptr<const X11Connection> _x;
    std::shared_ptr<X11ShmRing> _ring;
    xcb_pixmap_t _pixmap = 0;
    xcb_render_picture_t _picture = 0;
    bool _opaque = false;  ///< a 24-bit canvas: alpha is filled in after each read
};
