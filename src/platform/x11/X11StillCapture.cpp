#include "platform/x11/X11StillCapture.h"

#include "platform/x11/X11ToolkitScales.h"

#include <xcb/composite.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// How long a captured window stays redirected after its last capture.
constexpr std::chrono::seconds kHoldAfterCapture(5);
// A freshly redirected window's picture starts as what the screen showed there; its client
// repaints on the Expose that follows, which takes it this long in practice.
constexpr std::chrono::milliseconds kRepaintAfterRedirect(60);

}  // namespace

X11StillCapture::X11StillCapture(std::shared_ptr<const X11Connection> connection,
                                 std::shared_ptr<X11Redirects> redirects)
    : _x(connection),
      _redirects(std::move(redirects)),
      _reader(connection),
      _monitors(connection) {}

X11StillCapture::~X11StillCapture() {
    releaseExpired(true);
}

void X11StillCapture::keepRedirected(WindowID window) const {
    std::lock_guard guard(_heldLock);
    _held[window] = std::chrono::steady_clock::now() + kHoldAfterCapture;
}

void X11StillCapture::releaseExpired(bool all) const {
    std::vector<WindowID> expired;
    {
        std::lock_guard guard(_heldLock);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = _held.begin(); it != _held.end();) {
            if (all || it->second <= now) {
                expired.push_back(it->first);
                it = _held.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (WindowID window : expired) {
        _redirects->release(window);
    }
    if (!expired.empty()) {
        _x->drainEvents();
    }
}

std::pair<QImage, MaybeError> X11StillCapture::capture(
    const ContentFilter& filter, const StreamConfiguration& configuration) const {
    releaseExpired(false);
    X11ImageResult result;
    if (filter.kind == ContentFilter::Kind::DesktopIndependentWindow) {
        if (!filter.window) {
            return {{},
                    MakeStreamError(kStreamErrorNoCaptureSource,
                                    QStringLiteral("The filter names no window."))};
        }
        result = captureWindow(filter.window->windowID);
    } else {
        if (!filter.display) {
            return {{},
                    MakeStreamError(kStreamErrorNoCaptureSource,
                                    QStringLiteral("The filter names no display."))};
        }
        // The display's area of the root as it is; excluded windows are not removed yet.
        result = captureDisplay(*filter.display);
    }
    if (result.image.isNull()) {
        return {{}, MakeStreamError(kStreamErrorNoCaptureSource, result.error)};
    }
    return {X11ScaleToConfiguration(result.image, configuration), std::nullopt};
}

X11ImageResult X11StillCapture::captureWindow(WindowID window) const {
    xcb_connection_t* c = _x->xcb();
    auto attributesCookie = xcb_get_window_attributes(c, window);
    auto geometryCookie = xcb_get_geometry(c, window);
    auto* attributes = xcb_get_window_attributes_reply(c, attributesCookie, nullptr);
    auto* geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    const bool exists = attributes != nullptr && geometry != nullptr;
    const bool viewable = exists && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const QRect client = exists ? QRect(geometry->border_width, geometry->border_width,
                                        geometry->width, geometry->height)
                                : QRect();
    const uint8_t depth = exists ? geometry->depth : 0;
    std::free(attributes);
    std::free(geometry);
    if (!exists) {
        return {{}, QStringLiteral("The window no longer exists.")};
    }
    if (!viewable) {
        return {{}, QStringLiteral("The window is not shown, so it has no picture to capture.")};
    }
    if (!_x->hasComposite()) {
        return _reader.read(window, QRect(QPoint(0, 0), client.size()), depth);
    }
    bool held = false;
    {
        std::lock_guard guard(_heldLock);
        held = _held.count(window) > 0;
    }
    const bool fresh = !_redirects->holds(window);
    if (!held) {
        if (auto error = _redirects->acquire(window)) {
            return {{}, *error};
        }
    }
    keepRedirected(window);
    if (fresh) {
        std::this_thread::sleep_for(kRepaintAfterRedirect);
    }
    X11ImageResult result;
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap));
    if (error != nullptr) {
        result.error = QStringLiteral("The window's picture could not be named (error %1).")
                           .arg(error->error_code);
        std::free(error);
    } else {
        // The pixmap holds the border too; the client area sits inside it.
        result = _reader.read(pixmap, client, depth);
        xcb_free_pixmap(c, pixmap);
        xcb_flush(c);
    }
    _x->drainEvents();  // errors of unchecked requests must not pile up unread
    return result;
}

X11ImageResult X11StillCapture::captureDisplay(const ShareableDisplay& display) const {
    // A display that is gone keeps its last frame, which is in points.
    const std::vector<X11Monitor> monitors = _monitors.monitors();
    QRect area = X11PointMapping(monitors, X11ToolkitScales::screens(), _monitors.scale())
                     .pixelRectFromPoints(display.frame);
    for (const X11Monitor& m : monitors) {
        if (m.displayID == display.displayID) {
            area = m.rect;
        }
    }
    const QRect rootRect(0, 0, _x->screen()->width_in_pixels, _x->screen()->height_in_pixels);
    area = area.intersected(rootRect);
    return _reader.read(_x->root(), area, _x->screen()->root_depth);
}

QImage X11ScaleToConfiguration(const QImage& image, const StreamConfiguration& configuration) {
    if (configuration.width <= 0 || configuration.height <= 0 ||
        image.size() == QSize(configuration.width, configuration.height)) {
        return image;
    }
    return image.scaled(configuration.width, configuration.height, Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}
