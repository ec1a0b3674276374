// A scaled screen (Xft.dpi 192, two device pixels per point) against a real X server: the region
// overlay covers the screen exactly, and a region drawn over one quadrant of a test window gives a
// float of exactly that quadrant.
#include "E2ESupport.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kYellow(255, 255, 0);

/// Runs xrdb with the input; its standard output goes to `out`.
bool RunXrdb(const QStringList& arguments, const QByteArray& input, QByteArray* out = nullptr) {
    QProcess xrdb;
    xrdb.start(QStringLiteral("xrdb"), arguments);
    if (!xrdb.waitForStarted(10000)) {
        return false;
    }
    xrdb.write(input);
    xrdb.closeWriteChannel();
    if (!xrdb.waitForFinished(30000)) {
        xrdb.kill();
        return false;
    }
    if (out != nullptr) {
        *out = xrdb.readAllStandardOutput();
    }
    return xrdb.exitStatus() == QProcess::NormalExit && xrdb.exitCode() == 0;
}

/// The root window's size in pixels, from xdotool.
QSize DisplaySize() {
    QByteArray out;
    if (!RunXdotool({"getdisplaygeometry"}, &out)) {
        return {};
    }
    const QList<QByteArray> parts = out.trimmed().split(' ');
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

class ScaledScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveDisplay()) {
            GTEST_SKIP() << "needs an X server (run under scripts/with-x.sh)";
        }
        // The toolkit reads Xft.dpi when it starts: set it before the instance, put it back after.
        ASSERT_TRUE(RunXrdb({"-query"}, {}, &_savedResources)) << "xrdb is missing";
        _restore = true;
        ASSERT_TRUE(RunXrdb({"-merge", "-"}, "Xft.dpi: 192\n"));
        MovePointer(QPoint(2, 797));
    }
    void TearDown() override {
        StopInstanceCleanly(instance);
        if (_restore) {
            RunXrdb({"-load", "-"}, _savedResources);
        }
    }

    QJsonObject inspect() { return Inspect(app); }

    /// The visible top-level windows with that object name.
    std::vector<QJsonObject> windows(const QString& name) {
        std::vector<QJsonObject> found;
        for (const QJsonValue& w : inspect().value("windows").toArray()) {
            if (w.toObject().value("name").toString() == name) {
                found.push_back(w.toObject());
            }
        }
        return found;
    }
    QJsonObject window(const QString& name) {
        const std::vector<QJsonObject> found = windows(name);
        return found.empty() ? QJsonObject() : found.front();
    }
    static QJsonObject widget(const QJsonObject& window, const QString& name) {
        for (const QJsonValue& w : window.value("widgets").toArray()) {
            if (w.toObject().value("name").toString() == name) {
                return w.toObject();
            }
        }
        return {};
    }
    /// The open message box, once active and no longer moving.
    QJsonObject settledAlert() {
        return SettledAlert([this] { return inspect(); });
    }
    /// The root pixel under a global point of the instance, which is in points.
    static QPoint Pixel(const QPoint& point) { return point * 2; }

    AppEnvironment app;
    QProcess instance;

  private:
    QByteArray _savedResources;
    bool _restore = false;
};

TEST_F(ScaledScreenTest, atScaleTwoTheOverlayCoversTheScreenAndAQuadrantGivesExactlyThatQuadrant) {
    // 400 x 300 pixels: four 200 x 150 quadrants, 200 x 150 points on this screen.
    TestWindow quads({"--title", "Quadrants", "--geometry", "400x300+300+150", "--quad",
                      "FF0000,00FF00,0000FF,FFFF00"});
    ASSERT_NE(quads.id(), 0u);
    ASSERT_TRUE(StartInstance(instance, app, {}));
    // The window manager may still be placing the main window: click once it is active and still.
    QRect card;
    QRect last;
    ASSERT_TRUE(WaitUntil([&] {
        last = std::exchange(card, QRect());
        const QJsonObject main = window("library-window");
        card = RectOf(widget(main, "home-card-2").value("rect"));
        return !card.isEmpty() && card == last && main.value("active").toBool();
    })) << "no region card";
    ASSERT_TRUE(Click(Pixel(card.center()))) << "card at " << card.x() << "," << card.y();
    ASSERT_TRUE(WaitUntil([&] { return !window("region-overlay").isEmpty(); })) << "no overlay";

    // One overlay for the one screen: the whole screen in pixels, half of it in points.
    const QSize screen = DisplaySize();
    ASSERT_FALSE(screen.isEmpty());
    std::vector<QJsonObject> overlays;
    ASSERT_TRUE(WaitUntil([&] {
        overlays = windows("region-overlay");
        return overlays.size() == 1 &&
               RootGeometry(std::uint32_t(overlays[0].value("window").toInteger())) ==
                   QRect(QPoint(0, 0), screen);
    })) << "overlay at "
        << (overlays.empty()
                ? std::string("nowhere")
                : QJsonDocument(overlays[0].value("rect").toArray()).toJson().toStdString());
    EXPECT_EQ(RectOf(overlays[0].value("rect")), QRect(QPoint(0, 0), screen / 2));

    // Drag exactly over the lower right (yellow) quadrant, corner to corner.
    const QRect client = RootGeometry(quads.id());
    ASSERT_EQ(client.size(), QSize(400, 300));
    const QRect quadrant(client.topLeft() + QPoint(200, 150), QSize(200, 150));
    ASSERT_TRUE(MovePointer(quadrant.topLeft()));
    ASSERT_TRUE(RunXdotool({"mousedown", "1"}));
    ASSERT_TRUE(MovePointer(quadrant.topLeft() + QPoint(40, 30)));
    ASSERT_TRUE(MovePointer(quadrant.topLeft() + QPoint(quadrant.width(), quadrant.height())));
    ASSERT_TRUE(RunXdotool({"mouseup", "1"}));
    ASSERT_TRUE(RunXdotool({"key", "Return"}));

    const QJsonObject alert = settledAlert();
    ASSERT_FALSE(alert.isEmpty()) << "no attach dialog";
    QRect follow;
    for (const QJsonValue& button : alert.value("buttons").toArray()) {
        if (button.toObject().value("text").toString() == "Follow window") {
            follow = RectOf(button.toObject().value("rect"));
        }
    }
    ASSERT_FALSE(follow.isEmpty()) << "the region is not over the window";
    ASSERT_TRUE(Click(Pixel(follow.center())));

    QJsonObject opened;
    ASSERT_TRUE(WaitUntil([&] {
        const QJsonArray list = ListedFloats(app);
        opened = list.isEmpty() ? QJsonObject() : list.first().toObject();
        return !opened.isEmpty();
    })) << "no float opened";
    EXPECT_EQ(opened.value("sourceWindow").toInteger(), qint64(quads.id()));
    MovePointer(QPoint(2, 797));

    // The float shows yellow to its edges and nothing of the other quadrants.
    const std::uint32_t panel = std::uint32_t(opened.value("window").toInteger());
    QImage shown;
    const bool exact = WaitUntil([&] {
        shown = Grab(panel);
        if (shown.width() < 40 || shown.height() < 40) {
            return false;
        }
        // Rounded corners cut the picture's corners; its edges between them are the picture's.
        const int corner = 40;  // a 12-point radius is 24 pixels here
        const QImage top = shown.copy(corner, 0, shown.width() - 2 * corner, 2);
        const QImage bottom = shown.copy(corner, shown.height() - 2, shown.width() - 2 * corner, 2);
        const QImage left = shown.copy(0, corner, 2, shown.height() - 2 * corner);
        const QImage right = shown.copy(shown.width() - 2, corner, 2, shown.height() - 2 * corner);
        return ShareOf(shown, kYellow) > 0.97 && ShareOf(top, kYellow) == 1.0 &&
               ShareOf(bottom, kYellow) == 1.0 && ShareOf(left, kYellow) == 1.0 &&
               ShareOf(right, kYellow) == 1.0 && ShareOf(shown, kRed) == 0 &&
               ShareOf(shown, kGreen) == 0 && ShareOf(shown, kBlue) == 0;
    });
    shown.save(QStringLiteral("/tmp/ovpane-scaled-float.png"));
    EXPECT_TRUE(exact) << "the float does not show exactly the quadrant (saved in "
                          "/tmp/ovpane-scaled-float.png)";
    // Placed inside the screen, in pixels as in points.
    const QRect placed = RootGeometry(panel);
    EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(placed)) << "the float is off the screen";
}

}  // namespace
