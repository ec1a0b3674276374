/*
 * Fetches one desktop picture by running a short-lived capture through the same client and
 * producer as a float. The first image ends the capture, is scaled on a pool thread and comes back
 * to the main thread for the completion; a deadline gives a null image instead. Each request has a
 * generation number, and every callback carries the number it was made under, so late results of a
 * replaced request fall away.
 */
#include "desktop/OVDesktopPreview.h"

#include "capture/MainThreadTimer.h"
#include "capture/OVCapture.h"
#include "core/RunMain.h"
#include "desktop/OVDesktopClient.h"
#include "platform/Platform.h"

#include <QThreadPool>

#include <cmath>

namespace {
constexpr double kPreviewDeadline = 5.0;
}  // namespace

QImage ScaledDesktopPreview(const QImage& image, const QSizeF& size) {
    if (image.isNull() || image.width() < 1 || image.height() < 1 || size.width() < 1 ||
        size.height() < 1) {
        return {};
    }
    // The third term keeps small pictures at their size. 2880 × 1800 into 320 × 240 takes
    // min(0.111, 0.133, 1), so 320 × 200.
    const double factor =
        std::min({size.width() / image.width(), size.height() / image.height(), 1.0});
    const QSize target(std::max(1, int(std::lround(image.width() * factor))),
                       std::max(1, int(std::lround(image.height() * factor))));
    if (target == image.size()) {
        return image;
    }
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::shared_ptr<OVDesktopPreview> OVDesktopPreview::make(std::shared_ptr<OVSource> source,
                                                         const QSizeF& size) {
    return std::shared_ptr<OVDesktopPreview>(new OVDesktopPreview(std::move(source), size));
}

OVDesktopPreview::OVDesktopPreview(std::shared_ptr<OVSource> source, const QSizeF& size)
    : _source(std::move(source)), _size(size) {}

OVDesktopPreview::~OVDesktopPreview() {
    if (_capture) {
        _capture->desktopFirstFrame = nullptr;
        _capture->stop();
    }
}

void OVDesktopPreview::start(std::function<void(const QImage&)> completion) {
    cancel();
    if (!completion) {
        return;
    }
    // Read after cancel() has raised it, so callbacks of earlier requests no longer match.
    const unsigned long long generation = _generation;
    _completion = std::move(completion);
    std::shared_ptr<OVLayer> layer = OVLayer::make();
    layer->setFrame(QRectF(QPointF(0, 0), _size));
    _capture = OVCapture::make(_source, layer);
    OVDesktopClient::attach(_capture);
    _capture->setFps(1);
    std::weak_ptr<OVDesktopPreview> weak = weak_from_this();
    // Set before the capture starts, because a producer with a picture ready delivers it while the
    // client is still starting.
    _capture->desktopFirstFrame = [weak, generation](const QImage& image) {
        if (auto self = weak.lock()) {
            self->firstImage(image, generation);
        }
    };
    _capture->start();
    RunMainAfter(CurrentPlatform().clock(), kPreviewDeadline, [weak, generation] {
        auto self = weak.lock();
        // No capture means that the first image has come and is being scaled; the deadline must
        // not turn that into an empty result.
        if (self && self->_generation == generation && self->_capture) {
            self->finish(QImage(), generation);
        }
    });
}

void OVDesktopPreview::firstImage(const QImage& image, unsigned long long generation) {
    if (_generation != generation) {
        return;
    }
    // Stopped here without cancel(), which would raise the generation and make finish() drop the
    // scaled picture.
    if (_capture) {
        _capture->desktopFirstFrame = nullptr;
        _capture->stop();
        _capture.reset();
    }
    std::weak_ptr<OVDesktopPreview> weak = weak_from_this();
    const QSizeF size = _size;
    QThreadPool::globalInstance()->start([weak, image, size, generation] {
        QImage scaled = ScaledDesktopPreview(image, size);
        RunMain([weak, scaled = std::move(scaled), generation] {
            if (auto self = weak.lock()) {
                self->finish(scaled, generation);
            }
        });
    });
}

void OVDesktopPreview::finish(const QImage& image, unsigned long long generation) {
    if (generation != _generation || !_completion) {
        return;
    }
    // Taken out first because cancel() clears it, and called last so that the completion may start
    // a new request on this object.
    std::function<void(const QImage&)> completion = std::move(_completion);
    cancel();
    completion(image);
}

void OVDesktopPreview::cancel() {
    ++_generation;
    _completion = nullptr;
    if (_capture) {
        _capture->desktopFirstFrame = nullptr;
        _capture->stop();
        _capture.reset();
    }
}
