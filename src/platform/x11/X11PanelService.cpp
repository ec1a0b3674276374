/*
 * Turns panel requests into X protocol: window manager properties and messages for stickiness,
 * shapes for pointer input, and a child window to draw frames into. A presentation surface is made
 * hidden at 1x1, then placed, which sizes, clips and maps it, and finally destroyed. Methods that
 * report success wait for a server reply, while placing and destroying only flush. A window id of
 * 0 is refused or ignored.
 */
#include "platform/x11/X11PanelService.h"

#include "platform/x11/X11WindowFacts.h"

#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
// _NET_WM_DESKTOP source indication of a pager or other direct user action: window managers
// honour it without the focus-stealing caution they apply to ordinary applications.
constexpr uint32_t kSourcePager = 2;
}  // namespace

X11PanelService::X11PanelService(std::shared_ptr<const X11Connection> connection)
    : _x(std::move(connection)) {
    std::string name = "_NET_WM_CM_S" + std::to_string(_x->screenNumber());
    // For screen 0 this is _NET_WM_CM_S0. An atom keeps its value while the connection is open, so
    // one lookup is enough.
    _compositorSelection = _x->internAtom(name.c_str());
}

// True means the window existed and the requests were sent, not that a window manager acted on
// them.
bool X11PanelService::setOnAllDesktops(WindowID window, bool all) {
    if (window == 0) {
        return false;
    }
    xcb_connection_t* c = _x->xcb();
    // The existence check and the current desktop travel together: one round trip.
    auto geometry = xcb_get_geometry(c, window);
    std::optional<xcb_get_property_cookie_t> current;
    if (!all) {
        current = RequestProperty(*_x, _x->root(), _x->atom(X11Atom::NetCurrentDesktop), 1);
    }
    xcb_generic_error_t* error = nullptr;
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(c, geometry, &error);
    const bool exists = reply != nullptr;
    std::free(reply);
    std::free(error);
    uint32_t desktop = kX11AllDesktops;
    if (current) {
        // Collected before the existence test returns, so its reply is not left waiting on the
        // connection. Without a published current desktop, the window goes to desktop 0.
        desktop = CollectProperty(*_x, *current).firstCardinal().value_or(0);
    }
    if (!exists) {
        return false;
    }

    // The property is what the window manager reads when the window is mapped later; the message
    // moves a window it already manages. Checked and discarded, so that a window destroyed in
    // between leaves no error behind on the shared connection.
    const xcb_atom_t wmDesktop = _x->atom(X11Atom::NetWmDesktop);
    auto change = xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, window, wmDesktop,
                                              XCB_ATOM_CARDINAL, 32, 1, &desktop);
    xcb_discard_reply(c, change.sequence);

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = wmDesktop;
    message.data.data32[0] = desktop;
    message.data.data32[1] = kSourcePager;
    // Window managers listen on the root with these masks, so the message goes there and names the
    // window inside it.
    xcb_send_event(c, 0, _x->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    return true;
}

bool X11PanelService::isOnAllDesktops(WindowID window) {
    if (window == 0) {
        return false;
    }
    // A missing property yields no value, which compares unequal, so a window without it counts as
    // not sticky.
    return ReadProperty(*_x, window, _x->atom(X11Atom::NetWmDesktop), 1).firstCardinal() ==
           kX11AllDesktops;
}

bool X11PanelService::setClickThrough(WindowID window, bool through) {
    if (window == 0 || !_x->hasXFixes()) {
        return false;
    }
    xcb_connection_t* c = _x->xcb();
    xcb_xfixes_region_t region = XCB_NONE;
    if (through) {
        // An empty region: no point of the window takes pointer input. None restores the default.
        region = xcb_generate_id(c);
        xcb_xfixes_create_region(c, region, 0, nullptr);
    }
    auto set =
        xcb_xfixes_set_window_shape_region_checked(c, window, XCB_SHAPE_SK_INPUT, 0, 0, region);
    if (region != XCB_NONE) {
        // The window's shape keeps its own copy, so the region can go as soon as the request using
        // it is queued.
        xcb_xfixes_destroy_region(c, region);
    }
    xcb_generic_error_t* error = xcb_request_check(c, set);
    const bool ok = error == nullptr;
    std::free(error);
    return ok;
}

bool X11PanelService::isClickThrough(WindowID window) {
    if (window == 0) {
        return false;
    }
    xcb_connection_t* c = _x->xcb();
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_INPUT), &error);
    // A window with no input shape of its own reports one rectangle, so zero rectangles means the
    // shape was emptied. A failed query counts as not click-through.
    const bool empty = reply != nullptr && reply->rectangles_len == 0;
    std::free(reply);
    std::free(error);
    return empty;
}

bool X11PanelService::compositorActive() {
    if (_compositorSelection == XCB_ATOM_NONE) {
        return false;
    }
    xcb_connection_t* c = _x->xcb();
    xcb_generic_error_t* error = nullptr;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, _compositorSelection), &error);
    // Asked afresh on each call, so a compositor that starts or quits later is noticed.
    const bool owned = reply != nullptr && reply->owner != XCB_NONE;
    std::free(reply);
    std::free(error);
    return owned;
}

WindowID X11PanelService::makePresentationSurface(WindowID parent) {
    if (parent == 0) {
        return 0;
    }
    xcb_connection_t* c = _x->xcb();
    auto attributesCookie = xcb_get_window_attributes(c, parent);
    auto geometryCookie = xcb_get_geometry(c, parent);
    auto* attributes = xcb_get_window_attributes_reply(c, attributesCookie, nullptr);
    auto* geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    if (attributes == nullptr || geometry == nullptr) {
        std::free(attributes);
        std::free(geometry);
        return 0;
    }
    const xcb_window_t surface = xcb_generate_id(c);
    // No background: the server never clears what a frame drew. The parent's visual and colormap,
    // so that its alpha (under a compositor) carries the corners and the opacity.
    const uint32_t mask =
        XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_COLORMAP;
    // The values must follow the order of the mask bits from lowest to highest. North-west gravity
    // keeps the drawn pixels at the top left when the surface is resized.
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, XCB_GRAVITY_NORTH_WEST,
                               attributes->colormap};
    auto made =
        xcb_create_window_checked(c, geometry->depth, surface, parent, 0, 0, 1, 1, 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, attributes->visual, mask, values);
    std::free(attributes);
    std::free(geometry);
    xcb_generic_error_t* error = xcb_request_check(c, made);
    if (error != nullptr) {
        std::free(error);
        return 0;
    }
    setClickThrough(surface, true);  // the pointer reaches the parent, and Qt, through it
    // Without a sibling named, this puts the surface at the bottom of the parent's children, so
    // other child windows stay above it.
    const uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, surface, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    xcb_flush(c);
    return surface;
}

void X11PanelService::placePresentationSurface(WindowID surface, const QRect& geometry,
                                               const QRegion& shape) {
    if (surface == 0) {
        return;
    }
    xcb_connection_t* c = _x->xcb();
    // An empty rectangle hides the surface, since X refuses a window of zero width or height; a
    // later call with a real size maps it again.
    if (geometry.isEmpty()) {
        xcb_unmap_window(c, surface);
        xcb_flush(c);
        return;
    }
    // Going through int32_t keeps the sign: x = -5 becomes 0xFFFFFFFB, whose low 16 bits the
    // server reads as -5.
    const uint32_t values[] = {uint32_t(int32_t(geometry.x())), uint32_t(int32_t(geometry.y())),
                               uint32_t(geometry.width()), uint32_t(geometry.height())};
    xcb_configure_window(c, surface,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    // An empty region means unclipped here, not invisible: mask None removes an earlier shape.
    // Size and shape are both set before mapping, so a hidden surface does not reappear with its
    // old outline.
    if (shape.isEmpty()) {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, surface, 0, 0, XCB_NONE);
    } else {
        std::vector<xcb_rectangle_t> rectangles;
        for (const QRect& r : shape) {
            rectangles.push_back(
                {int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
        }
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                             surface, 0, 0, uint32_t(rectangles.size()), rectangles.data());
    }
    xcb_map_window(c, surface);
    xcb_flush(c);
}

void X11PanelService::destroyPresentationSurface(WindowID surface) {
    if (surface != 0) {
        xcb_destroy_window(_x->xcb(), surface);
        xcb_flush(_x->xcb());
    }
}
