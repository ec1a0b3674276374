// `overpane --open SOURCE` against a real X server: the live picture of a test window, its
// colour changes, the end of the window, and sources that name nothing.
#include "E2ESupport.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QColor>
#include <QImage>

#include <cstdlib>

namespace {

// Waits up to 20 s for xdotool to end; only a normal exit with code 0 counts as success. When out
// is given it receives the standard output whatever the exit code, so callers look at the return
// value before they parse the text.
bool Xdotool(const QStringList& arguments, QByteArray* out = nullptr) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    p.waitForFinished(20000);
    if (out) {
        *out = p.readAllStandardOutput();
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The on-screen pixels of a window (no compositor: what the server shows in it).
QImage Grab(std::uint32_t window) {
    // Every call has a connection of its own and closes it at the end, so polling with Grab leaves
    // no open clients behind on the server.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    QImage image;
    if (geometry != nullptr) {
        auto* reply = xcb_get_image_reply(c,
                                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                                        geometry->width, geometry->height, ~0u),
                                          nullptr);
        // The conversion reads four bytes per pixel, so a shallower window is not converted. It
        // gives a null image, just as a failed reply does, and callers treat null as "not yet".
        if (reply != nullptr && geometry->depth >= 24) {
            // The QImage constructor only wraps the memory of the reply. copy() takes the pixels
            // over before the reply is freed below; without it the returned image would point into
            // freed memory.
            image = QImage(xcb_get_image_data(reply), geometry->width, geometry->height,
                           geometry->width * 4, QImage::Format_RGB32)
                        .copy();
        }
        std::free(reply);
    }
    std::free(geometry);
    xcb_disconnect(c);
    return image;
}

// Compares channel by channel with a tolerance of 8 and ignores alpha. (250, 3, 0) is near (255,
// 0, 0), with differences of 5, 3 and 0, while (255, 9, 0) is not.
bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

// GoogleTest builds a new fixture object for each test, so the environment, the viewer process and
// the gathered error text are not carried from one test to the next.
class OpenViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveDisplay()) {
            GTEST_SKIP() << "needs an X server (run under scripts/with-x.sh)";
        }
    }
    void TearDown() override {
        // This also runs after a failed ASSERT, which leaves the test body early, and after a
        // skip, where the viewer was never started.
        if (viewer.state() != QProcess::NotRunning) {
            viewer.terminate();
            viewer.waitForFinished(10000);
        }
    }
    // Starts the viewer and waits for its window; 0 when it did not come up.
    std::uint32_t open(const QString& source) {
        viewer.setProcessEnvironment(app.environment());
        viewer.start(BinaryFromEnvironment("OVPANE_BINARY"), {"--open", source});
        if (!viewer.waitForStarted(10000)) {
            return 0;
        }
        QByteArray out;
        std::uint32_t id = 0;
        // The result of the wait can be ignored: id stays 0 when no window turned up in time.
        WaitUntil([&] {
            if (Xdotool({"search", "--onlyvisible", "--pid", QString::number(viewer.processId())},
                        &out)) {
                // xdotool prints one id per line and the last one is taken: "123\n456\n" gives
                // 456. Text that is no number converts to 0, which keeps the poll going.
                id = out.trimmed().split('\n').last().toUInt();
            }
            return id != 0;
        });
        // A viewer that has already ended counts as not opened even if its window was seen, so
        // callers need to compare with 0 only.
        return viewer.state() == QProcess::NotRunning ? 0 : id;
    }
    // QProcess hands out each piece of standard error once. Gathering the pieces in err lets a
    // poll find a line that arrived in two parts, and lets failure messages show the whole text.
    QByteArray statusLines() {
        err += viewer.readAllStandardError();
        return err;
    }

    AppEnvironment app;
    QProcess viewer;
    QByteArray err;
};

TEST_F(OpenViewerTest, showsTheWindowLiveAndReportsItsEnd) {
    TestWindow source({"--title", "Quad source", "--geometry", "400x300+20+40", "--quad",
                       "ff0000,00ff00,0000ff,ffff00"});
    ASSERT_NE(source.id(), 0u);
    const std::uint32_t shown = open(QStringLiteral("window:%1").arg(source.id()));
    ASSERT_NE(shown, 0u) << statusLines().toStdString();
    // The content of the source spans x from 20 to 420, so a viewer moved to x 600 does not cover
    // it.
    ASSERT_TRUE(Xdotool({"windowmove", QString::number(shown), "600", "40"}));

    // The picture fills the viewer (same aspect), each quadrant in its colour.
    const QColor quadrants[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255),
                                QColor(255, 255, 0)};
    // Declared outside the wait so that the failure message can describe the last picture grabbed.
    QImage picture;
    ASSERT_TRUE(WaitUntil([&] {
        picture = Grab(shown);
        if (picture.isNull()) {
            return false;
        }
        const int w = picture.width(), h = picture.height();
        // The order matches quadrants: upper left, upper right, lower left, lower right. At 400 x
        // 300 the points are (100, 75), (300, 75), (100, 225) and (300, 225).
        const QPoint centres[] = {
            {w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
        for (int i = 0; i < 4; ++i) {
            if (!Near(picture.pixelColor(centres[i]), quadrants[i])) {
                return false;
            }
        }
        return true;
    })) << "viewer "
        << picture.width() << "x" << picture.height() << ", centre pixel "
        << picture.pixelColor(picture.width() / 4, picture.height() / 4).name().toStdString();

    // Taken before close(), so the message below does not depend on what id() returns for a closed
    // window.
    const std::uint32_t closed = source.id();
    source.close();
    ASSERT_TRUE(WaitUntil([&] { return statusLines().contains("status: Source window closed"); }))
        << statusLines().toStdString() << " (window " << closed << ")";
}

TEST_F(OpenViewerTest, followsColourChanges) {
    TestWindow source({"--title", "Cycling source", "--geometry", "200x150+20+40", "--cycle",
                       "ff0000,0000ff", "--every", "700"});
    ASSERT_NE(source.id(), 0u);
    const std::uint32_t shown = open(QStringLiteral("window:%1").arg(source.id()));
    ASSERT_NE(shown, 0u) << statusLines().toStdString();
    ASSERT_TRUE(Xdotool({"windowmove", QString::number(shown), "600", "40"}));
    // A failed grab gives a default QColor, whose channels are all 0. That is near neither red nor
    // blue, so the waits below simply try again.
    auto centre = [&] {
        QImage picture = Grab(shown);
        return picture.isNull() ? QColor() : picture.pixelColor(picture.rect().center());
    };
    // A frozen picture could satisfy just one of the two colours. Waiting for red a second time
    // shows that the viewer follows more than a single change.
    ASSERT_TRUE(WaitUntil([&] { return Near(centre(), QColor(255, 0, 0)); }));
    ASSERT_TRUE(WaitUntil([&] { return Near(centre(), QColor(0, 0, 255)); }));
    ASSERT_TRUE(WaitUntil([&] { return Near(centre(), QColor(255, 0, 0)); }));
}

TEST_F(OpenViewerTest, showsOnlyTheRegionOfAWindow) {
    TestWindow source({"--title", "Quad region", "--geometry", "400x300+20+40", "--quad",
                       "ff0000,00ff00,0000ff,ffff00"});
    ASSERT_NE(source.id(), 0u);
    // The lower right quadrant only.
    const std::uint32_t shown =
        open(QStringLiteral("region:window:%1:200,150,200,150").arg(source.id()));
    ASSERT_NE(shown, 0u) << statusLines().toStdString();
    ASSERT_TRUE(Xdotool({"windowmove", QString::number(shown), "600", "40"}));
    QImage picture;
    ASSERT_TRUE(WaitUntil([&] {
        picture = Grab(shown);
        if (picture.isNull()) {
            return false;
        }
        // Points close to two opposite corners catch a region that is shifted or too large, since
        // another quadrant's colour would then show at the upper left. In a 200 x 150 picture the
        // last point is (195, 145).
        for (QPoint p : {QPoint(4, 4), picture.rect().center(),
                         QPoint(picture.width() - 5, picture.height() - 5)}) {
            if (!Near(picture.pixelColor(p), QColor(255, 255, 0))) {
                return false;
            }
        }
        return true;
    })) << picture.pixelColor(4, 4).name().toStdString();
}

TEST_F(OpenViewerTest, showsADisplayWithoutItself) {
    TestWindow source(
        {"--title", "On the display", "--geometry", "400x300+40+60", "--color", "ff00ff"});
    ASSERT_NE(source.id(), 0u);
    const RunResult run = RunOverpane({"--list-sources"}, app.environment());
    const int displayAt = run.out.indexOf("\"displays\"");
    // The search starts at the displays list, because other lists may hold an "id" as well.
    // Without a match idAt is -1 and the assertion stops the test.
    const int idAt = run.out.indexOf("\"id\": ", displayAt);
    ASSERT_GT(idAt, 0) << run.out.toStdString();
    // The 6 skips the characters of "id": with its space, and the text up to the next comma is the
    // number.
    const QByteArray id = run.out.mid(idAt + 6).split(',').first().trimmed();
    const std::uint32_t shown = open(QStringLiteral("display:%1").arg(QString::fromLatin1(id)));
    ASSERT_NE(shown, 0u) << statusLines().toStdString();
    ASSERT_TRUE(Xdotool({"windowmove", QString::number(shown), "640", "400"}));
    // The 1280 x 800 display is shown at 640 x 400: the window sits at half its coordinates.
    QImage picture;
    // Picture pixel (120, 105) stands for display point (240, 210), the centre of the source
    // window at 40,60 with 400 x 300.
    ASSERT_TRUE(WaitUntil([&] {
        picture = Grab(shown);
        return !picture.isNull() && Near(picture.pixelColor(120, 105), QColor(255, 0, 255));
    })) << picture.width()
        << "x" << picture.height() << " " << picture.pixelColor(120, 105).name().toStdString();
    // Where the viewer itself lies on the display there is no picture of the picture.
    const QColor self = picture.pixelColor(picture.width() / 2 + 100, picture.height() / 2 + 80);
    // At 640 x 400 the point is (420, 280), which is display point (840, 560) and lies inside the
    // viewer at 640,400. A viewer showing itself would have its own pixel (200, 160) there, which
    // stands for (400, 320) in the source window, so magenta would appear.
    EXPECT_FALSE(Near(self, QColor(255, 0, 255))) << self.name().toStdString();
}

TEST_F(OpenViewerTest, sourcesThatNameNothingExitWithStatusTwo) {
    // The first three cannot be parsed as a source: no number, another kind, three region values
    // instead of four. The last two are well formed but name a window and a display that are not
    // there. Both sorts must end with the same status.
    for (const char* source : {"window:abc", "screen:1", "region:window:5:1,2,3",
                               "window:4000000000", "display:123456"}) {
        const RunResult run = RunOverpane({"--open", source}, app.environment());
        EXPECT_EQ(run.exitCode, 2) << source << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("overpane: ")) << run.err.toStdString();
    }
}

}  // namespace
