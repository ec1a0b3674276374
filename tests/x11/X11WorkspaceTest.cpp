// Workspace and session against a real X server.

#include "X11TestSupport.h"
#include "platform/PortalColorScheme.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QDBusVariant>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>

namespace {

// Fixture with a newly connected backend for each test. TearDown returns to the first desktop
// because the current desktop belongs to the server and would otherwise carry over to later tests.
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
    // Registered before the activation, or the event could pass unseen. The callback refers to a
    // local variable, so it is removed again once the count has been checked.
    int token = ws.observe(WorkspaceEvent::DidActivateApplication, [&] { ++activations; });
    ASSERT_TRUE(Xdotool({"windowactivate", "--sync", QString::number(a.id())}));
    // xdotool has only waited for the window manager; the workspace learns of the change from its
    // own events, so the test polls while these run.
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
    // Its only window is minimized, and that is what makes the application count as hidden.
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
        // Combined with &=, so a single call on another thread leaves the flag false however many
        // correct ones follow.
        onMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    ASSERT_TRUE(Xdotool({"set_desktop", "1"}));
    EXPECT_TRUE(WaitUntil([&] { return changes > 0; }));
    EXPECT_TRUE(onMainThread);

    ws.removeObserver(token);
    const int before = changes;
    int others = 0;
    // The second observer shows that the event for desktop 2 was really delivered. Without it, an
    // unchanged count could just mean that the event had not come yet.
    int second = ws.observe(WorkspaceEvent::ActiveSpaceDidChange, [&] { ++others; });
    ASSERT_TRUE(Xdotool({"set_desktop", "2"}));
    ASSERT_TRUE(WaitUntil([&] { return others > 0; }));
    EXPECT_EQ(changes, before);
    ws.removeObserver(second);
}

TEST_F(X11WorkspaceTest, openLocationRefusesWhatIsNotALocation) {
    EXPECT_FALSE(platform->workspace().openLocation(QUrl()));
    // Parses as a relative URL, so it is not empty like the one before, but it has no scheme that
    // could pick a program to open it.
    EXPECT_FALSE(platform->workspace().openLocation(QUrl(QStringLiteral("no-scheme"))));
    EXPECT_FALSE(platform->workspace().desktopImageURL(1).has_value());
}

// Sets a solid root pixmap the way wallpaper setters do, on a connection of its own that stays
// open (and so keeps the pixmap) for the test's lifetime.
class RootPixmap {
  public:
    // Creates a pixmap, fills it and then publishes its id on the root window. The colour is used
    // as a raw pixel value, which matches 0xRRGGBB on a usual 24-bit true-colour root.
    RootPixmap(uint32_t rgb) {
        _c = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(_c)).data;
        _root = screen->root;
        _pixmap = xcb_generate_id(_c);
        // Has the root's depth and full size, because a display's wallpaper is the part of this
        // pixmap that lies under the display.
        xcb_create_pixmap(_c, screen->root_depth, _pixmap, _root, screen->width_in_pixels,
                          screen->height_in_pixels);
        xcb_gcontext_t gc = xcb_generate_id(_c);
        xcb_create_gc(_c, gc, _pixmap, XCB_GC_FOREGROUND, &rgb);
        xcb_rectangle_t all{0, 0, screen->width_in_pixels, screen->height_in_pixels};
        xcb_poly_fill_rectangle(_c, _pixmap, gc, 1, &all);
        xcb_free_gc(_c, gc);
        _atom = Intern("_XROOTPMAP_ID");
        // Published only after the fill, so a client that reacts to the property finds the
        // finished picture.
        xcb_change_property(_c, XCB_PROP_MODE_REPLACE, _root, _atom, XCB_ATOM_PIXMAP, 32, 1,
                            &_pixmap);
        xcb_aux_sync();
    }
    // Removes the property before freeing the pixmap, so the root does not name a pixmap that is
    // already gone. The round trip makes sure both have happened before the test looks from
    // another connection.
    ~RootPixmap() {
        xcb_delete_property(_c, _root, _atom);
        xcb_free_pixmap(_c, _pixmap);
        xcb_aux_sync();
        xcb_disconnect(_c);
    }

  private:
    // Creates the atom when the server does not know it yet; without a reply the result is
    // XCB_ATOM_NONE.
    xcb_atom_t Intern(const char* name) {
        auto* reply =
            xcb_intern_atom_reply(_c, xcb_intern_atom(_c, 0, std::strlen(name), name), nullptr);
        xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }
    // A server handles one connection's requests in order, so the reply to this cheap request
    // proves that all earlier ones are done.
    void xcb_aux_sync() {
        std::free(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr));
    }

    xcb_connection_t* _c = nullptr;
    xcb_window_t _root = 0;
    xcb_pixmap_t _pixmap = 0;
    xcb_atom_t _atom = XCB_ATOM_NONE;
};

TEST_F(X11WorkspaceTest, wallpaperIsTheRootPixmapOfTheDisplay) {
    // The concrete class is needed for wallpaper() and its read counter. A cast to a reference
    // throws if the backend is another one.
    auto& workspace = dynamic_cast<X11Workspace&>(platform->workspace());
    const DisplayID main = platform->windowServer().mainDisplayID();
    const QRectF bounds = platform->windowServer().displayBounds(main);
    EXPECT_FALSE(workspace.desktopImageURL(main).has_value())
        << "no wallpaper while no pixmap is set";
    // Asks again and again until the file shows the colour, since the picture is read in the
    // background and early calls may have no answer. Gives nothing when the time runs out.
    auto pictureOf = [&](QColor colour) {
        std::optional<QUrl> url;
        const bool ready = WaitUntil([&] {
            url = workspace.desktopImageURL(main);
            // Compared exactly, without a tolerance, so the file must keep the colour unchanged.
            // An unreadable file gives an invalid colour, which does not match.
            return url && QImage(url->toLocalFile()).pixelColor(5, 5) == colour;
        });
        return ready ? url : std::nullopt;
    };
    std::optional<QUrl> tealUrl;
    {
        // Lives only in this block: its end removes the pixmap and the property, so the next
        // picture starts without a wallpaper.
        RootPixmap teal(0x008080);
        tealUrl = pictureOf(QColor(0x00, 0x80, 0x80));
        ASSERT_TRUE(tealUrl.has_value());
        ASSERT_TRUE(tealUrl->isLocalFile());
        EXPECT_EQ(QImage(tealUrl->toLocalFile()).size(), bounds.size().toSize());
        // Read once: the whole root used to be read and hashed at every call.
        const int reads = workspace.wallpaper().reads();
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(workspace.desktopImageURL(main), tealUrl) << "one file per picture";
        }
        EXPECT_EQ(workspace.wallpaper().reads(), reads);
    }
    {
        // A new picture, perhaps under the same reused pixmap id, gets a new file.
        RootPixmap red(0xC00000);
        std::optional<QUrl> url = pictureOf(QColor(0xC0, 0x00, 0x00));
        ASSERT_TRUE(url.has_value());
        EXPECT_NE(url, tealUrl);
    }
    // Both setters are gone and the property with them, so there is no wallpaper again.
    EXPECT_FALSE(workspace.desktopImageURL(main).has_value());
}

TEST(X11Wallpaper, answersAtOnceAndReadsOnItsOwnQueue) {
    auto x = X11Connection::open(QString());
    ASSERT_TRUE(x);
    // Declared before the wallpaper object, so the folder is deleted only after that object has
    // ended.
    QTemporaryDir folder;
    X11Wallpaper wallpaper(x, folder.path());
    RootPixmap green(0x00A000);
    const QRect area(0, 0, 64, 32);
    // The first call only starts the read: the caller's thread never reads the picture.
    EXPECT_FALSE(wallpaper.fileFor(area).has_value());
    // Waits until the read started by the call above has finished; the counter and the next answer
    // are then settled, without polling.
    wallpaper.drain();
    EXPECT_EQ(wallpaper.reads(), 1);
    std::optional<QUrl> url = wallpaper.fileFor(area);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(QImage(url->toLocalFile()).size(), area.size());
    // A change notice makes the next call read again, even for the same pixmap.
    wallpaper.rootPixmapChanged();
    EXPECT_FALSE(wallpaper.fileFor(area).has_value());
    wallpaper.drain();
    EXPECT_EQ(wallpaper.reads(), 2);
    EXPECT_TRUE(wallpaper.fileFor(area).has_value());
}

TEST_F(X11WorkspaceTest, sessionIsAvailableWhenNotLocked) {
    // Without logind (as under Xvfb in a container) the session counts as available; with logind
    // it reports the real state, which in a test run is an unlocked session.
    auto session = platform->session().copyCurrentSession();
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->screenIsLocked, false);
}

namespace {

// One _NET_WM_ICON entry of a side x side square in one ARGB colour.
std::vector<uint32_t> IconEntry(uint32_t side, uint32_t argb) {
    // The braces make two elements, width and height; parentheses would make a list of side
    // elements.
    std::vector<uint32_t> entry{side, side};
    // Resizing fills only the new elements, so the two sizes stay in front: side 16 gives 2 + 256
    // = 258 values.
    entry.resize(2 + side * side, argb);
    return entry;
}

// Puts the entries one after another into a single flat array, the way the property stores several
// sizes.
std::vector<uint32_t> Joined(std::initializer_list<std::vector<uint32_t>> entries) {
    std::vector<uint32_t> value;
    for (const auto& entry : entries) {
        value.insert(value.end(), entry.begin(), entry.end());
    }
    return value;
}

// Sets a window property from a connection of the test's own, as another client would.
void SetCardinals(xcb_window_t window, const char* name, const std::vector<uint32_t>& value) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    // With format 32 the length counts 32-bit values, not bytes.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32,
                        uint32_t(value.size()), value.data());
    std::free(atom);
    // Waits until the server has set the property, so it is in place when this function returns.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

}  // namespace

TEST(X11IconNearest, picksTheSizeNearest64) {
    struct Case {
        const char* name;
        std::vector<uint32_t> value;
        int side;  ///< of the chosen image; 0: none
    };
    // In the tie, 80 and 48 are both 16 away from 64. The truncated entry announces 48x48, which
    // is 2304 pixels, but only two follow, so it is ignored and the 16-pixel icon before it
    // remains.
    const std::vector<Case> cases = {
        {"empty", {}, 0},
        {"exact", Joined({IconEntry(32, 1), IconEntry(64, 1), IconEntry(256, 1)}), 64},
        {"tieGoesToTheSmaller", Joined({IconEntry(80, 1), IconEntry(48, 1)}), 48},
        {"onlyLarger", Joined({IconEntry(256, 1), IconEntry(128, 1)}), 128},
        {"truncatedEntryEndsTheList", Joined({IconEntry(16, 1), {48, 48, 0, 0}}), 16},
        {"truncatedFirstEntry", {64, 64, 1}, 0},
    };
    for (const Case& c : cases) {
        // A null image has width 0, so the cases without an icon pass through the same comparison.
        const QImage icon = X11IconNearest(c.value, 64);
        EXPECT_EQ(icon.width(), c.side) << c.name;
    }
}

TEST_F(X11WorkspaceTest, runningApplicationAndIconOfAProcessWithAWindow) {
    Workspace& ws = platform->workspace();
    // Kept outside the block because the process is asked about again after its window is gone.
    ProcessID pid = 0;
    {
        TestWindow window(
            {"--title", "Iconic", "--geometry", "120x90+40+40", "--class", "IconApp"});
        ASSERT_NE(window.id(), 0u);
        pid = window.pid();
        // 16 and 128 pixels opaque, 48 half-transparent blue: 48 is nearest 64.
        SetCardinals(window.id(), "_NET_WM_ICON",
                     Joined({IconEntry(16, 0xFFFF0000), IconEntry(48, 0x800000FF),
                             IconEntry(128, 0xFF00FF00)}));
        // Some window managers publish a default icon first; wait for ours.
        ASSERT_TRUE(WaitUntil([&] { return ws.applicationIcon(pid).size() == QSize(48, 48); }));
        const QImage icon = ws.applicationIcon(pid);
        EXPECT_EQ(icon.format(), QImage::Format_ARGB32_Premultiplied);
        // The half-transparent blue 0x800000FF keeps its alpha 0x80, while its blue is scaled to
        // 0xFF x 0x80 / 0xFF = 0x80.
        EXPECT_EQ(icon.pixel(3, 3), 0x80000080u) << "premultiplied";

        const std::optional<WorkspaceApplication> app = ws.runningApplication(pid);
        ASSERT_TRUE(app.has_value());
        EXPECT_EQ(app->processIdentifier, pid);
        EXPECT_EQ(app->bundleIdentifier, QStringLiteral("IconApp"));
        EXPECT_EQ(app->localizedName, QStringLiteral("IconApp"));
        EXPECT_FALSE(app->hidden);
    }
    // Checked without polling, because the destructor of TestWindow has waited for the program to
    // end.
    EXPECT_FALSE(ws.runningApplication(pid).has_value()) << "the program has ended";
    EXPECT_TRUE(ws.applicationIcon(pid).isNull());

    const std::optional<WorkspaceApplication> self = ws.runningApplication(ProcessID(getpid()));
    ASSERT_TRUE(self.has_value());
    EXPECT_FALSE(self->localizedName.isEmpty()) << "named after its window or executable";
}

TEST(PortalColorScheme, readsTheNumberThroughAnyWrapping) {
    // Puts a value inside one more D-Bus variant; applied twice, it gives the nested form that
    // settings replies can have.
    const auto wrapped = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
    // In the desktop portal's colour-scheme setting 1 means prefer dark, 2 prefer light and 0 no
    // preference. The last two both give false, while a value that is not a number gives no answer
    // at all.
    EXPECT_EQ(PortalPrefersDark(QVariant(1u)), true);
    EXPECT_EQ(PortalPrefersDark(wrapped(wrapped(QVariant(1u)))), true);
    EXPECT_EQ(PortalPrefersDark(wrapped(QVariant(2u))), false);
    EXPECT_EQ(PortalPrefersDark(wrapped(QVariant(0u))), false);
    EXPECT_EQ(PortalPrefersDark(wrapped(QVariant(QStringLiteral("dark")))), std::nullopt);
    EXPECT_EQ(PortalPrefersDark(QVariant()), std::nullopt);
}
