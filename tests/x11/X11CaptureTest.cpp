// Shareable content, still images and live streams against a real X server.

#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <future>

namespace {

// Fixture that turns the capture service's callbacks into calls that wait for their answer, so
// tests read from top to bottom. Each test connects anew to the same X server, so state kept by
// the server has to be put back.
class X11CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override { platform = ConnectOrDie(); }
    // The current desktop belongs to the server and not to the test, so a change would carry over
    // into the next one.
    void TearDown() override { Xdotool({"set_desktop", "0"}); }

    // The callback refers to a local promise. That holds because get blocks until the value is
    // set; a callback that never came would hang the test. An error turns into empty content, so
    // find then reports no window.
    ShareableContent content() {
        std::promise<std::optional<ShareableContent>> answer;
        platform->capture().getShareableContent(
            false, false,
            [&](std::optional<ShareableContent> c, MaybeError) { answer.set_value(std::move(c)); });
        auto result = answer.get_future().get();
        return result.value_or(ShareableContent{});
    }
    std::optional<ShareableWindow> find(WindowID id) {
        // Lists afresh on each call, which is what lets find be polled. The range-for keeps the
        // temporary content alive while its windows are visited.
        for (const ShareableWindow& w : content().windows) {
            if (w.windowID == id) {
                return w;
            }
        }
        return std::nullopt;
    }
    // A width and height of 0 ask for the picture in its own size. Image and error are returned
    // together so that a test can check either.
    std::pair<QImage, MaybeError> still(const ContentFilter& filter, int width, int height) {
        StreamConfiguration configuration;
        configuration.width = width;
        configuration.height = height;
        std::promise<std::pair<QImage, MaybeError>> answer;
        platform->capture().captureImage(filter, configuration, [&](QImage image, MaybeError e) {
            answer.set_value({std::move(image), std::move(e)});
        });
        return answer.get_future().get();
    }

    std::unique_ptr<Platform> platform;
};

}  // namespace

TEST_F(X11CaptureTest, shareableContentGroupsWindowsByProcess) {
    TestWindow a({"--title", "First", "--geometry", "120x100+20+20", "--class", "FirstApp"});
    // Placed on the second desktop while the first is shown, so it exists without being on screen.
    TestWindow b({"--title", "Second", "--geometry", "120x100+200+20", "--desktop", "1"});
    ASSERT_NE(a.id(), 0u);
    ASSERT_NE(b.id(), 0u);
    ASSERT_TRUE(Xdotool({"windowactivate", "--sync", QString::number(a.id())}));
    // Activation passes through the window manager and reaches the listing some time later, so it
    // is polled.
    ASSERT_TRUE(WaitUntil([&] { return find(a.id()) && find(a.id())->isActive; }));

    ShareableContent c = content();
    auto first = find(a.id());
    auto second = find(b.id());
    ASSERT_TRUE(first && second);  // off-screen windows are offered too
    EXPECT_EQ(first->title, QStringLiteral("First"));
    // The frame equals the geometry asked for, 120x100 at 20,20, so it covers the client area
    // without the window manager's decoration.
    EXPECT_EQ(first->frame, QRectF(20, 20, 120, 100));
    EXPECT_TRUE(first->isOnScreen);
    EXPECT_FALSE(second->isOnScreen);
    EXPECT_FALSE(second->isActive);
    ASSERT_TRUE(first->owningApplication.has_value());
    EXPECT_EQ(*first->owningApplication, (RunningApplication{a.pid(), QStringLiteral("FirstApp"),
                                                             QStringLiteral("FirstApp")}));
    // Adds up matches, so that a process listed twice would fail as well as one that is absent.
    int appsOfA = 0;
    for (const RunningApplication& app : c.applications) {
        appsOfA += app.processID == a.pid();
    }
    EXPECT_EQ(appsOfA, 1);
    ASSERT_FALSE(c.displays.empty());
    EXPECT_EQ(c.displays[0].width, 1280);
    EXPECT_EQ(c.displays[0].height, 800);
    EXPECT_TRUE(platform->capture().preflightScreenCaptureAccess());
}

TEST_F(X11CaptureTest, stillImageOfAWindowShowsItsColoursScaled) {
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
               white = qRgb(255, 255, 255);
    // Four different colours make a flipped, shifted or channel-swapped picture fail, which a
    // single colour would not.
    TestWindow w({"--title", "Quad", "--geometry", "200x160+60+80", "--quad",
                  "ff0000,00ff00,0000ff,ffffff"});
    ASSERT_NE(w.id(), 0u);
    auto window = find(w.id());
    ASSERT_TRUE(window.has_value());
    auto [full, fullError] = still(ContentFilter::independentWindow(*window), 0, 0);
    ASSERT_FALSE(fullError.has_value()) << fullError->localizedDescription.toStdString();
    EXPECT_EQ(full.size(), QSize(200, 160));
    EXPECT_TRUE(QuadrantsAre(full, red, green, blue, white));

    // Half in both directions: 200x160 becomes 100x80, and each quadrant shrinks to 50x40.
    auto [half, halfError] = still(ContentFilter::independentWindow(*window), 100, 80);
    ASSERT_FALSE(halfError.has_value());
    EXPECT_EQ(half.size(), QSize(100, 80));
    EXPECT_EQ(half.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(QuadrantsAre(half, red, green, blue, white));

    // The display's picture holds the window at its place.
    ShareableContent c = content();
    ASSERT_FALSE(c.displays.empty());
    auto [screen, screenError] =
        still(ContentFilter::displayExcludingWindows(c.displays[0], {}), 0, 0);
    ASSERT_FALSE(screenError.has_value());
    EXPECT_EQ(screen.size(), QSize(1280, 800));
    // Cuts out the window's own rectangle, 200x160 at 60,80, so a wrong offset would move the
    // quadrants' borders.
    EXPECT_TRUE(QuadrantsAre(screen.copy(60, 80, 200, 160), red, green, blue, white));
}

TEST_F(X11CaptureTest, stillImageOfAGoneWindowIsAnError) {
    ShareableWindow gone;
    // X resource ids leave the top three bits clear and this number sets two of them, so no
    // client's window can have it.
    gone.windowID = 0x7FFFFFF0u;
    auto [image, error] = still(ContentFilter::independentWindow(gone), 0, 0);
    EXPECT_TRUE(image.isNull());
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->localizedDescription.isEmpty());
}
