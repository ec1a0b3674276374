/*
 * Draws a layer tree with rounded corners and turns mouse, wheel and pinch input into calls of the
 * owner's callbacks. Changes of the layer or of the look only request a repaint; the drawing
 * itself happens in the paint event, after the owner's hook has run. A left press chooses between
 * two drags, panning the picture or moving the window, and the following moves and the release act
 * on that choice.
 */
#include "floats/FloatCanvas.h"

#include "floats/FloatGeometry.h"
#include "platform/CornerCoverage.h"

#include <QCursor>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace {

// The edges are matched as one combined value: left with top is 1 | 2 = 3 and gets the falling
// diagonal. Zero and pairs of opposite edges end at the plain arrow.
Qt::CursorShape CursorForEdges(unsigned edges) {
    switch (edges) {
        case kFloatEdgeLeft:
        case kFloatEdgeRight:
            return Qt::SizeHorCursor;
        case kFloatEdgeTop:
        case kFloatEdgeBottom:
            return Qt::SizeVerCursor;
        case kFloatEdgeLeft | kFloatEdgeTop:
        case kFloatEdgeRight | kFloatEdgeBottom:
            return Qt::SizeFDiagCursor;
        case kFloatEdgeRight | kFloatEdgeTop:
        case kFloatEdgeLeft | kFloatEdgeBottom:
            return Qt::SizeBDiagCursor;
        default:
            return Qt::ArrowCursor;
    }
}

}  // namespace

FloatCanvas::FloatCanvas(QWidget* parent) : QWidget(parent), _layer(OVLayer::make()) {
    // Without tracking, Qt reports moves only while a button is held, and the resize cursors could
    // not follow a hovering pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    _layer->setMasksToBounds(true);
    _layer->setDisplayHandler([this] { update(); });
}

FloatCanvas::~FloatCanvas() {
    // The handler captures this canvas, while the layer is shared and may outlive it.
    _layer->setDisplayHandler(nullptr);
}

void FloatCanvas::setCornerRadius(double radius) {
    if (radius != _radius) {
        _radius = radius;
        // Forces new corner images at the next paint. Their width alone would not show the change:
        // radii 7.2 and 7.8 both round up to 8.
        _corners[0] = QImage();
        update();
    }
}

void FloatCanvas::setTranslucent(bool translucent) {
    if (translucent != _translucent) {
        _translucent = translucent;
        update();
    }
}

void FloatCanvas::setOpaqueContent(bool opaque) {
    if (opaque != _opaqueContent) {
        _opaqueContent = opaque;
        update();
    }
}

void FloatCanvas::setPansContent(bool pans) {
    _pansContent = pans;
    if (!pans) {
        // A drag in progress stops panning at once instead of waiting for the button's release.
        _draggingPicture = false;
    }
}

QPointF FloatCanvas::canvasPoint(const QPointF& local) const {
    // Flips y only: in a canvas 200 high, a point 30 below the top becomes y 170.
    return QPointF(local.x(), height() - local.y());
}

int FloatCanvas::takePaintCount() {
    const int paints = _paints;
    _paints = 0;
    return paints;
}

void FloatCanvas::paintEvent(QPaintEvent*) {
    ++_paints;
    if (beforePaint) {
        beforePaint();
    }
    QPainter painter(this);
    // An opaque picture tree paints every point itself; otherwise start from clear, or from black
    // where nothing can show through (no compositor).
    if (_translucent || !_opaqueContent) {
        // Source mode replaces the old pixels, alpha included; blending a transparent colour over
        // them would leave them as they were.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), _translucent ? QColor(Qt::transparent) : QColor(Qt::black));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    _layer->paint(painter);
    if (_radius > 0) {
        // Cut the corners with antialiasing, touching only the corners; the panel's shape does
        // the rest without a compositor.
        const int side = int(std::ceil(_radius));
        if (_corners[0].isNull() || _corners[0].width() != side) {
            makeCorners(side);
        }
        // Takes away what is painted in proportion to the mask's alpha, so partly covered pixels
        // give a smooth edge.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.drawImage(QPoint(0, 0), _corners[0]);
        painter.drawImage(QPoint(width() - side, 0), _corners[1]);
        painter.drawImage(QPoint(0, height() - side), _corners[2]);
        painter.drawImage(QPoint(width() - side, height() - side), _corners[3]);
    }
}

void FloatCanvas::makeCorners(int side) {
    // One computed corner serves all four; the mirrored copies must keep the order in which the
    // paint event places them.
    const QImage topLeft = RoundedCornerCoverage(side, _radius);
    _corners[0] = topLeft;
    _corners[1] = topLeft.mirrored(true, false);
    _corners[2] = topLeft.mirrored(false, true);
    _corners[3] = topLeft.mirrored(true, true);
}

void FloatCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layer gets its new frame first, so the callback already finds it at the current size.
    _layer->setFrame(QRectF(rect()));
    if (resized) {
        resized();
    }
}

void FloatCanvas::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (hover) {
        hover(true);
    }
}

void FloatCanvas::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // Controls that are windows of their own take the pointer from the canvas while it is still
    // over the float: that is no leaving.
    if (rect().contains(mapFromGlobal(QCursor::pos()))) {
        return;
    }
    if (hover) {
        hover(false);
    }
}

void FloatCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Fixed at the press: a canvas that becomes pannable during a window drag goes on moving the
    // window.
    _draggingPicture = _pansContent;
    if (_draggingPicture) {
        _lastDragPoint = event->position();
        return;
    }
    // Dragging anywhere on an unzoomed float moves it.
    _windowDrag.begin(this, event->globalPosition(), event->position());
}

void FloatCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (_draggingPicture && _pansContent) {
        const QPointF now = event->position();
        if (pan) {
            pan(now.x() - _lastDragPoint.x(), now.y() - _lastDragPoint.y());
        }
        // Moves on even when nobody takes the pan, so the next call reports only the newest step.
        _lastDragPoint = now;
        return;
    }
    if (_windowDrag.follow(this, event->globalPosition(), event->position(),
                           event->modifiers().testFlag(Qt::ShiftModifier))) {
        return;
    }
    if (event->buttons() == Qt::NoButton) {
        setCursor(CursorForEdges(
            FloatEdgesAt(event->position(), QSizeF(size()), kResizeMargin, kResizeCorner)));
    }
}

void FloatCanvas::mouseReleaseEvent(QMouseEvent* event) {
    _draggingPicture = false;
    _windowDrag.end();
    QWidget::mouseReleaseEvent(event);
}

void FloatCanvas::wheelEvent(QWheelEvent* event) {
    // Qt counts eighths of a degree: a usual notch of 120 is 15 degrees, which zooms by 0.1 with
    // Ctrl or pans 24 points without it.
    const QPointF degrees = QPointF(event->angleDelta()) / 8.0;
    if (event->modifiers() & Qt::ControlModifier) {
        // A mouse has no pinch: Ctrl with the wheel zooms around the pointer.
        const double notches = degrees.y() / 15.0;
        if (notches != 0 && magnify) {
            magnify(notches * kWheelZoomStep, canvasPoint(event->position()));
        }
        // Accepted even without a vertical step, so scrolling with Ctrl held never turns into a
        // pan.
        event->accept();
        return;
    }
    QPointF delta = QPointF(event->pixelDelta());
    if (delta.isNull()) {
        delta = degrees / 15.0 * kWheelPanStep;
    }
    // The wheel's y grows upward like the canvas's: scrolling up moves the picture down.
    if (pan && pan(delta.x(), delta.y())) {
        event->accept();
        return;
    }
    event->ignore();
}

bool FloatCanvas::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && magnify) {
            // The gesture's value is the change since the previous step, not the total of the
            // pinch.
            magnify(gesture->value(), canvasPoint(gesture->position()));
            return true;
        }
    }
    return QWidget::event(event);
}
