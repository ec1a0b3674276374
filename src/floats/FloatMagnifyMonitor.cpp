/*
 * Turns pinch gestures over a float into calls of its canvas's magnify callback. While at least
 * one client is attached, an application-wide event filter finds the canvas of the window under
 * the gesture and passes each sample to ApplyFloatMagnify, which drops those reported as already
 * applied. The filter, the pinch route, the client count and the hovered window live in one shared
 * state without locking, so each AttachMagnifyMonitor needs its own DetachMagnifyMonitor, on the
 * same thread.
 */
#include "floats/FloatMagnifyMonitor.h"

#include "floats/FloatCanvas.h"
#include "floats/FloatPanel.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointer>
#include <memory>

namespace {

/// Catches pinch events anywhere in the application's floats, so a pinch over a float's bar or
/// status still zooms its picture.
class LocalPinchFilter : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

/// The module's state: one per application, main thread only.
struct MonitorState {
    unsigned clients = 0;
    std::unique_ptr<LocalPinchFilter> filter;
    std::unique_ptr<OVFloatPinchRoute> windowless;
    long long hoveredWindow = 0;
    RecentPinchSamples samples;
};

MonitorState& State() {
    static MonitorState state;
    return state;
}

std::uint64_t PhaseOf(Qt::NativeGestureType type) {
    switch (type) {
        case Qt::BeginNativeGesture:
            return kPinchPhaseBegan;
        case Qt::EndNativeGesture:
            return kPinchPhaseEnded;
        default:
            // Zoom events have no phase of their own; the start and end of a pinch arrive as
            // separate events.
            return kPinchPhaseChanged;
    }
}

bool LocalPinchFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::NativeGesture) {
        return false;
    }
    // Each event reaches the native window first and then the widget; take it at the widget.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) {
        return false;
    }
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    const Qt::NativeGestureType type = gesture->gestureType();
    if (type != Qt::ZoomNativeGesture && type != Qt::BeginNativeGesture &&
        type != Qt::EndNativeGesture) {
        return false;
    }
    QWidget* window = widget->window();
    auto* panel = dynamic_cast<FloatPanel*>(window);
    // Done at the start only, so that a pinch asks for focus once and not at every step.
    if (type == Qt::BeginNativeGesture && panel != nullptr) {
        FocusForFloatInteraction(panel);
    }
    FloatCanvas* canvas = VisibleFloatCanvas(window);
    const std::uint64_t phase = PhaseOf(type);
    OVFloatPinchRoute* route = State().windowless.get();
    if (canvas == nullptr) {
        // The route is told of the phase even off a float, with 0 as the window.
        if (route != nullptr) {
            route->windowForPhase(phase, 0);
        }
        return false;
    }
    if (route != nullptr) {
        // panel cannot be null here, because VisibleFloatCanvas yields a canvas only for a
        // FloatPanel.
        route->windowForPhase(phase, panel->windowNumber());
    }
    // The position belongs to the widget that got the event, perhaps a button of the bar, so it
    // goes through global coordinates to reach the canvas.
    const QPointF local = canvas->mapFromGlobal(widget->mapToGlobal(gesture->position()));
    const PinchStep step{gesture->timestamp(), phase,
                         type == Qt::ZoomNativeGesture ? gesture->value() : 0.0};
    ApplyFloatMagnify(canvas, step, PinchSource::Application, canvas->canvasPoint(local));
    // Accepted, or the application hands the event on to each parent widget in turn.
    event->accept();
    return true;
}

}  // namespace

void AttachMagnifyMonitor() {
    MonitorState& state = State();
    if (++state.clients == 1) {
        state.windowless = std::make_unique<OVFloatPinchRoute>();
        state.filter = std::make_unique<LocalPinchFilter>();
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->installEventFilter(state.filter.get());
        }
    }
}

void DetachMagnifyMonitor(long long window) {
    MonitorState& state = State();
    // Window state is cleared before the client count is looked at, so it happens even when no
    // client is left.
    if (window != 0 && window == state.hoveredWindow) {
        state.hoveredWindow = 0;
    }
    if (state.windowless) {
        state.windowless->forgetWindow(window);
    }
    // The count is unsigned: going below 0 would wrap to a huge number, and the next attach would
    // not install the filter.
    if (state.clients == 0) {
        return;
    }
    if (--state.clients == 0) {
        if (QCoreApplication* app = QCoreApplication::instance(); app && state.filter) {
            app->removeEventFilter(state.filter.get());
        }
        state.filter.reset();
        state.windowless.reset();
    }
}

bool MagnifyMonitorInstalled() {
    return State().filter != nullptr;
}

OVFloatPinchRoute* WindowlessPinch() {
    return State().windowless.get();
}

FloatCanvas* VisibleFloatCanvas(QWidget* window) {
    auto* panel = dynamic_cast<FloatPanel*>(window);
    if (panel == nullptr || !panel->isVisible() || panel->floatClosed()) {
        return nullptr;
    }
    return panel->canvas();
}

void ApplyFloatMagnify(FloatCanvas* canvas, const PinchStep& step, PinchSource source,
                       const QPointF& anchor) {
    if (canvas == nullptr) {
        return;
    }
    // The same call asks and records, so it must run just once per sample.
    if (State().samples.alreadyAppliedElseRecord(step.timestamp, step.phase, step.magnification,
                                                 source)) {
        return;
    }
    // Calling an empty std::function would throw.
    if (canvas->magnify) {
        canvas->magnify(step.magnification, anchor);
    }
}

void TrackExternalMagnify(FloatPanel* panel, bool hovering) {
    MonitorState& state = State();
    const long long window = panel != nullptr ? panel->windowNumber() : 0;
    if (hovering && VisibleFloatCanvas(panel) != nullptr) {
        // X11 has no listen-only tap for gestures meant for other clients: pinches reach the
        // float under the pointer directly, so only the hovered float is remembered.
        state.hoveredWindow = window;
        return;
    }
    // Only the remembered window may clear the entry. If the pointer enters float B before A
    // reports its leave, B stays remembered.
    if (window != 0 && window == state.hoveredWindow) {
        state.hoveredWindow = 0;
    }
}

long long HoveredFloatWindow() {
    return State().hoveredWindow;
}

void FocusForFloatInteraction(FloatPanel* panel) {
    // This also ends the call for a null panel, so the code below may dereference it.
    if (VisibleFloatCanvas(panel) == nullptr) {
        return;
    }
    if (QGuiApplication::applicationState() == Qt::ApplicationActive && panel->isActiveWindow()) {
        return;
    }
    panel->makeKeyWindow();
}
