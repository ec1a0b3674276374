#include "platform/x11/X11WindowTarget.h"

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

bool X11WindowTarget::draw(const Compose& compose) {
    return composeInto(*this, compose);
}

void X11WindowTarget::freeze(const Compose& compose) {
    xcb_connection_t* c = _x->xcb();
    StillTarget still(c, _window, _depth, _format, _size);
    composeInto(still, compose);
    const uint32_t background = still.pixmap();
    xcb_change_window_attributes(c, _window, XCB_CW_BACK_PIXMAP, &background);
    xcb_clear_area(c, 0, _window, 0, 0, 0, 0);
    xcb_flush(c);
}
