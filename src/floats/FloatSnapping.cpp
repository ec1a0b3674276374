#include "floats/FloatSnapping.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

/// The best shift of one axis so far: the smallest in size wins.
struct AxisSnap {
    std::optional<double> shift;

    void consider(double from, double to, double distance) {
        const double delta = to - from;
        if (std::abs(delta) <= distance && (!shift || std::abs(delta) < std::abs(*shift))) {
            shift = delta;
        }
    }
};

/// True when [a0, a1] and [b0, b1] overlap or come within `gap` of each other.
bool Beside(double a0, double a1, double b0, double b1, double gap) {
    return a0 <= b1 + gap && b0 <= a1 + gap;
}

}  // namespace

QPointF FloatSnapOrigin(const QRectF& proposed, const std::vector<QRectF>& visibleFrames,
                        const std::vector<QRectF>& otherFloats, double distance) {
    AxisSnap x, y;
    const double left = proposed.left(), right = proposed.right();
    const double top = proposed.top(), bottom = proposed.bottom();
    for (const QRectF& screen : visibleFrames) {
        // Only screens the float is on or next to: a far monitor's edges are not in reach.
        if (!Beside(left, right, screen.left(), screen.right(), distance) ||
            !Beside(top, bottom, screen.top(), screen.bottom(), distance)) {
            continue;
        }
        x.consider(left, screen.left(), distance);
        x.consider(right, screen.right(), distance);
        y.consider(top, screen.top(), distance);
        y.consider(bottom, screen.bottom(), distance);
    }
    for (const QRectF& other : otherFloats) {
        if (Beside(top, bottom, other.top(), other.bottom(), distance)) {
            x.consider(left, other.right(), distance);   // to its right
            x.consider(right, other.left(), distance);   // to its left
            x.consider(left, other.left(), distance);    // left edges in line
            x.consider(right, other.right(), distance);  // right edges in line
        }
        if (Beside(left, right, other.left(), other.right(), distance)) {
            y.consider(top, other.bottom(), distance);
            y.consider(bottom, other.top(), distance);
            y.consider(top, other.top(), distance);
            y.consider(bottom, other.bottom(), distance);
        }
    }
    return proposed.topLeft() + QPointF(x.shift.value_or(0), y.shift.value_or(0));
}

double FloatQuickSizeFactor(FloatQuickSize size) {
    switch (size) {
        case FloatQuickSize::Actual:
            return 1;
        case FloatQuickSize::Half:
            return 0.5;
        case FloatQuickSize::Quarter:
            return 0.25;
    }
    return 1;
}

QRectF FloatQuickSizeFrame(const QRectF& frame, const QSizeF& content, double factor,
                           const QRectF& visible, const QSizeF& minimum) {
    if (content.width() <= 0 || content.height() <= 0 || !(factor > 0) || visible.isEmpty()) {
        return frame;
    }
    QSizeF size = content * factor;
    if (size.width() > visible.width() || size.height() > visible.height()) {
        size = size.scaled(visible.size(), Qt::KeepAspectRatio);
    }
    if (size.width() < minimum.width() || size.height() < minimum.height()) {
        size = size.scaled(minimum, Qt::KeepAspectRatioByExpanding);
    }
    // The corner of the float nearest to the same corner of its screen stays where it is.
    const bool right = frame.center().x() > visible.center().x();
    const bool bottom = frame.center().y() > visible.center().y();
    const double x = right ? frame.right() - size.width() : frame.left();
    const double y = bottom ? frame.bottom() - size.height() : frame.top();
    QRectF target(QPointF(x, y), size);
    // Back inside the screen, the top left winning when the float is larger than the screen.
    target.moveLeft(
        std::max(visible.left(), std::min(target.left(), visible.right() - size.width())));
    target.moveTop(
        std::max(visible.top(), std::min(target.top(), visible.bottom() - size.height())));
    return target;
}
