#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <vector>

/// How close, in points, an edge must come to a target for a moved float to snap to it.
inline constexpr double kFloatSnapDistance = 12;

/// Where a float moved to `proposed` (global, top-left origin) lands: each axis on its own, the
/// nearest of the visible frames' edges (inside them) and other floats' edges (beside them or in
/// line with them) within `distance` of one of the float's edges takes it there; an axis with none
/// in reach keeps its place. Other floats count on an axis only where they lie beside the float
/// along the other axis, within `distance`.
QPointF FloatSnapOrigin(const QRectF& proposed, const std::vector<QRectF>& visibleFrames,
                        const std::vector<QRectF>& otherFloats,
                        double distance = kFloatSnapDistance);

/// The quick sizes of the options menu, as a share of the source's own size.
enum class FloatQuickSize { Actual, Half, Quarter };

/// The share of the source's size a quick size stands for: 1, 1/2 or 1/4.
double FloatQuickSizeFactor(FloatQuickSize size);

/// The frame (global, top-left origin) a float of `frame` takes for `content` points scaled by
/// `factor`: fitted into `visible` (the visible frame of its screen) at the content's aspect,
/// never below `minimum`, with the corner nearest to the same corner of `visible` kept in place,
/// and moved back inside `visible` where it would stick out. Empty content keeps `frame`.
QRectF FloatQuickSizeFrame(const QRectF& frame, const QSizeF& content, double factor,
                           const QRectF& visible, const QSizeF& minimum);
