/*
 * Relays X clients to a local X server on one background thread and counts how often a client
 * sends again after an answer. start() checks that the server can be reached, claims a display
 * number and hands the listening socket and a wake pipe to the object, whose constructor starts
 * run(). That loop owns the links and polls both sockets of each: client bytes wait in a buffer
 * until the hold has passed, server bytes go straight on. The destructor ends the loop through the
 * pipe.
 */
#include "XProxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// First private display number tried; high, so real servers picking the lowest free one stay clear.
constexpr int kFirstDisplay = 600;
constexpr int kLastDisplay = 999;
// Bytes held for a side that does not read, before its sender is no longer read.
constexpr std::size_t kPendingLimit = 4 << 20;

std::string SocketPath(int display) {
    return "/tmp/.X11-unix/X" + std::to_string(display);
}

// An abstract Unix address ("\0/tmp/.X11-unix/XN"), or the file one, and its length.
socklen_t UnixAddress(const std::string& path, bool abstract, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // An abstract name ends where the length says, so no terminator is counted; a file path
    // includes its zero byte, already set by the memset. For display 600 the path has 19
    // characters, and with sun_path at offset 2 both forms come to 22: 2 + 1 + 19 and 2 + 19 + 1.
    return socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
}

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A connected socket to the real server's local socket, abstract first as xcb tries it; -1 on
// failure.
int ConnectUpstream(int display) {
    for (bool abstract : {true, false}) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return -1;
        }
        sockaddr_un address;
        const socklen_t length = UnixAddress(SocketPath(display), abstract, address);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && SetNonBlocking(fd)) {
            return fd;
        }
        close(fd);
    }
    return -1;
}

// Reads what is there now into `into`, up to the limit. Returns false when the peer closed or
// failed.
bool ReadAvailable(int fd, std::vector<char>& into, std::size_t& got) {
    got = 0;
    char buffer[64 * 1024];
    // The limit is tested before a read, so the buffer can pass it by up to one 64 KiB piece.
    // Bytes that came before a close stay in the buffer and in got, even though the result is then
    // false.
    while (into.size() < kPendingLimit) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.insert(into.end(), buffer, buffer + n);
            got += std::size_t(n);
            continue;
        }
        if (n == 0) {
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

// Writes as much of `from` as the socket takes now. Returns false when the peer is gone.
bool WritePending(int fd, std::vector<char>& from) {
    while (!from.empty()) {
        const ssize_t n = write(fd, from.data(), from.size());
        if (n > 0) {
            from.erase(from.begin(), from.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

using Clock = std::chrono::steady_clock;

// One client and its connection to the real server.
struct Link {
    // Both descriptors are closed by run(), not by Link, so moving a Link within the vector leaves
    // them open.
    int client = -1;
    int server = -1;
    std::vector<char> toServer;
    std::vector<char> toClient;
    bool answered = false;       // the server sent bytes since the client's last send
    Clock::time_point lastSent;  // when the client's latest bytes came
    bool open = true;
};

}  // namespace

int LocalDisplayNumber(const std::string& name) {
    std::string rest = name;
    if (rest.rfind("unix:", 0) == 0) {
        rest = rest.substr(4);
    }
    if (rest.empty() || rest[0] != ':') {
        return -1;
    }
    const std::size_t end = rest.find('.', 1);
    // For ":12.0" the dot is at 3, so two characters are taken and the screen part is dropped. The
    // limit of six digits below keeps stoi within the range of int.
    const std::string digits =
        rest.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoi(digits);
}

XProxy::Started XProxy::start(const std::string& upstream, std::chrono::microseconds hold) {
    const int upstreamDisplay = LocalDisplayNumber(upstream);
    if (upstreamDisplay < 0) {
        return {nullptr, "not a local X display: \"" + upstream + "\""};
    }
    const int probe = ConnectUpstream(upstreamDisplay);
    if (probe < 0) {
        return {nullptr, "cannot reach the X server of " + upstream};
    }
    close(probe);

    for (int display = kFirstDisplay; display <= kLastDisplay; ++display) {
        // A server's lock or socket file marks a number as taken even where no abstract socket is.
        if (access(("/tmp/.X" + std::to_string(display) + "-lock").c_str(), F_OK) == 0 ||
            access(SocketPath(display).c_str(), F_OK) == 0) {
            continue;
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            return {nullptr, std::string("socket: ") + std::strerror(errno)};
        }
        sockaddr_un address;
        const socklen_t length = UnixAddress(SocketPath(display), true, address);
        // bind settles the claim: it fails when the abstract name is already bound, and the search
        // moves on.
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
            close(fd);
            continue;  // another process holds this number
        }
        if (listen(fd, 16) != 0) {
            close(fd);
            return {nullptr, std::string("listen: ") + std::strerror(errno)};
        }
        int wake[2];
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            close(fd);
            return {nullptr, std::string("pipe: ") + std::strerror(errno)};
        }
        return {std::unique_ptr<XProxy>(new XProxy(fd, wake, display, upstreamDisplay, hold)), {}};
    }
    return {nullptr, "no free display number for the proxy"};
}

XProxy::XProxy(int listener, const int wake[2], int display, int upstreamDisplay,
               std::chrono::microseconds hold)
    : _listener(listener), _display(display), _upstreamDisplay(upstreamDisplay), _hold(hold) {
    _wake[0] = wake[0];
    _wake[1] = wake[1];
    // Started last, because run() uses the wake pipe and the other members at once.
    _thread = std::thread([this] { run(); });
}

std::string XProxy::displayName() const {
    std::string name(1, ':');
    name += std::to_string(_display);
    return name;
}

XProxy::~XProxy() {
    const char stop = 1;
    (void)!write(_wake[1], &stop, 1);
    // The thread must have left its loop before the descriptors it polls are closed.
    _thread.join();
    close(_listener);
    close(_wake[0]);
    close(_wake[1]);
}

void XProxy::run() {
    std::vector<Link> links;
    std::vector<pollfd> fds;
    for (;;) {
        // Held client bytes go on once their client has paused; wake up for the earliest.
        const Clock::time_point now = Clock::now();
        int timeoutMs = -1;
        fds.clear();
        // The order matters: wake pipe, listener, then the client and server of link i at 2 + 2i
        // and 3 + 2i, where the loop after poll looks for them.
        fds.push_back({_wake[0], POLLIN, 0});
        fds.push_back({_listener, POLLIN, 0});
        for (const Link& l : links) {
            const bool release = !l.toServer.empty() && now - l.lastSent >= _hold;
            if (!l.toServer.empty() && !release) {
                // Rounded up so that poll does not return just before the hold ends and spin: with
                // a 5 ms hold and bytes 1.2 ms old, 3.8 ms are left and poll waits 4.
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(l.lastSent + _hold - now);
                timeoutMs =
                    timeoutMs < 0 ? int(left.count()) : std::min(timeoutMs, int(left.count()));
            }
            // A full buffer stops reading from its sender, which pushes back on that side. POLLOUT
            // is requested just when bytes may be written, since an idle socket is usually
            // writable and poll would return at once.
            const short clientEvents = short((l.toServer.size() < kPendingLimit ? POLLIN : 0) |
                                             (l.toClient.empty() ? 0 : POLLOUT));
            const short serverEvents =
                short((l.toClient.size() < kPendingLimit ? POLLIN : 0) | (release ? POLLOUT : 0));
            fds.push_back({l.client, clientEvents, 0});
            fds.push_back({l.server, serverEvents, 0});
        }
        if (poll(fds.data(), nfds_t(fds.size()), timeoutMs) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        for (std::size_t i = 0; i < links.size(); ++i) {
            Link& l = links[i];
            const short clientReady = fds[2 + 2 * i].revents;
            const short serverReady = fds[3 + 2 * i].revents;
            std::size_t got = 0;
            if (clientReady & (POLLIN | POLLHUP | POLLERR)) {
                l.open &= ReadAvailable(l.client, l.toServer, got);
                if (got > 0) {
                    // More bytes restart the hold. After an answer, a batch arriving in three
                    // pieces counts once: the first piece clears answered and the other two find
                    // it false. A connection's first send counts nothing, as no answer came before
                    // it.
                    l.lastSent = Clock::now();
                    if (l.answered) {
                        _roundTrips.fetch_add(1);
                        l.answered = false;
                    }
                }
            }
            // Read after the client, so client bytes taken in this pass are not counted as
            // following server bytes that had not been passed on yet.
            if (serverReady & (POLLIN | POLLHUP | POLLERR)) {
                l.open &= ReadAvailable(l.server, l.toClient, got);
                l.answered |= got > 0;
            }
            // The clock is read again because now dates from before the wait: bytes whose hold ran
            // out during poll can leave in this pass.
            if (!l.toServer.empty() && Clock::now() - l.lastSent >= _hold) {
                l.open &= WritePending(l.server, l.toServer);
            }
            l.open &= WritePending(l.client, l.toClient);
        }
        // Closed links are removed after the loop above, since erasing one there would shift the
        // indexes that match fds. Losing either side closes both.
        for (auto l = links.begin(); l != links.end();) {
            if (l->open) {
                ++l;
                continue;
            }
            close(l->client);
            close(l->server);
            l = links.erase(l);
        }
        // Accepted last, as a new link has no entries in fds until the next pass. One client is
        // taken per pass; poll reports the listener again while others wait.
        if (fds[1].revents & POLLIN) {
            const int client = accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                const int server = ConnectUpstream(_upstreamDisplay);
                if (server < 0) {
                    close(client);
                } else {
                    Link link;
                    link.client = client;
                    link.server = server;
                    links.push_back(std::move(link));
                    _connections.fetch_add(1);
                }
            }
        }
    }
    for (const Link& l : links) {
        close(l.client);
        close(l.server);
    }
}
