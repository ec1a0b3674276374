// Desktop floats on the simulated window server: composition, the shared producer, the scene's
// trust rules and the gallery's desktop preview.
#include "core/NotificationCenter.h"
#include "desktop/DesktopComposition.h"
#include "desktop/DesktopFixture.h"
#include "desktop/DesktopSceneCatalogue.h"
#include "desktop/OVDesktopPreview.h"

#include <set>

#include <QPainter>

namespace {

// Window rects are in global coordinates, while a viewport is relative to the display. Window 1,
// at x 1010 on a display starting at 1000, therefore begins at x 10 in the full picture.
TEST(RasterizeDesktop, PlacesWallpaperAndWindowsInTheViewport) {
    // A 200 x 100 display at (1000, 0); the wallpaper is square, so it fills by width.
    QImage wallpaper = Filled(10, 10, Qt::blue);
    {
        // The inner scope ends the painter before the wallpaper is used as a source.
        QPainter p(&wallpaper);
        p.fillRect(0, 0, 10, 5, Qt::green);  // top half green: cut off by the aspect fill
    }
    // Filling by width scales the 10 x 10 wallpaper by 20 to 200 x 200, and centring it cuts 50
    // rows off the top and the bottom. What remains is green down to row 50 and blue below, which
    // the samples at y 5 and y 90 confirm.
    const QRectF display(1000, 0, 200, 100);
    const WindowRects rects{{1, QRectF(1010, 10, 50, 40)}, {2, QRectF(1040, 20, 50, 40)}};
    const WindowImages images{{1, Filled(50, 40, Qt::red)}, {2, Filled(50, 40, Qt::yellow)}};
    struct Case {
        QRectF viewport;
        QSize pixels;
        QPoint at;
        QColor expected;
    } cases[] = {
        {QRectF(0, 0, 200, 100), {200, 100}, {15, 15}, Qt::red},     // back window
        {QRectF(0, 0, 200, 100), {200, 100}, {45, 25}, Qt::yellow},  // front over back
        {QRectF(0, 0, 200, 100), {200, 100}, {150, 90}, Qt::blue},   // wallpaper bottom
        {QRectF(0, 0, 200, 100), {200, 100}, {150, 5}, Qt::green},   // wallpaper top
        {QRectF(40, 20, 50, 40), {100, 80}, {2, 2}, Qt::yellow},     // scaled viewport
        {QRectF(100, 50, 100, 50), {50, 25}, {40, 20}, Qt::blue},    // half scale
    };
    // In the scaled case 50 x 40 points become 100 x 80 pixels, so pixel (2, 2) is point (41, 21)
    // of the display, just inside the front window. At half scale, pixel (40, 20) is point (180,
    // 90), which is wallpaper.
    for (const Case& c : cases) {
        // The order runs from back to front: where the windows overlap, at (45, 25), window 2
        // shows because it comes last.
        const QImage frame = RasterizeDesktop({1, 2}, images, rects, wallpaper, c.pixels.width(),
                                              c.pixels.height(), display, c.viewport);
        ASSERT_EQ(frame.size(), c.pixels);
        EXPECT_EQ(frame.pixelColor(c.at), c.expected) << c.viewport.x() << "," << c.at.x();
    }
    // Without a wallpaper the display is black.
    const QImage bare =
        RasterizeDesktop({}, {}, {}, QImage(), 20, 10, display, QRectF(0, 0, 200, 100));
    EXPECT_EQ(bare.pixelColor(5, 5), QColor(Qt::black));
}

// The answer is true only when every pixel under the region is known to be opaque. A region that
// leaves the layer, or a missing picture, gives false.
TEST(OpaqueRegionOfLayer, AnswersOnlyForFullyCoveredOpaquePixels) {
    QImage holed = Filled(100, 100, Qt::red);
    // The single clear pixel lies in the last corner and covers the points from 49.5 to 50 both
    // ways.
    holed.setPixelColor(99, 99, Qt::transparent);
    const QImage opaque = Filled(100, 100, Qt::red).convertToFormat(QImage::Format_RGB32);
    const QRectF layer(0, 0, 50, 50);  // pictures at 2 pixels per point
    struct Case {
        QImage image;
        QRectF region;
        bool expected;
    } cases[] = {
        {opaque, QRectF(10, 10, 20, 20), true},        // no alpha channel
        {holed, QRectF(10, 10, 20, 20), true},         // alpha, but opaque there
        {holed, QRectF(30, 30, 20, 20), false},        // the hole is inside
        {holed, QRectF(40, 40, 20, 20), false},        // the layer does not hold the region
        {holed, QRectF(0.2, 0.2, 49.7, 49.7), false},  // rounded outward up to the edge only
        {QImage(), QRectF(1, 1, 2, 2), false},
    };
    // The region from 30 to 50 points covers pixels 60 to 99 and so includes the hole. The one
    // that ends at 49.9 points ends at pixel 99.8, which rounds outward to 100 and takes in the
    // hole as well. Rounding inward would miss it.
    for (const Case& c : cases) {
        EXPECT_EQ(OpaqueRegionOfLayer(c.image, layer, c.region), c.expected) << c.region.x();
    }
}

// A switch of desktops moves windows of different applications sideways by the same amount. One
// application moving its own windows can look similar, so the owning process counts too.
TEST(LayoutSlidesBetweenSpaces, TwoProcessesMovingSidewaysTogether) {
    auto handle = [](WindowID id, ProcessID pid) {
        ShareableWindow w;
        w.windowID = id;
        w.owningApplication = RunningApplication{pid, {}, {}};
        return w;
    };
    // Windows 1 and 3 belong to process 10 and window 2 to process 20, so a pair can be picked
    // from one process or from two.
    const WindowHandles handles{{1, handle(1, 10)}, {2, handle(2, 20)}, {3, handle(3, 10)}};
    const WindowRects old{
        {1, QRectF(0, 0, 100, 100)}, {2, QRectF(200, 0, 100, 100)}, {3, QRectF(400, 0, 100, 100)}};
    // Shifts only the windows named and leaves the rest at their old places, so each case states
    // just what moved.
    auto moved = [&](std::map<WindowID, QPointF> by) {
        WindowRects rects = old;
        for (auto [id, d] : by) {
            rects[id].translate(d);
        }
        return rects;
    };
    // Window 3 stands still and doesn't spoil the answer. A drift of 1 downward is tolerated,
    // while the drift of 3 in a later case is not.
    EXPECT_TRUE(
        LayoutSlidesBetweenSpaces({1, 2, 3}, old, moved({{1, {40, 0}}, {2, {40, 1}}}), handles));
    EXPECT_FALSE(
        LayoutSlidesBetweenSpaces({1, 2, 3}, old, moved({{1, {40, 0}}, {3, {40, 0}}}), handles))
        << "one process";
    EXPECT_FALSE(
        LayoutSlidesBetweenSpaces({1, 2, 3}, old, moved({{1, {40, 3}}, {2, {40, 3}}}), handles))
        << "moved down too";
    // Both windows agree here, but 7 sideways is too little to be taken for a slide, where 40 is
    // enough.
    EXPECT_FALSE(
        LayoutSlidesBetweenSpaces({1, 2, 3}, old, moved({{1, {7, 0}}, {2, {7, 0}}}), handles))
        << "too short";
    EXPECT_FALSE(
        LayoutSlidesBetweenSpaces({1, 2, 3}, old, moved({{1, {40, 0}}, {2, {-40, 0}}}), handles))
        << "opposite ways";
}

TEST_F(DesktopCaptureTest, ADesktopInTheBackgroundShowsItsWindowsInTheirPlaces) {
    addWindowOn(desktop, 11, QRectF(100, 100, 300, 200), Qt::green);
    // Window 12 covers x 200 to 600 and y 150 to 450, and window 13 covers x 500 to 900 and y 300
    // to 600. Point (550, 350) lies in both, and the window added later is in front.
    addWindowOn(second, 12, QRectF(200, 150, 400, 300), Qt::red);
    addWindowOn(second, 13, QRectF(500, 300, 400, 300), Qt::blue);
    // The test depends on this: the float must show a desktop that is not on screen at the moment.
    ASSERT_EQ(scene().currentDesktop(display), desktop);

    Float& f = open(desktopSource(second));
    // Time is simulated, so each try moves the clock on by 0.1 s to give the producer a chance to
    // compose.
    ASSERT_TRUE(settleUntil([&] {
        advance(0.1);
        return !shownImage(f).isNull();
    }));
    EXPECT_EQ(shownAt(f, {300, 200}), QColor(Qt::red));
    EXPECT_EQ(shownAt(f, {800, 500}), QColor(Qt::blue));
    EXPECT_EQ(shownAt(f, {550, 350}), QColor(Qt::blue)) << "the front window covers";
    EXPECT_EQ(shownAt(f, {150, 120}), QColor(Qt::black)) << "desktop 1's window is not shown";
    EXPECT_TRUE(f.status.isEmpty()) << f.status.toStdString();
}

// What desktop floats need kept rendering: the windows of the part they show, only when asked.
TEST_F(DesktopCaptureTest, DesktopFloatsAnnounceTheWindowsOfWhatTheyShowOnlyWhenAsked) {
    const WindowID left = addWindowOn(desktop, 11, QRectF(100, 100, 300, 200), Qt::green).windowID;
    const WindowID right = addWindowOn(desktop, 12, QRectF(900, 500, 300, 200), Qt::red).windowID;
    // Keyed by the poster, since each producer announces its own set. A later announcement
    // replaces the earlier one.
    std::map<const void*, std::set<WindowID>> announced;
    const int token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("OVRenderTargets"), nullptr,
        [&](const void* poster, const QVariantMap& info) {
            std::set<WindowID> ids;
            for (const QVariant& id : info.value(QStringLiteral("ids")).toList()) {
                ids.insert(WindowID(id.toULongLong()));
            }
            announced[poster] = ids;
        });
    Float& whole = open(desktopSource(desktop));
    advance(1.0);
    // Announcements are posted under the producer's address. It serves only as a key here and is
    // not dereferenced, so it may outlive the producer.
    const void* producer = whole.client->producer().get();
    // Looking up a poster that has announced nothing creates an empty set, so this passes for no
    // announcement as well as for an empty one.
    EXPECT_TRUE(announced[producer].empty()) << "not asked";
    whole.capture->setKeepsRendering(true);
    advance(1.0);
    EXPECT_EQ(announced[producer], (std::set<WindowID>{left, right}));
    whole.capture->setKeepsRendering(false);
    advance(0.2);
    EXPECT_TRUE(announced[producer].empty());
    close(whole);

    // The region ends at (500, 400). The left window lies wholly inside it, and the right one
    // starts at (900, 500), outside.
    Float& part = open(regionSource(desktop, QRectF(0, 0, 500, 400)));
    part.capture->setKeepsRendering(true);
    advance(1.0);
    const void* regionProducer = part.client->producer().get();
    EXPECT_EQ(announced[regionProducer], (std::set<WindowID>{left}))
        << "only what meets the region";
    close(part);
    EXPECT_TRUE(announced[regionProducer].empty()) << "withdrawn when it stops";
    // The notification centre outlives this test and the observer writes to a local map, so it has
    // to be removed before the map goes.
    NotificationCenter::defaultCenter().removeObserver(token);
}

// Floats of the same desktop share one producer, which runs at the highest rate any of them asks
// for, and each float takes images from it at its own rate.
TEST_F(DesktopCaptureTest, FloatsOfOneDesktopShareAProducerAtTheirOwnRates) {
    addWindowOn(desktop, 11, QRectF(100, 100, 300, 200), Qt::green);
    Float& fast = open(desktopSource(desktop), {400, 250}, 30);
    Float& slow = open(desktopSource(desktop), {400, 250}, 15);
    Float& other = open(desktopSource(second));
    ASSERT_EQ(fast.client->producer(), slow.client->producer());
    EXPECT_NE(fast.client->producer(), other.client->producer());
    EXPECT_EQ(fast.client->producer()->fps(), 30);

    // Lets the first images pass, so that start-up doesn't distort the counts.
    advance(0.5);
    const auto fastBefore = fast.client->shown();
    const auto slowBefore = slow.client->shown();
    // Steps of 1/60 s are finer than the fastest float's 1/30 s, so the stepping itself doesn't
    // limit either rate.
    advance(2.0, 1.0 / 60);
    const double fastGot = double(fast.client->shown() - fastBefore);
    const double slowGot = double(slow.client->shown() - slowBefore);
    // Must hold before the division below, and gives enough images for the ratio to mean
    // something. The ideal is 15 / 30 = 0.5, and 0.3 to 0.7 is accepted.
    ASSERT_GT(fastGot, 10);
    EXPECT_NEAR(slowGot / fastGot, 0.5, 0.2);

    // Closing one keeps the producer with the other's rate; closing the last forgets it.
    const QString key = OVDesktopProducer::key(display, desktop);
    close(fast);
    ASSERT_NE(OVDesktopProducer::find(key), nullptr);
    EXPECT_EQ(OVDesktopProducer::find(key)->fps(), 15);
    close(slow);
    // The first two floats opened are fast and slow. Dropping them releases what they still hold
    // of the producer, and their references must not be used after this.
    floats.erase(floats.begin(), floats.begin() + 2);
    settle();
    EXPECT_EQ(OVDesktopProducer::find(key), nullptr);
}

TEST_F(DesktopCaptureTest, ARegionBeyondTheViewportWidensItAndIgnoresOlderImages) {
    addWindowOn(desktop, 11, QRectF(100, 100, 300, 200), Qt::green);
    Float& first = open(regionSource(desktop, QRectF(0, 0, 400, 300)));
    ASSERT_TRUE(settleUntil([&] {
        advance(0.1);
        return !shownImage(first).isNull();
    }));
    auto producer = first.client->producer();
    // With a single float, only its region is captured, not the whole display.
    EXPECT_EQ(producer->captureViewport(), QRectF(0, 0, 400, 300));

    // A crop running past the display (1600 x 1000) only asks for the part that exists.
    Float& second = open(regionSource(desktop, QRectF(1200, 800, 800, 800)));
    // The new region is clipped to x 1200 to 1600 and y 800 to 1000. The smallest rectangle that
    // holds this and the first region is the whole display.
    EXPECT_EQ(producer->captureViewport(), QRectF(0, 0, 1600, 1000));
    // Delivers by hand an image made for the old viewport, as one still under way would arrive. It
    // doesn't contain the second float's region, so showing it would show the wrong part.
    second.client->displayDesktopImage(Filled(40, 30, Qt::white), QRectF(0, 0, 400, 300));
    EXPECT_TRUE(shownImage(second).isNull()) << "an image of the old viewport is ignored";
    ASSERT_TRUE(settleUntil([&] {
        advance(0.1);
        return !shownImage(second).isNull();
    }));
    // The first float must still cut out its own region, although the images now cover the whole
    // display.
    EXPECT_EQ(shownAt(first, {150, 150}), QColor(Qt::green));
}

TEST_F(DesktopCaptureTest, ADesktopSwitchHoldsTheLastImageAndAJoinerSeesTheWaitingText) {
    addWindowOn(desktop, 11, QRectF(100, 100, 300, 200), Qt::green);
    addWindowOn(second, 12, QRectF(600, 100, 300, 200), Qt::red);
    Float& f = open(desktopSource(desktop));
    ASSERT_TRUE(settleUntil([&] {
        advance(0.1);
        return !shownImage(f).isNull();
    }));
    auto producer = f.client->producer();
    // Counting compositions tells a held image from one that is composed again and looks the same.
    const auto before = producer->compositions();
    scene().switchToDesktop(second);
    settle();
    advance(0.6);
    EXPECT_EQ(producer->compositions(), before) << "nothing is composed while the image holds";
    EXPECT_FALSE(shownImage(f).isNull());
    // By now 1.6 s have passed since the switch, and composing has resumed for the desktop that is
    // now in the background.
    advance(1.0);
    EXPECT_GT(producer->compositions(), before);

    // A desktop that cannot be composed (locked screen): a float that joins later is told.
    scene().setSessionState(SimSessionState::Locked);
    Float& waiting = open(desktopSource(second));
    advance(1.5);
    EXPECT_EQ(waiting.status, QStringLiteral("Waiting for the selected desktop"));
    // No time passes between opening this float and checking its text, so it must be told on
    // joining and not at the producer's next change.
    Float& joiner = open(desktopSource(second));
    EXPECT_EQ(joiner.status, QStringLiteral("Waiting for the selected desktop"));
    scene().setSessionState(SimSessionState::Available);
    ASSERT_TRUE(settleUntil([&] {
        advance(0.1);
        return !shownImage(joiner).isNull();
    }));
    EXPECT_TRUE(joiner.status.isEmpty());
}

TEST_F(DesktopCaptureTest, TwoWindowsThatMovedTogetherAreCommittedOnceTheyStayPut) {
    const ShareableWindow a = addWindowOn(desktop, 11, QRectF(100, 100, 200, 200), Qt::green);
    const ShareableWindow b = addWindowOn(desktop, 12, QRectF(500, 100, 200, 200), Qt::red);
    Float& f = open(desktopSource(desktop));
    ASSERT_TRUE(settleUntil([&] {
        advance(0.1);
        return !shownImage(f).isNull();
    }));
    // Two windows of different processes both move 40 sideways, which looks just like a switch of
    // desktops. The new layout is therefore held back at first.
    scene().setWindowBounds(a.windowID, QRectF(140, 100, 200, 200));
    scene().setWindowBounds(b.windowID, QRectF(540, 100, 200, 200));
    // Refreshes every 0.8 s keep seeing the same moved layout: it must be believed after the
    // settling time, not waited on forever.
    advance(3.0, 0.1);
    auto producer = f.client->producer();
    EXPECT_EQ(producer->scene().frameRects().at(a.windowID), QRectF(140, 100, 200, 200));
    // The point separates the two layouts: the red window now covers x 540 to 740, and before the
    // move it ended at 700.
    EXPECT_EQ(shownAt(f, {730, 150}), QColor(Qt::red));
}

TEST_F(DesktopCaptureTest, AStillWindowIsReadOnceAndAWindowClosedInTheBackgroundLeaves) {
    // A window on every desktop is still: read once, then served from the cache.
    const ShareableWindow sticky = addWindowOn(desktop, 11, QRectF(100, 100, 200, 200), Qt::green);
    scene().setOnAllDesktops(sticky.windowID, true);
    const ShareableWindow closing = addWindowOn(second, 12, QRectF(500, 100, 200, 200), Qt::red);
    Float& front = open(desktopSource(desktop), {400, 250}, 10);
    Float& back = open(desktopSource(second), {400, 250}, 10);
    ASSERT_TRUE(settleUntil([&] {
        advance(0.1);
        return !shownImage(front).isNull() && !shownImage(back).isNull();
    }));
    auto producer = front.client->producer();
    // The second before counting lets the first reads finish.
    advance(1.0);
    const auto reads = producer->windowReads();
    const auto composed = producer->compositions();
    advance(1.0);
    // Shows that the producer was still working. Without this, an unchanged number of reads could
    // simply mean that it was resting.
    EXPECT_GT(producer->compositions(), composed);
    EXPECT_EQ(producer->windowReads(), reads) << "the still window was read again";

    // Closed while its desktop is in the background: gone from the scene within a few refreshes.
    auto backProducer = back.client->producer();
    // The one entry is the window about to close. The window on every desktop is not part of the
    // background desktop's order, so the order can become empty below.
    ASSERT_EQ(backProducer->scene().frameOrder().size(), 1u);
    scene().closeWindow(closing.windowID);
    advance(4.0, 0.2);
    EXPECT_TRUE(backProducer->scene().frameOrder().empty());
}

TEST_F(DesktopCaptureTest, AProducerRestsWhileTheScreenReportsNoChange) {
    const ShareableWindow w = addWindowOn(desktop, 11, QRectF(100, 100, 300, 200), Qt::green);
    // The value itself doesn't matter. What counts is that it stays the same until the test raises
    // it to 8.
    service().setScreenChangeCount(7);
    Float& f = open(desktopSource(desktop));
    ASSERT_TRUE(settleUntil([&] {
        advance(0.1);
        return !shownImage(f).isNull();
    }));
    auto producer = f.client->producer();
    // Time for the compositions that follow opening, so that the count taken next is the resting
    // one.
    advance(0.5);
    const auto resting = producer->compositions();
    advance(1.0);
    EXPECT_EQ(producer->compositions(), resting) << "nothing changed, nothing composed";

    // A change on screen, and the window's new place from the next refresh, are composed.
    scene().setWindowBounds(w.windowID, QRectF(900, 500, 300, 200));
    service().setScreenChangeCount(8);
    advance(1.0);
    EXPECT_GT(producer->compositions(), resting);
    // The first point lies only in the window's new place and the second only in its old one, so
    // together they show that it moved and left no trace.
    EXPECT_EQ(shownAt(f, {1000, 600}), QColor(Qt::green));
    EXPECT_EQ(shownAt(f, {200, 150}), QColor(Qt::black));
}

TEST_F(DesktopCaptureTest, PreviewsScaleDownAndOnlyTheNewestRequestAnswers) {
    addWindowOn(second, 12, QRectF(200, 150, 400, 300), Qt::red);
    auto preview = OVDesktopPreview::make(desktopSource(second), QSizeF(160, 160));
    QImage first;
    QImage got;
    int firstCalls = 0;
    preview->start([&](const QImage& image) {
        ++firstCalls;
        first = image;
    });
    // The second request comes before any time has passed, so the first is still unanswered and is
    // replaced.
    preview->start([&](const QImage& image) { got = image; });
    ASSERT_TRUE(settleUntil([&] {
        advance(0.1);
        return !got.isNull();
    }));
    // The replaced request is dropped in silence. Its callback is not called even with an empty
    // image.
    EXPECT_EQ(firstCalls, 0);
    // The display of 1600 x 1000 has to fit into 160 x 160, so the width decides: a scale of 0.1
    // gives 160 x 100 and keeps the proportions.
    EXPECT_EQ(got.size(), QSize(160, 100));

    // Never enlarged; a desktop that cannot be composed answers none after 5 s.
    EXPECT_EQ(ScaledDesktopPreview(Filled(50, 20, Qt::red), QSizeF(400, 400)).size(),
              QSize(50, 20));
    scene().setSessionState(SimSessionState::Locked);
    bool answered = false;
    // Starts as a real image, so a null one at the end must have come from the callback.
    QImage none = Filled(1, 1, Qt::red);
    preview->start([&](const QImage& image) {
        answered = true;
        none = image;
    });
    // Stopping at 4.5 s and again at 5.5 s puts the time limit between the two checks, without
    // depending on the exact step in which it falls.
    advance(4.5);
    EXPECT_FALSE(answered);
    advance(1.0);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(none.isNull());
}

}  // namespace
