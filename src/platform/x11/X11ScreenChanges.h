#pragma once

#include "platform/x11/X11EventThread.h"
#include "platform/x11/X11Redirects.h"

#include <xcb/damage.h>

#include <atomic>
#include <map>
#include <mutex>

/// Counts what may change the picture on screen, watched on a connection and thread of its own:
/// drawing (Damage on the root and on every window this process redirects), changes to the
/// root's children (map, unmap, move, resize, restack, destroy) and the root properties that name
/// the current desktop, the wallpaper and the window stacking.
class X11ScreenChanges {
  public:
    /// Starts watching the display (empty: $DISPLAY) and the windows `redirects` holds. None when
    /// the display cannot be opened or lacks Damage.
    static std::unique_ptr<X11ScreenChanges> start(const QString& displayName,
                                                   std::shared_ptr<X11Redirects> redirects);
    /// Stops following the redirects and joins the thread.
    ~X11ScreenChanges();

    X11ScreenChanges(const X11ScreenChanges&) = delete;
    X11ScreenChanges& operator=(const X11ScreenChanges&) = delete;

    /// Grows by one for each batch of changes read together; never 0. Any thread, no round trip.
    unsigned long long count() const { return _count.load(std::memory_order_acquire); }

  private:
    X11ScreenChanges() = default;
    void handle(const xcb_generic_event_t& event);
    void batchDone();
    void redirected(xcb_window_t window, bool held);

    std::shared_ptr<X11Connection> _x;
    std::shared_ptr<X11Redirects> _redirects;
    int _listenerToken = 0;
    std::array<xcb_atom_t, 5> _properties{};  ///< root properties whose change counts
    uint8_t _damageNotify = 0;                ///< event number of DamageNotify
    bool _changed = false;                    ///< a change was read in this batch (thread only)
    std::atomic<unsigned long long> _count{1};
    std::mutex _lock;                                           ///< guards _windowDamage
    std::map<xcb_window_t, xcb_damage_damage_t> _windowDamage;  ///< of the redirected windows
    std::unique_ptr<X11EventThread> _thread;  ///< last: it goes first, before what it reads
};
