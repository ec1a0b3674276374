/*
 * Turns one client window's server events and pixmap into pictures on a stream's canvas. open()
 * selects events and names the window, handle() then reduces incoming events to gone, dirty or
 * nothing, and compose() scales the window's pixels onto the canvas. The two sides meet in
 * _viewable: rename() sets it after asking for the pixmap again, and both damage handling and
 * compose() go by it. open() has to succeed first, since until then no events are selected and
 * nothing counts as showing.
 */
#include "platform/x11/X11WindowContent.h"

#include <algorithm>
#include <cstdlib>

namespace {
// Covers destroy, configure, map, unmap and reparent events of the window it is selected on. The
// same mask is used for the window and its frames.
constexpr uint32_t kWindowEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
}  // namespace

QString X11WindowClosedText() {
    return QStringLiteral("The window was closed.");
}

X11WindowContent::X11WindowContent(std::shared_ptr<const X11Connection> connection,
                                   std::shared_ptr<X11Redirects> redirects,
                                   const X11RenderFormats& formats, xcb_window_t window)
    : _x(connection),
      _formats(formats),
      _named(connection, std::move(redirects), formats, window) {}

MaybeError X11WindowContent::open() {
    xcb_connection_t* c = _x->xcb();
    // Selected before the window is named, so that a change just after the naming still arrives as
    // an event. The checked form waits for the server's answer, which tells at once that the
    // window no longer exists.
    auto cookie =
        xcb_change_window_attributes_checked(c, _named.window(), XCB_CW_EVENT_MASK, &kWindowEvents);
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        std::free(error);
        return goneError();
    }
    if (auto error = _named.hold()) {
        return MakeStreamError(kStreamErrorFailedToStart, *error);
    }
    // Before rename(), so that a frame unmapped in between is still reported.
    watchAncestors();
    if (rename() == Change::Gone) {
        return goneError();
    }
    return std::nullopt;
}

X11StreamContent::Change X11WindowContent::handle(const xcb_generic_event_t& event) {
    // The top bit only marks events sent by another client. Without it, a ConfigureNotify sent by
    // a window manager is handled like one from the server.
    const uint8_t type = event.response_type & 0x7F;
    // Type 0 is an error of an earlier unchecked request. Only a bad window or drawable error
    // naming this very window means it is gone; errors about a frame that vanished are ignored.
    if (type == 0) {
        const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
        const bool aboutWindow = error.resource_id == _named.window();
        return aboutWindow && (error.error_code == XCB_WINDOW || error.error_code == XCB_DRAWABLE)
                   ? Change::Gone
                   : Change::None;
    }
    // Extension event codes are assigned by the server at run time, so this cannot be a case
    // below. Zero means there is no such code. Damage to a hidden window asks for no new picture.
    if (_x->damageFirstEvent() != 0 && type == _x->damageFirstEvent() + XCB_DAMAGE_NOTIFY) {
        const auto& damage = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
        return damage.damage == _named.damage() && _viewable ? Change::Dirty : Change::None;
    }
    switch (type) {
        case XCB_DESTROY_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            // Frames are watched too, and the window can outlive one of them, so the id decides.
            return e.window == _named.window() ? Change::Gone : Change::None;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            // The pixmap includes the border on both sides: a client area of 800 x 600 with a
            // border of 2 makes 804 x 604. A mere move leaves this size alone and needs no new
            // pixmap.
            const QSize size(e.width + 2 * e.border_width, e.height + 2 * e.border_width);
            if (e.window == _named.window() && size != _named.pixmapSize()) {
                return rename();
            }
            return Change::None;
        }
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
            // The window or one of its frames: only the window's viewability tells.
            return rename();
        case XCB_REPARENT_NOTIFY:
            // The chain of frames has changed, so the new ones must be watched before the window's
            // viewability is asked for.
            watchAncestors();
            return rename();
        default:
            return Change::None;
    }
}

QSize X11WindowContent::naturalSize() const {
    return _named.pixmapSize() - QSize(2 * _named.border(), 2 * _named.border());
}

X11WindowContent::~X11WindowContent() {
    freePart();
}

// The ids are zeroed, so a second call frees nothing and the next partial compose() creates the
// copy afresh.
void X11WindowContent::freePart() {
    xcb_connection_t* c = _x->xcb();
    if (_partPicture != 0) {
        xcb_render_free_picture(c, _partPicture);
    }
    if (_part != 0) {
        xcb_free_pixmap(c, _part);
    }
    if (_partGc != 0) {
        xcb_free_gc(c, _partGc);
    }
    _partPicture = 0;
    _part = 0;
    _partGc = 0;
    _partSize = QSize();
}

bool X11WindowContent::compose(X11ComposeTarget& canvas) {
    if (!showing()) {
        return false;
    }
    // Cleared before the pixels are read: drawing that happens later raises damage again, while
    // clearing after the read could swallow a change the picture missed.
    _named.subtractDamage();
    const QSize source = naturalSize();
    const QSize target = canvas.size();
    const QRect part = sourcePixels(source);
    xcb_connection_t* c = _x->xcb();
    if (part.size() == source) {
        freePart();
        // A picture transform maps canvas pixels back to source pixels, so the scale is source
        // over target: a window 1600 wide on a canvas 800 wide gives 2.0. The border is the
        // offset, which keeps it out of the picture.
        _named.setTransform(double(source.width()) / target.width(),
                            double(source.height()) / target.height(), _named.border(),
                            _named.border());
        xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, _named.picture(), XCB_NONE,
                             canvas.picture(), 0, 0, 0, 0, 0, 0, uint16_t(target.width()),
                             uint16_t(target.height()));
        return true;
    }
    // Only a part: copied first (a copy on the server), so that scaling it pads its own edges
    // instead of blending in what lies next to it in the window.
    if (_part == 0 || _partSize != part.size() || _partAlpha != _named.hasAlpha()) {
        // A server-side copy needs equal depths on both sides, so a change of alpha rebuilds the
        // copy just as a change of size does.
        freePart();
        _partAlpha = _named.hasAlpha();
        const uint8_t depth = _partAlpha ? 32 : 24;
        _part = xcb_generate_id(c);
        xcb_create_pixmap(c, depth, _part, _x->root(), uint16_t(part.width()),
                          uint16_t(part.height()));
        _partGc = xcb_generate_id(c);
        xcb_create_gc(c, _partGc, _part, 0, nullptr);
        _partPicture = xcb_generate_id(c);
        const uint32_t repeat = XCB_RENDER_REPEAT_PAD;
        xcb_render_create_picture(c, _partPicture, _part, _formats.forDepth(depth),
                                  XCB_RENDER_CP_REPEAT, &repeat);
        static const char kGood[] = "good";
        // The filter name is passed by length, here 4, without its terminating zero.
        xcb_render_set_picture_filter(c, _partPicture, sizeof kGood - 1, kGood, 0, nullptr);
        _partSize = part.size();
    }
    // The part is counted from the client area but the pixmap starts at the border: x 100 with a
    // border of 2 is read from 102.
    xcb_copy_area(c, _named.pixmap(), _part, _partGc, int16_t(_named.border() + part.x()),
                  int16_t(_named.border() + part.y()), 0, 0, uint16_t(part.width()),
                  uint16_t(part.height()));
    // No offset here, as the copy already starts at the part's corner.
    X11SetPictureTransform(*_x, _partPicture, double(part.width()) / target.width(),
                           double(part.height()) / target.height(), 0, 0);
    xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, _partPicture, XCB_NONE, canvas.picture(), 0, 0,
                         0, 0, 0, 0, uint16_t(target.width()), uint16_t(target.height()));
    return true;
}

MaybeError X11WindowContent::setFilter(const ContentFilter&) {
    return MakeStreamError(kStreamErrorFailedToStart,
                           QStringLiteral("A window stream cannot change what it shows."));
}

PlatformError X11WindowContent::goneError() const {
    return MakeStreamError(kStreamErrorNoCaptureSource, X11WindowClosedText());
}

// Asks for the window's pixmap again and records whether it can be shown. A hidden window yields
// None rather than Gone, so the stream goes on and waits for the next map event.
X11StreamContent::Change X11WindowContent::rename() {
    switch (_named.name()) {
        case X11NamedWindow::Naming::Named:
            _viewable = true;
            return Change::Dirty;
        case X11NamedWindow::Naming::Hidden:
            _viewable = false;
            return Change::None;
        case X11NamedWindow::Naming::Gone:
            break;
    }
    _viewable = false;
    return Change::Gone;
}

void X11WindowContent::watchAncestors() {
    // A window manager hides a window by unmapping its frame, which the window itself may not
    // hear about: watch every ancestor below the root as well.
    xcb_connection_t* c = _x->xcb();
    std::vector<xcb_window_t> ancestors;
    xcb_window_t current = _named.window();
    // Each step up costs a round trip, and the depth limit bounds them. A failed query, as when
    // the window has just gone, ends the walk with the ancestors found so far.
    for (int depth = 0; depth < 16; ++depth) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr);
        if (tree == nullptr) {
            break;
        }
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == XCB_NONE || parent == _x->root()) {
            break;
        }
        ancestors.push_back(parent);
        current = parent;
    }
    // Frames the window has left are silenced, or their map and unmap events would keep causing
    // renames. An event mask belongs to one connection, so other clients' selections are
    // untouched.
    for (xcb_window_t old : _ancestors) {
        if (std::find(ancestors.begin(), ancestors.end(), old) == ancestors.end()) {
            const uint32_t none = 0;
            xcb_change_window_attributes(c, old, XCB_CW_EVENT_MASK, &none);
        }
    }
    for (xcb_window_t ancestor : ancestors) {
        xcb_change_window_attributes(c, ancestor, XCB_CW_EVENT_MASK, &kWindowEvents);
    }
    _ancestors = std::move(ancestors);
}
