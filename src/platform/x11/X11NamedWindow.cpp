/*
 * Gives a stream something to paint for one window, even while that window is hidden. hold() must
 * succeed first, because the server names only the pixmap of a redirected window; name() then
 * swaps in a new pixmap and picture, and has to run again after a map or resize. setTransform()
 * and subtractDamage() act on what those two created and do nothing before that. Requests are
 * queued on the stream's connection, and apart from the destructor no method flushes explicitly.
 */
#include "platform/x11/X11NamedWindow.h"

#include <xcb/composite.h>

#include <cstdlib>

X11NamedWindow::X11NamedWindow(std::shared_ptr<const X11Connection> connection,
                               std::shared_ptr<X11Redirects> redirects,
                               const X11RenderFormats& formats, xcb_window_t window)
    : _x(std::move(connection)),
      _redirects(std::move(redirects)),
      _formats(formats),
      _window(window) {}

X11NamedWindow::~X11NamedWindow() {
    freePicture();
    if (_damage != 0) {
        xcb_damage_destroy(_x->xcb(), _damage);
    }
    // Pushes the frees out before the hold is given up, since the redirects may talk over another
    // connection.
    xcb_flush(_x->xcb());
    if (_held) {
        _redirects->release(_window);  // fails harmlessly when the window is already gone
    }
}

std::optional<QString> X11NamedWindow::hold() {
    if (!_held) {
        if (auto error = _redirects->acquire(_window)) {
            return error;
        }
        _held = true;
    }
    // Tested apart from _held, so a repeated call creates neither a second hold nor a second
    // Damage object.
    if (_damage == 0 && _x->hasDamage()) {
        _damage = xcb_generate_id(_x->xcb());
        xcb_damage_create(_x->xcb(), _damage, _window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    }
    return std::nullopt;
}

X11NamedWindow::Naming X11NamedWindow::name() {
    xcb_connection_t* c = _x->xcb();
    auto attributesCookie = xcb_get_window_attributes(c, _window);
    auto geometryCookie = xcb_get_geometry(c, _window);
    auto* attributes = xcb_get_window_attributes_reply(c, attributesCookie, nullptr);
    auto* geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    if (attributes == nullptr || geometry == nullptr) {
        std::free(attributes);
        std::free(geometry);
        return Naming::Gone;
    }
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const xcb_visualid_t visual = attributes->visual;
    // The named pixmap includes the border on both sides: 800x600 with a border of 2 gives
    // 804x604.
    const QSize size(geometry->width + 2 * geometry->border_width,
                     geometry->height + 2 * geometry->border_width);
    const int border = geometry->border_width;
    const bool alpha = geometry->depth == 32;
    std::free(attributes);
    std::free(geometry);
    if (!viewable) {
        return Naming::Hidden;
    }
    xcb_render_pictformat_t format = _formats.forVisual(visual);
    if (format == 0) {
        format = _formats.forDepth(alpha ? 32 : 24);
    }
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    auto nameCookie = xcb_composite_name_window_pixmap_checked(c, _window, pixmap);
    xcb_render_picture_t picture = xcb_generate_id(c);
    // Pad repeat: scaled sampling at the edges continues the edge pixels instead of fading.
    const uint32_t repeat = XCB_RENDER_REPEAT_PAD;
    auto pictureCookie = xcb_render_create_picture_checked(c, picture, pixmap, format,
                                                           XCB_RENDER_CP_REPEAT, &repeat);
    // Both requests are already queued, so the two checks cost about one round trip. Both errors
    // are collected, because a failed naming makes the picture fail too.
    xcb_generic_error_t* nameError = xcb_request_check(c, nameCookie);
    xcb_generic_error_t* pictureError = xcb_request_check(c, pictureCookie);
    const bool named = nameError == nullptr;
    const bool gone = nameError != nullptr && (nameError->error_code == XCB_WINDOW ||
                                               nameError->error_code == XCB_DRAWABLE);
    std::free(nameError);
    if (!named || pictureError != nullptr) {
        std::free(pictureError);
        if (named) {
            xcb_free_pixmap(c, pixmap);
        }
        // Not viewable after all (unmapped between the two requests): keep the last picture.
        return gone ? Naming::Gone : Naming::Hidden;
    }
    // The old pair goes only now that its successor exists; the earlier returns leave it usable.
    freePicture();
    _pixmap = pixmap;
    _picture = picture;
    _pixmapSize = size;
    _border = border;
    _alpha = alpha;
    // A new picture starts untransformed on the server, so clearing the cache makes the next
    // setTransform() send even an unchanged scale.
    _transform = {};
    static const char kGood[] = "good";
    xcb_render_set_picture_filter(c, _picture, sizeof kGood - 1, kGood, 0, nullptr);
    return Naming::Named;
}

void X11NamedWindow::subtractDamage() {
    if (_damage != 0) {
        // No repair region clears all the damage, and no parts region means that no copy of the
        // cleared area is kept.
        xcb_damage_subtract(_x->xcb(), _damage, XCB_NONE, XCB_NONE);
    }
}

void X11NamedWindow::setTransform(double scaleX, double scaleY, double offsetX, double offsetY) {
    const std::array<double, 4> wanted{scaleX, scaleY, offsetX, offsetY};
    if (_picture == 0 || wanted == _transform) {
        return;
    }
    _transform = wanted;
    X11SetPictureTransform(*_x, _picture, scaleX, scaleY, offsetX, offsetY);
}

void X11NamedWindow::freePicture() {
    if (_picture != 0) {
        xcb_render_free_picture(_x->xcb(), _picture);
        _picture = 0;
    }
    if (_pixmap != 0) {
        xcb_free_pixmap(_x->xcb(), _pixmap);
        _pixmap = 0;
    }
}
