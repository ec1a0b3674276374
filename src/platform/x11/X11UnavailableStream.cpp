/*
 * Stands in for a capture stream where live capture is missing: outputs are accepted, and each
 * request with a completion is answered with an error on the queue given at construction.
 */
#include "platform/x11/X11UnavailableStream.h"

X11UnavailableStream::X11UnavailableStream(std::shared_ptr<SerialQueue> queue)
    : _queue(std::move(queue)) {}

QString X11LiveCaptureUnavailableText() {
    return QStringLiteral("Live capture is not available in this build.");
}

MaybeError X11UnavailableStream::addStreamOutput(std::weak_ptr<StreamOutput>, StreamOutputType,
                                                 std::shared_ptr<SerialQueue>) {
    return std::nullopt;  // accepted; it simply never receives a sample
}

void X11UnavailableStream::startCapture(StreamCompletion completion) {
    answer(std::move(completion),
           MakeStreamError(kStreamErrorFailedToStart, X11LiveCaptureUnavailableText()));
}

// Answers as an idle stream would, since this one can never have been started; the other requests
// say that live capture is unavailable.
void X11UnavailableStream::stopCapture(StreamCompletion completion) {
    answer(std::move(completion), MakeStreamError(kStreamErrorAttemptToStopStreamState,
                                                  QStringLiteral("The stream is not running.")));
}

void X11UnavailableStream::updateConfiguration(const StreamConfiguration&,
                                               StreamCompletion completion) {
    answer(std::move(completion),
           MakeStreamError(kStreamErrorFailedToStart, X11LiveCaptureUnavailableText()));
}

void X11UnavailableStream::updateContentFilter(const ContentFilter&, StreamCompletion completion) {
    answer(std::move(completion),
           MakeStreamError(kStreamErrorFailedToStart, X11LiveCaptureUnavailableText()));
}

// Queued and not called directly, so the caller gets its answer only through the queue, never from
// inside its own request unless the queue runs work inline. The queue is used untested and must
// not be null; an empty completion is skipped.
void X11UnavailableStream::answer(StreamCompletion completion, PlatformError error) {
    if (!completion) {
        return;
    }
    _queue->async(
        [completion = std::move(completion), error = std::move(error)] { completion(error); });
}
