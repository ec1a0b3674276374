// Following a window that moves on a desktop: the layout samples, the single-window moves, the
// background refresh of moving windows, and the geometry of the frames composed meanwhile.
#include "desktop/DesktopComposition.h"
#include "desktop/DesktopFixture.h"
#include "desktop/OVDesktopMotionRenderer.h"

#include <QPainter>

#include <cmath>
#include <limits>

namespace {

// Runs a table of inputs through a fresh renderer each. A window needs a picture only if it
// reaches into the viewport: the one at x 300 lies beyond the 200 point display, so the frame
// comes without it, while the one at x 10 without a picture holds the whole frame back.
TEST(OVDesktopMotionRenderer, GivesAFrameOnlyWhenEveryShownWindowHasAPicture) {
    const QRectF display(0, 0, 200, 100);
    const WindowImages green{{1, Filled(50, 50, Qt::green)}};
    struct Case {
        const char* name;
        QRectF viewport;
        double scale;
        WindowRects rects;
        WindowImages images;
        // The size of the expected frame, or nullopt when the result has to be a null image. Sizes
        // are rounded to whole pixels: 0.5 gives 1 and a frame, 0.4 gives 0 and none.
        std::optional<QSize> pixels;
    } cases[] = {
        {"whole display", display, 1, {{1, QRectF(10, 10, 50, 50)}}, green, QSize(200, 100)},
        {"scale 0", display, 0, {}, {}, std::nullopt},
        {"not finite", display, std::numeric_limits<double>::quiet_NaN(), {}, {}, std::nullopt},
        {"no area", QRectF(0, 0, 0, 100), 1, {}, {}, std::nullopt},
        {"0.4 px wide", QRectF(0, 0, 0.4, 100), 1, {}, {}, std::nullopt},
        {"0.5 px wide", QRectF(0, 0, 0.5, 100), 1, {}, {}, QSize(1, 100)},
        {"half scale", display, 0.5, {}, {}, QSize(100, 50)},
        {"window outside", display, 1, {{1, QRectF(300, 10, 50, 50)}}, {}, QSize(200, 100)},
        {"no picture inside", display, 1, {{1, QRectF(10, 10, 50, 50)}}, {}, std::nullopt},
        {"empty frame", display, 1, {{1, QRectF(10, 10, 0, 50)}}, green, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<WindowID> order;
        for (const auto& [window, rect] : c.rects) {
            order.push_back(window);
        }
        OVDesktopMotionRenderer renderer;
        const QImage frame = renderer.render(c.images, c.rects, order, QImage(), display,
                                             c.viewport, c.scale, c.scale);
        // With windows in the scene the frame can be null although the size is valid, as in "no
        // picture inside", so the size function is compared only where no window has a say.
        if (order.empty()) {
            EXPECT_EQ(MotionPixelSize(display, c.viewport, c.scale, c.scale), c.pixels) << c.name;
        }
        EXPECT_EQ(frame.isNull(), !c.pixels) << c.name;
        if (c.pixels) {
            EXPECT_EQ(frame.size(), *c.pixels) << c.name;
        }
    }
}

TEST(OVDesktopMotionRenderer, DrawsWhatTheRasteriserDrawsAndScalesAMovedWindowOnce) {
    // Two halves of different colour, so that a wallpaper placed the wrong way up by one of the
    // two renderers would differ at (150, 5) or (150, 90).
    QImage wallpaper = Filled(10, 10, Qt::blue);
    {
        QPainter p(&wallpaper);
        p.fillRect(0, 0, 10, 5, Qt::darkGreen);
    }
    // The display starts at x 1000 while the viewport is local to it, so window 1 at global x 1010
    // has to be drawn at local x 10.
    const QRectF display(1000, 0, 200, 100);
    WindowRects rects{{1, QRectF(1010, 10, 60, 40)}, {2, QRectF(1040, 20, 60, 40)}};
    WindowImages images{{1, Filled(60, 40, Qt::red)}, {2, Filled(60, 40, Qt::yellow)}};
    OVDesktopMotionRenderer renderer;
    for (double scale : {1.0, 0.5, 2.0}) {
        const QRectF viewport(0, 0, 200, 100);
        const QImage motion =
            renderer.render(images, rects, {1, 2}, wallpaper, display, viewport, scale, scale);
        const QImage raster = RasterizeDesktop({1, 2}, images, rects, wallpaper, int(200 * scale),
                                               int(100 * scale), display, viewport);
        // Stops here on a mismatch, since the same pixel is read from both images below.
        ASSERT_EQ(motion.size(), raster.size());
        // Inside each area, away from edges that the two may round differently.
        for (QPointF at : {QPointF(15, 15), QPointF(80, 50), QPointF(150, 90), QPointF(150, 5)}) {
            const QPoint pixel = (at * scale).toPoint();
            EXPECT_EQ(motion.pixelColor(pixel), raster.pixelColor(pixel)) << scale << at.x();
        }
    }

    // Moved: its scaled picture is kept. A new picture of a window is scaled once.
    const QRectF viewport(0, 0, 200, 100);
    // The loop ended at scale 2. Drawing once at 0.5 before the count is taken keeps the scaling
    // for this new scale out of the comparison.
    renderer.render(images, rects, {1, 2}, wallpaper, display, viewport, 0.5, 0.5);
    const auto scaled = renderer.scaledLayers();
    // Window 1 now starts at local (23, 17), which is (11.5, 8.5) at half scale. Even a place
    // between pixels must not cause another scaling, and pixel (14, 12) lies inside it, left of
    // window 2, which starts at pixel 20.
    rects[1].translate(13, 7);
    const QImage moved =
        renderer.render(images, rects, {1, 2}, wallpaper, display, viewport, 0.5, 0.5);
    EXPECT_EQ(renderer.scaledLayers(), scaled);
    EXPECT_EQ(moved.pixelColor(QPoint(14, 12)), QColor(Qt::red));
    // Only window 2 gets a new picture, so the count may grow by one; window 1 still uses its
    // scaled one.
    images[2] = Filled(60, 40, Qt::cyan);
    renderer.render(images, rects, {1, 2}, wallpaper, display, viewport, 0.5, 0.5);
    EXPECT_EQ(renderer.scaledLayers(), scaled + 1);

    // Stretched with its edges extended: an opaque picture has no faded border.
    const QImage stretched = PlaceLayer(Filled(3, 3, Qt::red), QSize(17, 11));
    EXPECT_EQ(stretched.size(), QSize(17, 11));
    EXPECT_EQ(stretched.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(stretched.pixelColor(16, 10), QColor(Qt::red));
}

// The function answers whether the new list can be handled as a move of at most one window, and
// names that window in its last argument. An unchanged list counts as such a move with no window
// named; a missing list does not.
TEST(SingleWindowTranslation, OnlyTheBoundsOfOneWindowMayDiffer) {
    auto row = [](WindowID id, QRectF bounds) {
        WindowRow r;
        r.number = id;
        r.ownerPID = 10;
        r.layer = 0;
        r.alpha = 1;
        r.sharingState = 1;
        r.bounds = bounds;
        return r;
    };
    const std::vector<WindowRow> before{row(1, {0, 0, 10, 10}), row(2, {50, 0, 10, 10})};
    // Each case changes its own copy of the starting rows, so it differs from them in just the way
    // its name says.
    auto with = [&](const std::function<void(std::vector<WindowRow>&)>& change) {
        std::vector<WindowRow> rows = before;
        change(rows);
        return rows;
    };
    struct Case {
        const char* name;
        std::optional<std::vector<WindowRow>> after;
        bool translation;
        std::optional<WindowID> changed;
    } cases[] = {
        {"same", before, true, std::nullopt},
        {"one moved", with([](auto& r) { r[1].bounds = QRectF(60, 5, 10, 10); }), true, 2},
        {"two moved", with([](auto& r) {
             r[0].bounds = QRectF(1, 0, 10, 10);
             r[1].bounds = QRectF(60, 5, 10, 10);
         }),
         false, std::nullopt},
        {"level", with([](auto& r) { r[0].layer = 3; }), false, std::nullopt},
        {"alpha", with([](auto& r) { r[0].alpha = 0.5; }), false, std::nullopt},
        {"owner", with([](auto& r) { r[0].ownerPID = 11; }), false, std::nullopt},
        {"restacked", std::vector<WindowRow>{before[1], before[0]}, false, std::nullopt},
        {"one more", with([&](auto& r) { r.push_back(row(3, {})); }), false, std::nullopt},
        {"none", std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // Starts empty for each case. When the answer is false it has to stay empty, even for "two
        // moved", where a first moved window could already have been found.
        std::optional<WindowRow> changed;
        EXPECT_EQ(SingleWindowTranslation(before, c.after, changed), c.translation) << c.name;
        EXPECT_EQ(changed ? changed->number : std::nullopt, c.changed) << c.name;
    }
}

class DesktopMotionTest : public DesktopCaptureTest {
  protected:
    /// Opens a float and waits for its first picture; the producer.
    std::shared_ptr<OVDesktopProducer> shown(Float& f) {
        EXPECT_TRUE(settleUntil([&] {
            advance(0.1);
            return !shownImage(f).isNull();
        }));
        // The callers take their counts of rebuilds right after this, so the start-up work gets
        // another half second to come to rest.
        advance(0.5);
        return f.client->producer();
    }
};

// Moves one window in twelve steps and checks that its place is taken over at each step without a
// rebuild, while its picture is renewed separately.
TEST_F(DesktopMotionTest, AWindowDraggedInFrontIsFollowedAndItsPictureRefreshed) {
    const ShareableWindow mover = addWindowOn(desktop, 11, QRectF(100, 100, 200, 150), Qt::green);
    addWindowOn(desktop, 12, QRectF(900, 500, 300, 200), Qt::blue);
    Float& f = open(desktopSource(desktop));
    auto producer = shown(f);
    // Opening the float may rebuild the scene too, so the count is compared with this starting
    // value and not with zero.
    const auto rebuilds = producer->sampledRebuilds();

    QRectF bounds(100, 100, 200, 150);
    for (int step = 1; step <= 12; ++step) {
        bounds.translate(25, 10);
        scene().setWindowBounds(mover.windowID, bounds);
        // The colour changes halfway through, while the window is still moving, so the new picture
        // has to be read during the motion.
        if (step == 6) {
            scene().setWindowColour(mover.windowID, Qt::red);
        }
        // The moves come 0.1 s apart, well inside the 0.35 s after which motion ends, so tracking
        // has to hold from one step to the next.
        advance(0.1, 1.0 / 60);
        ASSERT_EQ(producer->scene().frameRects().at(mover.windowID), bounds) << step;
        EXPECT_TRUE(producer->isTrackingWindowMotion()) << step;
        // From step 6 on, the old or the new colour may show, depending on when the refresh lands.
        // The invalid colour turns the check off until the loop is over.
        const QColor expected = step < 6 ? QColor(Qt::green) : QColor();
        if (expected.isValid()) {
            EXPECT_EQ(shownAt(f, bounds.center()), expected) << step;
        }
    }
    EXPECT_EQ(producer->sampledRebuilds(), rebuilds) << "each move was applied as it came";
    EXPECT_GT(producer->motionFrames(), 0u);
    // Read again in the background while it moved: its new colour shows at its new place.
    EXPECT_EQ(shownAt(f, bounds.center()), QColor(Qt::red));
    // Twelve steps of (25, 10) bring the window to (400, 220), so its first centre, (200, 175), is
    // uncovered. The blue window starts at x 900 and is not reached.
    EXPECT_EQ(shownAt(f, QPointF(200, 175)), QColor(Qt::black)) << "the place it left";
    EXPECT_EQ(shownAt(f, QPointF(1050, 600)), QColor(Qt::blue));

    // Motion ends 0.35 s after the last move; sampling falls back to every 0.1 s.
    advance(0.4, 1.0 / 60);
    EXPECT_FALSE(producer->isTrackingWindowMotion());
    const auto samples = producer->layoutSamples();
    advance(1.0, 1.0 / 60);
    // One second at a sample every 0.1 s gives about 10; the tolerance of 2 allows for how the
    // samples fall on the 1/60 s steps.
    EXPECT_NEAR(double(producer->layoutSamples() - samples), 10, 2);
}

// The counterpart of the dragging test: these changes have to go through a rebuild, and the scene
// must still end up with the new bounds. The cases build on each other.
TEST_F(DesktopMotionTest, AnyOtherChangeRebuildsTheScene) {
    const ShareableWindow a = addWindowOn(desktop, 11, QRectF(100, 100, 200, 150), Qt::green);
    const ShareableWindow b = addWindowOn(desktop, 11, QRectF(500, 100, 200, 150), Qt::red);
    const ShareableWindow sticky = addWindowOn(desktop, 12, QRectF(900, 500, 200, 150), Qt::blue);
    scene().setOnAllDesktops(sticky.windowID, true);
    Float& f = open(desktopSource(desktop));
    auto producer = shown(f);
    struct Case {
        const char* name;
        std::vector<std::pair<WindowID, QRectF>> moves;
    } cases[] = {
        {"a window on every desktop moved", {{sticky.windowID, QRectF(950, 500, 200, 150)}}},
        {"a window resized", {{a.windowID, QRectF(100, 100, 260, 150)}}},
        {"two windows moved",
         {{a.windowID, QRectF(120, 130, 260, 150)}, {b.windowID, QRectF(520, 90, 200, 150)}}},
    };
    for (const Case& c : cases) {
        const auto rebuilds = producer->sampledRebuilds();
        // All moves of a case are made before time advances, so "two windows moved" is seen as one
        // change. Window a keeps the 260 width of the case before, so there it only moves.
        for (const auto& [window, bounds] : c.moves) {
            scene().setWindowBounds(window, bounds);
        }
        advance(0.2, 1.0 / 60);
        EXPECT_GT(producer->sampledRebuilds(), rebuilds) << c.name;
        for (const auto& [window, bounds] : c.moves) {
            EXPECT_EQ(producer->scene().frameRects().at(window), bounds) << c.name;
            // A point just inside the corner: anything but the black of the bare desktop shows
            // that a window is drawn there.
            EXPECT_NE(shownAt(f, bounds.topLeft() + QPointF(5, 5)), QColor(Qt::black)) << c.name;
        }
        // Lets the scene come to rest, so late work from this case is not counted in the next
        // one's rebuilds.
        advance(1.0, 0.1);
    }
}

// Only a move that touches the captured crop should start motion tracking, yet the scene keeps the
// bounds of windows outside it up to date as well.
TEST_F(DesktopMotionTest, AMoveOutsideARegionStartsNoMotion) {
    const ShareableWindow inside = addWindowOn(desktop, 11, QRectF(50, 50, 100, 100), Qt::green);
    const ShareableWindow outside = addWindowOn(desktop, 12, QRectF(900, 500, 300, 200), Qt::blue);
    Float& f = open(regionSource(desktop, QRectF(0, 0, 400, 300)));
    auto producer = shown(f);
    const auto rebuilds = producer->sampledRebuilds();

    scene().setWindowBounds(outside.windowID, QRectF(950, 520, 300, 200));
    // Without motion the layout is sampled every 0.1 s, so 0.2 s is long enough for the move to be
    // noticed.
    advance(0.2, 1.0 / 60);
    EXPECT_EQ(producer->scene().frameRects().at(outside.windowID), QRectF(950, 520, 300, 200));
    EXPECT_FALSE(producer->isTrackingWindowMotion());

    scene().setWindowBounds(inside.windowID, QRectF(80, 60, 100, 100));
    advance(0.1, 1.0 / 60);
    EXPECT_TRUE(producer->isTrackingWindowMotion());
    // Counted from before both moves, so neither the one outside nor the one inside may have
    // rebuilt the scene.
    EXPECT_EQ(producer->sampledRebuilds(), rebuilds);
    // The window used to end at (150, 150) and now covers (80, 60) to (180, 160), so this point is
    // green only at the new place.
    EXPECT_EQ(shownAt(f, {170, 150}), QColor(Qt::green));
}

}  // namespace
