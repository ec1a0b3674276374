#pragma once

#include "capture/OVLayer.h"
#include "floats/FloatWindowDrag.h"

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

/// The content view of a float's panel. It draws the float's layer tree with rounded corners and
/// turns pointer input into requests: hover, pan (drag or scroll while zoomed in), zoom (pinch or
/// Ctrl with the wheel), moving the window (drag while not zoomed in) and resizing it (drag at an
/// edge, done by the panel). Points it reports are canvas coordinates with y upward, as the float's
/// zoom uses them.
class FloatCanvas : public QWidget {
  public:
    /// Makes the canvas with an empty root layer.
    explicit FloatCanvas(QWidget* parent = nullptr);
    ~FloatCanvas() override;

    /// Called after every change of the canvas's size.
    std::function<void()> resized;
    /// The pointer entered (true) or left (false).
    std::function<void(bool)> hover;
    /// One zoom step of magnification `m` around a point of the canvas.
    std::function<void(double m, QPointF point)> magnify;
    /// A pan request in points (y upward); answers whether it was taken.
    std::function<bool(double dx, double dy)> pan;
    /// Called before every paint: the layer tree may have moved.
    std::function<void()> beforePaint;

    /// The root of the layer tree drawn (the canvas layer).
    const std::shared_ptr<OVLayer>& layer() const { return _layer; }
    /// Corner radius in points; corners are cut (translucent with a compositor, shaped without).
    void setCornerRadius(double radius);
    /// The corner radius.
    double cornerRadius() const { return _radius; }
    /// Whether translucent pixels blend with what lies below; without, the canvas is opaque black
    /// behind its picture.
    void setTranslucent(bool translucent);
    /// True when the layer tree covers the canvas with opaque paint (a fully opaque viewport), so
    /// nothing needs clearing first.
    void setOpaqueContent(bool opaque);
    /// True when a drag pans the picture rather than moving the window (zoomed in).
    void setPansContent(bool pans);
    /// True while a drag pans the picture.
    bool pansContent() const { return _pansContent; }
    /// Converts a point of this widget to canvas coordinates (y upward).
    QPointF canvasPoint(const QPointF& local) const;
    /// Paints counted since the last call; for measurements.
    int takePaintCount();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void makeCorners(int side);

    std::shared_ptr<OVLayer> _layer;
    std::array<QImage, 4> _corners;  ///< top left, top right, bottom left, bottom right
    double _radius = 0;
    bool _translucent = true;
    bool _opaqueContent = false;
    bool _pansContent = false;
    bool _draggingPicture = false;
    QPointF _lastDragPoint;  ///< previous pointer position of a picture drag (widget coords)
    FloatWindowDrag _windowDrag;
    int _paints = 0;
};

/// Magnification of one wheel notch with Ctrl held: ten notches zoom about 2.6 times.
constexpr double kWheelZoomStep = 0.1;
/// Points panned per wheel notch of a wheel without precise deltas.
constexpr double kWheelPanStep = 24;
/// Width of the band along the panel's edges that resizes it.
constexpr double kResizeMargin = 6;
/// Reach of a corner's resize zone along both sides: wide enough to grab past the rounding.
constexpr double kResizeCorner = 14;
