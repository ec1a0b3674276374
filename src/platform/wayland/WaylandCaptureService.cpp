#include "platform/wayland/WaylandCaptureService.h"

#include "platform/wayland/WaylandDisplayStream.h"
#include "platform/wayland/WaylandOutputList.h"

WaylandCaptureService::WaylandCaptureService(const WaylandOutputList& outputs, QDBusConnection bus)
    : _outputs(outputs), _bus(std::move(bus)) {}

void WaylandCaptureService::getShareableContent(bool excludingDesktopWindows,
                                                bool onScreenWindowsOnly,
                                                ShareableContentCompletion completion) {
    (void)excludingDesktopWindows;
    (void)onScreenWindowsOnly;
    if (!completion) {
        return;
    }
    // The list is kept current on the main thread and reads whole from any other.
    ShareableContent content;
    content.displays = WaylandShareableDisplays(_outputs.outputs());
    if (content.displays.empty()) {
        completion(std::nullopt,
                   MakeStreamError(kStreamErrorNoDisplayList,
                                   QStringLiteral("The compositor lists no display.")));
        return;
    }
    completion(std::move(content), std::nullopt);
}

PlatformError WaylandWindowCaptureError() {
    return MakeStreamError(
        kStreamErrorNoCaptureSource,
        QStringLiteral("Windows cannot be captured on this Wayland desktop; choose a display."));
}

std::shared_ptr<CaptureStream> WaylandCaptureService::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration,
    std::weak_ptr<StreamDelegate> delegate) {
    if (filter.kind == ContentFilter::Kind::DesktopIndependentWindow || !filter.display) {
        return std::make_shared<RefusedCaptureStream>(WaylandWindowCaptureError());
    }
    return WaylandDisplayStream::make(_bus, filter.restoreToken, configuration,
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
