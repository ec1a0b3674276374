#pragma once

#include <QString>
#include <memory>

struct pw_thread_loop;
struct pw_context;
struct pw_core;

/// A connection to a PipeWire daemon with the thread its events run on: a thread loop, its
/// context and the core proxy. Everything made on it is used with the loop locked (see Lock).
class PipeWireConnection {
  public:
    /// Connects over `fd` (a socket the caller gives away; the portal hands one out), or to the
    /// daemon of the environment's default socket when `fd` is -1. Nothing and `error` set on
    /// failure.
    static std::unique_ptr<PipeWireConnection> open(int fd, QString* error);
    /// Stops the thread and disconnects. Must not run on the connection's own thread.
    ~PipeWireConnection();

    PipeWireConnection(const PipeWireConnection&) = delete;
    PipeWireConnection& operator=(const PipeWireConnection&) = delete;

    /// The thread loop the connection's events run on.
    pw_thread_loop* threadLoop() const { return _loop; }
    /// The core proxy of the connection.
    pw_core* core() const { return _core; }
    /// True when called from the connection's own thread (inside one of its callbacks).
    bool inLoopThread() const;

    /// Holds the loop's lock for the scope, unless already on the loop's thread (which holds it).
    class Lock {
      public:
        /// Locks `connection`'s loop.
        explicit Lock(const PipeWireConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        pw_thread_loop* _loop = nullptr;
    };

  private:
    PipeWireConnection() = default;

    pw_thread_loop* _loop = nullptr;
    pw_context* _context = nullptr;
    pw_core* _core = nullptr;
};

/// Ends `connection` on the calling thread, or on a thread of its own when called from the
/// connection's loop (which cannot stop itself).
void RetirePipeWireConnection(std::unique_ptr<PipeWireConnection> connection);
