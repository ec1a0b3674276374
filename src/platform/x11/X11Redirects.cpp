/*
 * Counts holds per window so that independent users can share one Composite redirection. The first
 * acquire() asks the server to redirect, the last release() undoes it, and listeners hear of those
 * two changes rather than of each hold. One mutex covers the counts, the server round trips and
 * the listener calls, so changes are told in order.
 */
#include "platform/x11/X11Redirects.h"

#include <xcb/composite.h>

#include <cstdlib>

namespace {
std::optional<QString> CheckedResult(xcb_connection_t* c, xcb_void_cookie_t cookie,
                                     const char* what) {
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    if (error == nullptr) {
        return std::nullopt;
    }
    QString text = QStringLiteral("The X server refused to %1 the window (error %2).")
                       .arg(QLatin1String(what))
                       .arg(error->error_code);
    std::free(error);
    return text;
}
}  // namespace

X11Redirects::X11Redirects(std::shared_ptr<const X11Connection> connection)
    : _x(std::move(connection)) {}

std::optional<QString> X11Redirects::acquire(xcb_window_t window) {
    std::lock_guard guard(_lock);
    int& holds = _holds[window];
    if (holds == 0) {
        auto cookie = xcb_composite_redirect_window_checked(_x->xcb(), window,
                                                            XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        if (auto error = CheckedResult(_x->xcb(), cookie, "redirect")) {
            // Indexing above made a zero entry; it is removed so that the map lists only windows
            // really held, as addListener() relies on.
            _holds.erase(window);
            return error;
        }
        tell(window, true);
    }
    ++holds;
    return std::nullopt;
}

std::optional<QString> X11Redirects::release(xcb_window_t window) {
    std::lock_guard guard(_lock);
    auto it = _holds.find(window);
    if (it == _holds.end()) {
        return QStringLiteral("The window is not redirected by this process.");
    }
    // With two holds, the first release leaves 1 and stops here; the second reaches 0 and
    // unredirects.
    if (--it->second > 0) {
        return std::nullopt;
    }
    // The hold is gone and listeners are told before the server answers, so an error returned
    // below does not bring it back.
    _holds.erase(it);
    tell(window, false);
    auto cookie = xcb_composite_unredirect_window_checked(_x->xcb(), window,
                                                          XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    return CheckedResult(_x->xcb(), cookie, "unredirect");
}

bool X11Redirects::holds(xcb_window_t window) {
    std::lock_guard guard(_lock);
    const auto found = _holds.find(window);
    return found != _holds.end() && found->second > 0;
}

int X11Redirects::addListener(Listener listener) {
    std::lock_guard guard(_lock);
    // Replayed under the same lock that adds the listener, so no change is missed or told twice.
    for (const auto& [window, holds] : _holds) {
        listener(window, true);
    }
    const int token = _nextToken++;
    _listeners.emplace(token, std::move(listener));
    return token;
}

void X11Redirects::removeListener(int token) {
    std::lock_guard guard(_lock);
    _listeners.erase(token);
}

// Runs with _lock held by the caller.
void X11Redirects::tell(xcb_window_t window, bool redirected) const {
    for (const auto& [token, listener] : _listeners) {
        listener(window, redirected);
    }
}
