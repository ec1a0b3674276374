/*
 * Runs one capture stream and shows its newest picture in a layer. Samples arrive through
 * streamDidOutput, wait under a lock and are taken by handOver, which runs through RunMain,
 * updates the layer and tells the frame handlers. Work that comes back late, such as a queued
 * frame or the answer to a request, first compares its stream with the current one, so replacing
 * that pointer is what cuts off an earlier stream. A new size or scale reaches the running stream
 * as one update at a time.
 */
#include "capture/OVTrack.h"

#include "core/RunMain.h"
#include "core/SourceGeometry.h"
#include "platform/Platform.h"
#include "platform/SerialQueue.h"

#include <algorithm>
#include <cmath>

namespace {
// Pixels per point while no output scale above zero is set.
constexpr double kDefaultScale = 2.0;
constexpr double kLongestSide = 4096.0;
}  // namespace

void SetFrameRate(StreamConfiguration& configuration, long long fps) {
    configuration.minimumFrameIntervalValue = 1;
    // The shortest time between frames is 1/fps seconds. The clamp keeps the divisor above zero
    // and within 32 bits: 0 becomes 1, 5000 becomes 1000.
    configuration.minimumFrameIntervalTimescale = std::int32_t(std::clamp(fps, 1LL, 1000LL));
}

// An empty crop means no crop, and an empty size is not known yet; neither counts as outside.
bool CropOutside(const QSizeF& size, const QRectF& crop) {
    return !crop.isEmpty() && size.width() > 0 && size.height() > 0 &&
           OVNormalizedCrop(size, crop).isEmpty();
}

QRectF CropContentsRect(const QSizeF& size, const QRectF& crop) {
    const QRectF unit(0, 0, 1, 1);
    if (crop.isEmpty()) {
        return unit;
    }
    // The zero rectangle of a crop outside the picture means the whole picture, not nothing.
    const QRectF normalized = OVNormalizedCrop(size, crop);
    return normalized.isEmpty() ? unit : normalized;
}

std::shared_ptr<OVTrack> OVTrack::make() {
    return std::shared_ptr<OVTrack>(new OVTrack());
}

OVTrack::OVTrack()
    : _layer(OVLayer::make()),
      _outputQueue(SerialQueue::make(QStringLiteral("local.ovpane.frames"))) {}

OVTrack::~OVTrack() {
    if (_stream) {
        _stream->stopCapture(nullptr);
    }
}

// Points become pixels at the wanted scale, lowered so that the longer side stays within 4096. At
// scale 2, 1000 x 500 gives 2000 x 1000, while 3000 x 1500 is scaled by 4096/3000 and gives 4096 x
// 2048. The 1.0 in the maximum keeps the division defined for an empty size, and no side falls
// below 2 pixels.
QSize OVTrack::pixelSize(const QSizeF& points) const {
    double scale = _outputScale > 0 ? _outputScale : kDefaultScale;
    const double longest = std::max({points.width(), points.height(), 1.0});
    scale = std::min(scale, kLongestSide / longest);
    // std::lround rounds half away from zero.
    return QSize(std::max(2L, std::lround(points.width() * scale)),
                 std::max(2L, std::lround(points.height() * scale)));
}

void OVTrack::start(const ContentFilter& filter, const QSizeF& size, long long fps) {
    _configuredSize = size;
    _inputSize = size;
    CaptureService& service = CurrentPlatform().capture();

    StreamConfiguration configuration;
    const QSize pixels = pixelSize(size);
    configuration.width = pixels.width();
    configuration.height = pixels.height();
    _configuredPixels = pixels;
    configuration.colorSpaceSRGB = true;
    configuration.queueDepth = 4;
    configuration.pixelFormat = kPixelFormatBGRA;
    configuration.showsCursor = false;
    configuration.scalesToFit = true;
    SetFrameRate(configuration, fps);
    if (service.supportsIgnoreShadowsSingleWindow()) {
        configuration.ignoreShadowsSingleWindow = true;
    }
    _configuration = configuration;

    std::shared_ptr<CaptureStream> stream =
        service.makeStream(filter, configuration, weak_from_this());
    _stream = stream;
    _started = false;
    if (MaybeError error =
            stream->addStreamOutput(weak_from_this(), StreamOutputType::Screen, _outputQueue)) {
        // Cleared before the report, because the failure handler runs inside this call and must
        // not find a stream that cannot deliver.
        _stream.reset();
        fail(error);
        return;
    }
    if (_presentation.window != 0) {
        applyPresentation();  // before the first frame, which then goes to the window
    }
    std::weak_ptr<OVTrack> weak = weak_from_this();
    // The completion holds the stream strongly but the track weakly: the stream lives until its
    // start is answered, without keeping an abandoned track alive.
    stream->startCapture([weak, stream](MaybeError error) {
        RunMain([weak, stream, error] {
            auto self = weak.lock();
            if (!self) {
                stream->stopCapture(nullptr);
                return;
            }
            if (!error) {
                if (self->_stream != stream) {
                    stream->stopCapture(nullptr);  // stopped or restarted while starting
                } else {
                    self->_started = true;
                }
                return;
            }
            if (self->_stream == stream) {
                self->fail(error);
            }
        });
    });
}

void OVTrack::fail(MaybeError error) {
    _failed = true;
    if (failure) {
        // Called through a copy, since the handler may replace or clear `failure` while it runs.
        auto report = failure;
        report(std::move(error));
    }
}

void OVTrack::streamDidOutput(CaptureStream& stream, const SampleBuffer& sample,
                              StreamOutputType type) {
    if (type != StreamOutputType::Screen) {
        return;
    }
    // A presented sample only says that the window shows a new frame; others bring the frame.
    if (!sample.presented &&
        (!sample.imageBuffer || !sample.status ||
         (*sample.status != FrameStatus::Complete && *sample.status != FrameStatus::Started))) {
        return;
    }
    {
        std::lock_guard guard(_lock);
        if (sample.presented) {
            // Presented samples are all kept, as each one is reported; of the pictures only the
            // newest matters. If three pictures arrive before the hand-over runs, the third is
            // shown and the other two are dropped.
            _pendingPresented.emplace_back(sample.presentationTime, sample.shownTime);
        } else {
            _pending = sample.imageBuffer;
            _pendingTime = sample.presentationTime;
        }
        if (_scheduled) {
            return;  // the queued hand-over takes the newest buffer
        }
        _scheduled = true;
    }
    std::weak_ptr<OVTrack> weak = weak_from_this();
    // Only compared with the current stream's address, never dereferenced, so it may outlive the
    // stream.
    const CaptureStream* from = &stream;
    RunMain([weak, from] {
        if (auto self = weak.lock()) {
            self->handOver(from);
        }
    });
}

void OVTrack::handOver(const CaptureStream* from) {
    std::shared_ptr<const PixelBuffer> buffer;
    double presentationTime = 0;
    std::vector<std::pair<double, double>> presented;
    {
        std::lock_guard guard(_lock);
        presentationTime = _pendingTime;
        buffer = std::move(_pending);
        _pending.reset();
        presented.swap(_pendingPresented);
        // Cleared under the same lock that takes the samples, and before any early return. A
        // sample arriving later then queues its own hand-over; with the flag left set, no further
        // frame would be shown.
        _scheduled = false;
    }
    if (_stream.get() != from) {
        return;
    }
    if (_presentation.window != 0) {
        // The server drew these frames in the window: only the count and the first are told.
        for (const auto& [changed, shown] : presented) {
            tellShown(changed, shown);
        }
    }
    if (!buffer || buffer->surface.isNull()) {
        return;
    }
    if (!_requestedWindowSize.isEmpty()) {
        // After a resize request, frames of another size are skipped and the last picture stays.
        // For 800 x 600 points at scale 2 a width of 1599 to 1601 pixels passes. The input size
        // changes together with the first fitting frame, so the crop is not measured against a
        // size the picture does not have yet.
        const QSize expected = pixelSize(_requestedWindowSize);
        if (std::abs(buffer->width() - expected.width()) > 1 ||
            std::abs(buffer->height() - expected.height()) > 1) {
            return;  // still the old size
        }
        _inputSize = _requestedWindowSize;
    }
    _displayed = buffer;
    _layer->setContents(buffer);
    _layer->setContentsRect(CropContentsRect(_inputSize, _crop));
    tellShown(presentationTime, CurrentPlatform().clock().uptime());
}

void OVTrack::tellShown(double changed, double shown) {
    if (frameShown) {
        frameShown(changed, shown);
    }
    if (firstFrame) {
        auto shown = std::move(firstFrame);
        // Emptied before the call, so the handler runs once and may set a new one, which then
        // stays.
        firstFrame = nullptr;
        shown();
    }
}

void OVTrack::resizeWindow(const QSizeF& size) {
    // Skipped only while no size was ever requested. Later a return to the configured size must be
    // recorded too: with 800 configured and 900 in flight, a request for 800 is stored and sent
    // once 900 is in place.
    if (_requestedWindowSize.isEmpty() && size == _configuredSize) {
        return;
    }
    _requestedWindowSize = size;
    applyRequestedSize();
}

void OVTrack::setOutputScale(double scale) {
    _outputScale = scale;
    applyRequestedSize();
}

void OVTrack::applyRequestedSize() {
    if (!_stream || _resizingWindow) {
        return;
    }
    const QSizeF size = _requestedWindowSize.isEmpty() ? _configuredSize : _requestedWindowSize;
    const QSize pixels = pixelSize(size);
    // Both are compared, since a new scale changes the pixels of an unchanged size. This is also
    // what ends the repeated call from the completion below.
    if (size == _configuredSize && pixels == _configuredPixels) {
        return;
    }
    _resizingWindow = true;
    _configuration.width = pixels.width();
    _configuration.height = pixels.height();
    std::weak_ptr<OVTrack> weak = weak_from_this();
    std::shared_ptr<CaptureStream> stream = _stream;
    stream->updateConfiguration(_configuration, [weak, stream, size, pixels](MaybeError error) {
        RunMain([weak, stream, size, pixels, error] {
            auto self = weak.lock();
            if (!self || self->_stream != stream) {
                return;
            }
            self->_resizingWindow = false;
            if (error) {
                // Takes the refused size back out, because retime sends this same configuration.
                // The next resizeWindow or setOutputScale tries again.
                self->_configuration.width = self->_configuredPixels.width();
                self->_configuration.height = self->_configuredPixels.height();
                return;
            }
            self->_configuredSize = size;
            self->_configuredPixels = pixels;
            // The size or the scale changed again while the change was in flight.
            self->applyRequestedSize();
        });
    });
}

void OVTrack::present(const StreamPresentation& presentation) {
    if (presentation == _presentation) {
        return;
    }
    // Kept even without a stream; start applies it to the stream it makes.
    _presentation = presentation;
    applyPresentation();
}

void OVTrack::applyPresentation() {
    if (!_stream || (_presentation.window == 0 && !_stream->supportsPresentation())) {
        return;
    }
    std::weak_ptr<OVTrack> weak = weak_from_this();
    std::shared_ptr<CaptureStream> stream = _stream;
    stream->setPresentation(_presentation, [weak, stream](MaybeError error) {
        if (!error) {
            return;
        }
        RunMain([weak, stream, error] {
            auto self = weak.lock();
            if (self && self->_stream == stream && self->presentationFailed) {
                self->presentationFailed(error);
            }
        });
    });
}

void OVTrack::retime(long long fps) {
    SetFrameRate(_configuration, fps);
    if (_stream) {
        _stream->updateConfiguration(_configuration, nullptr);
    }
}

void OVTrack::stop() {
    // The member is emptied before the stream is told to stop, so frames and errors still queued
    // from it no longer match and are dropped. The layer keeps its last picture.
    std::shared_ptr<CaptureStream> old = std::move(_stream);
    _stream.reset();
    {
        std::lock_guard guard(_lock);
        _pending.reset();
    }
    if (old) {
        old->stopCapture(nullptr);
    }
}

void OVTrack::streamDidStop(CaptureStream& stream, const PlatformError& error) {
    std::weak_ptr<OVTrack> weak = weak_from_this();
    const CaptureStream* from = &stream;
    RunMain([weak, from, error] {
        auto self = weak.lock();
        // A stop asked for through stop() has already emptied the pointer, so it is not reported
        // as a failure.
        if (self && self->_stream.get() == from) {
            self->fail(error);
        }
    });
}

void OVTrack::streamDidGrantRestoreToken(CaptureStream& stream, const QString& token) {
    std::weak_ptr<OVTrack> weak = weak_from_this();
    const CaptureStream* from = &stream;
    RunMain([weak, from, token] {
        auto self = weak.lock();
        if (self && self->_stream.get() == from && self->restoreTokenGranted) {
            self->restoreTokenGranted(token);
        }
    });
}

QRect PresentationGeometry(const QRectF& frame, const QRectF& contentsRect, double pixelRatio) {
    if (frame.isEmpty() || contentsRect.isEmpty() || !(pixelRatio > 0)) {
        return {};
    }
    // Finds the rectangle of the whole picture from the part on show. A frame at (10, 20) of 400 x
    // 300 showing (0.25, 0, 0.5, 1) belongs to a picture of 800 x 300 at (-190, 20); at ratio 2
    // the result is 1600 x 600 at (-380, 40).
    const double width = frame.width() / contentsRect.width();
    const double height = frame.height() / contentsRect.height();
    const QRectF whole(frame.x() - contentsRect.x() * width, frame.y() - contentsRect.y() * height,
                       width, height);
    const QRectF pixels(whole.topLeft() * pixelRatio, whole.size() * pixelRatio);
    // Whole pixels from the rounded edges, so that neighbouring edges meet.
    const QPoint topLeft(int(std::lround(pixels.left())), int(std::lround(pixels.top())));
    // With left 10.4 and width 10.3 the edges round to 10 and 21, so the width is 11. Rounding the
    // width itself would give 10 and leave a gap before a neighbour starting at 20.7.
    const QPoint bottomRight(int(std::lround(pixels.right())), int(std::lround(pixels.bottom())));
    return QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()));
}
