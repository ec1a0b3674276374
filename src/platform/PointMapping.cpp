/*
 * Converts rectangles between root pixels and points: screenFor picks one screen, then the offset
 * from that screen's pixel origin, which both spaces share, is scaled. The screen is chosen in the
 * space of the input, so the two directions test different rectangles. A rectangle spanning two
 * screens is converted wholly by the scale of one.
 */
#include "platform/PointMapping.h"

#include <cmath>

PointMapping::PointMapping(std::vector<ScaledScreen> screens) : _screens(std::move(screens)) {
    for (ScaledScreen& s : _screens) {
        // The negated test also catches NaN, so the later divisions by scale need no check of
        // their own.
        if (!(s.scale > 0)) {
            s.scale = 1.0;
        }
    }
}

QRectF PointMapping::pointFrame(const ScaledScreen& screen) const {
    return QRectF(QPointF(screen.pixels.topLeft()), QSizeF(screen.pixels.size()) / screen.scale);
}

int PointMapping::screenFor(const QRectF& area, bool inPoints) const {
    if (_screens.empty()) {
        return -1;
    }
    auto frameOf = [&](const ScaledScreen& s) {
        return inPoints ? pointFrame(s) : QRectF(s.pixels);
    };
    const QPointF centre = area.center();
    for (std::size_t i = 0; i < _screens.size(); ++i) {
        const QRectF f = frameOf(_screens[i]);
        // Half-open, so a point on the seam of two screens belongs to one of them only.
        if (centre.x() >= f.left() && centre.x() < f.right() && centre.y() >= f.top() &&
            centre.y() < f.bottom()) {
            return int(i);
        }
    }
    // The centre can lie in a gap or beyond every screen. The strict comparison below lets the
    // earlier screen win a tie and keeps index 0 when nothing overlaps.
    int best = 0;
    double bestArea = 0;
    for (std::size_t i = 0; i < _screens.size(); ++i) {
        const QRectF common = frameOf(_screens[i]).intersected(area);
        const double overlap = common.isEmpty() ? 0 : common.width() * common.height();
        if (overlap > bestArea) {
            bestArea = overlap;
            best = int(i);
        }
    }
    return best;
}

QRectF PointMapping::pointsFromPixels(const QRectF& pixels) const {
    const int i = screenFor(pixels, false);
    if (i < 0) {
        return pixels;
    }
    const ScaledScreen& s = _screens[i];
    const QPointF origin(s.pixels.topLeft());
    // With a screen at x 1920 and scale 2, pixel x 2120 and width 400 become x 1920 + 200 / 2 =
    // 2020 and width 200.
    return QRectF(origin + (pixels.topLeft() - origin) / s.scale, pixels.size() / s.scale);
}

QRectF PointMapping::pixelsFromPoints(const QRectF& points) const {
    const int i = screenFor(points, true);
    if (i < 0) {
        return points;
    }
    const ScaledScreen& s = _screens[i];
    const QPointF origin(s.pixels.topLeft());
    return QRectF(origin + (points.topLeft() - origin) * s.scale, points.size() * s.scale);
}

QRect PointMapping::pixelRectFromPoints(const QRectF& points) const {
    const QRectF p = pixelsFromPoints(points);
    // Every edge rounds the same way (half up), whichever rectangle it belongs to.
    auto edge = [](double v) { return int(std::floor(v + 0.5)); };
    const int left = edge(p.left());
    const int top = edge(p.top());
    // The size comes from the rounded edges, not from a rounded width. At scale 1.5 and origin 0,
    // points 1 to 2 give pixels 2 to 3, and points 2 to 3 give 3 to 5.
    return QRect(left, top, edge(p.right()) - left, edge(p.bottom()) - top);
}

double PointMapping::scaleForPoints(const QRectF& points) const {
    const int i = screenFor(points, true);
    return i < 0 ? 1.0 : _screens[i].scale;
}
