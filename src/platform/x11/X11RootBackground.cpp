/*
 * Wraps the pixmap named on the root window in a Render picture once, at construction, and
 * composites that picture on demand. Each early return leaves the picture id at 0, which the
 * destructor and drawOver test before sending the server anything.
 */
#include "platform/x11/X11RootBackground.h"

#include <cstdlib>

X11RootBackground::X11RootBackground(std::shared_ptr<const X11Connection> connection,
                                     const X11RenderFormats& formats)
    : _x(std::move(connection)) {
    const std::optional<xcb_pixmap_t> pixmap = ReadRootPixmap(*_x);
    if (!pixmap) {
        return;
    }
    xcb_connection_t* c = _x->xcb();
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, *pixmap), nullptr);
    if (geometry == nullptr) {
        return;  // the property names a pixmap that was freed
    }
    const xcb_render_pictformat_t format = formats.forDepth(geometry->depth);
    // Kept even when no format matches below, so size() can be non-empty while valid() is false.
    _size = QSize(geometry->width, geometry->height);
    std::free(geometry);
    if (format == 0) {
        return;
    }
    _picture = xcb_generate_id(c);
    xcb_render_create_picture(c, _picture, *pixmap, format, 0, nullptr);
    static const char kGood[] = "good";
    xcb_render_set_picture_filter(c, _picture, sizeof kGood - 1, kGood, 0, nullptr);
}

X11RootBackground::~X11RootBackground() {
    if (_picture != 0) {
        xcb_render_free_picture(_x->xcb(), _picture);
    }
}

void X11RootBackground::drawOver(xcb_render_picture_t destination, const QRect& target,
                                 double scaleX, double scaleY, double offsetX,
                                 double offsetY) const {
    if (_picture == 0 || target.isEmpty()) {
        return;
    }
    // The transform is state of the picture on the server, so it has to be sent before the
    // composite that samples through it.
    X11SetPictureTransform(*_x, _picture, scaleX, scaleY, offsetX, offsetY);
    X11CompositeOver(*_x, _picture, destination, target);
}
