#include "capture/OVLayer.h"

#include <QPainter>

#include <algorithm>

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

void OVLayer::setSublayers(std::vector<std::shared_ptr<OVLayer>> layers) {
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
    if (root->_display) {
        root->_display();
    }
}

void OVLayer::paint(QPainter& painter) const {
    painter.save();
    painter.translate(_frame.topLeft());
    const QRectF bounds(QPointF(0, 0), _frame.size());
    if (_contents && !_contents->surface.isNull() && !_contentsRect.isEmpty()) {
        const QSizeF picture = _contents->surface.size();
        const QRectF source(
            _contentsRect.x() * picture.width(), _contentsRect.y() * picture.height(),
            _contentsRect.width() * picture.width(), _contentsRect.height() * picture.height());
        painter.drawImage(bounds, _contents->surface, source);
    }
    if (_masksToBounds) {
        painter.setClipRect(bounds, Qt::IntersectClip);
    }
    for (const auto& layer : _sublayers) {
        layer->paint(painter);
    }
    painter.restore();
}
