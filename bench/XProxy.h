#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

/// Forwards X clients to the real server and counts their round trips on the wire, outside the
/// client's code.
///
/// A round trip is one turnaround on a client connection: the client sends bytes after the
/// server has sent it bytes since the client's previous send, so the client had to wait for an
/// answer before it could go on. A client writes a large batch of requests in several pieces
/// (xcb writes whenever its buffer fills); were each piece passed on at once, the server could
/// answer the first before the next arrived and the batch would look like several turnarounds.
/// So the proxy holds a client's bytes until the client has paused for `hold` and only then
/// passes them on: the server never answers part of a batch, and every send the count sees
/// followed a real wait. A client that pauses longer than `hold` inside a batch is counted
/// twice, so the count can only err upwards. Every turnaround is `hold` slower: time reads on a
/// direct connection, not through the proxy.
class XProxy {
  public:
    /// Starting a proxy: the proxy, or the reason it could not start.
    struct Started {
        std::unique_ptr<XProxy> proxy;
        std::string error;
    };

    /// Listens on a free private display and forwards each client to `upstream` (":N" or
    /// ":N.S", the real server reached over its local socket), holding client bytes for `hold`.
    static Started start(const std::string& upstream, std::chrono::microseconds hold);
    /// Stops forwarding and closes every connection.
    ~XProxy();

    XProxy(const XProxy&) = delete;
    XProxy& operator=(const XProxy&) = delete;

    /// The display name clients connect to (":N").
    std::string displayName() const;
    /// Round trips of all clients so far.
    unsigned long long roundTrips() const { return _roundTrips.load(); }
    /// Client connections accepted so far.
    unsigned long long connections() const { return _connections.load(); }

  private:
    XProxy(int listener, const int wake[2], int display, int upstreamDisplay,
           std::chrono::microseconds hold);
    void run();

    int _listener = -1;
    int _wake[2] = {-1, -1};
    int _display = 0;
    int _upstreamDisplay = 0;
    std::chrono::microseconds _hold;
    std::atomic<unsigned long long> _roundTrips{0};
    std::atomic<unsigned long long> _connections{0};
    std::thread _thread;
};

/// The display number of an X display name for a local server (":N", ":N.S", "unix:N"); -1
/// when the name names no local display.
int LocalDisplayNumber(const std::string& name);
