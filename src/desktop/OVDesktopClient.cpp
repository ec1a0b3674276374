/*
 * Connects one float to the producer of its desktop and puts the delivered images into a layer
 * under the capture's root. start() finds the producer, shows its last image if there is one, and
 * joins it. Images enter through displayDesktopImage(), which records the viewport they cover, and
 * layout() uses that viewport to choose the part on show. The capture is held weakly, so methods
 * that need it lock it first and return a default or do nothing once it is gone.
 */
#include "desktop/OVDesktopClient.h"

#include "core/Localization.h"
#include "core/SourceGeometry.h"
#include "desktop/OVDesktopProducer.h"
#include "platform/Platform.h"

#include <QCoreApplication>

std::shared_ptr<OVDesktopClient> OVDesktopClient::attach(
    const std::shared_ptr<OVCapture>& capture) {
    // The constructor is private, so std::make_shared cannot reach it; start() needs the shared
    // ownership for shared_from_this().
    std::shared_ptr<OVDesktopClient> client(new OVDesktopClient(capture));
    capture->setDesktopPath(client);
    return client;
}

OVDesktopClient::OVDesktopClient(const std::shared_ptr<OVCapture>& capture)
    : _capture(capture), _source(capture->source()) {}

// Leaves by raw pointer because shared_from_this() no longer works during destruction.
OVDesktopClient::~OVDesktopClient() {
    if (_desktopProducer) {
        _desktopProducer->leave(this);
    }
}

QRectF OVDesktopClient::crop() const {
    return _source->kind() == OVSourceKind::Region ? _source->crop() : QRectF();
}

bool OVDesktopClient::isRegion() const {
    return _source->kind() == OVSourceKind::Region;
}

QRectF OVDesktopClient::area() const {
    const std::optional<ShareableDisplay> display = _source->display();
    const QRectF bounds(QPointF(0, 0), display ? display->frame.size() : _source->size());
    // Only the part on the display: after a change of resolution a crop may run past it, and
    // no image would ever cover the whole crop.
    const QRectF cut = crop();
    // With a 1440 × 900 display, a crop at x 1200 that is 400 wide is cut to a width of 240.
    return cut.isEmpty() ? bounds : cut.intersected(bounds);
}

long long OVDesktopClient::fps() const {
    auto capture = _capture.lock();
    return capture ? capture->fps() : 30;
}

bool OVDesktopClient::keepRendering() const {
    auto capture = _capture.lock();
    return capture && capture->keepsRendering();
}

double OVDesktopClient::shownWidth() const {
    auto capture = _capture.lock();
    return capture ? capture->root()->frame().width() : 0;
}

void OVDesktopClient::report(const QString& text) const {
    auto capture = _capture.lock();
    if (capture && capture->report) {
        capture->report(text);
    }
}

void OVDesktopClient::start() {
    auto capture = _capture.lock();
    if (!capture) {
        return;
    }
    std::shared_ptr<OVDesktopProducer> producer = OVDesktopProducer::forSource(*_source);
    // The source may now map to another producer than at the last start; the old one is left
    // before its pointer is replaced.
    if (_desktopProducer && _desktopProducer != producer) {
        _desktopProducer->leave(this);
    }
    _desktopProducer = producer;
    _nextDeliveryTime = 0;
    if (!_desktopFrame) {
        _desktopFrame = OVLayer::make();
    }
    capture->root()->setSublayers({_desktopFrame});
    if (!producer->lastImage().isNull()) {
        displayDesktopImage(producer->lastImage(), producer->lastViewport());
    } else if (producer->waiting()) {
        report(T(QStringLiteral("Waiting for the selected desktop")));
    }
    // Needed even after an image was shown, since displayDesktopImage() lays out only when the
    // viewport changes.
    layout();
    producer->join(shared_from_this());
}

void OVDesktopClient::stop() {
    // The member is emptied before leave() runs, so a nested stop() finds nothing to leave, while
    // the local pointer keeps the producer alive through the call.
    if (std::shared_ptr<OVDesktopProducer> producer = std::move(_desktopProducer)) {
        _desktopProducer.reset();
        producer->leave(this);
    }
}

void OVDesktopClient::settingsChanged() {
    if (_desktopProducer) {
        _desktopProducer->updateDesktopClients();
    }
}

void OVDesktopClient::layout() {
    auto capture = _capture.lock();
    if (!capture || !_desktopFrame) {
        return;
    }
    const QSizeF content = area().size();
    const QSizeF bounds = capture->root()->frame().size();
    // Fits the area inside the root with its aspect kept: 1440 × 900 in 720 × 720 gives 0.5, so
    // 720 × 450 placed at y 135. The minimum of 1 avoids dividing by zero for an empty area.
    const double scale = std::min(bounds.width() / std::max(content.width(), 1.0),
                                  bounds.height() / std::max(content.height(), 1.0));
    const QSizeF fitted = content * scale;
    _desktopFrame->setFrame(QRectF(
        QPointF((bounds.width() - fitted.width()) / 2, (bounds.height() - fitted.height()) / 2),
        fitted));
    // A unit rectangle, the whole image, stays in use until a viewport is known. The area is then
    // taken relative to the viewport's origin: x 300 in a viewport starting at 100 becomes 200.
    QRectF shown(0, 0, 1, 1);
    if (!_deliveredViewport.isEmpty()) {
        const QRectF normalised = OVNormalizedCrop(
            _deliveredViewport.size(), area().translated(-_deliveredViewport.topLeft()));
        if (!normalised.isEmpty()) {
            shown = normalised;
        }
    }
    _desktopFrame->setContentsRect(shown);
}

void OVDesktopClient::displayDesktopImage(const QImage& image, const QRectF& viewport) {
    if (!viewport.contains(area())) {
        return;  // composed for an older set of clients
    }
    if (viewport != _deliveredViewport) {
        _deliveredViewport = viewport;
        layout();
    }
    if (!_desktopFrame) {
        return;
    }
    auto buffer = std::make_shared<PixelBuffer>();
    buffer->surface = image;
    _desktopFrame->setContents(std::move(buffer));
    ++_shown;
    auto capture = _capture.lock();
    if (!capture) {
        return;
    }
    if (capture->frameShown) {
        const double now = CurrentPlatform().clock().uptime();
        capture->frameShown(now, now);
    }
    if (capture->desktopFirstFrame) {
        // Taken out and cleared before it is queued, so later images do not call it again.
        auto first = std::move(capture->desktopFirstFrame);
        capture->desktopFirstFrame = nullptr;
        // Later, so that the callee may stop this capture.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [first, image] { first(image); }, Qt::QueuedConnection);
    }
}
