#pragma once

#include "platform/Workspace.h"

#include "platform/x11/X11EventThread.h"

class X11Connection;

/// Watches the root window on a connection and thread of its own and reports workspace events:
/// the current desktop, the active window, the desktop picture and RandR screen changes.
class X11EventWatcher {
  public:
    /// Starts watching the display; `notice` runs on the watcher's thread. None when the display
    /// cannot be opened.
    static std::unique_ptr<X11EventWatcher> start(const QString& displayName,
                                                  std::function<void(WorkspaceEvent)> notice);
    ~X11EventWatcher();

    X11EventWatcher(const X11EventWatcher&) = delete;
    X11EventWatcher& operator=(const X11EventWatcher&) = delete;

  private:
    X11EventWatcher() = default;
    void handle(const xcb_generic_event_t& event) const;

    uint32_t _currentDesktopAtom = 0;
    uint32_t _activeWindowAtom = 0;
    uint32_t _rootPixmapAtom = 0;
    uint32_t _esetrootPixmapAtom = 0;
    uint8_t _randrFirstEvent = 0;
    std::function<void(WorkspaceEvent)> _notice;
    std::unique_ptr<X11EventThread> _thread;  ///< last: it goes first, before what it reads
};
