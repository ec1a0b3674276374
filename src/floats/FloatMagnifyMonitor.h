#pragma once

#include "floats/OVFloatPinchRoute.h"

#include <QPointF>
#include <cstdint>

class FloatCanvas;
class FloatPanel;
class QWidget;

/// One pinch step as the window system reports it.
struct PinchStep {
    std::uint64_t timestamp = 0;  ///< 0 when the event carries none
    std::uint64_t phase = 0;      ///< PinchPhase bits
    double magnification = 0;
};

/// A float was made: counts it among the clients of the application's pinch monitor, which is
/// installed while at least one float exists.
void AttachMagnifyMonitor();
/// A float closed or went away (once per float): forgets its window and removes the monitor with
/// the last float.
void DetachMagnifyMonitor(long long window);
/// True while the application's pinch monitor is installed.
bool MagnifyMonitorInstalled();
/// The router of pinches of the application's own events; none while no float exists.
OVFloatPinchRoute* WindowlessPinch();

/// The canvas of a window when it is a float panel on screen whose float is not closed; else none.
FloatCanvas* VisibleFloatCanvas(QWidget* window);
/// Applies one pinch step to a canvas around `anchor` (canvas coordinates), unless the same step
/// came through the other source already.
void ApplyFloatMagnify(FloatCanvas* canvas, const PinchStep& step, PinchSource source,
                       const QPointF& anchor);
/// The pointer entered (true) or left a float: follows which float is hovered.
void TrackExternalMagnify(FloatPanel* panel, bool hovering);
/// The float window the pointer is over; 0 when none.
long long HoveredFloatWindow();
/// Makes a float the key window when the user starts to work with it, so later input reaches it.
void FocusForFloatInteraction(FloatPanel* panel);
