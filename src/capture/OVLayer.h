#pragma once

#include "platform/SampleBuffer.h"

#include <QColor>
#include <QRectF>
#include <QRegion>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

/// A rectangle of a picture tree: a frame in its parent's coordinates (origin top left), contents
/// (a shared pixel buffer, never copied) shown through a contents rectangle in unit coordinates
/// and stretched to the frame, and sublayers drawn over it. Changes never animate; each one asks
/// the tree's root to be drawn again. Main thread only.
class OVLayer : public std::enable_shared_from_this<OVLayer> {
  public:
    /// Makes an empty layer.
    static std::shared_ptr<OVLayer> make();

    /// The frame in the parent's coordinates.
    QRectF frame() const { return _frame; }
    /// Moves or resizes the layer.
    void setFrame(const QRectF& frame);
    /// The picture shown; none for an empty layer.
    std::shared_ptr<const PixelBuffer> contents() const { return _contents; }
    /// Shows a picture; the buffer is held, not copied, until replaced.
    void setContents(std::shared_ptr<const PixelBuffer> contents);
    /// The part of the picture shown, in unit coordinates; (0, 0, 1, 1) is all of it, an empty
    /// rectangle shows nothing.
    QRectF contentsRect() const { return _contentsRect; }
    /// Sets the part of the picture shown.
    void setContentsRect(const QRectF& rect);
    /// True when sublayers are clipped to the frame.
    bool masksToBounds() const { return _masksToBounds; }
    /// Clips sublayers to the frame or not.
    void setMasksToBounds(bool masks);

    /// Opacity of the layer and its sublayers as one group, 0 to 1.
    double opacity() const { return _opacity; }
    /// Sets the group opacity (clamped to 0 - 1).
    void setOpacity(double opacity);
    /// Colour filled behind the layer's sublayers; invalid for none.
    QColor backgroundColor() const { return _background; }
    /// Sets the background colour.
    void setBackgroundColor(const QColor& colour);

    /// The sublayers, back to front.
    const std::vector<std::shared_ptr<OVLayer>>& sublayers() const { return _sublayers; }
    /// Replaces the sublayers (each leaves its former parent).
    void setSublayers(std::vector<std::shared_ptr<OVLayer>> layers);
    /// Adds a sublayer in front of the others.
    void addSublayer(std::shared_ptr<OVLayer> layer);
    /// Leaves the parent, if any.
    void removeFromSuperlayer();
    /// The parent; none for a root.
    std::shared_ptr<OVLayer> superlayer() const { return _parent.lock(); }

    /// Called (on a root) whenever something in the tree changed and should be drawn again.
    void setDisplayHandler(std::function<void()> handler);
    /// Draws the layer and its sublayers with the painter's origin at the parent's origin.
    void paint(QPainter& painter) const;

  private:
    OVLayer() = default;
    void setNeedsDisplay() const;
    /// The part of `clip` (this layer's coordinates) that opaque pictures of the subtree cover.
    QRegion coveredBySublayers(const QRectF& clip) const;

    QRectF _frame;
    std::shared_ptr<const PixelBuffer> _contents;
    QRectF _contentsRect{0, 0, 1, 1};
    bool _masksToBounds = false;
    double _opacity = 1;
    QColor _background;
    std::vector<std::shared_ptr<OVLayer>> _sublayers;
    std::weak_ptr<OVLayer> _parent;
    std::function<void()> _display;
};
