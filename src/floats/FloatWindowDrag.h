#pragma once

#include <QPointF>

class QWidget;

/// Moves a float's window with the pointer: by the window manager's own move when it offers one,
/// else by following the pointer here.
class FloatWindowDrag {
  public:
    /// Starts moving the window of `widget` from a press at a global pointer position.
    void begin(QWidget* widget, const QPointF& globalPress);
    /// Follows the pointer; true while this drag moves the window itself.
    bool follow(QWidget* widget, const QPointF& globalPointer);
    /// The button was released.
    void end() { _following = false; }

  private:
    bool _following = false;
    QPointF _grab;  ///< the pointer's offset from the window's origin
};
