/*
 * Answers capture requests on Wayland by joining the compositor's output and toplevel lists with
 * the desktop portal's screen cast. Listing content reads those lists, while choosing through the
 * system dialog runs a portal session just long enough to learn what was granted, and turns the
 * result into a SystemChoice. The restore token in that choice can come back in a ContentFilter,
 * from which makeStream builds a cast stream. Requests that cannot be served get a
 * RefusedCaptureStream, which reports its error through the usual stream callbacks.
 */
#include "platform/wayland/WaylandCaptureService.h"

#include "platform/BuildInfo.h"
#include "platform/wayland/PortalScreenCast.h"
#include "platform/wayland/WaylandCastStream.h"
#include "platform/wayland/WaylandOutputList.h"
#include "platform/wayland/WaylandToplevelList.h"

#include <unistd.h>

WaylandCaptureService::WaylandCaptureService(const WaylandOutputList& outputs,
                                             const WaylandToplevelList& toplevels,
                                             QDBusConnection bus)
    : _outputs(outputs), _toplevels(toplevels), _bus(std::move(bus)) {}

// Both filter flags are ignored, so callers get the same list whatever they pass. The completion
// runs before this method returns.
void WaylandCaptureService::getShareableContent(bool excludingDesktopWindows,
                                                bool onScreenWindowsOnly,
                                                ShareableContentCompletion completion) {
    (void)excludingDesktopWindows;
    (void)onScreenWindowsOnly;
    if (!completion) {
        return;
    }
    // The lists are kept current on the main thread and read whole from any other.
    ShareableContent content;
    // One copy of the outputs serves both the displays and the windows, so the two lists describe
    // the same moment even if an output changes meanwhile.
    const std::vector<WaylandOutput> outputs = _outputs.outputs();
    content.displays = WaylandShareableDisplays(outputs);
    content.windows = WaylandShareableWindows(_toplevels.toplevels(), outputs,
                                              QStringLiteral(OVPANE_APP_ID), getpid());
    // No display counts as failure even when windows were found; the completion then gets the
    // error and no content.
    if (content.displays.empty()) {
        completion(std::nullopt,
                   MakeStreamError(kStreamErrorNoDisplayList,
                                   QStringLiteral("The compositor lists no display.")));
        return;
    }
    completion(std::move(content), std::nullopt);
}

// Works out whether the user granted a monitor or a window, as the portal may not say. The kinds
// asked for decide first, then the stream's reported type, and last whether it has a position.
SystemChoice SystemChoiceFromPortal(const PortalStream& stream, const QString& restoreToken,
                                    unsigned selectedTypes) {
    SystemChoice choice;
    // True when no bit but the monitor's is set: 1 gives 0 and so true, 3 (monitor and window)
    // leaves 2 and so false. A mask of 0 also counts as monitors only.
    const bool monitorsOnly = (selectedTypes & ~unsigned(kPortalSourceMonitor)) == 0;
    if (monitorsOnly || stream.sourceType == kPortalSourceMonitor) {
        choice.kind = SystemChoice::Kind::Monitor;
    } else if (stream.sourceType == 0) {
        // With mask 3 and no reported type, a stream at (1920, 0) is taken for a monitor and one
        // without a position for a window, since only monitors are given positions.
        choice.kind = stream.position ? SystemChoice::Kind::Monitor : SystemChoice::Kind::Window;
    } else {
        choice.kind = SystemChoice::Kind::Window;  // a window or a virtual screen: no display
    }
    // A position is passed on for monitors only, so a choice of kind Window never carries one.
    if (stream.position && choice.kind == SystemChoice::Kind::Monitor) {
        choice.position = QPointF(*stream.position);
    }
    if (stream.size) {
        choice.size = QSizeF(*stream.size);
    }
    choice.restoreToken = restoreToken;
    choice.identifier = stream.id;
    return choice;
}

// The portal object has no parent and must outlive this call, so the callback closes and releases
// it on success and failure alike, even when there is no completion.
void WaylandCaptureService::chooseWithSystemDialog(SystemChoiceCompletion completion) {
    auto* portal = new PortalScreenCast(_bus);
    // Every kind the portal offers: the session machine keeps those of the asked it has.
    const PortalCastRequest request{kPortalSourceMonitor | kPortalSourceWindow, false, {}};
    portal->start(request, [portal, completion = std::move(completion)](
                               std::optional<PortalCast> cast, MaybeError error) {
        // Read before close(), so the answer does not depend on what closing leaves behind.
        const unsigned selected = portal->selectedTypes();
        // The grant is all that is wanted: the float casts again with its token.
        portal->close();
        // Deletion waits for the event loop, so the object still exists while the rest of this
        // callback runs.
        portal->deleteLater();
        if (!completion) {
            return;
        }
        // Without a cast the completion always gets an error: the portal's own if there is one,
        // else the general one below.
        if (!cast) {
            completion(std::nullopt,
                       error ? error
                             : MaybeError(MakeStreamError(
                                   kStreamErrorFailedToStart,
                                   QStringLiteral("The desktop portal shared nothing."))));
            return;
        }
        completion(SystemChoiceFromPortal(cast->stream, cast->restoreToken, selected),
                   std::nullopt);
    });
}

PlatformError WaylandWindowCaptureError() {
    return MakeStreamError(
        kStreamErrorNoCaptureSource,
        QStringLiteral("Windows cannot be captured on this Wayland desktop; choose a display."));
}

std::shared_ptr<CaptureStream> WaylandCaptureService::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration,
    std::weak_ptr<StreamDelegate> delegate) {
    // Must come before the display test below, or a window grant without a display would be
    // refused.
    if (filter.kind == ContentFilter::Kind::SystemGrant) {
        // Only a window grant is kept as one: a granted monitor becomes its display's float.
        return WaylandCastStream::make(_bus, kPortalSourceWindow, filter.restoreToken,
                                       configuration, std::move(delegate));
    }
    // The refusal is a stream rather than a null pointer, so the caller learns the reason from
    // startCapture.
    if (filter.kind == ContentFilter::Kind::DesktopIndependentWindow || !filter.display) {
        return std::make_shared<RefusedCaptureStream>(WaylandWindowCaptureError());
    }
    // The display is only tested for presence; the cast itself gets the monitor type and the
    // restore token.
    return WaylandCastStream::make(_bus, kPortalSourceMonitor, filter.restoreToken, configuration,
                                   std::move(delegate));
}

void WaylandCaptureService::captureImage(const ContentFilter& filter,
                                         const StreamConfiguration& configuration,
                                         StillImageCompletion completion) {
    (void)filter;
    (void)configuration;
    if (completion) {
        completion({}, MakeStreamError(kStreamErrorNoCaptureSource,
                                       QStringLiteral("Still pictures cannot be taken on this "
                                                      "Wayland desktop.")));
    }
}

MaybeError RefusedCaptureStream::addStreamOutput(std::weak_ptr<StreamOutput> output,
                                                 StreamOutputType type,
                                                 std::shared_ptr<SerialQueue> queue) {
    (void)output;
    (void)type;
    (void)queue;
    return std::nullopt;  // the start says why nothing comes
}

void RefusedCaptureStream::startCapture(StreamCompletion completion) {
    if (completion) {
        completion(_error);
    }
}

// Unlike the other calls this does not report _error: a refused stream never runs, so there is
// nothing to stop.
void RefusedCaptureStream::stopCapture(StreamCompletion completion) {
    if (completion) {
        completion(MakeStreamError(kStreamErrorAttemptToStopStreamState,
                                   QStringLiteral("The stream is not running.")));
    }
}

void RefusedCaptureStream::updateConfiguration(const StreamConfiguration& configuration,
                                               StreamCompletion completion) {
    (void)configuration;
    if (completion) {
        completion(_error);
    }
}

void RefusedCaptureStream::updateContentFilter(const ContentFilter& filter,
                                               StreamCompletion completion) {
    (void)filter;
    if (completion) {
        completion(_error);
    }
}
