/*
 * Computes a float's sizes, positions, zoom and resizing from its arguments alone, with no state
 * kept between calls. The results build on each other: FloatLayoutControls feeds FloatBarFrame,
 * and both feed FloatStatusFrame. FloatZoomTo and FloatPanBy do not limit the offset they return,
 * so FloatClampPan has to follow where the picture must stay within its pan limit. The initial
 * origin and the frames inside the canvas have y upward, while the resize functions have y
 * downward.
 */
#include "floats/FloatGeometry.h"

#include "capture/OVTrack.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {
constexpr double kBoxWidth = 420;
constexpr double kBoxHeight = 290;
constexpr double kSmallestSide = 24;
constexpr double kCascadeStep = 24;
constexpr unsigned long long kCascadeLength = 7;
constexpr double kMargin = 26;
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 10;
}  // namespace

QSizeF FloatContentSize(const QSizeF& sourceSize, const QRectF& crop) {
    return crop.isEmpty() || CropOutside(sourceSize, crop) ? sourceSize : crop.size();
}

QSizeF FloatInitialSize(const QSizeF& content) {
    // The smaller ratio lets both sides fit: 1920 x 1080 gives min(0.219, 0.269), so 420 x 236.25.
    // Small pictures are enlarged the same way. The floor of 24 can bend the aspect of very long
    // ones.
    const double k = std::min(kBoxWidth / std::max(content.width(), 1.0),
                              kBoxHeight / std::max(content.height(), 1.0));
    return QSizeF(std::max(content.width() * k, kSmallestSide),
                  std::max(content.height() * k, kSmallestSide));
}

double FloatCascadeShift(unsigned long long n) {
    return double(n % kCascadeLength) * kCascadeStep;
}

QPointF FloatInitialOrigin(long long placement, const QRectF& visible, const QSizeF& size,
                           double d) {
    // The origin is the panel's lower left corner, so right and top take off the panel's size. The
    // signs of d move every corner placement inward.
    const double right = visible.x() + visible.width() - size.width() - kMargin - d;
    const double top = visible.y() + visible.height() - size.height() - kMargin - d;
    const double left = visible.x() + kMargin + d;
    const double bottom = visible.y() + kMargin + d;
    switch (placement) {
        case 1:
            return QPointF(left, top);
        case 2:
            return QPointF(right, bottom);
        case 3:
            return QPointF(left, bottom);
        case 4:
            // With y upward, adding d to x and taking it from y cascades to the right and down.
            return QPointF(visible.x() + visible.width() / 2 - size.width() / 2 + d,
                           visible.y() + visible.height() / 2 - size.height() / 2 - d);
        default:
            return QPointF(right, top);
    }
}

QSizeF FloatMinimumSize(const QSizeF& content) {
    // 1600 x 900 gives 106.7 x 24. The height is only a floor: FloatResizeFrame, given the same
    // aspect, turns that width into a height of 60.
    const double width = 60 * content.width() / std::max(content.height(), 1.0);
    return QSizeF(std::max(40.0, std::min(120.0, width)), kSmallestSide);
}

FloatZoom FloatZoomTo(const FloatZoom& zoom, double target, const QPointF& anchor,
                      const QRectF& canvas) {
    if (!std::isfinite(target) || canvas.width() <= 0 || canvas.height() <= 0) {
        return zoom;
    }
    const double z = std::clamp(target, kMinZoom, kMaxZoom);
    if (z == zoom.scale) {
        return zoom;
    }
    const double r = z / zoom.scale;
    // The anchor as a fraction of the canvas, measured from its centre, which is the unit of the
    // offset. The distance between anchor and picture centre grows by r, so the point under the
    // anchor stays put. Zooming from 1 to 2 at a.x = 0.25 with offset 0 gives 0.25 + 2 * (0 -
    // 0.25) = -0.25.
    const QPointF a((anchor.x() - (canvas.x() + canvas.width() / 2)) / canvas.width(),
                    (anchor.y() - (canvas.y() + canvas.height() / 2)) / canvas.height());
    return FloatZoom{z, a + r * (zoom.offset - a)};
}

QPointF FloatPanLimit(double scale, const QSizeF& content, const QSizeF& canvas) {
    if (canvas.isEmpty() || content.width() <= 0 || content.height() <= 0) {
        return QPointF();
    }
    // f is the fitted scale times the zoom, and half of the overflow may be panned to either side.
    // For 1600 x 900 in 400 x 300 at scale 2, f is 0.5 and the picture 800 x 450, so the limits
    // are 0.5 and 0.25.
    const double f =
        std::min(canvas.width() / content.width(), canvas.height() / content.height()) * scale;
    return QPointF(std::max((f * content.width() / canvas.width() - 1) / 2, 0.0),
                   std::max((f * content.height() / canvas.height() - 1) / 2, 0.0));
}

FloatZoom FloatClampPan(const FloatZoom& zoom, const QSizeF& content, const QSizeF& canvas) {
    // An axis without overflow has limit 0, which puts the picture back in the centre there.
    const QPointF m = FloatPanLimit(zoom.scale, content, canvas);
    return FloatZoom{zoom.scale, QPointF(std::clamp(zoom.offset.x(), -m.x(), m.x()),
                                         std::clamp(zoom.offset.y(), -m.y(), m.y()))};
}

std::optional<FloatZoom> FloatPanBy(const FloatZoom& zoom, double dx, double dy,
                                    const QSizeF& canvas) {
    if (zoom.scale <= 1 || canvas.width() <= 0 || canvas.height() <= 0) {
        return std::nullopt;
    }
    return FloatZoom{zoom.scale, QPointF(zoom.offset.x() + dx / canvas.width(),
                                         zoom.offset.y() - dy / canvas.height())};
}

QRectF FloatMoveHandleFrame(const QRectF& bounds) {
    // Taking off 10 leaves 5 points on both sides. Below 22 points the handle stays at 12 and uses
    // up part of the far gap.
    const double h = std::clamp(std::min(bounds.width(), bounds.height()) - 10, 12.0, 30.0);
    return QRectF(bounds.x() + bounds.width() - h - 5, bounds.y() + 5, h, h);
}

QRectF FloatPauseMarkFrame(const QRectF& bounds) {
    // Half the shorter side less the inset of 6 keeps the mark within the lower left quarter,
    // until the floor of 10 applies: 40 points give 14.
    const double side = std::clamp(std::min(bounds.width(), bounds.height()) / 2 - 6, 10.0, 20.0);
    return QRectF(bounds.x() + 6, bounds.y() + 6, side, side);
}

QRectF FloatClickThroughMarkFrame(const QRectF& bounds, bool pauseMarkShown) {
    const QRectF pause = FloatPauseMarkFrame(bounds);
    return pauseMarkShown ? pause.translated(pause.width() + 4, 0) : pause;
}

FloatControlsLayout FloatLayoutControls(const QRectF& bounds, bool statusShown, double zoomScale) {
    FloatControlsLayout layout;
    // Narrow canvases give up the inset before the bar: 34 points or more keep 5, 30 leave 3, and
    // 24 or less leave none.
    layout.inset = std::clamp((bounds.width() - 24) / 2, 0.0, 5.0);
    layout.available = bounds.width() - 2 * layout.inset;
    const double a = layout.available;
    // Under 52 points just one of close and options fits: close while a status shows, otherwise
    // options. A canvas 130 wide has 120 available and shows close, options, hide and pause, but
    // not pin or reset.
    layout.close = !(a < 52 && !statusShown);
    layout.options = !(a < 52 && statusShown);
    layout.hide = a >= 80;
    layout.pause = a >= 110;
    layout.pin = a >= 140;
    // The tolerance keeps rounding left over from zoom steps from counting as a zoom.
    layout.reset = a >= 170 && std::abs(zoomScale - 1) >= 0.00001;
    return layout;
}

QRectF FloatBarFrame(const QRectF& bounds, const FloatControlsLayout& layout, double buttonsWidth) {
    // Unlike the mark frames, this counts from 0 and not from bounds.x() and bounds.y(), so the
    // bounds must start at the origin. The same holds for FloatStatusFrame.
    const double b = std::min(bounds.height(), 30.0);
    return QRectF(layout.inset, std::max(0.0, bounds.height() - b - 5),
                  std::min(layout.available, buttonsWidth + 12), b);
}

QRectF FloatStatusFrame(const QRectF& bounds, const FloatControlsLayout& layout, const QRectF& bar,
                        const std::function<double(double width)>& textHeight) {
    const double i = layout.inset;
    // bar.y() is the bar's lower edge, so this is the room beneath it less a gap of 4.
    const double below = std::max(0.0, bar.y() - 4);
    QRectF box(i, 0, layout.available, below);
    if (textHeight(layout.available) > below) {
        const double x = bar.x() + bar.width() + 4;
        box = QRectF(x, 0, std::max(0.0, bounds.width() - i - x), bounds.height());
    }
    // Measured again because the box beside the bar has another width. Text 30.2 high in a box of
    // 61 gets 31 and starts at y 15; taller text is cut to the box.
    const double height = std::min(box.height(), std::ceil(textHeight(box.width())));
    const double y = std::floor(box.y() + (box.height() - height) / 2);
    return QRectF(box.x(), y, box.width(), height);
}

QRectF FloatResizeFrame(const QRectF& start, unsigned edges, const QPointF& delta, double aspect,
                        const QSizeF& minimum) {
    // Written as a negation so that a NaN aspect is turned away too.
    if (start.isEmpty() || !(aspect > 0) || edges == 0) {
        return start;
    }
    const bool horizontal = edges & (kFloatEdgeLeft | kFloatEdgeRight);
    const bool vertical = edges & (kFloatEdgeTop | kFloatEdgeBottom);
    // Moving a left or top edge in the negative direction enlarges the panel, hence the changed
    // sign.
    const double dw = (edges & kFloatEdgeRight)  ? delta.x()
                      : (edges & kFloatEdgeLeft) ? -delta.x()
                                                 : 0;
    const double dh = (edges & kFloatEdgeBottom) ? delta.y()
                      : (edges & kFloatEdgeTop)  ? -delta.y()
                                                 : 0;
    // A corner follows whichever side moved more, relative to its length.
    const bool byWidth =
        horizontal && (!vertical || std::abs(dw) / start.width() >= std::abs(dh) / start.height());
    // A drag past the opposite edge shrinks to the minimum, never to a negative size.
    double w = std::max(1.0, byWidth ? start.width() + dw : (start.height() + dh) * aspect);
    double h = w / aspect;
    // One factor for both sides keeps the aspect. From 200 x 100, pulling the right edge in by 170
    // leaves 30 x 15; a minimum of 120 x 24 then needs factor 4 and gives 120 x 60.
    const double grow = std::max({1.0, minimum.width() / w, minimum.height() / h});
    w *= grow;
    h *= grow;
    // Computed from the final size, so a left or top drag that reaches the minimum stops there
    // instead of pushing the opposite edge along.
    const double x = (edges & kFloatEdgeLeft) ? start.x() + start.width() - w : start.x();
    const double y = (edges & kFloatEdgeTop) ? start.y() + start.height() - h : start.y();
    return QRectF(x, y, w, h);
}

unsigned FloatEdgesAt(const QPointF& point, const QSizeF& size, double margin, double corner) {
    // A rounded corner cuts away the band's corner square, so corners grab further in along
    // both sides; on a panel too small for two zones the nearer side wins.
    const double halfWidth = size.width() / 2;
    const double halfHeight = size.height() / 2;
    // The half size caps the zones so that they meet without overlapping: on a panel 20 wide with
    // corner 14, x below 10 is left and the rest right.
    const bool left = point.x() < std::min(corner, halfWidth);
    const bool right = !left && point.x() >= size.width() - std::min(corner, halfWidth);
    const bool top = point.y() < std::min(corner, halfHeight);
    const bool bottom = !top && point.y() >= size.height() - std::min(corner, halfHeight);
    if ((left || right) && (top || bottom)) {
        return (left ? kFloatEdgeLeft : kFloatEdgeRight) | (top ? kFloatEdgeTop : kFloatEdgeBottom);
    }
    // With a margin no larger than the corner reach, at most one edge is set from here on, since a
    // point near two sides has already returned. With 6 and 14 on 200 x 100, (12, 3) grabs the top
    // left corner and (50, 3) only the top.
    unsigned edges = 0;
    if (point.x() < margin) {
        edges |= kFloatEdgeLeft;
    } else if (point.x() >= size.width() - margin) {
        edges |= kFloatEdgeRight;
    }
    if (point.y() < margin) {
        edges |= kFloatEdgeTop;
    } else if (point.y() >= size.height() - margin) {
        edges |= kFloatEdgeBottom;
    }
    return edges;
}
