#include "platform/x11/X11WindowTarget.h"

#include "platform/CornerCoverage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

/// A pixmap with a picture of the target's size and format that frames can be composed into.
class StillTarget final : public X11ComposeTarget {
  public:
    StillTarget(xcb_connection_t* c, xcb_window_t window, uint8_t depth,
                xcb_render_pictformat_t format, QSize size)
        : _c(c), _size(size) {
        _pixmap = xcb_generate_id(c);
        // A background pixmap must have the window's own depth, or the server refuses it, hence
        // the depth saved by make.
        xcb_create_pixmap(c, depth, _pixmap, window, uint16_t(size.width()),
                          uint16_t(size.height()));
        _picture = xcb_generate_id(c);
        xcb_render_create_picture(c, _picture, _pixmap, format, 0, nullptr);
    }
    ~StillTarget() override {
        xcb_render_free_picture(_c, _picture);
        xcb_free_pixmap(_c, _pixmap);  // the window keeps its background
    }
    xcb_render_picture_t picture() const override { return _picture; }
    QSize size() const override { return _size; }
    void fill(QRgb colour) override { X11FillPicture(_c, _picture, _size, colour); }
    xcb_pixmap_t pixmap() const { return _pixmap; }

  private:
    xcb_connection_t* _c;
    QSize _size;
    xcb_pixmap_t _pixmap = 0;
    xcb_render_picture_t _picture = 0;
};

}  // namespace

std::unique_ptr<X11WindowTarget> X11WindowTarget::make(
    std::shared_ptr<const X11Connection> connection, const X11RenderFormats& formats,
    xcb_window_t window, QSize size, QString* error) {
    if (window == 0 || size.isEmpty() || size.width() > 32767 || size.height() > 32767) {
        *error = QStringLiteral("There is no window of a usable size to show the stream in.");
        return nullptr;
    }
    xcb_connection_t* c = connection->xcb();
    auto geometryCookie = xcb_get_geometry(c, window);
    auto* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    auto* geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    const uint8_t depth = geometry != nullptr ? geometry->depth : 0;
    std::free(geometry);
    if (attributes == nullptr || depth == 0) {
        std::free(attributes);
        *error = QStringLiteral("The window to show the stream in is gone.");
        return nullptr;
    }
    const xcb_render_pictformat_t format = formats.forVisual(attributes->visual);
    std::free(attributes);
    if (format == 0) {
        *error = QStringLiteral("The window to show the stream in has no picture format.");
        return nullptr;
    }
    std::unique_ptr<X11WindowTarget> target(new X11WindowTarget(connection, window, size));
    target->_format = format;
    target->_depth = depth;
    target->_alphaFormat = formats.forDepth(8);
    // Frames are drawn from here on: no background left over from a stop.
    const uint32_t none = XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, &none);
    // Nothing keeps a window's pixels while it is covered or unmapped: an exposure asks for the
    // frame again.
    const uint32_t events = XCB_EVENT_MASK_EXPOSURE;
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &events);
    target->_picture = xcb_generate_id(c);
    xcb_generic_error_t* failed = xcb_request_check(
        c, xcb_render_create_picture_checked(c, target->_picture, window, format, 0, nullptr));
    if (failed != nullptr) {
        std::free(failed);
        target->_picture = 0;
        *error = QStringLiteral("The window to show the stream in cannot be drawn into.");
        return nullptr;
    }
    return target;
}

X11WindowTarget::~X11WindowTarget() {
    freeBlend();
    freeCorners();
    if (_picture != 0) {
        xcb_render_free_picture(_x->xcb(), _picture);
        xcb_flush(_x->xcb());
    }
}

void X11WindowTarget::fill(QRgb colour) {
    X11FillPicture(_x->xcb(), _picture, _size, colour);
}

void X11WindowTarget::freeBlend() {
    if (_mask != 0) {
        xcb_render_free_picture(_x->xcb(), _mask);
        _mask = 0;
    }
    _blend.reset();
}

void X11WindowTarget::setOpacity(double opacity) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == _opacity) {
        return;
    }
    _opacity = opacity;
    if (_mask != 0) {
        xcb_render_free_picture(_x->xcb(), _mask);
        _mask = 0;
    }
    if (_opacity >= 1) {
        _blend.reset();  // drawn straight into the window again
    }
}

bool X11WindowTarget::composeInto(X11ComposeTarget& target, const Compose& compose) {
    if (_opacity >= 1) {
        return compose(target);
    }
    xcb_connection_t* c = _x->xcb();
    if (!_blend) {
        _blend = std::make_unique<StillTarget>(c, _window, _depth, _format, _size);
    }
    if (_mask == 0) {
        _mask = xcb_generate_id(c);
        const xcb_render_color_t alpha{0, 0, 0, uint16_t(std::lround(_opacity * 0xffff))};
        xcb_render_create_solid_fill(c, _mask, alpha);
    }
    if (!compose(*_blend)) {
        return false;
    }
    // Source through a constant mask: the picture scaled towards black, as it looks over the
    // black behind it where nothing blends windows.
    xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, _blend->picture(), _mask, target.picture(), 0,
                         0, 0, 0, 0, 0, uint16_t(_size.width()), uint16_t(_size.height()));
    return true;
}

void X11WindowTarget::setCorners(const QRect& clip, double radius) {
    _cornerClip = clip;
    if (radius != _cornerRadius) {
        freeCorners();
        _cornerRadius = radius;
    }
}

void X11WindowTarget::freeCorners() {
    xcb_connection_t* c = _x->xcb();
    for (xcb_render_picture_t& corner : _corners) {
        if (corner != 0) {
            xcb_render_free_picture(c, corner);
            corner = 0;
        }
    }
    if (_opaque != 0) {
        xcb_render_free_picture(c, _opaque);
        _opaque = 0;
    }
    _cornerSide = 0;
}

void X11WindowTarget::cutCorners(X11ComposeTarget& target) {
    const int side = int(std::ceil(_cornerRadius));
    if (_depth != 32 || _alphaFormat == 0 || side <= 0 || _cornerClip.width() < 2 * side ||
        _cornerClip.height() < 2 * side) {
        return;
    }
    xcb_connection_t* c = _x->xcb();
    if (_cornerSide != side) {
        // The same antialiased quarter circles the client cuts, made once and kept here.
        freeCorners();
        const QImage topLeft = RoundedCornerCoverage(side, _cornerRadius, QImage::Format_Alpha8);
        const QImage images[4] = {topLeft, topLeft.mirrored(true, false),
                                  topLeft.mirrored(false, true), topLeft.mirrored(true, true)};
        for (int i = 0; i < 4; ++i) {
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            xcb_create_pixmap(c, 8, pixmap, _window, uint16_t(side), uint16_t(side));
            const xcb_gcontext_t gc = xcb_generate_id(c);
            xcb_create_gc(c, gc, pixmap, 0, nullptr);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(side), uint16_t(side),
                          0, 0, 0, 8, uint32_t(images[i].sizeInBytes()), images[i].constBits());
            xcb_free_gc(c, gc);
            _corners[i] = xcb_generate_id(c);
            xcb_render_create_picture(c, _corners[i], pixmap, _alphaFormat, 0, nullptr);
            xcb_free_pixmap(c, pixmap);  // the picture keeps it
        }
        _opaque = xcb_generate_id(c);
        xcb_render_create_solid_fill(c, _opaque, xcb_render_color_t{0, 0, 0, 0xffff});
        _cornerSide = side;
    }
    const QRect& r = _cornerClip;
    const QPoint at[4] = {r.topLeft(), QPoint(r.right() + 1 - side, r.top()),
                          QPoint(r.left(), r.bottom() + 1 - side),
                          QPoint(r.right() + 1 - side, r.bottom() + 1 - side)};
    for (int i = 0; i < 4; ++i) {
        // Out-reverse through the coverage: the frame's pixels lose what the mask covers.
        xcb_render_composite(c, XCB_RENDER_PICT_OP_OUT_REVERSE, _opaque, _corners[i],
                             target.picture(), 0, 0, 0, 0, int16_t(at[i].x()), int16_t(at[i].y()),
                             uint16_t(side), uint16_t(side));
    }
}

bool X11WindowTarget::draw(const Compose& compose) {
    if (!composeInto(*this, compose)) {
        return false;
    }
    cutCorners(*this);
    return true;
}

void X11WindowTarget::freeze(const Compose& compose) {
    xcb_connection_t* c = _x->xcb();
    StillTarget still(c, _window, _depth, _format, _size);
    composeInto(still, compose);
    cutCorners(still);
    const uint32_t background = still.pixmap();
    xcb_change_window_attributes(c, _window, XCB_CW_BACK_PIXMAP, &background);
    xcb_clear_area(c, 0, _window, 0, 0, 0, 0);
    xcb_flush(c);
}
