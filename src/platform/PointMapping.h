#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>

#include <vector>

/// A screen as the X server sees it: its root rectangle in pixels and its device pixels per point.
struct ScaledScreen {
    QRect pixels;        ///< root coordinates
    double scale = 1.0;  ///< device pixels per point

    bool operator==(const ScaledScreen&) const = default;
};

/// Converts between root pixels and global points, the coordinates everything above the platform
/// works in. Like the toolkit, each screen keeps its pixel origin as its point origin and divides
/// what lies inside it by its scale; a rectangle belongs to the screen holding its centre, else
/// the one it overlaps most, else the first. Without screens it is the identity.
class PointMapping {
  public:
    /// The identity mapping.
    PointMapping() = default;
    /// A mapping over `screens`; a scale of 0 or less counts as 1.
    explicit PointMapping(std::vector<ScaledScreen> screens);

    /// A root rectangle in points.
    QRectF pointsFromPixels(const QRectF& pixels) const;
    /// A rectangle in points as root pixels, unrounded.
    QRectF pixelsFromPoints(const QRectF& points) const;
    /// A rectangle in points as whole root pixels: each edge rounds to the nearest pixel, so
    /// rectangles that touch in points touch in pixels, without a gap or an overlap.
    QRect pixelRectFromPoints(const QRectF& points) const;
    /// The scale of the screen a rectangle in points belongs to; 1 without screens.
    double scaleForPoints(const QRectF& points) const;
    /// The screens as given.
    const std::vector<ScaledScreen>& screens() const { return _screens; }

  private:
    /// Index of the screen `area` belongs to, measured against each screen's rectangle in pixels
    /// (`inPoints` false) or in points; -1 without screens.
    int screenFor(const QRectF& area, bool inPoints) const;
    /// The screen's rectangle in points.
    QRectF pointFrame(const ScaledScreen& screen) const;

    std::vector<ScaledScreen> _screens;
};
