#pragma once

#include <QPointF>

class QWidget;

/// Moves a float's window with the pointer, snapping it to the screens' visible frames and to the
/// other floats on screen. The move is our own rather than the window manager's, which could not
/// snap.
class FloatWindowDrag {
  public:
    /// Starts moving the window of `widget` from a press at a global pointer position, which
    /// is at `localPress` in the widget.
    void begin(QWidget* widget, const QPointF& globalPress, const QPointF& localPress);
    /// Follows the pointer (global, and in the widget), snapping unless `free` (Shift held); true
    /// while a drag goes on.
    bool follow(QWidget* widget, const QPointF& globalPointer, const QPointF& localPointer,
                bool free);
    /// The button was released.
    void end() { _following = false; }

  private:
    bool _following = false;
    QPointF _grab;             ///< the pointer's offset from the window's origin
    bool _pressFrame = false;  ///< see PanelService::pointerKeepsPressFrame
    QPointF _pressOrigin;      ///< the window's origin at the press
};
