#pragma once

#include "capture/OVLayer.h"
#include "platform/CaptureStream.h"

#include <QSize>
#include <QSizeF>
#include <mutex>

class SerialQueue;

/// One live capture stream and the layer that shows its frames. It configures the stream from a
/// size in points and a frame rate, hands each finished frame to its layer on the main thread
/// without copying pixels, crops through the layer's contents rectangle, follows source resizes
/// with one coalesced reconfiguration at a time, and reports its first frame and its failure.
/// Used once: a restart makes a new track. Main thread, except the frame callbacks.
class OVTrack final : public StreamOutput,
                      public StreamDelegate,
                      public std::enable_shared_from_this<OVTrack> {
  public:
    /// Makes a track with its layer and its frame queue.
    static std::shared_ptr<OVTrack> make();
    ~OVTrack() override;

    /// The layer that shows the frames.
    const std::shared_ptr<OVLayer>& layer() const { return _layer; }
    /// The running stream; none before start and after stop.
    const std::shared_ptr<CaptureStream>& stream() const { return _stream; }
    /// Size in points of the source the current frames show; the reference of `crop`.
    QSizeF inputSize() const { return _inputSize; }
    /// Part of the picture to show, in points from the source's top left; empty: all of it.
    QRectF crop() const { return _crop; }
    /// Sets the crop (applied with the next frame).
    void setCrop(const QRectF& crop) { _crop = crop; }
    /// Pixels per point; 0 or less means 2.
    double outputScale() const { return _outputScale; }
    /// Sets the pixels per point; a running stream is reconfigured to the new pixel size (one
    /// change in flight at a time, as for resizes).
    void setOutputScale(double scale);
    /// Called once on the main thread when the stream cannot start or stops by itself.
    std::function<void(MaybeError)> failure;
    /// Called on the main thread when the first frame is shown; cleared before the call.
    std::function<void()> firstFrame;
    /// Called on the main thread for every frame shown, with when its change arrived and when it
    /// was shown (the hand-over to the layer, or the request that had the window system draw
    /// it), in seconds of the platform clock; for measurements.
    std::function<void(double changed, double shown)> frameShown;
    /// Called on the main thread with each token the capture service grants for capturing the
    /// same content again without asking the user (see StreamDelegate).
    std::function<void(const QString& token)> restoreTokenGranted;
    /// True once the track has failed.
    bool failed() const { return _failed; }
    /// True while the stream runs and sends frames only when its content changes: no frame yet
    /// means a still picture, not a stalled stream.
    bool waitsForChange() const { return _started && _stream && _stream->sendsOnlyChanges(); }

    /// The stream size in whole pixels for a size in points: scaled by `outputScale` (2 when not
    /// positive), the longer side kept to about 4096 pixels, each side at least 2.
    QSize pixelSize(const QSizeF& points) const;
    /// Configures and starts a stream of `filter` at `size` points and `fps` frames a second.
    void start(const ContentFilter& filter, const QSizeF& size, long long fps);
    /// Changes the minimum frame interval of the running stream.
    void retime(long long fps);
    /// Follows a change of the source's size.
    void resizeWindow(const QSizeF& size);
    /// True when the platform's streams can show frames in a window themselves.
    bool canPresent() const { return _stream && _stream->supportsPresentation(); }
    /// Has the stream draw every frame as `presentation` says rather than handing frames to the
    /// layer (window 0: hand frames to the layer again); kept across the stream's restarts.
    /// `presentationFailed` hears when the stream cannot.
    void present(const StreamPresentation& presentation);
    /// The presentation asked for; window 0 when frames go to the layer.
    const StreamPresentation& presentation() const { return _presentation; }
    /// Called on the main thread when the stream cannot present into the window given.
    std::function<void(MaybeError)> presentationFailed;
    /// Stops the stream; the layer keeps the last frame.
    void stop();

    // The stream's callbacks.
    void streamDidOutput(CaptureStream& stream, const SampleBuffer& sample,
                         StreamOutputType type) override;
    void streamDidStop(CaptureStream& stream, const PlatformError& error) override;
    void streamDidGrantRestoreToken(CaptureStream& stream, const QString& token) override;

  private:
    OVTrack();
    void handOver(const CaptureStream* stream);
    void tellShown(double changed, double shown);
    void applyRequestedSize();
    void applyPresentation();
    void fail(MaybeError error);

    std::shared_ptr<OVLayer> _layer;
    std::shared_ptr<CaptureStream> _stream;
    QSizeF _inputSize;
    QRectF _crop;
    double _outputScale = 0;
    bool _failed = false;
    bool _started = false;  ///< the stream said it runs

    StreamConfiguration _configuration;
    QSizeF _configuredSize;
    QSize _configuredPixels;  ///< the pixel size the running configuration asks for
    QSizeF _requestedWindowSize;
    bool _resizingWindow = false;
    std::shared_ptr<const PixelBuffer> _displayed;
    std::shared_ptr<SerialQueue> _outputQueue;

    StreamPresentation _presentation;

    std::mutex _lock;  ///< guards the members below, shared with the frame queue
    std::shared_ptr<const PixelBuffer> _pending;
    /// Frames shown in the window since the last hand-over: when each change came and was shown.
    std::vector<std::pair<double, double>> _pendingPresented;
    double _pendingTime = 0;
    bool _scheduled = false;
};

/// True when `crop` is set but lies wholly outside a source of `size` (a region whose window
/// shrank under it).
bool CropOutside(const QSizeF& size, const QRectF& crop);
/// The contents rectangle that shows `crop` of a picture of `size`: the whole picture when the
/// crop is empty or lies wholly outside it.
QRectF CropContentsRect(const QSizeF& size, const QRectF& crop);

/// The minimum frame interval of a configuration for a frame rate: 1/fps seconds.
void SetFrameRate(StreamConfiguration& configuration, long long fps);

/// The rectangle, in device pixels of the canvas, of a window that shows a whole source so that
/// the part `contentsRect` (unit coordinates) of it lands on `frame` (canvas points): the zoom, pan
/// and crop of a picture become where that window lies, and its parent clips it. Empty for an
/// empty frame or contents rectangle.
QRect PresentationGeometry(const QRectF& frame, const QRectF& contentsRect, double pixelRatio);
