#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <optional>

/// The size of a source's picture in points: its crop when it has one inside the source, else
/// its whole size.
QSizeF FloatContentSize(const QSizeF& sourceSize, const QRectF& crop);

/// The initial panel size: the picture fitted into 420 x 290 points at its own aspect, never
/// below 24 points a side.
QSizeF FloatInitialSize(const QSizeF& content);

/// The cascade shift of the n-th float opened while n others are open: 24 points a step, starting
/// over with the eighth.
double FloatCascadeShift(unsigned long long n);

/// The initial panel origin for a "placement" setting (0 top right, 1 top left, 2 bottom right,
/// 3 bottom left, 4 centre, anything else top right), 26 points in from the visible frame `V`,
/// shifted by the cascade `d`. Window-system convention: y grows upward.
QPointF FloatInitialOrigin(long long placement, const QRectF& visible, const QSizeF& size,
                           double shift);

/// The smallest panel size: a 60-point-high picture of the content's aspect, kept between 40 and
/// 120 points wide, and 24 points high.
QSizeF FloatMinimumSize(const QSizeF& content);

/// Zoom and pan of a float's picture.
struct FloatZoom {
    double scale = 1;  ///< 0.1 to 10
    QPointF offset;    ///< the picture's centre moved by offset times the canvas size

    bool operator==(const FloatZoom&) const = default;
};

/// Zooms to `target` (clamped to 0.1 - 10) keeping the picture point under `anchor` (canvas
/// coordinates) in place; unchanged for a target that is not finite or an empty canvas.
FloatZoom FloatZoomTo(const FloatZoom& zoom, double target, const QPointF& anchor,
                      const QRectF& canvas);

/// The largest pan per axis, as a fraction of the canvas, for a picture of `content` points
/// fitted into `canvas` and zoomed by `scale`; 0 when the picture does not overflow.
QPointF FloatPanLimit(double scale, const QSizeF& content, const QSizeF& canvas);

/// The zoom with its offset clamped to the pan limit.
FloatZoom FloatClampPan(const FloatZoom& zoom, const QSizeF& content, const QSizeF& canvas);

/// Pans a zoomed-in picture by dx, dy points (y upward as the window system reports drags); none
/// when not zoomed in or the canvas is empty.
std::optional<FloatZoom> FloatPanBy(const FloatZoom& zoom, double dx, double dy,
                                    const QSizeF& canvas);

/// The move handle's frame in a canvas of `bounds` (y upward): bottom right, 5 points in, a side
/// of min(width, height) - 10 kept between 12 and 30.
QRectF FloatMoveHandleFrame(const QRectF& bounds);
/// The pause mark of a paused float (canvas bounds, y upward): a small circle at the bottom left
/// corner, away from the bar at the top left and the move handle at the bottom right.
QRectF FloatPauseMarkFrame(const QRectF& bounds);
/// The click-through mark (canvas bounds, y upward): the pause mark's size, in its place, or
/// beside it while the pause mark shows too.
QRectF FloatClickThroughMarkFrame(const QRectF& bounds, bool pauseMarkShown);

/// Which controls a float of a given width shows, and where its bar goes.
struct FloatControlsLayout {
    bool close = true;
    bool pause = true;
    bool pin = true;
    bool hide = true;
    bool reset = true;
    bool options = true;
    double inset = 0;      ///< horizontal inset of the bar
    double available = 0;  ///< width the bar may use
};

/// Chooses the controls for a canvas `bounds`: the least needed go first as the width shrinks;
/// with a status on show, the options button gives way before the close button.
FloatControlsLayout FloatLayoutControls(const QRectF& bounds, bool statusShown, double zoomScale);

/// The bar's frame (y upward: top left of the canvas) for the buttons' needed width.
QRectF FloatBarFrame(const QRectF& bounds, const FloatControlsLayout& layout, double buttonsWidth);

/// The status label's frame (y upward): below the bar when its height at the bar's width fits
/// there, else beside the bar; centred vertically in that box and never taller than the text.
/// `textHeight` gives the wrapped text's height for a width.
QRectF FloatStatusFrame(const QRectF& bounds, const FloatControlsLayout& layout, const QRectF& bar,
                        const std::function<double(double width)>& textHeight);

/// Which edges of a panel a resize drag holds.
enum FloatEdge : unsigned {
    kFloatEdgeLeft = 1,
    kFloatEdgeTop = 2,
    kFloatEdgeRight = 4,
    kFloatEdgeBottom = 8
};

/// The panel's frame (top-left origin) after dragging `edges` by `delta` from `start`, keeping
/// the aspect ratio `aspect` (width / height) and the minimum size; the opposite edge or corner
/// stays in place.
QRectF FloatResizeFrame(const QRectF& start, unsigned edges, const QPointF& delta, double aspect,
                        const QSizeF& minimum);

/// The edges a press at `point` (panel coordinates) grabs: two edges within `corner` of a corner
/// along both sides, else one edge within `margin` of a side; 0 inside.
unsigned FloatEdgesAt(const QPointF& point, const QSizeF& size, double margin, double corner);
