/*
 * Reads the list of client windows and the facts about them from the X server. clientsFrontFirst()
 * supplies ids, which read() and desktopsOf() look up in batches: all requests are sent and
 * flushed first, then the replies are collected in the same order, so the cost is near one round
 * trip instead of one per request. Each cookie sent must be collected, or its reply stays queued
 * on the connection. A window may vanish between listing and reading: read() leaves it out, while
 * desktopsOf() keeps an entry for it.
 */
#include "platform/x11/X11WindowReader.h"

#include "platform/x11/X11Desktops.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace {
// Every cookie of one window, sent before any reply is read. The names are not asked for in a
// layout read.
struct PendingWindow {
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t pid, type, state, opacity, desktop;
    std::optional<xcb_get_property_cookie_t> netName, name, wmClass;
    // Empty when the server cannot report client ids; the pid property is then the only source.
    std::optional<xcb_res_query_client_ids_cookie_t> clientIds;
};

QString ReadExecutableName(ProcessID pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    // Fails when the process has ended or belongs to another machine's numbering, and the name is
    // then empty. The kernel ends the name with a newline, which the trimming removes.
    if (!comm.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(comm.readAll()).trimmed();
}

// _NET_WM_NAME when set, else WM_NAME in its own encoding.
QString TitleOf(const X11Connection& x, const X11PropertyReply& netName,
                const X11PropertyReply& name) {
    // A UTF-8 title is an 8-bit property; one that is unset or of another format falls through to
    // the older name.
    if (netName.has(8)) {
        return QString::fromUtf8(X11WholeUtf8(netName.bytes(), netName.truncated()));
    }
    if (name.type() == x.atom(X11Atom::Utf8String)) {
        return QString::fromUtf8(X11WholeUtf8(name.bytes(), name.truncated()));
    }
    // The older STRING type is Latin-1 by convention. An unset name has no bytes and gives an
    // empty title.
    return QString::fromLatin1(name.bytes());
}

}  // namespace

X11WindowReader::X11WindowReader(std::shared_ptr<const X11Connection> connection)
    : _x(std::move(connection)) {}

std::vector<WindowID> X11WindowReader::clientsFrontFirst() const {
    X11PropertyReply list = ReadProperty(*_x, _x->root(), _x->atom(X11Atom::NetClientListStacking));
    // The fallback list is ordered by when windows were first mapped, not by stacking, so front
    // first then means newest first.
    if (!list.has(32)) {
        list = ReadProperty(*_x, _x->root(), _x->atom(X11Atom::NetClientList));
    }
    return X11DistinctFrontFirst(list.cardinals());
}

// Walks from the top down and keeps the first sighting of an id, so a duplicate keeps its
// frontmost place: 5, 7, 0, 5, 9 becomes 9, 5, 7. Zeros are dropped, and when the limit is reached
// it is the rearmost windows that are left out.
std::vector<WindowID> X11DistinctFrontFirst(const std::vector<uint32_t>& bottomFirst) {
    std::vector<WindowID> windows;
    std::unordered_set<WindowID> seen;
    for (auto it = bottomFirst.rbegin();
         it != bottomFirst.rend() && windows.size() < kX11MaxClientWindows; ++it) {
        if (*it != 0 && seen.insert(*it).second) {
            windows.push_back(*it);
        }
    }
    return windows;
}

WindowID X11WindowReader::activeWindow() const {
    // Zero stands for no active window, whether the property is unset or says so itself.
    return ReadProperty(*_x, _x->root(), _x->atom(X11Atom::NetActiveWindow))
        .firstCardinal()
        .value_or(0);
}

// The result has one entry per window asked for, in the same order, so callers can match them by
// index.
X11DesktopMembership X11WindowReader::desktopsOf(const std::vector<WindowID>& windows) const {
    struct Pending {
        xcb_get_property_cookie_t desktop, state;
    };
    auto countCookie = RequestProperty(*_x, _x->root(), _x->atom(X11Atom::NetNumberOfDesktops), 1);
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    for (WindowID w : windows) {
        pending.push_back(
            {RequestProperty(*_x, w, _x->atom(X11Atom::NetWmDesktop), 1),
             RequestProperty(*_x, w, _x->atom(X11Atom::NetWmState), kX11AtomListLongLength)});
    }
    xcb_flush(_x->xcb());  // the whole batch in one go, however large
    X11DesktopMembership membership;
    membership.count = X11DesktopCount(CollectProperty(*_x, countCookie).firstCardinal());
    membership.windows.reserve(windows.size());
    for (const Pending& p : pending) {
        // Every reply is collected, so none is left queued on the shared connection.
        X11PropertyReply desktop = CollectProperty(*_x, p.desktop);
        X11PropertyReply state = CollectProperty(*_x, p.state);
        X11WindowDesktop w;
        // Existence is read off the desktop property's reply, so no separate request is needed for
        // it.
        w.exists = desktop.exists();
        w.desktop = desktop.firstCardinal();
        for (uint32_t s : state.cardinals()) {
            w.hidden |= s == _x->atom(X11Atom::NetWmStateHidden);
        }
        membership.windows.push_back(w);
    }
    return membership;
}

// Clients list types in order of preference, so the first one recognised wins and atoms not tested
// here are skipped: an unknown type, then dock, then menu gives Dock. An empty list gives Normal.
X11WindowType X11WindowReader::decodeType(const std::vector<uint32_t>& types) const {
    for (uint32_t t : types) {
        if (t == _x->atom(X11Atom::NetWmWindowTypeDesktop)) {
            return X11WindowType::Desktop;
        }
        if (t == _x->atom(X11Atom::NetWmWindowTypeDock)) {
            return X11WindowType::Dock;
        }
        if (t == _x->atom(X11Atom::NetWmWindowTypeMenu) ||
            t == _x->atom(X11Atom::NetWmWindowTypeDropdownMenu) ||
            t == _x->atom(X11Atom::NetWmWindowTypePopupMenu) ||
            t == _x->atom(X11Atom::NetWmWindowTypeCombo)) {
            return X11WindowType::Menu;
        }
        if (t == _x->atom(X11Atom::NetWmWindowTypeTooltip)) {
            return X11WindowType::Tooltip;
        }
        if (t == _x->atom(X11Atom::NetWmWindowTypeNotification)) {
            return X11WindowType::Notification;
        }
        if (t == _x->atom(X11Atom::NetWmWindowTypeDnd)) {
            return X11WindowType::DragAndDrop;
        }
    }
    return X11WindowType::Normal;
}

std::vector<X11WindowFacts> X11WindowReader::read(const std::vector<WindowID>& windows,
                                                  X11ReadScope scope) const {
    xcb_connection_t* c = _x->xcb();
    // A layout read skips the three text properties and the executable lookup; the facts carry
    // this flag so that empty names are not mistaken for real ones.
    const bool named = scope == X11ReadScope::Everything;
    std::vector<PendingWindow> pending;
    pending.reserve(windows.size());
    for (WindowID w : windows) {
        PendingWindow p;
        p.geometry = xcb_get_geometry(c, w);
        // Translating the client's own origin gives the client area in root coordinates
        // whatever frames a reparenting window manager put around it.
        p.origin = xcb_translate_coordinates(c, w, _x->root(), 0, 0);
        p.attributes = xcb_get_window_attributes(c, w);
        if (named) {
            p.netName = RequestProperty(*_x, w, _x->atom(X11Atom::NetWmName), kX11TextLongLength);
            p.name = RequestProperty(*_x, w, _x->atom(X11Atom::WmName), kX11TextLongLength);
            p.wmClass = RequestProperty(*_x, w, _x->atom(X11Atom::WmClass), kX11TextLongLength);
        }
        p.pid = RequestProperty(*_x, w, _x->atom(X11Atom::NetWmPid), 1);
        p.type =
            RequestProperty(*_x, w, _x->atom(X11Atom::NetWmWindowType), kX11AtomListLongLength);
        p.state = RequestProperty(*_x, w, _x->atom(X11Atom::NetWmState), kX11AtomListLongLength);
        p.opacity = RequestProperty(*_x, w, _x->atom(X11Atom::NetWmWindowOpacity), 1);
        p.desktop = RequestProperty(*_x, w, _x->atom(X11Atom::NetWmDesktop), 1);
        p.clientIds = RequestClientPid(*_x, w);
        pending.push_back(p);
    }
    // Send the whole batch now: xcb would otherwise hold back what does not fit its buffer until
    // the first reply is collected, costing a further round trip for large batches.
    xcb_flush(c);

    std::vector<X11WindowFacts> facts;
    facts.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        PendingWindow& p = pending[i];
        xcb_generic_error_t* error = nullptr;
        // Waiting for this first reply usually brings in many of the following ones. An error here
        // is expected when the window has gone, and it is freed because the null reply says
        // enough.
        auto* geometry = xcb_get_geometry_reply(c, p.geometry, &error);
        std::free(error);
        auto* origin = xcb_translate_coordinates_reply(c, p.origin, nullptr);
        auto* attributes = xcb_get_window_attributes_reply(c, p.attributes, nullptr);
        std::optional<X11PropertyReply> netName, name, wmClass;
        if (named) {
            netName = CollectProperty(*_x, *p.netName);
            name = CollectProperty(*_x, *p.name);
            wmClass = CollectProperty(*_x, *p.wmClass);
        }
        X11PropertyReply pid = CollectProperty(*_x, p.pid);
        X11PropertyReply type = CollectProperty(*_x, p.type);
        X11PropertyReply state = CollectProperty(*_x, p.state);
        X11PropertyReply opacity = CollectProperty(*_x, p.opacity);
        X11PropertyReply desktop = CollectProperty(*_x, p.desktop);
        ProcessID clientPid = p.clientIds ? CollectClientPid(*_x, *p.clientIds) : 0;

        // Tested only after all replies of the window are in, so a vanished window leaves nothing
        // queued. The result can thus be shorter than the input: match entries by their window id,
        // not by index.
        if (geometry != nullptr && origin != nullptr && attributes != nullptr) {
            X11WindowFacts f;
            f.window = windows[i];
            // The size leaves out the window's border, and the translated origin is the inside
            // corner, so both describe the client area.
            f.bounds = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
            // The server's own answer is preferred, since the property is merely what the client
            // says about itself. When neither names a process the pid is 0.
            f.pid = clientPid > 0 ? clientPid : ProcessID(pid.firstCardinal().value_or(0));
            f.named = named;
            if (named) {
                f.title = TitleOf(*_x, *netName, *name);
                f.wmClass = X11WmClassName(X11WholeUtf8(wmClass->bytes(), wmClass->truncated()));
                if (f.pid > 0) {
                    // Needs the pid settled above. The file is read on this machine, once per
                    // window.
                    f.executable = ReadExecutableName(f.pid);
                }
            }
            f.type = decodeType(type.cardinals());
            // States come in no particular order and several may be set, so the whole list is gone
            // through.
            for (uint32_t s : state.cardinals()) {
                f.stateAbove |= s == _x->atom(X11Atom::NetWmStateAbove);
                f.stateHidden |= s == _x->atom(X11Atom::NetWmStateHidden);
            }
            f.overrideRedirect = attributes->override_redirect;
            // The server calls a window viewable only if it and all its ancestors are mapped, so
            // one inside an unmapped frame does not count.
            f.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            f.desktop = desktop.firstCardinal();
            // The property scales opacity to the full 32-bit range: 0xFFFFFFFF gives 1.0 and
            // 0x7FFFFFFF about 0.5. Without it the default of 1.0 stays.
            if (auto o = opacity.firstCardinal()) {
                f.alpha = double(*o) / double(0xFFFFFFFFu);
            }
            facts.push_back(std::move(f));
        }
        // Replies belong to the caller. Freeing null is allowed, so this also serves windows for
        // which only some replies came.
        std::free(geometry);
        std::free(origin);
        std::free(attributes);
    }
    return facts;
}

// The property holds the instance and the class, each ended by a zero byte: "xterm", "XTerm" and
// an empty rest after splitting, of which the second is taken. When the class is missing or empty
// the instance name is used.
QString X11WmClassName(const QByteArray& wmClass) {
    QList<QByteArray> parts = wmClass.split('\0');
    if (parts.size() >= 2 && !parts[1].isEmpty()) {
        return QString::fromUtf8(parts[1]);
    }
    return parts.isEmpty() ? QString() : QString::fromUtf8(parts[0]);
}

// Only sends the request. A returned cookie must be handed to CollectClientPid() on the same
// connection.
std::optional<xcb_res_query_client_ids_cookie_t> RequestClientPid(const X11Connection& x,
                                                                  xcb_window_t window) {
    if (!x.hasResClientIds()) {
        return std::nullopt;
    }
    // The window id stands for the client that created it, and the mask limits the answer to the
    // pid of a local client.
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(x.xcb(), 1, &spec);
}

ProcessID CollectClientPid(const X11Connection& x, xcb_res_query_client_ids_cookie_t cookie) {
    xcb_connection_t* c = x.xcb();
    xcb_generic_error_t* error = nullptr;
    xcb_res_query_client_ids_reply_t* reply = xcb_res_query_client_ids_reply(c, cookie, &error);
    std::free(error);
    ProcessID pid = 0;
    if (reply != nullptr) {
        // An answer may hold no pid at all, as for a remote client, and the result is then 0.
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem > 0;
             xcb_res_client_id_value_next(&it)) {
            // The length is in bytes and is checked before the value is read as one 32-bit number.
            if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                it.data->length >= 4) {
                pid = ProcessID(*xcb_res_client_id_value_value(it.data));
            }
        }
        std::free(reply);
    }
    return pid;
}
