#include "platform/x11/X11StreamCanvas.h"

#include <cstdlib>

std::unique_ptr<X11StreamCanvas> X11StreamCanvas::make(
    std::shared_ptr<const X11Connection> connection, const X11RenderFormats& formats, QSize size,
    int queueDepth, bool opaque, QString* error) {
    if (size.isEmpty() || size.width() > 32767 || size.height() > 32767) {
        *error = QStringLiteral("The stream size %1 x %2 is not usable.")
                     .arg(size.width())
                     .arg(size.height());
        return nullptr;
    }
    std::unique_ptr<X11StreamCanvas> canvas(new X11StreamCanvas(connection));
    // ARGB keeps the alpha of translucent windows. An opaque 24-bit window is scaled into a 24-bit
    // canvas instead: the server has fast scaling only between like formats, and the alpha is
    // made opaque after each read (as on a server without 32-bit pixmaps).
    uint8_t depth = 32;
    xcb_render_pictformat_t format = opaque ? 0 : formats.forDepth(32);
    if (format == 0) {
        depth = 24;
        format = formats.forDepth(24);
        canvas->_opaque = true;
    }
    if (format == 0) {
        *error = QStringLiteral("The X server has no picture format for the stream.");
        return nullptr;
    }
    canvas->_ring = X11ShmRing::make(*connection, size, queueDepth, error);
    if (!canvas->_ring) {
        return nullptr;
    }
    xcb_connection_t* c = connection->xcb();
    canvas->_pixmap = xcb_generate_id(c);
    auto pixmapCookie = xcb_create_pixmap_checked(c, depth, canvas->_pixmap, connection->root(),
                                                  uint16_t(size.width()), uint16_t(size.height()));
    canvas->_picture = xcb_generate_id(c);
    auto pictureCookie =
        xcb_render_create_picture_checked(c, canvas->_picture, canvas->_pixmap, format, 0, nullptr);
    xcb_generic_error_t* pixmapError = xcb_request_check(c, pixmapCookie);
    xcb_generic_error_t* pictureError = xcb_request_check(c, pictureCookie);
    const bool failed = pixmapError != nullptr || pictureError != nullptr;
    std::free(pixmapError);
    std::free(pictureError);
    if (failed) {
        *error = QStringLiteral("The X server could not make a %1 x %2 picture for the stream.")
                     .arg(size.width())
                     .arg(size.height());
        return nullptr;  // the destructor frees what was made
    }
    return canvas;
}

X11StreamCanvas::~X11StreamCanvas() {
    xcb_connection_t* c = _x->xcb();
    if (_picture != 0) {
        xcb_render_free_picture(c, _picture);
    }
    if (_pixmap != 0) {
        xcb_free_pixmap(c, _pixmap);
    }
    if (_ring) {
        _ring->retire();  // segments still shown elsewhere are freed when let go
    }
    xcb_flush(c);
}

void X11StreamCanvas::fill(QRgb colour) {
    X11FillPicture(_x->xcb(), _picture, size(), colour);
}

X11ShmRing::Read X11StreamCanvas::read() {
    return _ring->read(_pixmap, _opaque);
}
