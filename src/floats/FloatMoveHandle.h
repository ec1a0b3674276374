#pragma once

#include "floats/FloatWindowDrag.h"

#include <QAbstractButton>

class QPainter;

/// The round handle at a zoomed-in float's bottom right corner: dragging it moves the window,
/// since dragging the picture pans it then.
class FloatMoveHandle : public QAbstractButton {
  public:
    /// Makes the handle with its symbol and tool tip.
    explicit FloatMoveHandle(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    FloatWindowDrag _drag;
};

/// Paints the dark round disc with a light rim that the float's handle and marks sit on, filling
/// `bounds`; returns the circle drawn.
QRectF PaintFloatDisc(QPainter& painter, const QRect& bounds);
