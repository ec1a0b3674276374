#pragma once

#include "platform/CaptureStream.h"
#include "platform/x11/X11Redirects.h"

class X11StreamEngine;

/// A live capture stream on X11: a window scaled from its own pixmap, or a display composed from
/// the windows it shows, made on the server and read through shared memory. Frames are sent only
/// after the content changed. See X11StreamEngine for the work.
class X11Stream final : public CaptureStream {
  public:
    /// Makes a stream of `filter` on the display `displayName` (empty: $DISPLAY).
    static std::shared_ptr<X11Stream> make(const QString& displayName,
                                           std::shared_ptr<X11Redirects> redirects,
                                           const ContentFilter& filter,
                                           const StreamConfiguration& configuration,
                                           std::weak_ptr<StreamDelegate> delegate);
    /// Stops capturing and ends the stream's thread.
    ~X11Stream() override;

    MaybeError addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                               std::shared_ptr<SerialQueue> queue) override;
    void startCapture(StreamCompletion completion) override;
    void stopCapture(StreamCompletion completion) override;
    void updateConfiguration(const StreamConfiguration& configuration,
                             StreamCompletion completion) override;
    void updateContentFilter(const ContentFilter& filter, StreamCompletion completion) override;
    bool supportsPresentation() const override { return true; }
    void setPresentation(const StreamPresentation& presentation,
                         StreamCompletion completion) override;

  private:
    explicit X11Stream(std::shared_ptr<X11StreamEngine> engine) : _engine(std::move(engine)) {}

    std::shared_ptr<X11StreamEngine> _engine;
};
