/*
 * Builds a PipeWire connection in steps (thread loop, context, running thread, core) and takes it
 * down in the reverse sense. Each failed step returns nothing and leaves the half-built object to
 * the destructor, which skips what was never made. Lock is what other threads use to touch the
 * loop's objects.
 */
#include "platform/wayland/PipeWireConnection.h"

#include "platform/wayland/PipeWireLibrary.h"

#include <pipewire/pipewire.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// Until the connect call takes `fd`, each early return has to close it here. `error` is written on
// failure only.
std::unique_ptr<PipeWireConnection> PipeWireConnection::open(int fd, QString* error) {
    EnsurePipeWireInitialised();
    std::unique_ptr<PipeWireConnection> connection(new PipeWireConnection);
    connection->_loop = pw_thread_loop_new("ov-pipewire", nullptr);
    if (connection->_loop == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        *error = QStringLiteral("PipeWire's event thread cannot be made.");
        return nullptr;
    }
    connection->_context = pw_context_new(pw_thread_loop_get_loop(connection->_loop), nullptr, 0);
    if (connection->_context == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        *error = QStringLiteral("PipeWire's context cannot be made: %1.")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    if (pw_thread_loop_start(connection->_loop) < 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        *error = QStringLiteral("PipeWire's event thread cannot start.");
        return nullptr;
    }
    // Declared after `connection`, so on a failed connect the lock is released before the
    // destructor stops the thread.
    Lock lock(*connection);
    // The context owns the socket from here on, also when connecting fails.
    connection->_core = fd >= 0 ? pw_context_connect_fd(connection->_context, fd, nullptr, 0)
                                : pw_context_connect(connection->_context, nullptr, 0);
    if (connection->_core == nullptr) {
        *error = QStringLiteral("PipeWire cannot be reached: %1.")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    return connection;
}

// The thread stops first, so no callback runs while the core and context go; the loop goes last
// because the context was made on it.
PipeWireConnection::~PipeWireConnection() {
    if (_loop != nullptr) {
        pw_thread_loop_stop(_loop);
    }
    if (_core != nullptr) {
        pw_core_disconnect(_core);
    }
    if (_context != nullptr) {
        pw_context_destroy(_context);
    }
    if (_loop != nullptr) {
        pw_thread_loop_destroy(_loop);
    }
}

bool PipeWireConnection::inLoopThread() const {
    return _loop != nullptr && pw_thread_loop_in_thread(_loop);
}

// On the loop's own thread `_loop` stays null, which tells the destructor there is nothing to
// unlock.
PipeWireConnection::Lock::Lock(const PipeWireConnection& connection) {
    if (!connection.inLoopThread()) {
        _loop = connection._loop;
        pw_thread_loop_lock(_loop);
    }
}

PipeWireConnection::Lock::~Lock() {
    if (_loop != nullptr) {
        pw_thread_loop_unlock(_loop);
    }
}

void RetirePipeWireConnection(std::unique_ptr<PipeWireConnection> connection) {
    if (connection && connection->inLoopThread()) {
        // The loop joins its thread when it stops: that cannot happen from inside it.
        std::thread([doomed = std::move(connection)]() mutable { doomed.reset(); }).detach();
        return;
    }
    connection.reset();
}
