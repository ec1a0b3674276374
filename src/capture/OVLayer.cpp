/*
 * Keeps a tree of layers and paints it with QPainter. Parents own their sublayers, which point
 * back weakly; a change to any layer climbs those pointers and calls the display handler of the
 * topmost one. Painting runs the other way, from parent to sublayers, each in its own coordinates:
 * background, picture, then sublayers on top. Before filling a background, paint asks
 * coveredBySublayers which parts opaque pictures will hide.
 */
#include "capture/OVLayer.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

std::shared_ptr<OVLayer> OVLayer::make() {
    return std::shared_ptr<OVLayer>(new OVLayer());
}

void OVLayer::setFrame(const QRectF& frame) {
    if (frame != _frame) {
        _frame = frame;
        setNeedsDisplay();
    }
}

void OVLayer::setContents(std::shared_ptr<const PixelBuffer> contents) {
    _contents = std::move(contents);
    // Not compared with the old buffer, unlike the frame or the colour: each picture handed over
    // asks for a repaint.
    setNeedsDisplay();
}

void OVLayer::setContentsRect(const QRectF& rect) {
    if (rect != _contentsRect) {
        _contentsRect = rect;
        setNeedsDisplay();
    }
}

void OVLayer::setMasksToBounds(bool masks) {
    if (masks != _masksToBounds) {
        _masksToBounds = masks;
        setNeedsDisplay();
    }
}

void OVLayer::setOpacity(double opacity) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity != _opacity) {
        _opacity = opacity;
        setNeedsDisplay();
    }
}

void OVLayer::setBackgroundColor(const QColor& colour) {
    if (colour != _background) {
        _background = colour;
        setNeedsDisplay();
    }
}

void OVLayer::setSublayers(std::vector<std::shared_ptr<OVLayer>> layers) {
    // Old links are cut first, so a layer that stays in the new list is not searched for and
    // removed one by one, and removeFromSuperlayer below acts on layers coming from another
    // parent. A layer listed twice ends up once, at its later place.
    for (const auto& old : _sublayers) {
        old->_parent.reset();
    }
    _sublayers.clear();
    for (auto& layer : layers) {
        layer->removeFromSuperlayer();
        layer->_parent = weak_from_this();
        _sublayers.push_back(std::move(layer));
    }
    setNeedsDisplay();
}

void OVLayer::addSublayer(std::shared_ptr<OVLayer> layer) {
    layer->removeFromSuperlayer();
    layer->_parent = weak_from_this();
    _sublayers.push_back(std::move(layer));
    setNeedsDisplay();
}

void OVLayer::removeFromSuperlayer() {
    std::shared_ptr<OVLayer> parent = _parent.lock();
    if (!parent) {
        return;
    }
    auto& siblings = parent->_sublayers;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const auto& layer) { return layer.get() == this; }),
                   siblings.end());
    _parent.reset();
    parent->setNeedsDisplay();
}

void OVLayer::setDisplayHandler(std::function<void()> handler) {
    _display = std::move(handler);
}

void OVLayer::setNeedsDisplay() const {
    const OVLayer* root = this;
    while (auto parent = root->_parent.lock()) {
        root = parent.get();
    }
    // Only the topmost layer's handler is called; one set on a nested layer stays silent while
    // that layer has a parent.
    if (root->_display) {
        root->_display();
    }
}

QRegion OVLayer::coveredBySublayers(const QRectF& clip) const {
    QRegion covered;
    for (const auto& layer : _sublayers) {
        // A translucent layer lets the background through, so neither it nor anything inside it
        // counts as cover.
        if (layer->_opacity < 1) {
            continue;
        }
        const QRectF frame = layer->_frame.intersected(clip);
        if (frame.isEmpty()) {
            continue;
        }
        if (layer->_contents && !layer->_contentsRect.isEmpty()) {
            covered += QRegion(frame.toRect());
            continue;
        }
        // Pictures deeper in the tree cover as well, within any clipping on the way.
        const QRectF inner = layer->_masksToBounds ? frame : clip;
        // The clip goes down in the sublayer's coordinates and the result comes back in this
        // layer's: for a sublayer at (10, 20), a clip starting at (10, 20) becomes (0, 0), and the
        // region found is moved by (10, 20) again.
        covered += layer->coveredBySublayers(inner.translated(-layer->_frame.topLeft()))
                       .translated(layer->_frame.topLeft().toPoint());
    }
    return covered;
}

void OVLayer::paint(QPainter& painter) const {
    painter.save();
    painter.translate(_frame.topLeft());
    // Opacity multiplies down the tree: a layer at 0.5 inside one at 0.5 is drawn at 0.25.
    painter.setOpacity(painter.opacity() * _opacity);
    const QRectF bounds(QPointF(0, 0), _frame.size());
    if (_background.isValid() && _background.alpha() > 0) {
        // Pictures are opaque: the background is filled only where none covers it, so that a
        // translucent group shows each point once rather than picture over background.
        QRegion uncovered(bounds.toAlignedRect());
        uncovered -= coveredBySublayers(bounds);
        for (const QRect& part : uncovered) {
            painter.fillRect(part, _background);
        }
    }
    if (_contents && !_contents->surface.isNull() && !_contentsRect.isEmpty()) {
        const QSizeF picture = _contents->surface.size();
        // The contents rectangle is in fractions of the picture: (0.25, 0, 0.5, 1) of 800 by 600
        // pixels reads 400 by 600 starting at x 200.
        const QRectF source(
            _contentsRect.x() * picture.width(), _contentsRect.y() * picture.height(),
            _contentsRect.width() * picture.width(), _contentsRect.height() * picture.height());
        QRectF target = bounds;
        QRectF from = source;
        if (painter.hasClipping()) {
            // A zoomed picture is mostly outside its clip: read only the part that shows.
            const QRectF shown = bounds.intersected(painter.clipBoundingRect());
            // Tested before the divisions below, so an empty layer never reaches them.
            if (shown.isEmpty()) {
                target = QRectF();
            } else if (shown != bounds) {
                // Source pixels per layer unit. With 800 by 600 pixels shown on 1600 by 1200, both
                // are 0.5, and a visible part of 800 by 600 at (400, 300) reads 400 by 300 pixels
                // at (200, 150).
                const double sx = source.width() / bounds.width();
                const double sy = source.height() / bounds.height();
                from = QRectF(source.x() + shown.x() * sx, source.y() + shown.y() * sy,
                              shown.width() * sx, shown.height() * sy);
                target = shown;
            }
        }
        if (!target.isEmpty()) {
            const QTransform& transform = painter.worldTransform();
            const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            const bool oneToOne = transform.type() <= QTransform::TxTranslate && dpr == 1.0 &&
                                  std::abs(target.width() - from.width()) < 1.0 &&
                                  std::abs(target.height() - from.height()) < 1.0;
            if (oneToOne) {
                // A picture streamed at the size it is shown is copied, not resampled: snapped to
                // whole pixels the copy is exact and far cheaper than smooth scaling.
                const QPointF device = transform.map(target.topLeft());
                // Rounding happens in device pixels, so (10.4, 20.6) becomes (10, 21). The point
                // is then mapped back because drawImage applies the transform again.
                const QPointF snapped(std::round(device.x()), std::round(device.y()));
                painter.drawImage(transform.inverted().map(snapped), _contents->surface,
                                  from.toRect());
            } else {
                painter.drawImage(target, _contents->surface, from);
            }
        }
    }
    // Set after the layer's own picture, which already lies within the bounds, so the clip is
    // there for the sublayers; restore() lifts it before the next sibling is painted.
    if (_masksToBounds) {
        painter.setClipRect(bounds, Qt::IntersectClip);
    }
    for (const auto& layer : _sublayers) {
        layer->paint(painter);
    }
    painter.restore();
}
