// Workspace and session against a real X server.

#include "X11TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QImage>
#include <QThread>

#include <cstring>

namespace {

class X11WorkspaceTest : public ::testing::Test {
  protected:
    void SetUp() override { platform = ConnectOrDie(); }
    void TearDown() override { Xdotool({"set_desktop", "0"}); }

    std::unique_ptr<Platform> platform;
};

}  // namespace

TEST_F(X11WorkspaceTest, frontmostApplicationFollowsTheActiveWindow) {
    Workspace& ws = platform->workspace();
    TestWindow a({"--title", "Front", "--geometry", "100x100+20+20", "--class", "FrontApp"});
    TestWindow b({"--title", "Back", "--geometry", "100x100+200+20"});
    ASSERT_NE(a.id(), 0u);

    int activations = 0;
    int token = ws.observe(WorkspaceEvent::DidActivateApplication, [&] { ++activations; });
    ASSERT_TRUE(Xdotool({"windowactivate", "--sync", QString::number(a.id())}));
    ASSERT_TRUE(WaitUntil([&] { return ws.activeWindow() == a.id(); }));
    auto front = ws.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->processIdentifier, a.pid());
    EXPECT_EQ(front->bundleIdentifier, QStringLiteral("FrontApp"));
    EXPECT_TRUE(front->active);
    EXPECT_FALSE(front->hidden);
    EXPECT_TRUE(WaitUntil([&] { return activations > 0; }));
    ws.removeObserver(token);

    EXPECT_FALSE(ws.isApplicationHidden(b.pid()));
    ASSERT_TRUE(Xdotool({"windowminimize", "--sync", QString::number(b.id())}));
    EXPECT_TRUE(WaitUntil([&] { return ws.isApplicationHidden(b.pid()); }));
    EXPECT_EQ(ws.currentProcessIdentifier(), ProcessID(getpid()));
}

TEST_F(X11WorkspaceTest, desktopChangesArriveOnTheMainThreadUntilRemoved) {
    Workspace& ws = platform->workspace();
    int changes = 0;
    bool onMainThread = true;
    int token = ws.observe(WorkspaceEvent::ActiveSpaceDidChange, [&] {
        ++changes;
        onMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    ASSERT_TRUE(Xdotool({"set_desktop", "1"}));
    EXPECT_TRUE(WaitUntil([&] { return changes > 0; }));
    EXPECT_TRUE(onMainThread);

    ws.removeObserver(token);
    const int before = changes;
    int others = 0;
    int second = ws.observe(WorkspaceEvent::ActiveSpaceDidChange, [&] { ++others; });
    ASSERT_TRUE(Xdotool({"set_desktop", "2"}));
    ASSERT_TRUE(WaitUntil([&] { return others > 0; }));
    EXPECT_EQ(changes, before);
    ws.removeObserver(second);
}

TEST_F(X11WorkspaceTest, openLocationRefusesWhatIsNotALocation) {
    EXPECT_FALSE(platform->workspace().openLocation(QUrl()));
    EXPECT_FALSE(platform->workspace().openLocation(QUrl(QStringLiteral("no-scheme"))));
    EXPECT_FALSE(platform->workspace().desktopImageURL(1).has_value());
}

// Sets a solid root pixmap the way wallpaper setters do, on a connection of its own that stays
// open (and so keeps the pixmap) for the test's lifetime.
class RootPixmap {
  public:
    RootPixmap(uint32_t rgb) {
        _c = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(_c)).data;
        _root = screen->root;
        _pixmap = xcb_generate_id(_c);
        xcb_create_pixmap(_c, screen->root_depth, _pixmap, _root, screen->width_in_pixels,
                          screen->height_in_pixels);
        xcb_gcontext_t gc = xcb_generate_id(_c);
        xcb_create_gc(_c, gc, _pixmap, XCB_GC_FOREGROUND, &rgb);
        xcb_rectangle_t all{0, 0, screen->width_in_pixels, screen->height_in_pixels};
        xcb_poly_fill_rectangle(_c, _pixmap, gc, 1, &all);
        xcb_free_gc(_c, gc);
        _atom = Intern("_XROOTPMAP_ID");
        xcb_change_property(_c, XCB_PROP_MODE_REPLACE, _root, _atom, XCB_ATOM_PIXMAP, 32, 1,
                            &_pixmap);
        xcb_aux_sync();
    }
    ~RootPixmap() {
        xcb_delete_property(_c, _root, _atom);
        xcb_free_pixmap(_c, _pixmap);
        xcb_aux_sync();
        xcb_disconnect(_c);
    }

  private:
    xcb_atom_t Intern(const char* name) {
        auto* reply =
            xcb_intern_atom_reply(_c, xcb_intern_atom(_c, 0, std::strlen(name), name), nullptr);
        xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }
    void xcb_aux_sync() {
        std::free(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr));
    }

    xcb_connection_t* _c = nullptr;
    xcb_window_t _root = 0;
    xcb_pixmap_t _pixmap = 0;
    xcb_atom_t _atom = XCB_ATOM_NONE;
};

TEST_F(X11WorkspaceTest, wallpaperIsTheRootPixmapOfTheDisplay) {
    const DisplayID main = platform->windowServer().mainDisplayID();
    const QRectF bounds = platform->windowServer().displayBounds(main);
    EXPECT_FALSE(platform->workspace().desktopImageURL(main).has_value())
        << "no wallpaper while no pixmap is set";
    {
        RootPixmap teal(0x008080);
        std::optional<QUrl> url = platform->workspace().desktopImageURL(main);
        ASSERT_TRUE(url.has_value());
        ASSERT_TRUE(url->isLocalFile());
        QImage picture(url->toLocalFile());
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), bounds.size().toSize());
        EXPECT_EQ(picture.pixelColor(5, 5), QColor(0x00, 0x80, 0x80));
        EXPECT_EQ(platform->workspace().desktopImageURL(main), url) << "one file per pixmap";
    }
    {
        // A new pixmap (a new wallpaper) gets a new file with the new colour.
        RootPixmap red(0xC00000);
        std::optional<QUrl> url = platform->workspace().desktopImageURL(main);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(QImage(url->toLocalFile()).pixelColor(5, 5), QColor(0xC0, 0x00, 0x00));
    }
    EXPECT_FALSE(platform->workspace().desktopImageURL(main).has_value());
}

TEST_F(X11WorkspaceTest, sessionIsAvailableWhenNotLocked) {
    // Without logind (as under Xvfb in a container) the session counts as available; with logind
    // it reports the real state, which in a test run is an unlocked session.
    auto session = platform->session().copyCurrentSession();
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->screenIsLocked, false);
}
