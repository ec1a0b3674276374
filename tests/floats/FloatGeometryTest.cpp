// Float geometry: size, cascade and placement, zoom and pan, controls by width, pinch routing.

#include "floats/FloatGeometry.h"
#include "floats/OVFloatPinchRoute.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Pins down the arithmetic of a float's geometry with worked numbers, then the routing and
// de-duplication of pinch steps. The geometry functions are pure: each result depends on its
// arguments alone, so most tests are tables of inputs and expected frames. The vertical axis
// differs between groups: placement, panning, the bar and the status text count y upward, while
// resizing and edge grabbing count it downward. The pinch tests instead drive objects that
// remember earlier calls, so the order of their lines is part of what they check.
TEST(FloatGeometry, initialSizeFitsTheBoxAtTheSourceAspect) {
    EXPECT_EQ(FloatInitialSize(QSizeF(1920, 1080)), QSizeF(420, 236.25));
    EXPECT_EQ(FloatInitialSize(QSizeF(100, 2000)), QSizeF(24, 290)) << "the narrow side held at 24";
    EXPECT_EQ(FloatInitialSize(QSizeF(0, 0)), QSizeF(24, 24)) << "an empty source still opens";
    EXPECT_EQ(FloatContentSize(QSizeF(800, 600), QRectF(10, 10, 200, 100)), QSizeF(200, 100));
    EXPECT_EQ(FloatContentSize(QSizeF(800, 600), QRectF()), QSizeF(800, 600));
    // The widths agree with 60 times the aspect, held between 40 and 120: 60 x 1920 / 1080 is
    // 106.67, 60 x 0.05 is 3 and rises to 40, and 60 x 40 is 2400 and drops to 120. QSizeF
    // compares approximately, so the long fraction need not match to the last bit.
    EXPECT_EQ(FloatMinimumSize(QSizeF(1920, 1080)), QSizeF(106.66666666666667, 24));
    EXPECT_EQ(FloatMinimumSize(QSizeF(100, 2000)), QSizeF(40, 24));
    EXPECT_EQ(FloatMinimumSize(QSizeF(4000, 100)), QSizeF(120, 24));
}

// The expected origins encode a 26-point margin and a 24-point cascade step. Placement 0 is the
// top right corner: x is 1000 - 200 - 26 = 774 and y is 800 - 100 - 26 = 674. Unknown placements,
// here 9 and -1, fall back to it.
TEST(FloatGeometry, placementsAndCascade) {
    const QRectF visible(0, 0, 1000, 800);  // y upward
    const QSizeF size(200, 100);
    struct Case {
        long long placement;
        unsigned long long n;
        QPointF origin;
    };
    // The cascade moves inward from whichever corner is used: n 3 shifts by 72, so 774 becomes 702
    // at the top right and 26 becomes 98 at the bottom left. From the centre it runs right and
    // down, 400 to 424 and 350 to 326. It wraps after seven steps, so n 7 lands where n 0 does and
    // n 8 where n 1 would.
    const Case cases[] = {
        {0, 0, {774, 674}}, {9, 0, {774, 674}}, {-1, 0, {774, 674}}, {1, 0, {26, 674}},
        {2, 0, {774, 26}},  {3, 0, {26, 26}},   {4, 0, {400, 350}},  {0, 3, {702, 602}},
        {3, 3, {98, 98}},   {4, 1, {424, 326}}, {0, 7, {774, 674}},  {0, 8, {750, 650}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatInitialOrigin(c.placement, visible, size, FloatCascadeShift(c.n)), c.origin)
            << "placement " << c.placement << ", n " << c.n;
    }
}

// Offsets are fractions of the canvas, not points. At 2x the right edge, 200 points from the
// centre, would land 400 points away; moving it back 200 of the 400 canvas points gives -0.5.
// Scale is held between 0.1 and 10, and an infinite scale or an empty canvas returns the zoom
// unchanged.
TEST(FloatGeometry, zoomKeepsTheAnchorAndClamps) {
    const QRectF canvas(0, 0, 400, 200);
    FloatZoom zoom;
    // Around the centre: no offset.
    FloatZoom centred = FloatZoomTo(zoom, 2, QPointF(200, 100), canvas);
    EXPECT_EQ(centred, (FloatZoom{2, QPointF(0, 0)}));
    // Around the right edge: the picture moves left so the edge point stays put.
    FloatZoom right = FloatZoomTo(zoom, 2, QPointF(400, 100), canvas);
    EXPECT_EQ(right.scale, 2);
    EXPECT_DOUBLE_EQ(right.offset.x(), -0.5);
    EXPECT_EQ(FloatZoomTo(zoom, 50, QPointF(0, 0), canvas).scale, 10);
    EXPECT_EQ(FloatZoomTo(zoom, 0.01, QPointF(0, 0), canvas).scale, 0.1);
    EXPECT_EQ(FloatZoomTo(zoom, std::numeric_limits<double>::infinity(), QPointF(), canvas), zoom);
    EXPECT_EQ(FloatZoomTo(zoom, 2, QPointF(), QRectF()), zoom) << "an empty canvas";

    // Pan limits: a 400 x 200 picture at 2x may move half a canvas each way.
    const QSizeF content(400, 200);
    // Half of what overhangs the canvas, as a fraction of it: at 2x the picture is 800 wide, 400
    // more than the canvas, so 200 points or 0.5 each way. At 1x nothing overhangs and the limit
    // is zero.
    EXPECT_EQ(FloatPanLimit(2, content, canvas.size()), QPointF(0.5, 0.5));
    EXPECT_EQ(FloatPanLimit(1, content, canvas.size()), QPointF(0, 0));
    EXPECT_EQ(FloatClampPan(FloatZoom{2, QPointF(3, -3)}, content, canvas.size()).offset,
              QPointF(0.5, -0.5));
}

// An empty optional means that the drag was not a pan: either the scale is 1, or the canvas is
// empty and there is no size to divide by. Otherwise points become canvas fractions, 40 / 400 and
// 20 / 200, with the vertical sign turned round.
TEST(FloatGeometry, panOnlyWhileZoomedIn) {
    EXPECT_FALSE(FloatPanBy(FloatZoom{1, {}}, 10, 10, QSizeF(400, 200)).has_value());
    EXPECT_FALSE(FloatPanBy(FloatZoom{2, {}}, 10, 10, QSizeF()).has_value());
    auto moved = FloatPanBy(FloatZoom{2, {}}, 40, 20, QSizeF(400, 200));
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->offset, QPointF(0.1, -0.1)) << "y upward: a drag up moves the picture up";
}

// Width decides which controls survive, with two extra conditions: reset needs a zoom other than
// 1, and a status text changes what the narrowest float keeps. At 40 points there is room for one
// control, which is options normally but close when a status is showing. At 100 points hide stays
// while pause, pin and reset go, even though the float is zoomed.
TEST(FloatGeometry, controlsGiveWayByWidth) {
    struct Case {
        double width;
        bool status;
        double zoom;
        FloatControlsLayout expected;  // close, pause, pin, hide, reset, options
    };
    auto L = [](bool close, bool pause, bool pin, bool hide, bool reset, bool options) {
        FloatControlsLayout l;
        l.close = close, l.pause = pause, l.pin = pin, l.hide = hide, l.reset = reset;
        l.options = options;
        return l;
    };
    const Case cases[] = {
        {420, false, 2, L(true, true, true, true, true, true)},
        {420, false, 1, L(true, true, true, true, false, true)},
        {70, false, 1, L(true, false, false, false, false, true)},
        {40, false, 1, L(false, false, false, false, false, true)},
        {40, true, 1, L(true, false, false, false, false, false)},
        {100, false, 2, L(true, false, false, true, false, true)},
    };
    for (const Case& c : cases) {
        const FloatControlsLayout got =
            FloatLayoutControls(QRectF(0, 0, c.width, 200), c.status, c.zoom);
        EXPECT_EQ(got.close, c.expected.close) << c.width;
        EXPECT_EQ(got.pause, c.expected.pause) << c.width;
        EXPECT_EQ(got.pin, c.expected.pin) << c.width;
        EXPECT_EQ(got.hide, c.expected.hide) << c.width;
        EXPECT_EQ(got.reset, c.expected.reset) << c.width;
        EXPECT_EQ(got.options, c.expected.options) << c.width;
    }
    const FloatControlsLayout wide = FloatLayoutControls(QRectF(0, 0, 420, 200), false, 1);
    // The bar hangs 5 points from the top, 200 - 5 - 30 = 165, and is 12 points wider than the
    // width passed in. The move handle takes the other vertical end, inset 5 from the right, and
    // on a 20-point float it shrinks from 30 to 12.
    EXPECT_EQ(FloatBarFrame(QRectF(0, 0, 420, 200), wide, 120), QRectF(5, 165, 132, 30));
    EXPECT_EQ(FloatMoveHandleFrame(QRectF(0, 0, 420, 200)), QRectF(385, 5, 30, 30));
    EXPECT_EQ(FloatMoveHandleFrame(QRectF(0, 0, 20, 20)), QRectF(3, 5, 12, 12));
}

// The second argument is the window under the pointer, and it counts only when the pinch begins.
// Later phases answer with the remembered window, so the ending step still reaches float 11
// although the pointer is over nothing. Zero means no window.
TEST(PinchRoute, aPinchStaysWithTheFloatItBeganOver) {
    OVFloatPinchRoute route;
    EXPECT_EQ(route.windowForPhase(kPinchPhaseBegan, 11), 11);
    EXPECT_EQ(route.windowForPhase(kPinchPhaseChanged, 22), 11) << "moved over another float";
    // A stationary step yields 0 but must not drop the route, as the ending step below still gets
    // 11.
    EXPECT_EQ(route.windowForPhase(kPinchPhaseStationary, 0), 0) << "nothing to apply";
    EXPECT_EQ(route.windowForPhase(kPinchPhaseEnded, 0), 11);
    EXPECT_EQ(route.window(), 0);
    EXPECT_EQ(route.windowForPhase(kPinchPhaseChanged, 0), 0) << "ended";

    route.windowForPhase(kPinchPhaseBegan, 33);
    // Unlike an ended pinch, a cancelled one hands back no window, though both clear the route.
    EXPECT_EQ(route.windowForPhase(kPinchPhaseCancelled, 0), 0);
    EXPECT_EQ(route.window(), 0);
    route.windowForPhase(kPinchPhaseBegan, 44);
    // Forgetting a window matters only if it holds the pinch: 55 leaves the route alone, 44 clears
    // it.
    route.forgetWindow(55);
    EXPECT_EQ(route.window(), 44);
    route.forgetWindow(44);
    EXPECT_EQ(route.windowForPhase(kPinchPhaseChanged, 0), 0) << "the float closed";
    route.windowForPhase(kPinchPhaseBegan, 66);
    // A gesture that may begin clears a route left by a pinch whose end never arrived.
    route.windowForPhase(kPinchPhaseMayBegin, 0);
    EXPECT_EQ(route.window(), 0);
}

// One physical step can arrive by two paths, the tap and the application. It is a repeat only when
// timestamp, phase and amount match a step recorded from the other path; the first arrival is
// recorded and applied.
TEST(PinchRoute, oneStepSeenTwiceZoomsOnce) {
    RecentPinchSamples samples;
    EXPECT_FALSE(samples.alreadyAppliedElseRecord(100, kPinchPhaseChanged, 0.05, PinchSource::Tap));
    EXPECT_TRUE(
        samples.alreadyAppliedElseRecord(100, kPinchPhaseChanged, 0.05, PinchSource::Application));
    EXPECT_FALSE(samples.alreadyAppliedElseRecord(100, kPinchPhaseChanged, 0.05, PinchSource::Tap))
        << "the same path twice is two steps";
    EXPECT_FALSE(samples.alreadyAppliedElseRecord(0, kPinchPhaseChanged, 0.05, PinchSource::Tap));
    EXPECT_FALSE(
        samples.alreadyAppliedElseRecord(0, kPinchPhaseChanged, 0.05, PinchSource::Application))
        << "steps without a timestamp are never repeats";
    // The ring holds 16: an old step falls out.
    for (std::uint64_t t = 1; t <= 16; ++t) {
        samples.alreadyAppliedElseRecord(1000 + t, kPinchPhaseChanged, 0.1, PinchSource::Tap);
    }
    // The source differs from the tap steps recorded at 100, so a match would return true; false
    // shows that sixteen newer samples have pushed them out.
    EXPECT_FALSE(
        samples.alreadyAppliedElseRecord(100, kPinchPhaseChanged, 0.05, PinchSource::Application));
}

// One dimension follows the drag and the other follows from aspect 2, while the side opposite the
// held edge stays fixed. Dragging the left edge by 100 leaves the right edge at 500, so x becomes
// 200 and the width 300. At a corner the larger change wins: 100 down gives height 300 and width
// 600, where 10 across would give only 410. At the minimum, width 60 binds first, since height 24
// would need a width of just 48.
TEST(FloatResize, keepsTheAspectAndTheOppositeEdgeAndTheMinimum) {
    const QRectF start(100, 100, 400, 200);  // aspect 2
    const QSizeF minimum(60, 24);
    struct Case {
        const char* name;
        unsigned edges;
        QPointF delta;
        QRectF frame;
    } cases[] = {
        {"right edge grows both sides", kFloatEdgeRight, {100, 0}, {100, 100, 500, 250}},
        {"left edge keeps the right edge", kFloatEdgeLeft, {100, 0}, {200, 100, 300, 150}},
        {"top edge keeps the bottom", kFloatEdgeTop, {0, -50}, {100, 50, 500, 250}},
        {"corner follows the larger change",
         kFloatEdgeRight | kFloatEdgeBottom,
         {10, 100},
         {100, 100, 600, 300}},
        {"top left corner keeps the bottom right",
         kFloatEdgeLeft | kFloatEdgeTop,
         {200, 0},
         {300, 200, 200, 100}},
        {"never below the minimum", kFloatEdgeRight, {-1000, 0}, {100, 100, 60, 30}},
        {"nothing held, nothing changes", 0, {50, 50}, start},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatResizeFrame(start, c.edges, c.delta, 2.0, minimum), c.frame) << c.name;
    }
}

// Fault: the corner zones were the 6-point band's corner squares, mostly cut away by the
// rounding, so a drag 4 points in from a corner did nothing and one 8 points in moved the float.
TEST(FloatResize, cornersGrabWellInAlongBothSidesEdgesOnlyAThinBand) {
    // The last two arguments of the calls below are the depth of the edge band, 6, and the reach
    // of the corner zones, 14. Corners are tested with the larger figure on both axes: (390, 1) is
    // 10 from the right and 1 from the top, so both edges are held. (200, 193) is 7 from the
    // bottom, outside the band and far from a corner.
    const unsigned L = kFloatEdgeLeft, T = kFloatEdgeTop, R = kFloatEdgeRight, B = kFloatEdgeBottom;
    struct Case {
        const char* name;
        QPointF point;
        QSizeF size;
        unsigned edges;
    } cases[] = {
        {"4 in from the top left", {4, 4}, {400, 200}, L | T},
        {"8 in from the top left", {8, 8}, {400, 200}, L | T},
        {"13 in from the bottom right", {387, 187}, {400, 200}, R | B},
        {"along the top, near the right", {390, 1}, {400, 200}, R | T},
        {"along the left, near the bottom", {1, 190}, {400, 200}, L | B},
        {"14 in: past the corner", {14, 14}, {400, 200}, 0},
        {"left edge", {3, 100}, {400, 200}, L},
        {"bottom edge", {200, 197}, {400, 200}, B},
        {"just past the bottom band", {200, 193}, {400, 200}, 0},
        {"inside", {200, 100}, {400, 200}, 0},
        {"smallest panel: the nearer corner", {30, 20}, {40, 24}, R | B},
        {"smallest panel, top left", {10, 5}, {40, 24}, L | T},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatEdgesAt(c.point, c.size, 6, 14), c.edges) << c.name;
    }
    // With the corner reach cut to 6, the same point that held a corner above holds nothing.
    EXPECT_EQ(FloatEdgesAt({8, 8}, {400, 200}, 6, 6), 0u) << "over a control: the band only";
}

TEST(FloatStatus, sitsBelowTheBarWhenItFitsElseBesideIt) {
    const QRectF bounds(0, 0, 300, 200);  // y upward
    const FloatControlsLayout layout = FloatLayoutControls(bounds, true, 1);
    const QRectF bar = FloatBarFrame(bounds, layout, 150);  // (5, 165, 162, 30)
    // The callback takes a width and returns the text height, 33.5 here, which is rounded up to
    // 34. The room under the bar is 165 less a gap of 4, and (161 - 34) / 2 = 63.5 is rounded down
    // to 63.
    const QRectF below = FloatStatusFrame(bounds, layout, bar, [](double) { return 33.5; });
    EXPECT_EQ(below, QRectF(5, 63, 290, 34)) << "centred in the 161 points under the bar";
    // Too tall for the room under a bar on a low float: beside the bar, full height.
    const QRectF low(0, 0, 300, 40);
    const FloatControlsLayout lowLayout = FloatLayoutControls(low, true, 1);
    const QRectF lowBar = FloatBarFrame(low, lowLayout, 150);
    // A 40-point float puts the bar at y 5, leaving 1 point under it after the gap, so 16 points
    // of text cannot fit. Centred in the height, (40 - 16) / 2 gives y 12.
    const QRectF beside = FloatStatusFrame(low, lowLayout, lowBar, [](double) { return 16; });
    EXPECT_EQ(beside.x(), lowBar.x() + lowBar.width() + 4);
    EXPECT_EQ(beside.height(), 16);
    EXPECT_EQ(beside.y(), 12);
}

}  // namespace
