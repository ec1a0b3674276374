/*
 * Hands a connection's events to a callback on a thread, draining those queued and then sleeping
 * in poll until the connection or an eventfd becomes readable. The destructor writes to the
 * eventfd to end that sleep and joins the thread.
 */
#include "platform/x11/X11EventThread.h"

#include "platform/x11/X11Connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>

std::unique_ptr<X11EventThread> X11EventThread::start(
    std::shared_ptr<X11Connection> connection,
    std::function<void(const xcb_generic_event_t&)> event, std::function<void()> batchDone) {
    const int wakeFd = eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0) {
        return nullptr;  // a thread that cannot be woken could never be joined
    }
    std::unique_ptr<X11EventThread> thread(new X11EventThread);
    thread->_x = std::move(connection);
    thread->_event = std::move(event);
    thread->_batchDone = std::move(batchDone);
    thread->_wakeFd = wakeFd;
    // Started last, because run() reads the other members without a lock.
    thread->_thread = std::thread([t = thread.get()] { t->run(); });
    return thread;
}

X11EventThread::~X11EventThread() {
    if (_thread.joinable()) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(_wakeFd, &one, sizeof one);
        // The join means a callback must not destroy this object from the thread itself. The
        // eventfd is closed only afterwards, as run() polls it until it ends.
        _thread.join();
    }
    close(_wakeFd);
}

void X11EventThread::run() {
    for (;;) {
        bool any = false;
        // Drained before each poll: xcb may already hold events it has read from the socket, and
        // poll would not report those.
        while (xcb_generic_event_t* event = xcb_poll_for_event(_x->xcb())) {
            _event(*event);
            std::free(event);
            any = true;
        }
        if (any && _batchDone) {
            _batchDone();
        }
        if (xcb_connection_has_error(_x->xcb())) {
            return;  // the server went away; nothing more will come
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(_x->xcb()), POLLIN, 0}, {_wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[1].revents & POLLIN) {
            return;
        }
    }
}
