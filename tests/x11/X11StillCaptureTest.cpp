// Still pictures of windows on desktops that are not in front, against Xvfb with openbox and
// three desktops: kept pixmaps, drawn placeholders, damage-driven reuse and the bounds.

#include "X11TestSupport.h"

#include "platform/x11/X11CaptureService.h"
#include "platform/x11/X11StillCapture.h"
#include "platform/x11/X11WindowPlaceholder.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <future>
#include <set>

namespace {

// Counts pixels of the image for which `test` holds.
int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test) {
    // QRect's bottom() and right() name the last row and column inside the area, hence the <= in
    // both loops. An empty area counts as 0. The area must lie within the image, because pixel()
    // is asked without a bounds check here.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // The predicate's bool adds 1 or 0.
            count += test(image.pixel(x, y));
        }
    }
    return count;
}

// Captures go through the service, while the helpers ask the X server over the fixture's own
// connection, so a test can compare what the capture claims to hold with what the server really
// has.
class X11StillCaptureTest : public X11CaptureFixture<> {
  protected:
    // Turns the callback interface into a blocking call. The callback holds a reference to the
    // local promise, which stays valid because get() does not return before the answer is set. A
    // failed capture comes back as the second member, and 0 by 0 asks for the window's own size.
    std::pair<QImage, MaybeError> still(WindowID window, int width, int height) {
        ShareableWindow w;
        w.windowID = window;
        StreamConfiguration configuration;
        configuration.width = width;
        configuration.height = height;
        std::promise<std::pair<QImage, MaybeError>> answer;
        service->captureImage(ContentFilter::independentWindow(w), configuration,
                              [&](QImage image, MaybeError e) {
                                  answer.set_value({std::move(image), std::move(e)});
                              });
        return answer.get_future().get();
    }
    X11StillStatistics statistics() { return service->still().statistics(); }

    bool viewable(WindowID window) {
        // A window that is already gone yields a null reply and so counts as not viewable.
        // Viewable also demands that the ancestors are mapped, such as a window manager's frame.
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool shown = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return shown;
    }
    // True while a drawable (here: a kept pixmap of the capture's connection) exists on the server.
    bool drawableExists(uint32_t drawable) {
        // The server answers a query for an unknown drawable with an error in place of the
        // geometry, so the missing reply is the sign that the pixmap was freed.
        xcb_generic_error_t* error = nullptr;
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, drawable), &error);
        std::free(error);
        std::free(g);
        return g != nullptr;
    }
    // Publishes a one-colour _NET_WM_ICON of that side on a window.
    void setIcon(WindowID window, int side, uint32_t argb) {
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "_NET_WM_ICON"), nullptr);
        ASSERT_NE(atom, nullptr);
        // The property holds width, height and then the ARGB pixels row by row. For side 32 that
        // makes 2 + 1024 = 1026 items; resize() leaves the first two alone and fills the rest with
        // the colour.
        std::vector<uint32_t> value{uint32_t(side), uint32_t(side)};
        value.resize(2 + std::size_t(side) * side, argb);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32,
                            uint32_t(value.size()), value.data());
        std::free(atom);
        // A round trip: the reply can only arrive after the server has handled the property change
        // before it, so a capture on another connection already sees the icon.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
};

}  // namespace

// The first capture happens while the window is viewable. After the move it is unmapped, so the
// four quadrants can only come from what that capture left behind.
TEST_F(X11StillCaptureTest, windowMovedToAnotherDesktopKeepsItsLastLook) {
    TestWindow w({"--title", "Mover", "--geometry", "320x200+40+40", "--quad",
                  "ff0000,00ff00,0000ff,ffffff"});
    ASSERT_NE(w.id(), 0u);
    auto [seen, seenError] = still(w.id(), 160, 100);
    ASSERT_FALSE(seenError.has_value()) << seenError->localizedDescription.toStdString();
    EXPECT_TRUE(QuadrantsAre(seen, kRed, kGreen, kBlue, kWhite));

    // Desktops count from 0 here, so "2" is the third one.
    ASSERT_TRUE(Xdotool({"set_desktop_for_window", QString::number(w.id()), "2"}));
    // The window manager unmaps the window in its own time; capturing sooner could still read the
    // live window and prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return !viewable(w.id()); }));

    // The kept pixmap answers, also at a size never asked while the window was shown.
    for (QSize size : {QSize(160, 100), QSize(90, 60), QSize(0, 0)}) {
        auto [away, error] = still(w.id(), size.width(), size.height());
        ASSERT_FALSE(error.has_value()) << error->localizedDescription.toStdString();
        EXPECT_EQ(away.size(), size.isEmpty() ? QSize(320, 200) : size);
        EXPECT_TRUE(QuadrantsAre(away, kRed, kGreen, kBlue, kWhite)) << size.width();
    }
    const X11StillStatistics s = statistics();
    EXPECT_GE(s.keptWindows, 1u);
    // Four bytes for each pixel at the window's full size, 320 * 200 * 4 = 256000, not at the 160
    // by 100 that was asked for. It is a lower bound, since other windows may be kept too.
    EXPECT_GE(s.serverBytes, std::size_t(320) * 200 * 4);
}

TEST_F(X11StillCaptureTest, windowMovedAwayIsListedOnItsDesktopAndOffScreen) {
    TestWindow w({"--title", "Listed", "--geometry", "150x120+300+60"});
    ASSERT_NE(w.id(), 0u);
    ASSERT_TRUE(Xdotool({"set_desktop_for_window", QString::number(w.id()), "2"}));
    ASSERT_TRUE(WaitUntil([&] { return !viewable(w.id()); }));

    WindowServer& ws = platform->windowServer();
    const int connection = ws.mainConnectionID();
    // Space IDs start at 1 while xdotool's desktops start at 0, so desktop 2 is reported as space
    // 3.
    EXPECT_EQ(ws.copySpacesForWindows(connection, 7, {w.id()}),
              (std::vector<std::vector<SpaceID>>{{3}}));
    auto onThird = ws.copyWindowsWithOptionsAndTags(connection, 0, 3, 2);
    ASSERT_TRUE(onThird.has_value());
    EXPECT_NE(std::find(onThird->begin(), onThird->end(), w.id()), onThird->end());
    auto onFirst = ws.copyWindowsWithOptionsAndTags(connection, 0, 1, 2);
    ASSERT_TRUE(onFirst.has_value());
    EXPECT_EQ(std::find(onFirst->begin(), onFirst->end(), w.id()), onFirst->end());

    std::promise<ShareableContent> answer;
    service->getShareableContent(false, false,
                                 [&](std::optional<ShareableContent> content, MaybeError) {
                                     // A failed listing becomes an empty one, so the test stops at
                                     // the find below instead of reading a missing value.
                                     answer.set_value(content.value_or(ShareableContent{}));
                                 });
    const ShareableContent content = answer.get_future().get();
    auto it = std::find_if(content.windows.begin(), content.windows.end(),
                           [&](const ShareableWindow& s) { return s.windowID == w.id(); });
    ASSERT_NE(it, content.windows.end());
    EXPECT_FALSE(it->isOnScreen);
    // The place and size must survive the unmapping, as no later capture or move supplies them.
    EXPECT_EQ(it->frame, QRectF(300, 60, 150, 120));
}

TEST_F(X11StillCaptureTest, neverSeenWindowIsDrawnAsAPlaceholder) {
    TestWindow w({"--title", "Elsewhere", "--geometry", "300x200+20+20", "--color", "00ffff",
                  "--desktop", "2"});
    ASSERT_NE(w.id(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return !viewable(w.id()); }));
    const QRgb orange = qRgb(255, 128, 0);
    // Opaque 0xFF, then red 0xFF, green 0x80, blue 0x00: the same colour as the orange above.
    setIcon(w.id(), 32, 0xFFFF8000u);

    auto [image, error] = still(w.id(), 420, 236);
    ASSERT_FALSE(error.has_value()) << error->localizedDescription.toStdString();
    ASSERT_EQ(image.size(), QSize(420, 236));
    const QRect all = image.rect();
    EXPECT_EQ(CountPixels(image, all, [](QRgb p) { return qAlpha(p) != 255; }), 0);
    // Fewer than 991 of the 99120 pixels may be nearly black, so an unpainted picture fails while
    // dark text or edges pass.
    EXPECT_LT(CountPixels(image, all, [](QRgb p) { return qGray(p) < 16; }), 420 * 236 / 100);
    EXPECT_EQ(CountPixels(image, all, [](QRgb p) { return Near(p, qRgb(0, 255, 255), 40); }), 0)
        << "no pixels of the window itself: it was never seen";
    // The title bar carries text: its middle row band is not one colour.
    std::set<QRgb> barColours;
    // The row is 236 / 18 = 13, and 40 pixels are left out at either side so that the frame's
    // edges add no colours.
    for (int x = 40; x < 400; ++x) {
        barColours.insert(image.pixel(x, 236 / 18));
    }
    EXPECT_GT(barColours.size(), 2u);
    EXPECT_GT(CountPixels(image, QRect(160, 80, 100, 100), [&](QRgb p) { return Near(p, orange); }),
              1000)
        << "the application's icon in the middle";
    // The same picture is drawn directly from the expected title and icon. Exact equality then
    // shows that both were read from the window's properties.
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    icon.fill(orange);
    EXPECT_EQ(image, X11DrawWindowPlaceholder(QSize(420, 236), QStringLiteral("Elsewhere"), icon))
        << "drawn with the window's title and icon";
}

TEST_F(X11StillCaptureTest, unchangedWindowIsNotReadAgainAndDrawingMakesItFresh) {
    TestWindow w({"--title", "Still", "--geometry", "1280x720+0+0", "--color", "3366cc"});
    ASSERT_NE(w.id(), 0u);
    // The redirect that the first capture makes lets the client repaint once; wait until a
    // capture finds nothing new (without reuse that never happens).
    ASSERT_TRUE(WaitUntil([&] {
        const uint64_t before = statistics().reads;
        // The order matters: the capture runs first, and only then is the counter compared with
        // its value from before. A failed capture does not end the wait.
        return !still(w.id(), 420, 236).second && statistics().reads == before;
    }));

    const X11StillStatistics before = statistics();
    auto [first, firstError] = still(w.id(), 420, 236);
    auto [second, secondError] = still(w.id(), 420, 236);
    ASSERT_FALSE(firstError || secondError);
    // Both captures were answered without another read, since nothing was drawn between them.
    EXPECT_EQ(statistics().reads, before.reads);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(Near(second.pixel(210, 118), qRgb(0x33, 0x66, 0xcc)));

    FillWindow(c, w.id(), 0xff0000, QRect(0, 0, 1280, 720));
    auto [fresh, freshError] = still(w.id(), 420, 236);
    ASSERT_FALSE(freshError.has_value());
    const X11StillStatistics after = statistics();
    // Exactly one read: the drawing made the stored picture stale, and a single capture refreshed
    // it.
    EXPECT_EQ(after.reads, before.reads + 1);
    // Scaled on the server: only the configured size crossed over.
    EXPECT_EQ(after.bytesRead - before.bytesRead, uint64_t(420) * 236 * 4);
    EXPECT_TRUE(Near(fresh.pixel(210, 118), kRed));

    // Another size is a new image, read once.
    auto [other, otherError] = still(w.id(), 200, 100);
    ASSERT_FALSE(otherError.has_value());
    EXPECT_EQ(statistics().reads, after.reads + 1);
    EXPECT_TRUE(Near(other.pixel(100, 50), kRed));
}

TEST_F(X11StillCaptureTest, destroyedWindowFreesItsKeptPixmap) {
    // This window stays alive to give the service something to capture after the other is gone.
    TestWindow other({"--title", "Other", "--geometry", "100x80+500+20"});
    auto doomed = std::make_unique<TestWindow>(
        QStringList{"--title", "Doomed", "--geometry", "200x150+20+20", "--color", "00ff00"});
    const WindowID id = doomed->id();
    ASSERT_NE(id, 0u);
    ASSERT_FALSE(still(id, 100, 75).second.has_value());
    // Remember the server's ID now; once the service forgets the window, it can no longer be asked
    // for it.
    const xcb_pixmap_t pixmap = service->still().keptPixmap(id);
    ASSERT_NE(pixmap, 0u);
    EXPECT_TRUE(drawableExists(pixmap));

    doomed.reset();
    // Capturing another window notices it gone.
    EXPECT_TRUE(WaitUntil(
        [&] { return !still(other.id(), 50, 40).second && service->still().keptPixmap(id) == 0; }));
    // Forgetting the entry and freeing the pixmap are separate facts, and the free request travels
    // on another connection, so the server is polled for it.
    EXPECT_TRUE(WaitUntil([&] { return !drawableExists(pixmap); })) << "freed on the server";
    // With neither a window nor a kept pixmap left, the capture must report an error.
    EXPECT_TRUE(still(id, 100, 75).second.has_value());
}

TEST_F(X11StillCaptureTest, boundsDropTheLeastRecentlyCapturedFirst) {
    // A capture object of its own, on its own connection, lets the test lower the bound to two
    // windows without touching the service's.
    auto x = X11Connection::open({});
    ASSERT_TRUE(x);
    X11StillBounds bounds;
    bounds.windows = 2;
    X11StillCapture capture(x, std::make_shared<X11Redirects>(x), bounds);
    TestWindow a({"--title", "A", "--geometry", "100x80+20+20"});
    TestWindow b({"--title", "B", "--geometry", "100x80+140+20"});
    TestWindow d({"--title", "D", "--geometry", "100x80+260+20"});
    StreamConfiguration size;
    size.width = 50;
    size.height = 40;
    const auto take = [&](WindowID id) {
        ShareableWindow w;
        w.windowID = id;
        return !capture.capture(ContentFilter::independentWindow(w), size).second;
    };
    // Taking A again makes B the least recently captured. Dropping by first capture instead would
    // remove A when D arrives.
    ASSERT_TRUE(take(a.id()) && take(b.id()) && take(a.id()));
    // Read before D is captured, because that capture evicts B and its ID would then be 0.
    const xcb_pixmap_t pixmapOfB = capture.keptPixmap(b.id());
    ASSERT_TRUE(take(d.id()));
    EXPECT_NE(capture.keptPixmap(a.id()), 0u);
    EXPECT_EQ(capture.keptPixmap(b.id()), 0u);
    EXPECT_NE(capture.keptPixmap(d.id()), 0u);
    EXPECT_EQ(capture.statistics().keptWindows, 2u);
    EXPECT_TRUE(WaitUntil([&] { return !drawableExists(pixmapOfB); }));
}

TEST(X11KeptUseTest, leastRecentlyUsedGoFirstUntilBothBoundsHold) {
    // Each entry is a window, its last use and its bytes. By age the order is 2, 3, 1, 4, and
    // together they hold 650 bytes.
    const std::vector<X11KeptUse> uses{{1, 30, 100}, {2, 10, 400}, {3, 20, 100}, {4, 40, 50}};
    // Reaching a bound exactly is allowed, so 4 and 650 drop nothing. With 120 bytes, dropping 2,
    // 3 and 1 leaves 250, 150 and then 50, which fits. A count of 0 drops all four, oldest first.
    struct Case {
        std::size_t maxCount, maxBytes;
        std::vector<WindowID> dropped;
    } cases[] = {
        {4, 650, {}},    // both hold
        {3, 1000, {2}},  // count: the oldest goes
        {4, 300, {2}},   // bytes: dropping the oldest suffices
        {4, 120, {2, 3, 1}}, {0, 1000, {2, 3, 1, 4}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(X11LeastRecentlyUsedOver(uses, c.maxCount, c.maxBytes), c.dropped)
            << c.maxCount << " " << c.maxBytes;
    }
}

TEST(X11WindowPlaceholderTest, opaqueFrameWithTitleAndIconAtAnySize) {
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(qRgb(255, 0, 255));
    const auto isIcon = [](QRgb p) { return Near(p, qRgb(255, 0, 255)); };
    // The tiny sizes leave no room for a title bar or icon, yet the result must still have the
    // asked size and be opaque throughout.
    for (QSize size : {QSize(420, 236), QSize(64, 36), QSize(7, 3), QSize(1, 1)}) {
        const QImage image = X11DrawWindowPlaceholder(size, QStringLiteral("Terminal"), icon);
        ASSERT_EQ(image.size(), size);
        EXPECT_EQ(CountPixels(image, image.rect(), [](QRgb p) { return qAlpha(p) != 255; }), 0)
            << size.width();
    }
    const QImage big = X11DrawWindowPlaceholder({420, 236}, QStringLiteral("Terminal"), icon);
    // Size and icon match the picture before, so the title is the only possible difference.
    const QImage untitled = X11DrawWindowPlaceholder({420, 236}, QString(), icon);
    EXPECT_NE(big, untitled) << "the title is drawn";
    // The icon has just 256 pixels of its own, so more than 500 also shows that it is enlarged.
    EXPECT_GT(CountPixels(big, QRect(110, 60, 200, 150), isIcon), 500) << "icon in the body";
    // The control: without an icon nothing in the frame has its colour, so the count above
    // measures the icon alone.
    const QImage plain = X11DrawWindowPlaceholder({420, 236}, QString(), QImage());
    EXPECT_EQ(CountPixels(plain, plain.rect(), isIcon), 0);
    // A size with a zero side gives a null image.
    EXPECT_TRUE(X11DrawWindowPlaceholder({0, 10}, QStringLiteral("T"), icon).isNull());
}
