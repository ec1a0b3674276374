#pragma once

#include "platform/ContentFilter.h"
#include "platform/PlatformError.h"
#include "platform/StreamConfiguration.h"
#include "platform/x11/X11ImageReader.h"
#include "platform/x11/X11MonitorReader.h"
#include "platform/x11/X11Redirects.h"

#include <chrono>
#include <map>
#include <mutex>

/// Takes one still image of a content filter: a window through its Composite pixmap, a display
/// from the root window. Blocking; the capture service runs it on its worker.
class X11StillCapture {
  public:
    /// Captures through `connection`, holding redirections in `redirects`.
    X11StillCapture(std::shared_ptr<const X11Connection> connection,
                    std::shared_ptr<X11Redirects> redirects);
    /// Gives back the windows it still keeps redirected.
    ~X11StillCapture();
    X11StillCapture(const X11StillCapture&) = delete;
    X11StillCapture& operator=(const X11StillCapture&) = delete;

    /// The image scaled to the configuration's size, or an error.
    std::pair<QImage, MaybeError> capture(const ContentFilter& filter,
                                          const StreamConfiguration& configuration) const;

  private:
    X11ImageResult captureWindow(WindowID window) const;
    X11ImageResult captureDisplay(const ShareableDisplay& display) const;
    void keepRedirected(WindowID window) const;
    void releaseExpired(bool all) const;

    std::shared_ptr<const X11Connection> _x;
    std::shared_ptr<X11Redirects> _redirects;
    X11ImageReader _reader;
    X11MonitorReader _monitors;
    // Windows kept redirected for a while after a capture, so that the next capture of the same
    // window (a preview is refreshed every few seconds) reads a picture the client has drawn.
    mutable std::mutex _heldLock;
    mutable std::map<WindowID, std::chrono::steady_clock::time_point> _held;
};

/// Scales a captured image to the configured pixel size; a size of 0 keeps the image's own.
QImage X11ScaleToConfiguration(const QImage& image, const StreamConfiguration& configuration);
