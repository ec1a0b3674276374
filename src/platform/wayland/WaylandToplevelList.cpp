/*
 * Follows the compositor's window list over a private connection and keeps a copy of it that other
 * threads may read. Registry events bind the toplevel manager and the outputs, handle events feed
 * the bookkeeping in `book`, and those that alter the visible list raise `changed`. The
 * constructor fills the list with blocking round trips; after that a socket notifier runs read()
 * and then publish(), which swaps the new list in under the lock and calls the listener. The
 * connection's own state has no lock, so it must be touched on the main thread alone.
 */
#include "platform/wayland/WaylandToplevelList.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <QSocketNotifier>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// Version 3 adds only the parent event, which the list does not need but must accept.
constexpr uint32_t kManagerVersion = 3;
// Version 4 names the output ("HEADLESS-1"), as the toolkit's screens are named.
constexpr uint32_t kOutputVersion = 4;

}  // namespace

/// The Wayland side: the connection, its globals and handles, feeding the bookkeeping.
struct WaylandToplevelList::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    std::map<quint32, wl_output*> outputs;  ///< by registry name
    // Holds the proxies still to be destroyed, each with the id that `book` gave it; HandleClosed
    // takes a handle out before destroying it.
    std::map<zwlr_foreign_toplevel_handle_v1*, WindowID> handles;
    WaylandToplevels book;
    std::unique_ptr<QSocketNotifier> notifier;
    bool changed = false;  ///< since the last publish
    bool lost = false;     ///< the connection broke

    // The order matters: the notifier goes first, so that it does not watch a closed descriptor,
    // and the display last, because destroying a proxy still uses its connection. The null checks
    // cover a constructor that stopped early.
    ~Connection() {
        notifier.reset();
        for (auto& [handle, id] : handles) {
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
        }
        if (manager != nullptr) {
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
        }
        for (auto& [name, output] : outputs) {
            wl_output_destroy(output);
        }
        if (registry != nullptr) {
            wl_registry_destroy(registry);
        }
        if (display != nullptr) {
            wl_display_disconnect(display);
        }
    }

    // Gives 0 for an unknown handle. The ids of `book` start at 1, so its methods find nothing
    // under 0 and ignore the event.
    WindowID idOf(zwlr_foreign_toplevel_handle_v1* handle) const {
        const auto found = handles.find(handle);
        return found == handles.end() ? 0 : found->second;
    }
    // Turns the proxy an event carries back into the registry name, which is the key `book` uses
    // for outputs; 0 when the proxy is not held.
    quint32 outputKey(wl_output* output) const {
        for (const auto& [name, o] : outputs) {
            if (o == output) {
                return name;
            }
        }
        return 0;
    }

    /// Reads what the compositor sent, on the main thread; false once the connection is gone.
    bool read() {
        // wl_display_prepare_read refuses while events are still queued, so these are dispatched
        // until it succeeds. From then on a read is announced and must be carried out, which is
        // why nothing returns between here and wl_display_read_events.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                return false;
            }
        }
        wl_display_flush(display);
        // Reading only queues the events; the dispatch after it is what runs the listeners below,
        // on this thread.
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            return false;
        }
        wl_display_flush(display);  // the destroy requests of closed handles
        return true;
    }
};

namespace {

using Connection = WaylandToplevelList::Connection;

void HandleTitle(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title) {
    auto* c = static_cast<Connection*>(data);
    c->book.setTitle(c->idOf(handle), QString::fromUtf8(title));
}

void HandleAppId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId) {
    auto* c = static_cast<Connection*>(data);
    c->book.setAppId(c->idOf(handle), QString::fromUtf8(appId));
}

void HandleOutputEnter(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_output* output) {
    auto* c = static_cast<Connection*>(data);
    c->book.enterOutput(c->idOf(handle), c->outputKey(output));
}

void HandleOutputLeave(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_output* output) {
    auto* c = static_cast<Connection*>(data);
    c->book.leaveOutput(c->idOf(handle), c->outputKey(output));
}

// The array is the complete set of states, not a difference, so both flags start false and a
// missing entry switches its flag off. The size is in bytes: 8 bytes are two entries, and an empty
// array means neither activated nor minimized.
void HandleState(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* state) {
    auto* c = static_cast<Connection*>(data);
    bool activated = false;
    bool minimized = false;
    const auto* entries = static_cast<const uint32_t*>(state->data);
    for (size_t i = 0; i < state->size / sizeof(uint32_t); ++i) {
        activated |= entries[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        minimized |= entries[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED;
    }
    c->book.setState(c->idOf(handle), activated, minimized);
}

void HandleDone(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* c = static_cast<Connection*>(data);
    // With |= a later event that changes nothing cannot wipe out a change noted earlier in the
    // same read.
    c->changed |= c->book.done(c->idOf(handle));
}

void HandleClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* c = static_cast<Connection*>(data);
    // The id must be looked up before the handle leaves the map, and the handle must leave the map
    // before it is destroyed, or ~Connection would destroy it a second time.
    c->changed |= c->book.close(c->idOf(handle));
    c->handles.erase(handle);
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

// Does nothing, but must exist: libwayland aborts when an event arrives for an empty listener
// slot. The empty output handlers below are there for the same reason.
void HandleParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

// The entries are matched by position to the protocol's event order, so they must not be
// rearranged.
const zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
    HandleTitle, HandleAppId, HandleOutputEnter, HandleOutputLeave,
    HandleState, HandleDone,  HandleClosed,      HandleParent,
};

void ManagerToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                     zwlr_foreign_toplevel_handle_v1* handle) {
    auto* c = static_cast<Connection*>(data);
    // The id is stored and the listener attached within this callback, so the title, state and
    // done events that follow find both in place.
    c->handles[handle] = c->book.add();
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, c);
}

// The compositor will announce no more toplevels. Clearing the pointer keeps ~Connection from
// destroying the manager again and makes both the constructor and publish() treat the list as not
// offered.
void ManagerFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    auto* c = static_cast<Connection*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    c->manager = nullptr;
}

const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {ManagerToplevel,
                                                                    ManagerFinished};

void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {}
void OutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OutputDone(void*, wl_output*) {}
void OutputScale(void*, wl_output*, int32_t) {}
void OutputName(void* data, wl_output* output, const char* name) {
    auto* c = static_cast<Connection*>(data);
    // Raises `changed` only if a listed window is on this output, since the name is visible
    // nowhere else.
    c->changed |= c->book.setOutputName(c->outputKey(output), QString::fromUtf8(name));
}
void OutputDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {OutputGeometry, OutputMode, OutputDone,
                                            OutputScale,    OutputName, OutputDescription};

// Runs for each global, at the start and for outputs plugged in later. Only the first toplevel
// manager is bound.
void RegistryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                    uint32_t version) {
    auto* c = static_cast<Connection*>(data);
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 &&
        c->manager == nullptr) {
        c->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
                             std::min(version, kManagerVersion)));
        zwlr_foreign_toplevel_manager_v1_add_listener(c->manager, &kManagerListener, c);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        // Binds the lowest of what the compositor, this code and the installed libwayland know. If
        // they know 4, 4 and 3, version 3 is bound; no name event comes then, and windows on that
        // output list no name for it.
        auto* output = static_cast<wl_output*>(wl_registry_bind(
            registry, name, &wl_output_interface,
            std::min({version, kOutputVersion, uint32_t(wl_output_interface.version)})));
        wl_output_add_listener(output, &kOutputListener, c);
        c->outputs[name] = output;
    }
}

// The names of other kinds of globals come here too and are passed over, as only outputs are kept
// by name.
void RegistryGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* c = static_cast<Connection*>(data);
    const auto found = c->outputs.find(name);
    if (found == c->outputs.end()) {
        return;
    }
    c->changed |= c->book.removeOutput(name);
    wl_output_destroy(found->second);
    c->outputs.erase(found);
}

const wl_registry_listener kRegistryListener = {RegistryGlobal, RegistryGlobalRemove};

}  // namespace

WaylandToplevelList::WaylandToplevelList() : _connection(std::make_unique<Connection>()) {
    Connection& c = *_connection;
    // A null name makes libwayland take the compositor from the environment.
    c.display = wl_display_connect(nullptr);
    if (c.display == nullptr) {
        return;  // no compositor to ask: nothing is listed
    }
    c.registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(c.registry, &kRegistryListener, &c);
    // The globals, then what binding them sent (the toplevels and the outputs' names), so the
    // list is whole when the application first reads it.
    for (int i = 0; i < 2; ++i) {
        // A failed round trip means the connection broke: it is dropped, and the object stays
        // usable as an empty list that is not offered.
        if (wl_display_roundtrip(c.display) < 0) {
            _connection.reset();
            return;
        }
    }
    // What the first fill noted needs no announcement, as no listener can be set yet. For the same
    // reason the members are written without the lock: no other thread can know the object during
    // construction.
    c.changed = false;
    _offered = c.manager != nullptr;
    _toplevels = c.book.list();
    if (!_offered) {
        _connection.reset();  // a compositor without the list: nothing to follow
        return;
    }
    c.notifier =
        std::make_unique<QSocketNotifier>(wl_display_get_fd(c.display), QSocketNotifier::Read);
    // The notifier is also the context object, so the lambda, which uses `this`, cannot run once
    // the connection and its notifier are destroyed.
    QObject::connect(c.notifier.get(), &QSocketNotifier::activated, c.notifier.get(), [this] {
        Connection& c = *_connection;
        if (!c.read()) {
            // The compositor went away: nothing is listed any more.
            c.notifier->setEnabled(false);
            c.lost = true;
            c.changed = true;
        }
        // ManagerFinished does not raise `changed` itself, so it is raised here for publish() to
        // empty the list.
        if (c.manager == nullptr) {
            c.changed = true;
        }
        publish();
    });
}

// Defaulted here, where Connection is a complete type.
WaylandToplevelList::~WaylandToplevelList() = default;

bool WaylandToplevelList::offered() const {
    std::lock_guard guard(_lock);
    return _offered;
}

// Returns a copy, so the caller can go through it without the lock while publish() replaces the
// list.
std::vector<WaylandToplevel> WaylandToplevelList::toplevels() const {
    std::lock_guard guard(_lock);
    return _toplevels;
}

void WaylandToplevelList::setChanged(std::function<void()> changed) {
    std::lock_guard guard(_lock);
    _changed = std::move(changed);
}

void WaylandToplevelList::publish() {
    Connection& c = *_connection;
    // Takes and clears the flag in one step; however many events one read brought, the listener is
    // called at most once for them.
    if (!std::exchange(c.changed, false)) {
        return;
    }
    const bool offered = !c.lost && c.manager != nullptr;
    std::vector<WaylandToplevel> now = offered ? c.book.list() : std::vector<WaylandToplevel>{};
    std::function<void()> changed;
    {
        std::lock_guard guard(_lock);
        _offered = offered;
        _toplevels = std::move(now);
        // The listener is copied under the lock but called after its release, so it may call
        // toplevels(), offered() or setChanged(); the mutex is not recursive, and calling it
        // inside would deadlock.
        changed = _changed;
    }
    if (changed) {
        changed();
    }
}
