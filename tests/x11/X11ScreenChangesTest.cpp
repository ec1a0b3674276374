// The screen change count against Xvfb with openbox, with and without a compositing manager:
// it rests while nothing happens and grows for drawing, window changes, desktops and wallpaper.

#include "X11TestSupport.h"

#include "platform/x11/X11CaptureService.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QThread>
#include <future>

namespace {

// True while some client owns the selection.
bool Owned(xcb_connection_t* c, const char* selection) {
    auto* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(std::strlen(selection)), selection), nullptr);
    if (atom == nullptr) {
        return false;
    }
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool owned = owner != nullptr && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return owned;
}

// xcompmgr for the life of the object, once it has taken the screen.
class Compositor {
  public:
    explicit Compositor(xcb_connection_t* c) : _c(c) {
        _process.start(QStringLiteral("xcompmgr"), {});
        running = _process.waitForStarted(15000) && WaitUntil([&] { return Owned(_c, kCm); });
    }
    ~Compositor() {
        _process.terminate();
        _process.waitForFinished(15000);
        WaitUntil([&] { return !Owned(_c, kCm); });
    }
    bool running = false;

  private:
    static constexpr const char* kCm = "_NET_WM_CM_S0";
    xcb_connection_t* _c;
    QProcess _process;
};

class X11ScreenChangesTest : public X11CaptureFixture<::testing::TestWithParam<bool>> {
  protected:
    void SetUp() override {
        X11CaptureFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        if (GetParam()) {
            compositor = std::make_unique<Compositor>(c);
            ASSERT_TRUE(compositor->running) << "xcompmgr did not take the screen";
        }
        ASSERT_NE(count(), 0u) << "the backend cannot say what changed";
    }
    void TearDown() override {
        compositor.reset();  // before the connection it watches goes
        X11CaptureFixture::TearDown();
    }

    unsigned long long count() { return service->screenChangeCount(); }
    // Takes a still image of the window, which keeps it redirected as desktop floats do.
    void capture(WindowID window) {
        ShareableWindow w;
        w.windowID = window;
        StreamConfiguration configuration;
        configuration.width = 64;
        configuration.height = 64;
        std::promise<MaybeError> answer;
        service->captureImage(ContentFilter::independentWindow(w), configuration,
                              [&](QImage, MaybeError e) { answer.set_value(std::move(e)); });
        MaybeError error = answer.get_future().get();
        ASSERT_FALSE(error.has_value()) << error->localizedDescription.toStdString();
    }
    // Waits until the count stays the same for `quietMs`; false when it never does.
    bool settled(int quietMs = 300) {
        unsigned long long last = count();
        QElapsedTimer still;
        still.start();
        return WaitUntil([&] {
            if (count() != last) {
                last = count();
                still.restart();
            }
            return still.elapsed() >= quietMs;
        });
    }
    // Runs the action on a quiet screen; true when the count grows after it.
    bool grows(const std::function<void()>& action) {
        if (!settled()) {
            ADD_FAILURE() << "the screen never came to rest";
            return false;
        }
        const unsigned long long before = count();
        action();
        return WaitUntil([&] { return count() > before; });
    }

    std::unique_ptr<Compositor> compositor;
};

TEST_P(X11ScreenChangesTest, restsWhileNothingHappens) {
    TestWindow w({"--title", "Still", "--geometry", "200x150+40+40", "--color", "ff0000"});
    ASSERT_NE(w.id(), 0u);
    capture(w.id());
    // Long enough for the window manager's late work on earlier windows (focus, frames) to end.
    ASSERT_TRUE(settled(1000));
    const unsigned long long rested = count();
    QThread::msleep(300);
    EXPECT_EQ(count(), rested);
}

TEST_P(X11ScreenChangesTest, growsWhileAWindowDraws) {
    TestWindow w({"--title", "Cycling", "--geometry", "200x150+40+40", "--cycle", "ff0000,0000ff",
                  "--every", "100"});
    ASSERT_NE(w.id(), 0u);
    capture(w.id());
    for (int round = 0; round < 3; ++round) {
        const unsigned long long before = count();
        EXPECT_TRUE(WaitUntil([&] { return count() > before; })) << "round " << round;
    }
}

TEST_P(X11ScreenChangesTest, growsForEachKindOfChange) {
    TestWindow w({"--title", "Target", "--geometry", "200x150+40+40", "--color", "ff0000"});
    ASSERT_NE(w.id(), 0u);
    const QString id = QString::number(w.id());
    capture(w.id());
    const struct {
        const char* name;
        std::function<void()> action;
    } cases[] = {
        {"drawing", [&] { FillWindow(c, w.id(), 0x00ff00, QRect(10, 10, 50, 50)); }},
        {"move",
         [&] {
             Xdotool({"windowmove", "--sync", id, "300", "200"});
         }},
        {"resize",
         [&] {
             Xdotool({"windowsize", "--sync", id, "260", "180"});
         }},
        {"unmap",
         [&] {
             Xdotool({"windowunmap", "--sync", id});
         }},
        {"map",
         [&] {
             Xdotool({"windowmap", "--sync", id});
         }},
        {"desktop switch",
         [&] {
             Xdotool({"set_desktop", "1"});
         }},
        {"desktop back",
         [&] {
             Xdotool({"set_desktop", "0"});
         }},
        {"root background",
         [&] {
             QProcess::execute(QStringLiteral("xsetroot"), {"-solid", "#204060"});
         }},
    };
    for (const auto& item : cases) {
        EXPECT_TRUE(grows(item.action)) << item.name;
    }
    TestWindow late({"--title", "Late", "--geometry", "100x100+500+300", "--color", "0000ff"});
    ASSERT_NE(late.id(), 0u);
    EXPECT_TRUE(grows([&] { Xdotool({"windowraise", id}); })) << "restack";
    EXPECT_TRUE(grows([&] { Xdotool({"windowkill", QString::number(late.id())}); })) << "destroy";
}

// A covered window still draws into its redirected pixmap, which desktop floats show although
// nothing on screen changes.
TEST_P(X11ScreenChangesTest, growsForDrawingInACoveredRedirectedWindow) {
    TestWindow w({"--title", "Covered", "--geometry", "200x150+40+40", "--color", "ff0000"});
    ASSERT_NE(w.id(), 0u);
    capture(w.id());
    TestWindow cover({"--title", "Cover", "--geometry", "400x300+0+0", "--color", "0000ff"});
    ASSERT_NE(cover.id(), 0u);
    ASSERT_TRUE(Xdotool({"windowmove", "--sync", QString::number(cover.id()), "0", "0"}));
    ASSERT_TRUE(Xdotool({"windowraise", QString::number(cover.id())}));
    EXPECT_TRUE(grows([&] { FillWindow(c, w.id(), 0x00ff00, QRect(0, 0, 200, 150)); }));
}

INSTANTIATE_TEST_SUITE_P(, X11ScreenChangesTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "composited" : "plain"; });

}  // namespace
