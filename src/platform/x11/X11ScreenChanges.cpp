#include "platform/x11/X11ScreenChanges.h"

#include "platform/x11/X11Connection.h"

#include <algorithm>

std::unique_ptr<X11ScreenChanges> X11ScreenChanges::start(const QString& displayName,
                                                          std::shared_ptr<X11Redirects> redirects) {
    // A connection of its own: its events are read by its thread alone.
    std::shared_ptr<X11Connection> x = X11Connection::open(displayName);
    if (!x || !x->hasDamage()) {
        return nullptr;
    }
    std::unique_ptr<X11ScreenChanges> changes(new X11ScreenChanges);
    xcb_connection_t* c = x->xcb();
    changes->_x = x;
    changes->_properties = {x->atom(X11Atom::NetCurrentDesktop), x->atom(X11Atom::XRootPmapId),
                            x->atom(X11Atom::EsetrootPmapId), x->atom(X11Atom::NetClientList),
                            x->atom(X11Atom::NetClientListStacking)};
    changes->_damageNotify = x->damageFirstEvent() + XCB_DAMAGE_NOTIFY;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, x->root(), XCB_CW_EVENT_MASK, &mask);
    // A window's Damage covers its inferiors, so the root's sees all that lands on the screen;
    // what a redirected window draws stays in its own pixmap until it is shown, hence the
    // per-window objects as well.
    xcb_damage_create(c, xcb_generate_id(c), x->root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_flush(c);
    changes->_thread = X11EventThread::start(
        x, [ch = changes.get()](const xcb_generic_event_t& event) { ch->handle(event); },
        [ch = changes.get()] { ch->batchDone(); });
    if (!changes->_thread) {
        return nullptr;
    }
    changes->_redirects = std::move(redirects);
    if (changes->_redirects) {
        changes->_listenerToken = changes->_redirects->addListener(
            [ch = changes.get()](xcb_window_t window, bool held) { ch->redirected(window, held); });
    }
    return changes;
}

X11ScreenChanges::~X11ScreenChanges() {
    if (_redirects) {
        _redirects->removeListener(_listenerToken);
    }
    _thread.reset();  // the Damage objects go with the connection
}

void X11ScreenChanges::handle(const xcb_generic_event_t& event) {
    const uint8_t type = event.response_type & 0x7F;
    if (type == 0) {
        return;  // an error: a window went before its Damage object was made or destroyed
    }
    if (type == _damageNotify) {
        // Emptied, so that the next drawing reports again.
        const auto& notify = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
        xcb_damage_subtract(_x->xcb(), notify.damage, XCB_NONE, XCB_NONE);
        _changed = true;
    } else if (type == XCB_PROPERTY_NOTIFY) {
        const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        _changed |=
            std::find(_properties.begin(), _properties.end(), property.atom) != _properties.end();
    } else {
        _changed = true;  // a change among the root's children
    }
}

void X11ScreenChanges::batchDone() {
    if (!_changed) {
        return;
    }
    _changed = false;
    // The subtractions go out before the count shows the change: drawing after them reports anew.
    xcb_flush(_x->xcb());
    _count.fetch_add(1, std::memory_order_acq_rel);
}

void X11ScreenChanges::redirected(xcb_window_t window, bool held) {
    xcb_connection_t* c = _x->xcb();
    std::lock_guard guard(_lock);
    if (held) {
        const xcb_damage_damage_t damage = xcb_generate_id(c);
        xcb_damage_create(c, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        if (auto [it, added] = _windowDamage.emplace(window, damage); !added) {
            xcb_damage_destroy(c, it->second);
            it->second = damage;
        }
    } else if (auto it = _windowDamage.find(window); it != _windowDamage.end()) {
        xcb_damage_destroy(c, it->second);
        _windowDamage.erase(it);
    }
    xcb_flush(c);
}
