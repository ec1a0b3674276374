// A desktop composed on the server against the same desktop drawn here from each window's still
// picture, on Xvfb with openbox and three desktops.

#include "X11TestSupport.h"

#include "catalogue/Spaces.h"
#include "desktop/DesktopComposition.h"
#include "platform/x11/X11CaptureService.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstring>
#include <future>

namespace {

// Vertical bands of the root's background, left to right, so that its scaling shows.
constexpr QRgb kBands[] = {0xff804000, 0xff008080, 0xff800080, 0xff408040};

// A banded pixmap set as the root's background (_XROOTPMAP_ID) for the test's length.
class BandedRoot {
  public:
    // Creates the pixmap, fills it and then publishes it, so no reader finds it half drawn. The
    // connection is borrowed and must outlive this object.
    explicit BandedRoot(xcb_connection_t* c) : _c(c) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        _root = screen->root;
        _size = QSize(screen->width_in_pixels, screen->height_in_pixels);
        _pixmap = xcb_generate_id(c);
        // Has the root's depth, as a background pixmap must. Its contents are undefined until
        // drawn, so the four bands have to cover it fully.
        xcb_create_pixmap(c, screen->root_depth, _pixmap, _root, uint16_t(_size.width()),
                          uint16_t(_size.height()));
        const int band = _size.width() / 4;
        for (int i = 0; i < 4; ++i) {
            const uint32_t rgb = kBands[i] & 0xffffff;
            xcb_gcontext_t gc = xcb_generate_id(c);
            xcb_create_gc(c, gc, _pixmap, XCB_GC_FOREGROUND, &rgb);
            // The last band takes what the division leaves over: a width of 1280 gives four bands
            // of 320, while 1366 gives three of 341 and one of 343.
            const xcb_rectangle_t r{int16_t(i * band), 0,
                                    uint16_t(i == 3 ? _size.width() - 3 * band : band),
                                    uint16_t(_size.height())};
            xcb_poly_fill_rectangle(c, _pixmap, gc, 1, &r);
            xcb_free_gc(c, gc);
        }
        // The 0 lets the server create the atom if no client has used it yet; 13 is the length of
        // the name.
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_XROOTPMAP_ID"), nullptr);
        _atom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, _root, _atom, XCB_ATOM_PIXMAP, 32, 1,
                            &_pixmap);
        // Waits for a reply so that the background is in place before the service looks for it
        // over another connection.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    // The property goes first, so that it never names a pixmap already freed.
    ~BandedRoot() {
        xcb_delete_property(_c, _root, _atom);
        xcb_free_pixmap(_c, _pixmap);
        std::free(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr));
    }
    /// The background as a desktop picture of the whole root.
    QImage image() const {
        QImage picture(_size, QImage::Format_RGB32);
        const int band = _size.width() / 4;
        for (int x = 0; x < _size.width(); ++x) {
            // Columns of the remainder belong to the last band: at a width of 1366, x = 1364 gives
            // 1364 / 341 = 4, which is held to 3.
            const QRgb colour = kBands[std::min(3, x / band)];
            for (int y = 0; y < _size.height(); ++y) {
                picture.setPixel(x, y, colour);
            }
        }
        return picture;
    }

  private:
    xcb_connection_t* _c;
    xcb_window_t _root = 0;
    xcb_pixmap_t _pixmap = 0;
    xcb_atom_t _atom = XCB_ATOM_NONE;
    QSize _size;
};

// Adds to the shared capture fixture the two ways of getting a picture, one window's still and a
// composed desktop. Both block until the service's callback has delivered, so the promise they
// refer to outlives its use.
class X11DesktopCompositionTest : public X11CaptureFixture<> {
  protected:
    // The client area of a window in root coordinates.
    QRectF frameOf(WindowID window) {
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        // A window's own geometry is relative to its parent, which under a reparenting window
        // manager is the decoration frame. Translating the window's origin gives its place on the
        // root.
        auto* t = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, g ? g->root : 0, 0, 0), nullptr);
        // Stays empty when either reply fails, as for a window already gone.
        QRectF rect;
        if (g != nullptr && t != nullptr) {
            rect = QRectF(t->dst_x, t->dst_y, g->width, g->height);
        }
        std::free(g);
        std::free(t);
        return rect;
    }
    QImage still(WindowID window, QSize size) {
        // The id alone is filled in; the service gets no title, frame or owner to go by.
        ShareableWindow w;
        w.windowID = window;
        StreamConfiguration configuration;
        configuration.width = size.width();
        configuration.height = size.height();
        std::promise<QImage> answer;
        service->captureImage(ContentFilter::independentWindow(w), configuration,
                              [&](QImage image, MaybeError) { answer.set_value(image); });
        return answer.get_future().get();
    }
    std::pair<QImage, MaybeError> composed(const DesktopCompositionRequest& request) {
        std::promise<std::pair<QImage, MaybeError>> answer;
        service->composeDesktop(request, [&](QImage image, MaybeError error) {
            answer.set_value({std::move(image), std::move(error)});
        });
        return answer.get_future().get();
    }
};

// The share of pixels within 8 per channel, and the 32-pixel block where they differ most.
struct Likeness {
    double share = 0;
    QRect worst;
    // Starts below zero so that the first block replaces it even with no pixel off. The worst
    // block is therefore a real one for any picture that is not empty.
    int worstCount = -1;
};

// Reads `b` at the positions of `a`, so `b` must be at least as large.
Likeness Compare(const QImage& a, const QImage& b) {
    Likeness l;
    int near = 0;
    for (int by = 0; by < a.height(); by += 32) {
        for (int bx = 0; bx < a.width(); bx += 32) {
            // Cut to the picture: a height of 540 is 16 blocks of 32 and a last one of 28.
            const QRect block = QRect(bx, by, 32, 32) & a.rect();
            int off = 0;
            for (int y = block.top(); y <= block.bottom(); ++y) {
                for (int x = block.left(); x <= block.right(); ++x) {
                    // The second picture's alpha is forced to opaque, so an unset alpha channel
                    // there does not count as a difference.
                    const bool same = Near(a.pixel(x, y), b.pixel(x, y) | 0xff000000u);
                    near += same;
                    off += !same;
                }
            }
            if (off > l.worstCount) {
                l.worstCount = off;
                l.worst = block;
            }
        }
    }
    l.share = double(near) / (double(a.width()) * a.height());
    return l;
}

}  // namespace

TEST_F(X11DesktopCompositionTest, serverCompositionMatchesTheWindowsDrawnHere) {
    BandedRoot root(c);
    // Back to front: two overlapping windows, and one that goes to another desktop.
    const std::pair<const char*, const char*> specs[] = {
        {"400x300+100+120", "ff0000,00ff00,0000ff,ffffff"},
        {"300x200+350+300", "ffff00,00ffff,ff00ff,000080"},
        {"300x220+800+150", "ffffff,ff0000,00ff00,0000ff"}};
    std::vector<std::unique_ptr<TestWindow>> windows;
    for (const auto& [geometry, quad] : specs) {
        windows.push_back(
            std::make_unique<TestWindow>(QStringList{"--geometry", geometry, "--quad", quad}));
        ASSERT_NE(windows.back()->id(), 0u);
    }
    const TestWindow& back = *windows[0];
    const TestWindow& front = *windows[1];
    const TestWindow& away = *windows[2];
    // The first two windows overlap, and creation order does not settle which is on top, so the
    // stacking is set to match the order used below.
    ASSERT_TRUE(Xdotool({"windowraise", QString::number(front.id())}));
    // Back to front, and shared by the reference and the request, so both paint in the same
    // sequence.
    const std::vector<WindowID> order{back.id(), front.id(), away.id()};
    WindowRects rects;
    for (WindowID window : order) {
        rects[window] = frameOf(window);
    }
    // Seen once, then moved to another desktop: only its kept pixmap shows it.
    ASSERT_FALSE(still(away.id(), rects[away.id()].size().toSize()).isNull());
    ASSERT_TRUE(Xdotool({"set_desktop_for_window", QString::number(away.id()), "2"}));
    // The window manager hides the window some time after the request. Going on earlier could
    // capture it while still visible and miss the case meant here.
    ASSERT_TRUE(WaitUntil([&] {
        auto* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, away.id()), nullptr);
        const bool hidden = a != nullptr && a->map_state != XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return hidden;
    }));

    const DisplayID main = platform->windowServer().mainDisplayID();
    const QRectF display = platform->windowServer().displayBounds(main);
    const QRectF viewport(0, 0, 1280, 720);  // display-local
    const QSize out(960, 540);
    // One factor serves both directions, since 960 / 1280 and 540 / 720 are both 0.75.
    const double scale = out.width() / viewport.width();
    WindowImages images;
    for (WindowID window : order) {
        // Taken at the size at which it will be drawn, 400x300 becoming 300x225, so the reference
        // does not scale a window a second time.
        images[window] = still(window, (rects[window].size() * scale).toSize());
        ASSERT_FALSE(images[window].isNull());
    }
    const QImage reference = RasterizeDesktop(order, images, rects, root.image(), out.width(),
                                              out.height(), display, viewport);

    DesktopCompositionRequest request;
    request.width = out.width();
    request.height = out.height();
    request.displayID = main;
    request.display = display;
    // The service takes the viewport in root coordinates, the local drawing takes it relative to
    // the display. The display's origin is the difference.
    request.viewport = viewport.translated(display.topLeft());
    request.background = true;
    for (WindowID window : order) {
        request.layers.push_back({window, rects[window]});
    }
    auto [image, error] = composed(request);
    ASSERT_FALSE(error.has_value()) << error->localizedDescription.toStdString();
    ASSERT_EQ(image.size(), out);

    // Not two black pictures: the background, the overlap and the window away all show.
    auto at = [&](double x, double y) { return image.pixel(int(x * scale), int(y * scale)); };
    EXPECT_TRUE(Near(at(20, 20), kBands[0]));
    EXPECT_TRUE(Near(at(1200, 700), kBands[3]));
    // This point also lies inside the back window, whose quadrant there is white, so yellow shows
    // that the front one is painted on top.
    EXPECT_TRUE(Near(at(rects[front.id()].x() + 10, rects[front.id()].y() + 10), 0xffffff00));
    EXPECT_TRUE(
        Near(at(rects[away.id()].right() - 10, rects[away.id()].bottom() - 10), 0xff0000ff));

    const Likeness l = Compare(image, reference);
    // Of 960 x 540 = 518400 pixels, up to 5184 may differ, which leaves room for smoothing at
    // edges. A misplaced window would exceed that.
    EXPECT_GE(l.share, 0.99) << "most different block at " << l.worst.x() << "," << l.worst.y()
                             << " with " << l.worstCount << " pixels off";

    // A window that is gone fails the whole composition.
    request.layers.push_back({0x7ffffff0, QRectF(10, 10, 50, 50)});
    // The rest of the request is the one that just succeeded, so the added layer is what makes it
    // fail.
    EXPECT_TRUE(composed(request).second.has_value());
}

// Which path a frame takes: a big quiet frame reads no window on its own, a small one reads
// each; both show the windows in their places.
TEST_F(X11DesktopCompositionTest, bigQuietFramesAreComposedOnTheServerAndSmallOnesFromReads) {
    // One plain colour for each window, so a sample point tells which window is seen without
    // regard to quadrants.
    TestWindow back({"--geometry", "400x300+100+120", "--quad", "ff0000,ff0000,ff0000,ff0000"});
    TestWindow front({"--geometry", "300x200+350+300", "--quad", "0000ff,0000ff,0000ff,0000ff"});
    ASSERT_NE(back.id(), 0u);
    ASSERT_NE(front.id(), 0u);
    ASSERT_TRUE(Xdotool({"windowraise", QString::number(front.id())}));
    std::promise<std::optional<ShareableContent>> listed;
    service->getShareableContent(false, false,
                                 [&](std::optional<ShareableContent> content, MaybeError) {
                                     listed.set_value(std::move(content));
                                 });
    const std::optional<ShareableContent> content = listed.get_future().get();
    ASSERT_TRUE(content.has_value());

    DesktopFrameRequest request;
    request.windows = {back.id(), front.id()};
    for (WindowID window : request.windows) {
        request.rects[window] = frameOf(window);
        request.live.insert(window);
        // The composer needs the service's own description of each window, so the listing is
        // searched by id.
        for (const ShareableWindow& w : content->windows) {
            if (w.windowID == window) {
                request.handles[window] = w;
            }
        }
    }
    // A window absent from the listing would have no handle, and the frame would then not be the
    // one meant to be tested.
    ASSERT_EQ(request.handles.size(), 2u);
    request.displayID = platform->windowServer().mainDisplayID();
    request.display = platform->windowServer().displayBounds(request.displayID);
    request.viewport = QRectF(QPointF(0, 0), request.display.size());
    request.foreground = true;
    // The composer asks the installed platform; the fixture's goes away with the test.
    InstallPlatform(std::move(platform));
    // A destructor does the uninstalling, so it also happens when an ASSERT leaves the test early.
    // It is declared before the composer and so runs after the composer is destroyed. The
    // fixture's `platform` is empty from the move on, so its uses all come earlier.
    struct Uninstall {
        ~Uninstall() { InstallPlatform(nullptr); }
    } uninstall;
    request.space = CurrentSpace(request.displayID);
    DesktopComposer composer(std::make_shared<std::atomic<unsigned>>(0));

    // On the 1280x800 display, 0.75 gives a 960x600 frame that reads no window and 0.25 gives
    // 320x200 with one read for each of the two windows.
    const struct {
        double scale;
        unsigned long long reads;  ///< window reads the frame makes
    } cases[] = {{0.75, 0}, {0.25, 2}};
    // This `c` hides the fixture's connection of the same name inside the loop.
    for (const auto& c : cases) {
        request.scale = c.scale;
        // The counter runs on over frames, so each case is judged by its difference.
        const unsigned long long before = composer.reads();
        const DesktopFrameResult result = composer.compose(request);
        ASSERT_FALSE(result.image.isNull()) << c.scale;
        EXPECT_EQ(composer.reads() - before, c.reads) << c.scale;
        // Takes points in display coordinates, so the same ones serve both scales: 450,400 is read
        // at 337,300 and at 112,100.
        auto at = [&](double x, double y) {
            return result.image.pixel(int(x * c.scale), int(y * c.scale));
        };
        EXPECT_TRUE(Near(at(150, 150), kRed)) << c.scale;
        EXPECT_TRUE(Near(at(450, 400), kBlue)) << c.scale << " the front window covers";
        // Lies outside both windows, so a window drawn too large or in the wrong place would show
        // here.
        EXPECT_TRUE(Near(at(900, 700), 0xff000000)) << c.scale;
        EXPECT_TRUE(composer.compose(request).unchanged) << c.scale << " nothing drew since";
    }
}
