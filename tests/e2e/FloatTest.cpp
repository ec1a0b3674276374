// Floats of a running instance against a real X server and window manager: the live picture and
// its end, stacking above other windows, desktops, cut corners, opacity under a compositor, the
// controls bar and the options menu driven by the pointer, and the release of the source.
#include "E2ESupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <map>
#include <set>

namespace {

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kYellow(255, 255, 0);
const QColor kMagenta(255, 0, 255);
const QColor kCyan(0, 255, 255);
const QColor kWhite(255, 255, 255);

/// The options menu of a window's float with every button on its bar: always on top, across
/// desktops, reset zoom, keep rendering, click through, three quick sizes, frame rate, opacity.
constexpr int kOptionsItems = 10;
constexpr int kKeepItem = 3;
constexpr int kClickThroughItem = 4;
constexpr int kRatesItem = 8;
constexpr int kOpacityItem = 9;

/// _NET_WM_DESKTOP of a window on every desktop.
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

/// The X window of a listed float's panel.
std::uint32_t WindowOf(const QJsonObject& listed) {
    return std::uint32_t(listed.value("window").toInteger());
}

/// The frame of a listed float (root coordinates); empty when it has none.
QRect FrameOf(const QJsonObject& listed) {
    const QJsonArray f = listed.value("frame").toArray();
    return f.size() == 4 ? QRect(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt()) : QRect();
}

/// What the screen shows at one point.
QColor RootPixel(const QPoint& at) {
    const QImage image = GrabRoot(QRect(at, QSize(1, 1)));
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

/// The colour a float of a whole `screen` shows at a point of the screen, in its `picture`.
QColor DesktopPixel(const QImage& picture, const QSize& screen, const QPoint& point) {
    if (picture.isNull()) {
        return QColor();
    }
    // The picture fills the float with the display's aspect.
    const double scale = std::min(double(picture.width()) / screen.width(),
                                  double(picture.height()) / screen.height());
    const QPointF offset((picture.width() - screen.width() * scale) / 2,
                         (picture.height() - screen.height() * scale) / 2);
    return picture.pixelColor((QPointF(point) * scale + offset).toPoint());
}

/// Like WaitUntil, without its pause between checks: a check sees a change within a few
/// milliseconds of it.
bool PollUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > qint64(seconds * 1000)) {
            return false;
        }
        QThread::msleep(2);
    }
    return true;
}

/// The middle of item `index` of a menu of `count` equally tall items.
QPoint MenuItem(const QRect& menu, int index, int count) {
    return QPoint(menu.center().x(), menu.top() + menu.height() * (2 * index + 1) / (2 * count));
}

/// Brings a desktop (0-based) to the front and waits until the window manager reports it.
bool SwitchDesktop(int desktop) {
    if (!RunXdotool({"set_desktop", Number(desktop)})) {
        return false;
    }
    return WaitUntil([&] {
        QByteArray out;
        return RunXdotool({"get_desktop"}, &out) && out.trimmed().toInt() == desktop;
    });
}

/// Checks a float's rounded corners on screen: just outside the curve what is below shows, just
/// inside it the picture. Describes the first point that differs in `seen`.
bool CornersCut(const QRect& frame, const QColor& picture, const QColor& below, QString* seen) {
    const QImage shown = GrabRoot(frame);
    if (shown.size() != frame.size()) {
        *seen = QStringLiteral("no grab");
        return false;
    }
    const int w = frame.width(), h = frame.height();
    // One corner's points, mirrored into the other three.
    const QPoint outside(1, 1);
    const QPoint inside[] = {{12, 12}, {6, 20}, {20, 6}};
    for (const bool right : {false, true}) {
        for (const bool bottom : {false, true}) {
            auto mirrored = [&](QPoint p) {
                return QPoint(right ? w - 1 - p.x() : p.x(), bottom ? h - 1 - p.y() : p.y());
            };
            auto check = [&](QPoint p, const QColor& expected) {
                const QColor colour = shown.pixelColor(mirrored(p));
                if (!Near(colour, expected)) {
                    *seen = QStringLiteral("(%1,%2) is %3, not %4")
                                .arg(mirrored(p).x())
                                .arg(mirrored(p).y())
                                .arg(colour.name(), expected.name());
                    return false;
                }
                return true;
            };
            if (!check(outside, below)) {
                return false;
            }
            for (const QPoint& p : inside) {
                if (!check(p, picture)) {
                    return false;
                }
            }
        }
    }
    return true;
}

class FloatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveDisplay()) {
            GTEST_SKIP() << "needs an X server (run under scripts/with-x.sh)";
        }
        parkPointer();
    }
    void TearDown() override {
        StopInstanceCleanly(instance);
        if (HaveDisplay()) {
            RunXdotool({"set_desktop", "0"});
        }
    }

    /// Puts the pointer where no test puts a window, so that no float shows its controls.
    static void parkPointer() { MovePointer(QPoint(2, 797)); }

    /// Writes settings for the instance to read when it starts.
    void writeSettings(const QJsonObject& values) {
        const QString folder = app.config.path() + "/overpane";
        QDir().mkpath(folder);
        QFile file(folder + "/defaults.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QJsonObject document{
            {"format", "overpane-defaults"}, {"version", 1}, {"values", values}};
        file.write(QJsonDocument(document).toJson());
    }

    /// Starts the instance in the background, owned by this test; true once it takes requests.
    bool startInstance() { return StartInstance(instance, app, {"--background"}); }

    /// The instance's floats as --list-floats reports them.
    QJsonArray floats() { return ListedFloats(app); }

    /// The listed float with this panel; empty when none.
    QJsonObject listed(std::uint32_t window) {
        for (const QJsonValue& f : floats()) {
            if (WindowOf(f.toObject()) == window) {
                return f.toObject();
            }
        }
        return {};
    }

    /// Opens a float with --open; its listing once its panel is on screen, else empty.
    QJsonObject open(const QString& source) {
        const RunResult run = RunOverpane({"--open", source}, app.environment());
        EXPECT_EQ(run.exitCode, 0) << source.toStdString() << ": " << run.err.toStdString();
        bool isNumber = false;
        const int index = run.out.trimmed().toInt(&isNumber);
        if (run.exitCode != 0 || !isNumber) {
            return {};
        }
        QJsonObject shown;
        const bool onScreen = WaitUntil([&] {
            const QJsonArray list = floats();
            shown = index < list.size() ? list.at(index).toObject() : QJsonObject();
            return WindowOf(shown) != 0 && IsViewable(WindowOf(shown));
        });
        return onScreen ? shown : QJsonObject();
    }

    /// Moves a float's panel as a user would; waits until the instance reports it there.
    bool moveTo(QJsonObject& shown, const QPoint& to) {
        const std::uint32_t window = WindowOf(shown);
        if (!RunXdotool({"windowmove", Number(window), Number(to.x()), Number(to.y())})) {
            return false;
        }
        return WaitUntil([&] {
            shown = listed(window);
            return FrameOf(shown).topLeft() == to && RootGeometry(window).topLeft() == to;
        });
    }

    /// Chooses 60 % in a float's options menu ("Opacity", with 20 % to 100 %) as a user would,
    /// then parks the pointer; false when a menu did not come or the float did not take it.
    bool chooseOpacity60(const QJsonObject& shown, const QRect& frame) {
        const std::vector<QPoint> buttons = hoverControls(frame);
        if (buttons.size() != 5u) {
            return false;
        }
        const QRect menu = clickForMenu(buttons[4]);
        const QRect opacities =
            menu.isEmpty() ? QRect() : clickForMenu(MenuItem(menu, kOpacityItem, kOptionsItems));
        if (opacities.isEmpty() || !Click(MenuItem(opacities, 2, 5))) {
            return false;
        }
        const bool taken =
            WaitUntil([&] { return listed(WindowOf(shown)).value("opacity") == 0.6; });
        parkPointer();
        return taken;
    }

    /// Hovers a float of one plain colour and waits for its controls bar. Returns the centres of
    /// the bar's buttons (close, pause, pin, hide, options) on screen; empty when no bar showed.
    std::vector<QPoint> hoverControls(const QRect& frame) {
        if (!MovePointer(QPoint(frame.center().x(), frame.top() + frame.height() * 3 / 4))) {
            return {};
        }
        // The bar lies 5 px from the top and is 30 px high: its middle row crosses every button.
        const int row = frame.top() + 20;
        std::vector<QPoint> centres;
        WaitUntil([&] {
            const QColor plain = RootPixel(frame.center());
            const QImage line = GrabRoot(QRect(frame.left(), row, frame.width() / 2, 1));
            int first = -1, last = -1;
            for (int x = 0; x < line.width(); ++x) {
                if (!Near(line.pixelColor(x, 0), plain, 24)) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
            if (first < 0) {
                return false;
            }
            // Five 22 px buttons 4 px apart, centred in the bar.
            const int middle = frame.left() + (first + last + 1) / 2;
            for (int i = 0; i < 5; ++i) {
                centres.emplace_back(middle - 52 + 26 * i, row);
            }
            return true;
        });
        return centres;
    }

    /// The instance's windows on screen.
    std::set<std::uint32_t> shownWindows() {
        QByteArray out;
        RunXdotool({"search", "--onlyvisible", "--pid", Number(instance.processId())}, &out);
        std::set<std::uint32_t> ids;
        for (const QByteArray& line : out.split('\n')) {
            if (const std::uint32_t id = line.trimmed().toUInt()) {
                ids.insert(id);
            }
        }
        return ids;
    }

    /// Clicks a point and waits for the popup menu it brings up; the menu's frame on screen,
    /// empty when none came up.
    QRect clickForMenu(const QPoint& at) {
        const std::set<std::uint32_t> before = shownWindows();
        if (!Click(at)) {
            return {};
        }
        QRect menu;
        WaitUntil([&] {
            for (std::uint32_t id : shownWindows()) {
                const QRect frame = RootGeometry(id);
                // The largest newcomer: a tool tip may come up as well.
                if (before.count(id) == 0 &&
                    frame.width() * frame.height() > menu.width() * menu.height()) {
                    menu = frame;
                }
            }
            return !menu.isEmpty();
        });
        return menu;
    }

    AppEnvironment app;
    QProcess instance;
};

TEST_F(FloatTest, showsTheWindowLiveAndReportsItsEnd) {
    TestWindow source({"--title", "Quad source", "--geometry", "400x300+20+40", "--quad",
                       "ff0000,00ff00,0000ff,ffff00"});
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    const QJsonObject shown = open(QStringLiteral("window:%1").arg(source.id()));
    ASSERT_FALSE(shown.isEmpty());

    // The picture fills the float (same aspect), each quadrant in its colour.
    const QColor quadrants[] = {kRed, kGreen, kBlue, kYellow};
    QImage picture;
    ASSERT_TRUE(WaitUntil([&] {
        picture = Grab(WindowOf(shown));
        if (picture.isNull()) {
            return false;
        }
        const int w = picture.width(), h = picture.height();
        const QPoint centres[] = {
            {w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
        for (int i = 0; i < 4; ++i) {
            if (!Near(picture.pixelColor(centres[i]), quadrants[i])) {
                return false;
            }
        }
        return true;
    })) << "float "
        << picture.width() << "x" << picture.height() << ", first quadrant "
        << picture.pixelColor(picture.width() / 4, picture.height() / 4).name().toStdString();

    source.close();
    QJsonObject after;
    EXPECT_TRUE(WaitUntil([&] {
        after = listed(WindowOf(shown));
        return after.value("status").toString() == "Source window closed";
    })) << QJsonDocument(after).toJson().toStdString();
}

TEST_F(FloatTest, followsColourChanges) {
    TestWindow source({"--title", "Cycling source", "--geometry", "200x150+20+40", "--cycle",
                       "ff0000,0000ff", "--every", "700"});
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    const QJsonObject shown = open(QStringLiteral("window:%1").arg(source.id()));
    ASSERT_FALSE(shown.isEmpty());
    auto centre = [&] {
        const QImage picture = Grab(WindowOf(shown));
        return picture.isNull() ? QColor() : picture.pixelColor(picture.rect().center());
    };
    ASSERT_TRUE(WaitUntil([&] { return Near(centre(), kRed); }));
    ASSERT_TRUE(WaitUntil([&] { return Near(centre(), kBlue); }));
    ASSERT_TRUE(WaitUntil([&] { return Near(centre(), kRed); }));
}

TEST_F(FloatTest, showsOnlyTheRegionOfAWindow) {
    TestWindow source({"--title", "Quad region", "--geometry", "400x300+20+40", "--quad",
                       "ff0000,00ff00,0000ff,ffff00"});
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    // The lower right quadrant only.
    const QJsonObject shown =
        open(QStringLiteral("region:window:%1:200,150,200,150").arg(source.id()));
    ASSERT_FALSE(shown.isEmpty());
    QImage picture;
    ASSERT_TRUE(WaitUntil([&] {
        picture = Grab(WindowOf(shown));
        if (picture.isNull()) {
            return false;
        }
        // Near the edges, inside the rounded corners.
        for (QPoint p : {QPoint(14, 14), picture.rect().center(),
                         QPoint(picture.width() - 15, picture.height() - 15)}) {
            if (!Near(picture.pixelColor(p), kYellow)) {
                return false;
            }
        }
        return true;
    })) << picture.pixelColor(14, 14).name().toStdString();
}

// Fault: a region whose window shrank under it showed a blank float and no word.
TEST_F(FloatTest, aRegionOutsideItsShrunkWindowShowsTheWholeWindowAndSaysSo) {
    TestWindow source({"--title", "Shrinking region", "--geometry", "400x300+20+40", "--quad",
                       "ff0000,00ff00,0000ff,ffff00"});
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    QJsonObject shown = open(QStringLiteral("region:window:%1:200,150,200,150").arg(source.id()));
    ASSERT_FALSE(shown.isEmpty());
    auto colourAt = [&](double fx, double fy) {
        const QImage picture = Grab(WindowOf(shown));
        return picture.isNull()
                   ? QColor()
                   : picture.pixelColor(int(picture.width() * fx), int(picture.height() * fy));
    };
    ASSERT_TRUE(WaitUntil([&] { return Near(colourAt(0.5, 0.5), kYellow); }));

    ASSERT_TRUE(RunXdotool({"windowsize", Number(source.id()), "150", "100"}));
    ASSERT_TRUE(WaitUntil([&] {
        shown = listed(WindowOf(shown));
        return shown.value("status").toString() == "Region outside the window";
    })) << QJsonDocument(shown).toJson().toStdString();
    // The whole window (what is left of it is the red quadrant), not a blank float.
    EXPECT_TRUE(WaitUntil([&] {
        return Near(colourAt(0.5, 0.5), kRed) && Near(colourAt(0.3, 0.4), kRed) &&
               Near(colourAt(0.7, 0.6), kRed);
    })) << colourAt(0.5, 0.5).name().toStdString();
}

TEST_F(FloatTest, showsADisplayWithoutItself) {
    const QRect window(40, 60, 400, 300);
    TestWindow source(
        {"--title", "On the display", "--geometry", "400x300+40+60", "--color", "ff00ff"});
    ASSERT_NE(source.id(), 0u);
    const RunResult run = RunOverpane({"--list-sources"}, app.environment());
    const QJsonObject display =
        QJsonDocument::fromJson(run.out).object().value("displays").toArray().first().toObject();
    ASSERT_FALSE(display.isEmpty()) << run.out.toStdString();
    const double displayWidth = display.value("frame").toArray().at(2).toDouble();
    ASSERT_GT(displayWidth, 0);

    ASSERT_TRUE(startInstance());
    QJsonObject shown = open(QStringLiteral("display:%1").arg(display.value("id").toInteger()));
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_TRUE(moveTo(shown, QPoint(640, 400)));
    const QRect frame = FrameOf(shown);
    const double scale = frame.width() / displayWidth;

    // The window shows at its place on the display, scaled down.
    const QPoint inWindow = (window.center() * scale);
    QImage picture;
    ASSERT_TRUE(WaitUntil([&] {
        picture = Grab(WindowOf(shown));
        return !picture.isNull() && Near(picture.pixelColor(inWindow), kMagenta);
    })) << picture.width()
        << "x" << picture.height() << " " << picture.pixelColor(inWindow).name().toStdString();

    // A point of the float whose own picture there would show the window again: on the display
    // it is where the float lies, and there the picture shows no picture of itself.
    const QPoint onFloat = frame.topLeft() + QPoint(100, 70);
    ASSERT_TRUE(window.contains((QPointF(onFloat - frame.topLeft()) / scale).toPoint()));
    const QColor self = picture.pixelColor((QPointF(onFloat) * scale).toPoint());
    EXPECT_FALSE(Near(self, kMagenta)) << self.name().toStdString();
}

TEST_F(FloatTest, sourcesThatNameNothingExitWithStatusTwo) {
    ASSERT_TRUE(startInstance());
    for (const char* source : {"window:abc", "screen:1", "region:window:5:1,2,3",
                               "window:4000000000", "display:123456"}) {
        const RunResult run = RunOverpane({"--open", source}, app.environment());
        EXPECT_EQ(run.exitCode, 2) << source << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("overpane: ")) << run.err.toStdString();
    }
    EXPECT_TRUE(floats().isEmpty());
}

TEST_F(FloatTest, staysAboveAWindowRaisedOverItUntilUnpinned) {
    TestWindow source({"--title", "Solid", "--geometry", "200x150+20+40", "--color", "ff0000"});
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    QJsonObject shown = open(QStringLiteral("window:%1").arg(source.id()));
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_TRUE(moveTo(shown, QPoint(500, 300)));
    const QRect frame = FrameOf(shown);

    // A window reaching 40 px past the float on every side.
    const QRect cover = frame.adjusted(-40, -40, 40, 40);
    TestWindow over({"--title", "Over the float", "--geometry",
                     QStringLiteral("%1x%2+%3+%4")
                         .arg(cover.width())
                         .arg(cover.height())
                         .arg(cover.x())
                         .arg(cover.y()),
                     "--color", "00ffff"});
    ASSERT_NE(over.id(), 0u);
    auto raiseOver = [&] {
        return RunXdotool({"windowraise", Number(over.id())}) &&
               RunXdotool({"windowactivate", "--sync", Number(over.id())});
    };
    // Samples of the float's area, away from its corners and its controls.
    const QPoint samples[] = {frame.center(), frame.topLeft() + QPoint(40, 50),
                              frame.bottomRight() - QPoint(20, 20)};
    QString seen;
    auto floatShows = [&](const QColor& expected) {
        // The covering window shows around the float whatever is on top.
        if (!Near(RootPixel(cover.topLeft() + QPoint(20, 20)), kCyan)) {
            seen = QStringLiteral("the covering window is not on screen");
            return false;
        }
        for (const QPoint& p : samples) {
            const QColor colour = RootPixel(p);
            if (!Near(colour, expected)) {
                seen = QStringLiteral("(%1,%2) shows %3").arg(p.x()).arg(p.y()).arg(colour.name());
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(raiseOver());
    EXPECT_TRUE(WaitUntil([&] { return floatShows(kRed); })) << seen.toStdString();

    // Unpinned with its button, the float goes under the next window raised.
    const std::vector<QPoint> buttons = hoverControls(frame);
    ASSERT_EQ(buttons.size(), 5u);
    ASSERT_TRUE(Click(buttons[2]));
    ASSERT_TRUE(WaitUntil([&] { return !listed(WindowOf(shown)).value("pinned").toBool(true); }));
    parkPointer();
    ASSERT_TRUE(raiseOver());
    EXPECT_TRUE(WaitUntil([&] { return floatShows(kCyan); })) << seen.toStdString();
}

TEST_F(FloatTest, isOnEveryDesktopByDefault) {
    // The source is on every desktop as well, so that the picture stays live.
    TestWindow source({"--title", "Everywhere", "--geometry", "200x150+20+40", "--color", "00ff00",
                       "--desktop", "all"});
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    const QJsonObject shown = open(QStringLiteral("window:%1").arg(source.id()));
    ASSERT_FALSE(shown.isEmpty());
    const std::uint32_t window = WindowOf(shown);
    const QPoint centre = FrameOf(shown).center();
    EXPECT_TRUE(shown.value("spaces").toBool());
    EXPECT_EQ(CardinalProperty(window, "_NET_WM_DESKTOP"), kAllDesktops);
    ASSERT_TRUE(WaitUntil([&] { return Near(RootPixel(centre), kGreen); }));

    ASSERT_TRUE(SwitchDesktop(1));
    EXPECT_TRUE(WaitUntil([&] { return IsViewable(window) && Near(RootPixel(centre), kGreen); }))
        << RootPixel(centre).name().toStdString();
}

TEST_F(FloatTest, staysOnItsDesktopWhenNotAcrossDesktops) {
    writeSettings({{"spaces", QJsonObject{{"bool", false}}}});
    TestWindow source({"--title", "Everywhere", "--geometry", "200x150+20+40", "--color", "00ff00",
                       "--desktop", "all"});
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    const QJsonObject shown = open(QStringLiteral("window:%1").arg(source.id()));
    ASSERT_FALSE(shown.isEmpty());
    const std::uint32_t window = WindowOf(shown);
    const QPoint centre = FrameOf(shown).center();
    EXPECT_FALSE(shown.value("spaces").toBool());
    EXPECT_EQ(CardinalProperty(window, "_NET_WM_DESKTOP"), 0u);
    ASSERT_TRUE(WaitUntil([&] { return Near(RootPixel(centre), kGreen); }));

    ASSERT_TRUE(SwitchDesktop(1));
    EXPECT_TRUE(WaitUntil([&] { return !IsViewable(window) && !Near(RootPixel(centre), kGreen); }))
        << RootPixel(centre).name().toStdString();

    ASSERT_TRUE(SwitchDesktop(0));
    EXPECT_TRUE(WaitUntil([&] { return IsViewable(window) && Near(RootPixel(centre), kGreen); }))
        << RootPixel(centre).name().toStdString();
}

TEST_F(FloatTest, cornersAreCutWithoutCompositor) {
    ASSERT_FALSE(CompositorRunning());
    TestWindow below({"--title", "Below", "--geometry", "640x480+300+160", "--color", "00ff00"});
    TestWindow source({"--title", "Solid", "--geometry", "200x150+20+40", "--color", "ff0000"});
    ASSERT_NE(below.id(), 0u);
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    QJsonObject shown = open(QStringLiteral("window:%1").arg(source.id()));
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_TRUE(moveTo(shown, QPoint(400, 250)));
    QString seen;
    EXPECT_TRUE(WaitUntil([&] { return CornersCut(FrameOf(shown), kRed, kGreen, &seen); }))
        << seen.toStdString();
}

TEST_F(FloatTest, blendsWithWhatIsBelowUnderACompositor) {
    DesktopHelper compositor("xcompmgr", {}, "_NET_WM_CM_S0");
    ASSERT_TRUE(compositor.running()) << "xcompmgr did not take the screen";
    TestWindow below({"--title", "Below", "--geometry", "640x480+300+160", "--color", "0000ff"});
    TestWindow source({"--title", "Solid", "--geometry", "200x150+20+40", "--color", "ff0000"});
    ASSERT_NE(below.id(), 0u);
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    QJsonObject shown = open(QStringLiteral("window:%1").arg(source.id()));
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_TRUE(moveTo(shown, QPoint(400, 250)));
    const QRect frame = FrameOf(shown);

    // Opaque, the picture covers what is below; the corners are transparent.
    QString seen;
    EXPECT_TRUE(WaitUntil([&] { return CornersCut(frame, kRed, kBlue, &seen); }))
        << seen.toStdString();

    ASSERT_TRUE(chooseOpacity60(shown, frame));

    const QColor blend(std::lround(0.6 * 255), 0, std::lround(0.4 * 255));
    EXPECT_TRUE(WaitUntil([&] { return CornersCut(frame, blend, kBlue, &seen); }))
        << seen.toStdString();
}

// Zooming keeps the picture's point under the pointer in place: about twice around the middle
// of the red quadrant, red fills all but the float's right and lower edges, where the other
// quadrants begin.
TEST_F(FloatTest, zoomingInAroundAPointKeepsItUnderThePointer) {
    TestWindow source({"--title", "Quad zoom", "--geometry", "400x300+20+40", "--quad",
                       "ff0000,00ff00,0000ff,ffffff"});
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    QJsonObject shown = open(QStringLiteral("window:%1").arg(source.id()));
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_TRUE(moveTo(shown, QPoint(500, 300)));
    const QRect frame = FrameOf(shown);
    ASSERT_TRUE(WaitUntil([&] { return Near(RootPixel(frame.topLeft() + QPoint(20, 20)), kRed); }));
    const QPoint at = frame.topLeft() + QPoint(frame.width() / 4, frame.height() / 4);
    ASSERT_TRUE(MovePointer(at));
    // Seven notches of Ctrl with the wheel: 1.1 to the seventh, about 1.95.
    ASSERT_TRUE(RunXdotool(
        {"keydown", "ctrl", "click", "--repeat", "7", "--delay", "30", "4", "keyup", "ctrl"}));
    double zoom = 1;
    ASSERT_TRUE(WaitUntil([&] {
        zoom = listed(WindowOf(shown)).value("zoom").toDouble();
        return zoom > 1.9;
    })) << zoom;
    parkPointer();
    // Where the red quadrant's edges now lie, from the point kept under the pointer.
    const double right = 0.25 + zoom * 0.25, below = 0.25 + zoom * 0.25;
    struct Probe {
        double x, y;
        QColor colour;
    } probes[] = {
        {0.1, 0.1, kRed},
        {right - 0.1, below - 0.1, kRed},
        {(right + 1) / 2, 0.12, kGreen},
        {0.12, (below + 1) / 2, kBlue},
        {(right + 1) / 2, (below + 1) / 2, kWhite},
    };
    QString seen;
    EXPECT_TRUE(WaitUntil([&] {
        seen.clear();
        bool all = true;
        for (const Probe& p : probes) {
            const QPoint point(frame.left() + int(p.x * frame.width()),
                               frame.top() + int(p.y * frame.height()));
            const QColor colour = RootPixel(point);
            seen += QStringLiteral("%1,%2 %3; ").arg(p.x).arg(p.y).arg(colour.name());
            all = all && Near(colour, p.colour, 24);
        }
        return all;
    })) << seen.toStdString();
}

// Without a compositor nothing blends the window: a translucent picture is drawn over black.
TEST_F(FloatTest, opacityWithoutACompositorDrawsThePictureOverBlack) {
    ASSERT_FALSE(CompositorRunning());
    TestWindow source({"--title", "Solid", "--geometry", "200x150+20+40", "--color", "ff0000"});
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    QJsonObject shown = open(QStringLiteral("window:%1").arg(source.id()));
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_TRUE(moveTo(shown, QPoint(400, 250)));
    const QRect frame = FrameOf(shown);
    ASSERT_TRUE(WaitUntil([&] { return Near(RootPixel(frame.center()), kRed); }));
    ASSERT_TRUE(chooseOpacity60(shown, frame));
    const QColor dimmed(std::lround(0.6 * 255), 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return Near(RootPixel(frame.center()), dimmed); }))
        << RootPixel(frame.center()).name().toStdString();
}

TEST_F(FloatTest, controlsBarAndOptionsMenuAct) {
    TestWindow source({"--title", "Solid", "--geometry", "200x150+20+40", "--color", "00ff00"});
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    QJsonObject shown = open(QStringLiteral("window:%1").arg(source.id()));
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_TRUE(moveTo(shown, QPoint(300, 200)));
    const std::uint32_t window = WindowOf(shown);
    const QRect frame = FrameOf(shown);
    ASSERT_TRUE(WaitUntil([&] { return Near(RootPixel(frame.center()), kGreen); }));

    std::vector<QPoint> buttons = hoverControls(frame);
    ASSERT_EQ(buttons.size(), 5u);
    ASSERT_TRUE(Click(buttons[1]));
    EXPECT_TRUE(WaitUntil([&] { return listed(window).value("paused").toBool(); }));

    // Item 8 of ten (from 0) is "Frame rate", with 1, 5, 15, 30 and 60 fps.
    const QRect menu = clickForMenu(buttons[4]);
    ASSERT_FALSE(menu.isEmpty());
    const QRect rates = clickForMenu(MenuItem(menu, kRatesItem, kOptionsItems));
    ASSERT_FALSE(rates.isEmpty());
    ASSERT_TRUE(Click(MenuItem(rates, 1, 5)));
    EXPECT_TRUE(WaitUntil([&] { return listed(window).value("fps").toInteger() == 5; }));

    buttons = hoverControls(frame);
    ASSERT_EQ(buttons.size(), 5u);
    ASSERT_TRUE(Click(buttons[0]));
    EXPECT_TRUE(WaitUntil([&] { return floats().isEmpty(); }));
    EXPECT_FALSE(IsViewable(window));
}

TEST_F(FloatTest, closingReleasesTheSourceWindow) {
    ASSERT_FALSE(CompositorRunning());
    TestWindow source({"--title", "Captured", "--geometry", "200x150+20+40", "--color", "ff0000"});
    ASSERT_NE(source.id(), 0u);
    ASSERT_FALSE(IsRedirected(source.id()));
    ASSERT_TRUE(startInstance());
    ASSERT_FALSE(open(QStringLiteral("window:%1").arg(source.id())).isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return IsRedirected(source.id()); }));

    const RunResult closed = RunOverpane({"--close-all"}, app.environment());
    EXPECT_EQ(closed.exitCode, 0) << closed.err.toStdString();
    EXPECT_TRUE(floats().isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return !IsRedirected(source.id()); }));
}

/// The instance's render helper now: its process id (0 while none runs), how many were started
/// and the exit status of the last one that ended (-1 before any).
struct RenderHelperState {
    qint64 pid = 0;
    qint64 launches = 0;
    int lastExitStatus = -1;
};

RenderHelperState RenderHelperOf(const AppEnvironment& app) {
    const QJsonObject render = Inspect(app).value("render").toObject();
    return {render.value("helper").toInteger(), render.value("launches").toInteger(),
            render.value("lastExitStatus").toInt(-1)};
}

TEST_F(FloatTest, keepSourceRenderingHoldsACoveredSourceRedirectedUntilTheFloatCloses) {
    ASSERT_FALSE(CompositorRunning());
    TestWindow source({"--title", "Kept", "--geometry", "200x150+20+40", "--color", "ff0000"});
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    QJsonObject shown = open(QStringLiteral("window:%1").arg(source.id()));
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_TRUE(moveTo(shown, QPoint(600, 300)));
    const std::uint32_t window = WindowOf(shown);
    EXPECT_TRUE(shown.value("keepRendering").toBool()) << "on by default";
    RenderHelperState helper;
    ASSERT_TRUE(WaitUntil([&] {
        helper = RenderHelperOf(app);
        return helper.pid > 0;
    })) << "no helper started";
    bool child = false;
    for (const auto& [pid, command] : ChildProcesses(instance.processId())) {
        child = child || (pid == helper.pid && command.endsWith("--render-session"));
    }
    EXPECT_TRUE(child) << "the helper is the application itself with --render-session";

    // Wholly covered by another window, the source stays redirected and its picture live.
    TestWindow cover({"--title", "Cover", "--geometry", "260x210+0+20", "--color", "0000ff"});
    ASSERT_NE(cover.id(), 0u);
    QElapsedTimer covered;
    covered.start();
    while (covered.elapsed() < 1500) {
        ASSERT_TRUE(IsRedirected(source.id()));
        QThread::msleep(100);
    }
    EXPECT_GT(ShareOf(Grab(window), kRed), 0.5);

    // Off from the float's options menu: the helper lets go and ends well.
    std::vector<QPoint> buttons = hoverControls(FrameOf(shown));
    ASSERT_EQ(buttons.size(), 5u);
    QRect menu = clickForMenu(buttons[4]);
    ASSERT_FALSE(menu.isEmpty());
    ASSERT_TRUE(Click(MenuItem(menu, kKeepItem, kOptionsItems)));
    EXPECT_TRUE(WaitUntil([&] { return !listed(window).value("keepRendering").toBool(true); }));
    EXPECT_TRUE(WaitUntil([&] {
        helper = RenderHelperOf(app);
        return helper.pid == 0 && helper.lastExitStatus == 0;
    })) << "helper "
        << helper.pid << " status " << helper.lastExitStatus;

    // On again: a new helper.
    buttons = hoverControls(FrameOf(shown));
    ASSERT_EQ(buttons.size(), 5u);
    menu = clickForMenu(buttons[4]);
    ASSERT_FALSE(menu.isEmpty());
    ASSERT_TRUE(Click(MenuItem(menu, kKeepItem, kOptionsItems)));
    EXPECT_TRUE(WaitUntil([&] {
        helper = RenderHelperOf(app);
        return helper.pid > 0 && helper.launches == 2;
    }));
    parkPointer();

    // Closing the float: the helper exits with status 0 and nobody keeps the window redirected.
    const RunResult closed = RunOverpane({"--close-all"}, app.environment());
    EXPECT_EQ(closed.exitCode, 0) << closed.err.toStdString();
    EXPECT_TRUE(WaitUntil([&] {
        helper = RenderHelperOf(app);
        return helper.pid == 0 && helper.lastExitStatus == 0;
    })) << "helper "
        << helper.pid << " status " << helper.lastExitStatus;
    EXPECT_TRUE(WaitUntil([&] { return !IsRedirected(source.id()); }));
    EXPECT_TRUE(ChildProcesses(instance.processId()).empty()) << "reaped";
}

TEST_F(FloatTest, aHundredFloatsOpenedAndClosedLeaveNoDescriptorOrHelperBehind) {
    TestWindow source({"--title", "Cycled", "--geometry", "200x150+20+40", "--color", "00ff00"});
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    const qint64 pid = instance.processId();
    const QJsonObject open{{"command", "open"},
                           {"source", QStringLiteral("window:%1").arg(source.id())}};
    // One float with its helper, closed, and the helper gone.
    auto cycle = [&] {
        const std::optional<QJsonObject> opened = AskInstance(app, open);
        if (!opened || !opened->value("ok").toBool()) {
            return false;
        }
        if (!WaitUntil([&] { return RenderHelperOf(app).pid > 0; })) {
            return false;
        }
        const std::optional<QJsonObject> closed = AskInstance(app, {{"command", "close-all"}});
        return closed && WaitUntil([&] {
                   return RenderHelperOf(app).pid == 0 && ChildProcesses(pid).empty();
               });
    };
    ASSERT_TRUE(cycle());  // what the first float sets up for good (connections, threads)
    const int before = OpenDescriptors(pid);
    ASSERT_GT(before, 0);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(cycle()) << "cycle " << i;
    }
    const RenderHelperState helper = RenderHelperOf(app);
    EXPECT_EQ(helper.launches, 101);
    EXPECT_EQ(helper.lastExitStatus, 0);
    EXPECT_TRUE(ChildProcesses(pid).empty()) << "no helper left, running or unreaped";
    // A descriptor per cycle would show as a hundred; a few may come and go with the toolkit.
    EXPECT_LE(OpenDescriptors(pid), before + 3) << "before: " << before;
}

/// An xterm whose program turns on mouse reporting and writes the first report (6 bytes: ESC [ M,
/// then button, column and row) to a file; ended when this goes away.
class ClickRecordingXterm {
  public:
    ClickRecordingXterm(const QString& file, const QString& geometry) : _file(file) {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString script = QStringLiteral(
                                   "stty raw -echo; printf '\\033[?1000h'; "
                                   "dd bs=1 count=6 of='%1' 2>/dev/null; sleep 600")
                                   .arg(file);
        _process.start(QStringLiteral("xterm"),
                       {"-title", "Clicks", "-geometry", geometry, "-e", "sh", "-c", script});
        _process.waitForStarted(10000);
    }
    ~ClickRecordingXterm() {
        _process.terminate();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    /// Its window, once it is on screen; 0 when none came.
    std::uint32_t window() {
        std::uint32_t found = 0;
        WaitUntil([&] {
            QByteArray out;
            RunXdotool({"search", "--onlyvisible", "--pid", Number(_process.processId())}, &out);
            found = out.trimmed().split('\n').value(0).toUInt();
            return found != 0;
        });
        return found;
    }
    /// The mouse report received so far.
    QByteArray report() const {
        QFile file(_file);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

  private:
    QString _file;
    QProcess _process;
};

TEST_F(FloatTest, aClickThroughFloatPassesTheClickBelowAndFadesUnderThePointer) {
    DesktopHelper compositor("xcompmgr", {}, "_NET_WM_CM_S0");
    ASSERT_TRUE(compositor.running()) << "xcompmgr did not take the screen";
    QTemporaryDir folder;
    ClickRecordingXterm xterm(folder.filePath("clicks"), "100x40+200+100");
    const std::uint32_t below = xterm.window();
    ASSERT_NE(below, 0u);
    TestWindow source({"--title", "Solid", "--geometry", "200x150+20+40", "--color", "ff0000"});
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    QJsonObject shown = open(QStringLiteral("window:%1").arg(source.id()));
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_TRUE(moveTo(shown, QPoint(400, 250)));
    const QRect frame = FrameOf(shown);
    const QRect xtermArea = RootGeometry(below);
    ASSERT_TRUE(xtermArea.contains(frame)) << "the float lies wholly on the xterm";

    const std::vector<QPoint> buttons = hoverControls(frame);
    ASSERT_EQ(buttons.size(), 5u);
    const QRect menu = clickForMenu(buttons[4]);
    ASSERT_FALSE(menu.isEmpty());
    ASSERT_TRUE(Click(MenuItem(menu, kClickThroughItem, kOptionsItems)));
    ASSERT_TRUE(WaitUntil([&] { return listed(WindowOf(shown)).value("clickThrough").toBool(); }));

    // Away from it, the float shows its picture whole; over it, a quarter of it over the xterm.
    parkPointer();
    const QPoint middle = frame.center() + QPoint(0, 20);  // clear of the mark and the text
    const QColor background = RootPixel(QPoint(xtermArea.right() - 10, xtermArea.bottom() - 10));
    EXPECT_TRUE(WaitUntil([&] { return Near(RootPixel(middle), kRed); }));
    ASSERT_TRUE(MovePointer(middle));
    EXPECT_TRUE(WaitUntil([&] { return listed(WindowOf(shown)).value("faded").toBool(); }));
    const QColor faded(std::lround(0.25 * 255 + 0.75 * background.red()),
                       std::lround(0.75 * background.green()),
                       std::lround(0.75 * background.blue()));
    EXPECT_TRUE(WaitUntil([&] { return Near(RootPixel(middle), faded, 12); }))
        << RootPixel(middle).name().toStdString() << " is not " << faded.name().toStdString();

    // The click lands in the xterm, at the cell under the pointer.
    ASSERT_TRUE(RunXdotool({"click", "1"}));
    QByteArray report;
    ASSERT_TRUE(WaitUntil([&] { return (report = xterm.report()).size() == 6; }))
        << "the xterm heard no click";
    EXPECT_EQ(report.left(3), QByteArray("\x1b[M"));
    EXPECT_EQ(report[3], char(32)) << "a press of the left button";
    EXPECT_TRUE(listed(WindowOf(shown)).value("clickThrough").toBool());

    parkPointer();
    EXPECT_TRUE(WaitUntil([&] { return !listed(WindowOf(shown)).value("faded").toBool(true); }));
}

TEST_F(FloatTest, aFloatDraggedNearACornerEndsExactlyThereUnlessShiftIsHeld) {
    TestWindow source({"--title", "Solid", "--geometry", "200x150+20+40", "--color", "00ff00"});
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startInstance());
    QJsonObject shown = open(QStringLiteral("window:%1").arg(source.id()));
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_TRUE(moveTo(shown, QPoint(400, 300)));
    const std::uint32_t window = WindowOf(shown);
    const QSize size = FrameOf(shown).size();

    // Dragged by its middle in steps, the pointer let go 7 and 9 px short of the top left corner.
    auto drag = [&](const QPoint& fromTopLeft, const QPoint& toTopLeft, bool shift) {
        const QPoint grab(size.width() / 2, size.height() / 2 + 20);
        if (!MovePointer(fromTopLeft + grab) || !RunXdotool({"mousedown", "1"})) {
            return false;
        }
        if (shift && !RunXdotool({"keydown", "shift"})) {
            return false;
        }
        for (int step = 1; step <= 8; ++step) {
            const QPoint at = fromTopLeft + (toTopLeft - fromTopLeft) * step / 8 + grab;
            RunXdotool({"mousemove", Number(at.x()), Number(at.y())});
            QThread::msleep(30);
        }
        MovePointer(toTopLeft + grab);
        const bool released = RunXdotool({"mouseup", "1"});
        if (shift) {
            RunXdotool({"keyup", "shift"});
        }
        return released;
    };
    ASSERT_TRUE(drag(QPoint(400, 300), QPoint(7, 9), false));
    EXPECT_TRUE(WaitUntil([&] {
        return FrameOf(listed(window)).topLeft() == QPoint(0, 0) &&
               RootGeometry(window).topLeft() == QPoint(0, 0);
    })) << "at "
        << FrameOf(listed(window)).x() << "," << FrameOf(listed(window)).y();

    ASSERT_TRUE(drag(QPoint(0, 0), QPoint(300, 200), false));
    ASSERT_TRUE(WaitUntil([&] { return FrameOf(listed(window)).topLeft() == QPoint(300, 200); }));
    ASSERT_TRUE(drag(QPoint(300, 200), QPoint(7, 9), true));
    EXPECT_TRUE(WaitUntil([&] { return FrameOf(listed(window)).topLeft() == QPoint(7, 9); }))
        << "with Shift held it stays where it was let go";
    parkPointer();
}

TEST_F(FloatTest, aSavedLayoutOfThreeFloatsComesBackAfterARestart) {
    TestWindow red({"--title", "Red", "--geometry", "200x150+20+40", "--color", "ff0000"});
    TestWindow green({"--title", "Green", "--geometry", "200x150+240+40", "--color", "00ff00"});
    TestWindow blue({"--title", "Blue", "--geometry", "200x150+460+40", "--color", "0000ff"});
    ASSERT_TRUE(red.id() && green.id() && blue.id());
    ASSERT_TRUE(startInstance());
    const std::vector<std::pair<std::uint32_t, QPoint>> places = {{red.id(), QPoint(100, 420)},
                                                                  {green.id(), QPoint(500, 420)},
                                                                  {blue.id(), QPoint(900, 420)}};
    std::map<std::uint32_t, QRect> saved;  // source window: float frame
    for (const auto& [source, place] : places) {
        QJsonObject shown = open(QStringLiteral("window:%1").arg(source));
        ASSERT_FALSE(shown.isEmpty());
        ASSERT_TRUE(moveTo(shown, place));
        saved[source] = FrameOf(shown);
    }
    RunResult run = RunOverpane({"--save-layout", "Three"}, app.environment());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), QByteArray("3"));

    StopInstanceCleanly(instance);
    run = RunOverpane({"--list-layouts"}, app.environment());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonArray layouts = QJsonDocument::fromJson(run.out).array();
    ASSERT_EQ(layouts.size(), 1) << run.out.toStdString();
    EXPECT_EQ(layouts[0].toObject().value("name").toString(), QStringLiteral("Three"));

    ASSERT_TRUE(startInstance());
    ASSERT_TRUE(floats().isEmpty());
    run = RunOverpane({"--open-layout", "Three"}, app.environment());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    std::map<std::uint32_t, QRect> back;
    EXPECT_TRUE(WaitUntil([&] {
        back.clear();
        for (const QJsonValue& f : floats()) {
            const QJsonObject listed = f.toObject();
            if (IsViewable(WindowOf(listed))) {
                back[std::uint32_t(listed.value("sourceWindow").toInteger())] = FrameOf(listed);
            }
        }
        return back == saved;
    }));
    for (const auto& [source, frame] : saved) {
        EXPECT_EQ(back[source], frame) << "the float of window " << source;
    }

    run = RunOverpane({"--open-layout", "Nothing"}, app.environment());
    EXPECT_EQ(run.exitCode, 2);
}

}  // namespace

// A whole desktop in a float: the desktop in front, and one behind it, each window in its place.
TEST_F(FloatTest, showsADesktopWithItsWindowsInTheirPlaces) {
    TestWindow front({"--title", "On desktop 1", "--geometry", "300x200+60+80", "--quad",
                      "ff0000,ff0000,ff0000,ff0000"});
    TestWindow behind({"--title", "On desktop 2", "--geometry", "300x200+500+300", "--quad",
                       "0000ff,0000ff,0000ff,0000ff"});
    ASSERT_NE(front.id(), 0u);
    ASSERT_NE(behind.id(), 0u);
    ASSERT_TRUE(RunXdotool({"set_desktop_for_window", Number(behind.id()), "1"}));
    ASSERT_TRUE(WaitUntil([&] { return !IsViewable(behind.id()); }));
    ASSERT_TRUE(startInstance());

    QByteArray size;
    ASSERT_TRUE(RunXdotool({"getdisplaygeometry"}, &size));
    const QList<QByteArray> sides = size.trimmed().split(' ');
    ASSERT_EQ(sides.size(), 2);
    const QRect screen(0, 0, sides[0].toInt(), sides[1].toInt());
    auto colourAt = [&](const QJsonObject& shown, QPoint point) {
        return DesktopPixel(Grab(WindowOf(shown)), screen.size(), point);
    };
    const QRect frontFrame = RootGeometry(front.id());
    const QPoint behindCentre(650, 400);
    const QJsonObject first = open(QStringLiteral("desktop:1"));
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return Near(colourAt(first, frontFrame.center()), kRed, 24); }))
        << colourAt(first, frontFrame.center()).name().toStdString();

    // Desktop 2 is not in front and its window was never seen: drawn as a window, not a hole.
    QJsonObject second = open(QStringLiteral("desktop:2"));
    ASSERT_FALSE(second.isEmpty());
    ASSERT_TRUE(moveTo(second, QPoint(20, screen.height() / 2)));  // side by side, not stacked
    EXPECT_TRUE(WaitUntil([&] {
        const QColor drawn = colourAt(second, behindCentre);
        return drawn.isValid() && !Near(drawn, Qt::black, 24) &&
               !Near(colourAt(second, frontFrame.center()), kRed, 24);
    })) << colourAt(second, behindCentre).name().toStdString();

    // In front it is live; back behind desktop 1 it keeps its last look, in its place.
    ASSERT_TRUE(SwitchDesktop(1));
    EXPECT_TRUE(WaitUntil([&] { return Near(colourAt(second, behindCentre), kBlue, 24); }));
    ASSERT_TRUE(SwitchDesktop(0));
    EXPECT_TRUE(WaitUntil([&] {
        return Near(colourAt(first, frontFrame.center()), kRed, 24) &&
               Near(colourAt(second, behindCentre), kBlue, 24);
    })) << colourAt(second, behindCentre).name().toStdString();

    // A window moved on the front desktop moves in that desktop's float.
    ASSERT_TRUE(RunXdotool({"windowmove", Number(front.id()), "700", "100"}));
    EXPECT_TRUE(WaitUntil([&] {
        return Near(colourAt(first, RootGeometry(front.id()).center()), kRed, 24) &&
               !Near(colourAt(first, frontFrame.center()), kRed, 24);
    }));
}

// Latency is counted in the float's own frames, not in time, so that a slow machine does not fail
// it: a window dragged on the desktop shows at its new place within two frame intervals.
TEST_F(FloatTest, showsAWindowDraggedOnItsDesktopAtEachNewPlaceWithinTwoFrames) {
    writeSettings({{"fps", QJsonObject{{"integer", 10}}}});
    QByteArray size;
    ASSERT_TRUE(RunXdotool({"getdisplaygeometry"}, &size));
    const QList<QByteArray> sides = size.trimmed().split(' ');
    ASSERT_EQ(sides.size(), 2);
    const QSize screen(sides[0].toInt(), sides[1].toInt());
    ASSERT_GE(screen.width(), 1280);
    ASSERT_GE(screen.height(), 800);

    TestWindow dragged({"--title", "Dragged", "--geometry", "160x120+40+40", "--color", "00ff00"});
    // Changes all the time, so that the float is handed a frame at every tick of its rate and its
    // count of frames measures time in frame intervals.
    TestWindow ticker({"--title", "Ticker", "--geometry", "60x60+1100+60", "--cycle",
                       "ffffff,808080", "--every", "25"});
    ASSERT_NE(dragged.id(), 0u);
    ASSERT_NE(ticker.id(), 0u);
    ASSERT_TRUE(startInstance());
    QJsonObject shown = open(QStringLiteral("desktop:1"));
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_EQ(shown.value("fps").toInteger(), 10);
    // Bottom right, clear of the window's whole path.
    ASSERT_TRUE(moveTo(shown, QPoint(850, 520)));
    const std::uint32_t panel = WindowOf(shown);

    // One socket request, no process started: far shorter than a frame interval.
    auto framesShown = [&]() -> qint64 {
        const auto answer = AskInstance(app, {{"command", "list-floats"}});
        for (const QJsonValue& f : answer.value_or(QJsonObject()).value("floats").toArray()) {
            if (WindowOf(f.toObject()) == panel) {
                return f.toObject().value("framesShown").toInteger(-1);
            }
        }
        return -1;
    };
    QRect place = RootGeometry(dragged.id());
    auto showsAt = [&](const QImage& picture, const QRect& now, const QRect& before) {
        // The middle of the strip the window left, and its own centre.
        const QPoint left(before.left() + (now.left() - before.left()) / 2, before.center().y());
        return Near(DesktopPixel(picture, screen, now.center()), kGreen, 24) &&
               (before.isNull() || !Near(DesktopPixel(picture, screen, left), kGreen, 24));
    };
    ASSERT_TRUE(WaitUntil([&] { return showsAt(Grab(panel), place, QRect()); }));
    const qint64 flowing = framesShown();
    ASSERT_GE(flowing, 0) << "the float lists no frame count";
    ASSERT_TRUE(WaitUntil([&] { return framesShown() >= flowing + 3; })) << "no frames flow";

    for (int step = 1; step <= 20; ++step) {
        const QRect before = place;
        const QPoint to(40 + 30 * step, 40 + 20 * step);
        ASSERT_TRUE(
            RunXdotool({"windowmove", Number(dragged.id()), Number(to.x()), Number(to.y())}));
        const qint64 moved = framesShown();
        qint64 needed = -1;
        ASSERT_TRUE(PollUntil(
            [&] {
                place = RootGeometry(dragged.id());
                if (place.topLeft() == before.topLeft()) {
                    return false;  // the window manager has not moved it yet
                }
                // A frame that came during the read could be the one read: read again.
                const qint64 first = framesShown();
                const QImage picture = Grab(panel);
                if (framesShown() != first || !showsAt(picture, place, before)) {
                    return false;
                }
                needed = first - moved;
                return true;
            },
            60))
            << "step " << step << ": the float never showed the window at " << place.x() << ","
            << place.y();
        // Two frame intervals, and one more for a frame already composed when the move was sent.
        EXPECT_LE(needed, 3) << "step " << step << ": the window showed at its new place only "
                             << needed << " frames after the move";
    }
}
