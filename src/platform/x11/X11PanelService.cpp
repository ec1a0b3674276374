#include "platform/x11/X11PanelService.h"

#include "platform/x11/X11WindowFacts.h"

#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <string>

namespace {
// _NET_WM_DESKTOP source indication of a pager or other direct user action: window managers
// honour it without the focus-stealing caution they apply to ordinary applications.
constexpr uint32_t kSourcePager = 2;
}  // namespace

X11PanelService::X11PanelService(std::shared_ptr<const X11Connection> connection)
    : _x(std::move(connection)) {
    std::string name = "_NET_WM_CM_S" + std::to_string(_x->screenNumber());
    _compositorSelection = _x->internAtom(name.c_str());
}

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
    const bool owned = reply != nullptr && reply->owner != XCB_NONE;
    std::free(reply);
    std::free(error);
    return owned;
}
