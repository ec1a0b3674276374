/*
 * Opens the X connection and settles everything about it up front: the default screen, the
 * interned atoms and which extensions are usable at the versions needed. open() sends requests in
 * batches and collects the replies afterwards, so that setup costs few round trips. The rest reads
 * window properties through RequestProperty and CollectProperty, whose replies X11PropertyReply
 * owns and checks for format before giving out data. ReadRootPixmap builds on the same pair, and
 * X11WholeUtf8 tidies text that a length bound cut short.
 */
#include "platform/x11/X11Connection.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/res.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

namespace {
// Names in the order of X11Atom.
constexpr const char* kAtomNames[] = {
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_ACTIVE_WINDOW",
    "_NET_SUPPORTED",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_NUMBER_OF_DESKTOPS",
    "_NET_CURRENT_DESKTOP",
    "_NET_DESKTOP_NAMES",
    "_NET_WORKAREA",
    "_NET_WM_NAME",
    "_NET_WM_PID",
    "_NET_WM_DESKTOP",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_BELOW",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_WINDOW_OPACITY",
    "UTF8_STRING",
    "WM_NAME",
    "WM_CLASS",
    "EDID",
    "RESOURCE_MANAGER",
    "_XROOTPMAP_ID",
    "ESETROOT_PMAP_ID",
    "WM_STATE",
};
// Checks the count only. A name added at a different position than its enumerator still compiles,
// but shifts the atoms after it.
static_assert(std::size(kAtomNames) == std::size_t(X11Atom::Count));

// Longest property read, in 32-bit units; client lists and titles fit easily.
}  // namespace

std::shared_ptr<X11Connection> X11Connection::open(const QString& displayName) {
    QByteArray name = displayName.toLocal8Bit();
    int screenNumber = 0;
    // A null name makes xcb take the display from $DISPLAY.
    xcb_connection_t* c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    // xcb_connect reports failure through an error object rather than null, and that object still
    // has to be released with xcb_disconnect.
    if (c == nullptr || xcb_connection_has_error(c)) {
        if (c != nullptr) {
            xcb_disconnect(c);
        }
        return nullptr;
    }
    // The constructor is private, so std::make_shared cannot reach it. Once `_c` is set, the
    // destructor closes the connection.
    std::shared_ptr<X11Connection> x(new X11Connection);
    x->_c = c;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Walks to the screen the display name chose: ":0.1" gives screen number 1 and one step.
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    x->_screen = it.data;
    x->_screenNumber = screenNumber;
    // The bits of the resource id base above the low 21 tell clients apart. A base of 0x400000
    // gives 2, so token 3; adding one keeps the first index from becoming zero.
    x->_clientToken = int((xcb_get_setup(c)->resource_id_base >> 21) & 0x3ff) + 1;

    // Pipelined: every request first, then every reply.
    std::array<xcb_intern_atom_cookie_t, int(X11Atom::Count)> cookies;
    for (int i = 0; i < int(X11Atom::Count); ++i) {
        // The 0 asks the server to create an atom that does not exist yet, so a name nobody has
        // used still gets a valid atom.
        cookies[i] = xcb_intern_atom(c, 0, uint16_t(std::strlen(kAtomNames[i])), kAtomNames[i]);
    }
    // Prefetching only sends the queries; their answers are picked up by `present` below, after
    // the atom replies.
    xcb_prefetch_extension_data(c, &xcb_composite_id);
    xcb_prefetch_extension_data(c, &xcb_shm_id);
    xcb_prefetch_extension_data(c, &xcb_randr_id);
    xcb_prefetch_extension_data(c, &xcb_res_id);
    xcb_prefetch_extension_data(c, &xcb_damage_id);
    xcb_prefetch_extension_data(c, &xcb_render_id);
    xcb_prefetch_extension_data(c, &xcb_xfixes_id);
    for (int i = 0; i < int(X11Atom::Count); ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
        x->_atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
    }

    auto present = [c](xcb_extension_t* ext) {
        // This data belongs to xcb's cache and must not be freed, unlike the replies around it.
        const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, ext);
        return data != nullptr && data->present;
    };
    bool composite = present(&xcb_composite_id);
    bool shm = present(&xcb_shm_id);
    bool randr = present(&xcb_randr_id);
    bool res = present(&xcb_res_id);
    bool damage = present(&xcb_damage_id);
    bool render = present(&xcb_render_id);
    bool xfixes = present(&xcb_xfixes_id);
    // An extension request on an absent extension would close the connection: ask only when
    // present, every version request before any reply.
    xcb_composite_query_version_cookie_t compositeCookie{};
    xcb_randr_query_version_cookie_t randrCookie{};
    xcb_res_query_version_cookie_t resCookie{};
    xcb_shm_query_version_cookie_t shmCookie{};
    xcb_damage_query_version_cookie_t damageCookie{};
    xcb_render_query_version_cookie_t renderCookie{};
    xcb_xfixes_query_version_cookie_t xfixesCookie{};
    if (composite) {
        compositeCookie = xcb_composite_query_version(c, 0, 4);
    }
    if (randr) {
        randrCookie = xcb_randr_query_version(c, 1, 5);
    }
    if (res) {
        resCookie = xcb_res_query_version(c, 1, 2);
    }
    if (shm) {
        shmCookie = xcb_shm_query_version(c);
    }
    // Damage and XFixes must be negotiated on each connection before any other request of theirs.
    if (xfixes) {
        xfixesCookie = xcb_xfixes_query_version(c, 5, 0);
    }
    if (damage) {
        damageCookie = xcb_damage_query_version(c, 1, 1);
    }
    if (render) {
        renderCookie = xcb_render_query_version(c, 0, 11);
    }
    // Replies are collected under the same conditions as the requests were sent, since a cookie
    // left at zero stands for no request. A failed query gives a null reply, which leaves the
    // feature off.
    if (composite) {
        auto* r = xcb_composite_query_version_reply(c, compositeCookie, nullptr);
        // Composite 0.4 passes on its minor number and 1.0 on its major; 0.1 fails both.
        x->_composite = r && (r->major_version > 0 || r->minor_version >= 2);
        std::free(r);
    }
    if (randr) {
        auto* r = xcb_randr_query_version_reply(c, randrCookie, nullptr);
        // RandR 1.5 passes and 1.4 does not. The event base below is stored either way, so a
        // non-zero base does not imply monitor support.
        x->_randrMonitors = r && (r->major_version > 1 || r->minor_version >= 5);
        x->_randrFirstEvent = xcb_get_extension_data(c, &xcb_randr_id)->first_event;
        std::free(r);
    }
    if (res) {
        auto* r = xcb_res_query_version_reply(c, resCookie, nullptr);
        x->_resClientIds = r && (r->server_major > 1 || r->server_minor >= 2);
        std::free(r);
    }
    if (xfixes) {
        auto* r = xcb_xfixes_query_version_reply(c, xfixesCookie, nullptr);
        x->_xfixes = r && r->major_version >= 2;
        std::free(r);
    }
    if (damage) {
        auto* r = xcb_damage_query_version_reply(c, damageCookie, nullptr);
        x->_damage = r && (r->major_version > 1 || r->minor_version >= 1);
        x->_damageFirstEvent = xcb_get_extension_data(c, &xcb_damage_id)->first_event;
        std::free(r);
    }
    if (render) {
        auto* r = xcb_render_query_version_reply(c, renderCookie, nullptr);
        x->_render = r && (r->major_version > 0 || r->minor_version >= 10);
        std::free(r);
    }
    if (shm) {
        auto* r = xcb_shm_query_version_reply(c, shmCookie, nullptr);
        // Shared memory only helps when the server runs on this machine.
        QByteArray shown = name.isEmpty() ? qgetenv("DISPLAY") : name;
        // Locality is judged by the display name alone: ":0" qualifies, "host:0" does not. With an
        // empty name the variable that xcb itself used is examined.
        x->_shm = r != nullptr && (shown.startsWith(':') || shown.startsWith("unix"));
        std::free(r);
    }
    return x;
}

X11Connection::~X11Connection() {
    if (_c != nullptr) {
        xcb_disconnect(_c);
    }
}

// The result is not cached, so a caller that needs the atom repeatedly should keep it.
xcb_atom_t X11Connection::internAtom(const char* name) const {
    auto cookie = xcb_intern_atom(_c, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(_c, cookie, nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

void X11Connection::drainEvents() const {
    // Polling does not block, so this ends once nothing is queued. Whatever is queued is lost,
    // including events that another user of the same connection is waiting for.
    while (xcb_generic_event_t* event = xcb_poll_for_event(_c)) {
        std::free(event);
    }
}

int X11PropertyReply::length() const {
    // An unset property has format 0, which would make the divisor below zero.
    if (!_reply || _reply->format < 8) {
        return 0;
    }
    // xcb gives the length in bytes: 12 bytes at format 32 are 3 items.
    return xcb_get_property_value_length(_reply.get()) / (_reply->format / 8);
}

std::vector<uint32_t> X11PropertyReply::cardinals() const {
    std::vector<uint32_t> items;
    if (!has(32)) {
        return items;
    }
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(_reply.get()));
    // Copied out, so the list stays valid after the reply is freed.
    items.assign(data, data + length());
    return items;
}

std::optional<uint32_t> X11PropertyReply::firstCardinal() const {
    if (!has(32)) {
        return std::nullopt;
    }
    // has() has already ensured at least one item, so index 0 exists.
    return static_cast<const uint32_t*>(xcb_get_property_value(_reply.get()))[0];
}

QByteArray X11PropertyReply::bytes() const {
    if (!has(8)) {
        return {};
    }
    // The data is not null-terminated, so the length is passed explicitly; that also keeps
    // embedded zero bytes, such as those between the two strings of WM_CLASS.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(_reply.get())),
                      xcb_get_property_value_length(_reply.get()));
}

xcb_get_property_cookie_t RequestProperty(const X11Connection& x, xcb_window_t window,
                                          xcb_atom_t property, uint32_t longLength) {
    // Reads from offset 0 with any type accepted and without deleting the property. Callers check
    // the format through the reply.
    return xcb_get_property(x.xcb(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, longLength);
}

// Waits for the reply and takes ownership of it. If the window has gone, the server answers with
// an error and the reply is null; the error is freed here and the accessors then return empty
// values. Collect each cookie once.
X11PropertyReply CollectProperty(const X11Connection& x, xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(x.xcb(), cookie, &error);
    std::free(error);
    return X11PropertyReply(reply);
}

X11PropertyReply ReadProperty(const X11Connection& x, xcb_window_t window, xcb_atom_t property,
                              uint32_t longLength) {
    // Waits for the server on each call. To read several properties, send all the requests first
    // and collect afterwards, as ReadRootPixmap does.
    return CollectProperty(x, RequestProperty(x, window, property, longLength));
}

QByteArray X11WholeUtf8(QByteArray text, bool truncated) {
    if (!truncated) {
        return text;
    }
    // Step back over continuation bytes to the last lead byte; drop it with them when the
    // sequence it starts is not complete.
    qsizetype lead = text.size();
    int continuation = 0;
    // A UTF-8 character has at most three continuation bytes, so a longer run is malformed and the
    // search stops at four.
    while (lead > 0 && continuation < 4 && (uchar(text[lead - 1]) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    // Nothing but continuation bytes, or empty text: there is no lead byte to judge by, so the
    // text stays as it is.
    if (lead == 0) {
        return text;
    }
    const uchar first = uchar(text[lead - 1]);
    const int needed = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    // The bytes 61 E2 82 have lead E2, which needs 3 bytes but has 2, so only 61 remains. In 61 C3
    // A9 the last character has both its bytes and is kept. ASCII at the end needs no check.
    if (first >= 0xC0 && continuation + 1 < needed) {
        text.truncate(lead - 1);
    }
    return text;
}

std::optional<xcb_pixmap_t> ReadRootPixmap(const X11Connection& x) {
    // Both requests go out before either reply is awaited, which keeps this to one round trip.
    // Both replies are collected even if the first suffices, so that none stays queued in xcb.
    auto primary = RequestProperty(x, x.root(), x.atom(X11Atom::XRootPmapId));
    auto fallback = RequestProperty(x, x.root(), x.atom(X11Atom::EsetrootPmapId));
    std::optional<uint32_t> pixmap = CollectProperty(x, primary).firstCardinal();
    std::optional<uint32_t> other = CollectProperty(x, fallback).firstCardinal();
    // A zero id counts as unset, just like a missing property or one that is not 32-bit.
    if (!pixmap || *pixmap == 0) {
        pixmap = other;
    }
    if (!pixmap || *pixmap == 0) {
        return std::nullopt;
    }
    // The id is passed on as published. The pixmap belongs to the client that set it, so callers
    // must not free it.
    return xcb_pixmap_t(*pixmap);
}
