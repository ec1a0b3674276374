#pragma once

#include "platform/ContentFilter.h"
#include "platform/PlatformError.h"
#include "platform/StreamConfiguration.h"
#include "platform/x11/X11ImageReader.h"
#include "platform/x11/X11MonitorReader.h"
#include "platform/x11/X11Redirects.h"

/// Takes one still image of a content filter: a window through its Composite pixmap, a display
/// from the root window. Blocking; the capture service runs it on its worker.
class X11StillCapture {
  public:
    /// Captures through `connection`, holding redirections in `redirects`.
    X11StillCapture(std::shared_ptr<const X11Connection> connection,
                    std::shared_ptr<X11Redirects> redirects);

    /// The image scaled to the configuration's size, or an error.
    std::pair<QImage, MaybeError> capture(const ContentFilter& filter,
                                          const StreamConfiguration& configuration) const;

  private:
    X11ImageResult captureWindow(WindowID window) const;
    X11ImageResult captureDisplay(const ShareableDisplay& display) const;

    std::shared_ptr<const X11Connection> _x;
    std::shared_ptr<X11Redirects> _redirects;
    X11ImageReader _reader;
    X11MonitorReader _monitors;
};

/// Scales a captured image to the configured pixel size; a size of 0 keeps the image's own.
QImage X11ScaleToConfiguration(const QImage& image, const StreamConfiguration& configuration);
