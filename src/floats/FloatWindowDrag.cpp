#include "floats/FloatWindowDrag.h"

#include "core/SourceGeometry.h"
#include "floats/FloatPanel.h"
#include "floats/FloatSnapping.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QWidget>

namespace {

/// The visible frames of the screens (global, top-left origin).
std::vector<QRectF> VisibleFrames() {
    std::vector<QRectF> frames;
    if (!HasCurrentPlatform()) {
        return frames;
    }
    const std::vector<ScreenInfo> screens = CurrentPlatform().windowServer().screens();
    for (const ScreenInfo& screen : screens) {
        frames.push_back(QuartzFromAppKit(screen.visibleFrame, screens));
    }
    return frames;
}

/// The frames of the other floats on screen.
std::vector<QRectF> OtherFloatFrames(const QWidget* moving) {
    std::vector<QRectF> frames;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const auto* panel = dynamic_cast<const FloatPanel*>(widget);
        // The moving window is left out because it would otherwise snap to its own edges; hidden
        // and closed floats offer no edge the user can see.
        if (panel != nullptr && panel != moving && panel->isVisible() && !panel->floatClosed()) {
            frames.emplace_back(panel->frameGeometry());
        }
    }
    return frames;
}

}  // namespace

void FloatWindowDrag::begin(QWidget* widget, const QPointF& globalPress,
                            const QPointF& localPress) {
    QWidget* window = widget->window();
    _following = true;
    _pressFrame = HasCurrentPlatform() && CurrentPlatform().panels().pointerKeepsPressFrame();
    _pressOrigin = QPointF(window->pos());
    _grab = _pressFrame ? QPointF(widget->mapTo(window, localPress.toPoint()))
                        : globalPress - _pressOrigin;
}

bool FloatWindowDrag::follow(QWidget* widget, const QPointF& globalPointer,
                             const QPointF& localPointer, bool free) {
    if (!_following) {
        return false;
    }
    QWidget* window = widget->window();
    // In the press-time frame the pointer's place in the window, from the window's origin at the
    // press, is where the pointer is; the toolkit's global place would count every move again.
    QPointF origin =
        _pressFrame ? _pressOrigin + QPointF(widget->mapTo(window, localPointer.toPoint())) - _grab
                    : globalPointer - _grab;
    if (!free) {
        origin = FloatSnapOrigin(QRectF(origin, QSizeF(window->size())), VisibleFrames(),
                                 OtherFloatFrames(window));
    }
    window->move(origin.toPoint());
    return true;
}
