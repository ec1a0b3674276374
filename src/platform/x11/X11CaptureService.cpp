/*
 * Serves window lists, still images and desktop compositions by queueing each request on one
 * serial worker, and hands out live streams directly. The window, monitor and still-capture
 * readers share one connection and are used from worker tasks. Completions run on that worker, not
 * on the caller's thread, and a task with an empty completion still does its work.
 */
#include "platform/x11/X11CaptureService.h"

#include "platform/x11/X11ToolkitScales.h"

#include "platform/x11/X11ContentSnapshot.h"
#include "platform/x11/X11Stream.h"

// Members initialise in declaration order: `_displayName` must be set before `_changes` reads it,
// and `redirects` is moved from only in the last initialiser, after the others have copied it.
X11CaptureService::X11CaptureService(std::shared_ptr<const X11Connection> connection,
                                     std::shared_ptr<X11Redirects> redirects, QString displayName)
    : _displayName(std::move(displayName)),
      _redirects(redirects),
      _windows(connection),
      _monitors(connection),
      _still(connection, redirects),
      _worker(SerialQueue::make(QStringLiteral("local.ovpane.x11-capture"))),
      _changes(X11ScreenChanges::start(_displayName, std::move(redirects))) {}

X11CaptureService::~X11CaptureService() {
    _worker->drain();  // queued work uses members; let it finish before they go
}

void X11CaptureService::getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                                            ShareableContentCompletion completion) {
    _worker->async(
        [this, excludingDesktopWindows, onScreenWindowsOnly, completion = std::move(completion)] {
            // Read once, so the content and the point mapping describe the same monitor layout.
            const std::vector<X11Monitor> monitors = _monitors.monitors();
            ShareableContent content = X11MakeShareableContent(
                _windows.readClients(), _windows.activeWindow(), monitors,
                X11PointMapping(monitors, X11ToolkitScales::screens(), _monitors.scale()),
                excludingDesktopWindows, onScreenWindowsOnly);
            if (completion) {
                completion(std::move(content), std::nullopt);
            }
        });
}

std::shared_ptr<CaptureStream> X11CaptureService::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration,
    std::weak_ptr<StreamDelegate> delegate) {
    // Built on the caller's thread; it gets the display name rather than the shared connection.
    return X11Stream::make(_displayName, _redirects, filter, configuration, std::move(delegate));
}

void X11CaptureService::captureImage(const ContentFilter& filter,
                                     const StreamConfiguration& configuration,
                                     StillImageCompletion completion) {
    // Filter and configuration are captured by value, since the caller's references may be gone
    // when the task runs.
    _worker->async([this, filter, configuration, completion = std::move(completion)] {
        auto [image, error] = _still.capture(filter, configuration);
        if (completion) {
            completion(std::move(image), std::move(error));
        }
    });
}

void X11CaptureService::composeDesktop(const DesktopCompositionRequest& request,
                                       StillImageCompletion completion) {
    // On the still capture's worker: it shares the windows' kept pixmaps with captureImage.
    _worker->async([this, request, completion = std::move(completion)] {
        auto [image, error] = _still.composeDesktop(request);
        if (completion) {
            completion(std::move(image), std::move(error));
        }
    });
}
