/*
 * Translates changes on the root window and of the monitors into workspace notices. start() opens
 * the connection, selects the events and hands the connection to an X11EventThread, which calls
 * handle() for each event; handle() compares it with the atoms and the RandR base stored
 * beforehand. The notice callback therefore runs on that thread and not on the caller's.
 */
#include "platform/x11/X11EventWatcher.h"

#include "platform/x11/X11Connection.h"

#include <xcb/randr.h>

std::unique_ptr<X11EventWatcher> X11EventWatcher::start(
    const QString& displayName, std::function<void(WorkspaceEvent)> notice) {
    // A connection of its own: the events selected here must not pile up on the request
    // connection, which never reads events.
    std::shared_ptr<X11Connection> x = X11Connection::open(displayName);
    if (!x) {
        return nullptr;
    }
    std::unique_ptr<X11EventWatcher> watcher(new X11EventWatcher);
    xcb_connection_t* c = x->xcb();
    watcher->_currentDesktopAtom = x->atom(X11Atom::NetCurrentDesktop);
    watcher->_activeWindowAtom = x->atom(X11Atom::NetActiveWindow);
    watcher->_rootPixmapAtom = x->atom(X11Atom::XRootPmapId);
    watcher->_esetrootPixmapAtom = x->atom(X11Atom::EsetrootPmapId);
    // Set, like the atoms, before the thread starts, since handle() reads them there without a
    // lock.
    watcher->_notice = std::move(notice);
    xcb_screen_t* screen = x->screen();
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    if (x->randrFirstEvent() != 0) {
        watcher->_randrFirstEvent = x->randrFirstEvent();
        xcb_randr_select_input(c, screen->root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    }
    // No reply is awaited here, so the selections could otherwise stay in xcb's output buffer
    // while the thread sleeps, and no events would come.
    xcb_flush(c);
    watcher->_thread = X11EventThread::start(
        std::move(x), [w = watcher.get()](const xcb_generic_event_t& event) { w->handle(event); });
    if (!watcher->_thread) {
        return nullptr;
    }
    return watcher;
}

X11EventWatcher::~X11EventWatcher() = default;

void X11EventWatcher::handle(const xcb_generic_event_t& event) const {
    const uint8_t type = event.response_type & 0x7F;
    // Property events were selected on the root alone, so the atom is enough to tell them apart.
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (property.atom == _currentDesktopAtom) {
            _notice(WorkspaceEvent::ActiveSpaceDidChange);
        } else if (property.atom == _activeWindowAtom) {
            // The property names a window, so switching between two windows of one application
            // gives this notice too.
            _notice(WorkspaceEvent::DidActivateApplication);
        } else if (property.atom == _rootPixmapAtom || property.atom == _esetrootPixmapAtom) {
            _notice(WorkspaceEvent::DesktopImageDidChange);
        }
    } else if (_randrFirstEvent != 0 &&
               (type == _randrFirstEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                type == _randrFirstEvent + XCB_RANDR_NOTIFY)) {
        // One change of the monitors can produce several of these events, and each gives its own
        // notice.
        _notice(WorkspaceEvent::ScreenParametersDidChange);
    }
}
