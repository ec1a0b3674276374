#pragma once

#include "platform/CaptureStream.h"
#include "platform/SerialQueue.h"

/// A live stream of a build without live capture: it never starts and says so plainly.
class X11UnavailableStream final : public CaptureStream {
  public:
    /// Completions are answered on `queue`.
    explicit X11UnavailableStream(std::shared_ptr<SerialQueue> queue);

    MaybeError addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                               std::shared_ptr<SerialQueue> queue) override;
    void startCapture(StreamCompletion completion) override;
    void stopCapture(StreamCompletion completion) override;
    void updateConfiguration(const StreamConfiguration& configuration,
                             StreamCompletion completion) override;
    void updateContentFilter(const ContentFilter& filter, StreamCompletion completion) override;

  private:
    void answer(StreamCompletion completion, PlatformError error);

    std::shared_ptr<SerialQueue> _queue;
};

/// The text every live-capture request of this build answers with.
QString X11LiveCaptureUnavailableText();
