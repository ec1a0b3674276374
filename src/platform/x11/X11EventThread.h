#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <thread>

class X11Connection;

/// A thread that reads the events of a connection of its own until the object goes.
class X11EventThread {
  public:
    /// Runs `event` for each event read and then `batchDone` once per batch read together, both on
    /// the thread. None when the thread's wake-up cannot be made.
    static std::unique_ptr<X11EventThread> start(
        std::shared_ptr<X11Connection> connection,
        std::function<void(const xcb_generic_event_t&)> event,
        std::function<void()> batchDone = {});
    /// Wakes the thread and joins it.
    ~X11EventThread();

    X11EventThread(const X11EventThread&) = delete;
    X11EventThread& operator=(const X11EventThread&) = delete;

  private:
    X11EventThread() = default;
    void run();

    std::shared_ptr<X11Connection> _x;
    std::function<void(const xcb_generic_event_t&)> _event;
    std::function<void()> _batchDone;
    int _wakeFd = -1;
    std::thread _thread;
};
