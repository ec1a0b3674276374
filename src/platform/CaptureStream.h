#pragma once

#include "platform/ContentFilter.h"
#include "platform/PlatformError.h"
#include "platform/SampleBuffer.h"
#include "platform/StreamConfiguration.h"

class SerialQueue;
class CaptureStream;

/// Where and how a stream shows its frames itself, in a window of the application's own.
struct StreamPresentation {
    WindowID window = 0;        ///< 0: frames are handed out, not shown
    QSize size;                 ///< the window's size in pixels
    QRectF source{0, 0, 1, 1};  ///< the part of the picture (unit coordinates) filling it
    /// The picture's share over black, for a window whose translucency nothing blends (no
    /// compositing manager); 1 draws it whole.
    double opacity = 1;
    /// Rounded corners of this radius (pixels) are cut, antialiased, out of the frames at the
    /// corners of `clip` (window pixels) where the window has an alpha channel; 0: none.
    double cornerRadius = 0;
    QRect clip;
    bool operator==(const StreamPresentation&) const = default;
};

/// Completion of a stream operation; runs on any thread. No error means success.
using StreamCompletion = std::function<void(MaybeError)>;

/// Receives a stream's samples on the queue the output was added with.
class StreamOutput {
  public:
    virtual ~StreamOutput() = default;
    /// A new sample of the given output type.
    virtual void streamDidOutput(CaptureStream& stream, const SampleBuffer& sample,
                                 StreamOutputType type) = 0;
};

/// Learns that a stream stopped by itself (the window closed, the user stopped it, a failure).
class StreamDelegate {
  public:
    virtual ~StreamDelegate() = default;
    /// The stream stopped with this error; called on any thread.
    virtual void streamDidStop(CaptureStream& stream, const PlatformError& error) = 0;
    /// The capture service granted a token with which the same content can be captured again
    /// without asking the user (the desktop portal's restore token; each grant replaces the
    /// last); called on any thread.
    virtual void streamDidGrantRestoreToken(CaptureStream& stream, const QString& token) {
        (void)stream;
        (void)token;
    }
};

/// One live capture stream of the capture service. Holds its delegate and outputs weakly.
class CaptureStream {
  public:
    virtual ~CaptureStream() = default;
    /// Adds an output for one sample type, delivered on `queue`; an error when it cannot be added.
    virtual MaybeError addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                                       std::shared_ptr<SerialQueue> queue) = 0;
    /// Starts capturing; the completion reports whether it started.
    virtual void startCapture(StreamCompletion completion) = 0;
    /// Stops capturing; no samples are delivered after the completion.
    virtual void stopCapture(StreamCompletion completion) = 0;
    /// Replaces the configuration of the running stream (size, frame interval).
    virtual void updateConfiguration(const StreamConfiguration& configuration,
                                     StreamCompletion completion) = 0;
    /// Replaces what the running stream shows.
    virtual void updateContentFilter(const ContentFilter& filter, StreamCompletion completion) = 0;
    /// True when the stream can show its frames in a window itself (see setPresentation).
    virtual bool supportsPresentation() const { return false; }
    /// True when a running stream sends nothing, not even a first frame, while what it shows
    /// does not change: once started, its silence is a still picture, not a stall.
    virtual bool sendsOnlyChanges() const { return false; }
    /// Shows every frame as `presentation` says, in a window of the application's own, instead
    /// of handing it out: the outputs then get samples marked `presented`, without an image.
    /// Window 0 goes back to handing whole frames out. An error when the stream cannot.
    virtual void setPresentation(const StreamPresentation& presentation,
                                 StreamCompletion completion) {
        (void)presentation;
        if (completion) {
            completion(MakeStreamError(kStreamErrorFailedToStart,
                                       QStringLiteral("This stream cannot show its frames.")));
        }
    }
};
