// Two monitors side by side (scripts/with-x.sh --monitors 1280x1024,1024x768): region selection
// on the second monitor, display floats of each monitor, and a monitor switched off and on again
// while floats show it or stand on it. On one monitor these tests skip.
#include "E2ESupport.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <utility>
#include <vector>

namespace {

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);

/// A RandR monitor as `xrandr --listmonitors` reports it.
struct Monitor {
    QString name;
    QRect rect;
};

/// The server's monitors, left to right as listed.
std::vector<Monitor> Monitors() {
    QProcess xrandr;
    xrandr.start(QStringLiteral("xrandr"), {"--listmonitors"});
    if (!xrandr.waitForFinished(10000) || xrandr.exitCode() != 0) {
        return {};
    }
    // " 1: +DUMMY1 1024/271x768/203+1280+0  DUMMY1"
    static const QRegularExpression line(
        QStringLiteral(R"(^\s*\d+:\s+\S+\s+(\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)\s+(\S+))"),
        QRegularExpression::MultilineOption);
    std::vector<Monitor> monitors;
    auto it = line.globalMatch(QString::fromUtf8(xrandr.readAllStandardOutput()));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        monitors.push_back({m.captured(5), QRect(m.captured(3).toInt(), m.captured(4).toInt(),
                                                 m.captured(1).toInt(), m.captured(2).toInt())});
    }
    return monitors;
}

/// Runs xrandr with the arguments; true when it succeeded.
bool Xrandr(const QStringList& arguments) {
    QProcess xrandr;
    xrandr.setProcessChannelMode(QProcess::ForwardedChannels);
    xrandr.start(QStringLiteral("xrandr"), arguments);
    return xrandr.waitForFinished(10000) && xrandr.exitStatus() == QProcess::NormalExit &&
           xrandr.exitCode() == 0;
}

class MonitorsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveDisplay()) {
            GTEST_SKIP() << "needs an X server (run under scripts/with-x.sh)";
        }
        monitors = Monitors();
        if (monitors.size() < 2) {
            GTEST_SKIP() << "needs two monitors (scripts/with-x.sh --monitors 1280x1024,1024x768)";
        }
        first = monitors[0];
        second = monitors[1];
        parkPointer();
    }
    void TearDown() override {
        StopInstanceCleanly(instance);
        if (switchedOff) {
            switchSecond(true);
        }
    }

    /// Puts the pointer in a corner of the first monitor where no test puts a window.
    void parkPointer() { MovePointer(first.rect.bottomLeft() + QPoint(2, -2)); }

    /// Switches the second monitor off, or on again at its place; waits until the server
    /// reports the change.
    bool switchSecond(bool on) {
        const bool done =
            on ? Xrandr({"--output", second.name, "--mode",
                         QStringLiteral("%1x%2").arg(second.rect.width()).arg(second.rect.height()),
                         "--right-of", first.name})
               : Xrandr({"--output", second.name, "--off"});
        switchedOff = !on;
        return done && WaitUntil([&] { return Monitors().size() == (on ? 2u : 1u); });
    }

    /// The listed floats' first entry; empty when there is none.
    QJsonObject firstFloat() {
        const QJsonArray list = ListedFloats(app);
        return list.isEmpty() ? QJsonObject() : list.first().toObject();
    }

    /// What the instance shows now.
    QJsonObject inspect() { return Inspect(app); }

    /// The visible top-level window with that object name; empty when none.
    QJsonObject window(const QString& name) { return InspectedWindow(inspect(), name); }

    /// Starts region selection from the main window's region card; true once the overlays hold
    /// the input. The pointer is then on the first monitor, so its overlay holds the grab.
    bool startRegionSelection() {
        if (!StartInstance(instance, app, {})) {
            return false;
        }
        // The window manager may still be placing the main window: wait until the card stays put.
        QRect card;
        QRect last;
        const bool found = WaitUntil([&] {
            last = std::exchange(card, QRect());
            const QJsonObject main = window("library-window");
            for (const QJsonValue& w : main.value("widgets").toArray()) {
                if (w.toObject().value("name").toString() == "home-card-2") {
                    card = RectOf(w.toObject().value("rect"));
                }
            }
            return !card.isEmpty() && card == last && main.value("active").toBool();
        });
        EXPECT_TRUE(found) << "no region card";
        EXPECT_TRUE(first.rect.contains(card.center())) << "the main window is not on the first";
        if (!found || !first.rect.contains(card.center()) || !Click(card.center())) {
            return false;
        }
        const bool up = WaitUntil([&] { return !window("region-overlay").isEmpty(); });
        EXPECT_TRUE(up) << "no overlay";
        const bool grabbing = WaitUntil([&] { return !InputIsFree(); });
        EXPECT_TRUE(grabbing) << "the overlays do not hold the input";
        return up && grabbing;
    }

    /// Waits for the attach dialog to settle, active and no longer moving; empty when none came.
    QJsonObject settledDialog() {
        return SettledAlert([this] { return inspect(); });
    }

    /// The dialog's button with that title; empty when none.
    static QJsonObject Button(const QJsonObject& dialog, const QString& title) {
        for (const QJsonValue& button : dialog.value("buttons").toArray()) {
            if (button.toObject().value("text").toString() == title) {
                return button.toObject();
            }
        }
        return {};
    }

    /// Expects the dialog on the second monitor with "Fixed on desktop" offered, chooses it and
    /// returns the float it opens once it shows only `colour`; empty otherwise.
    QJsonObject fixOnDesktopShowing(const QColor& colour) {
        const QJsonObject dialog = settledDialog();
        EXPECT_FALSE(dialog.isEmpty()) << "no attach dialog";
        EXPECT_TRUE(second.rect.contains(RectOf(dialog.value("rect")).center()))
            << "the dialog opens on the monitor of the selection";
        const QJsonObject fixed = Button(dialog, "Fixed on desktop");
        EXPECT_TRUE(fixed.value("enabled").toBool())
            << QJsonDocument(dialog).toJson(QJsonDocument::Compact).toStdString();
        if (!fixed.value("enabled").toBool() || !Click(RectOf(fixed.value("rect")).center())) {
            return {};
        }
        parkPointer();  // off the float, whose controls would cover part of its picture
        QJsonObject opened;
        const bool shows = WaitUntil([&] {
            opened = firstFloat();
            return ShareOf(Grab(std::uint32_t(opened.value("window").toInteger())), colour) > 0.9;
        });
        EXPECT_TRUE(shows) << QJsonDocument(opened).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_EQ(opened.value("name").toString().toStdString(),
                  ("Region · " + second.name).toStdString());
        return shows ? opened : QJsonObject();
    }

    /// Opens a float of a display with --open; its listing once its panel is on screen.
    QJsonObject openDisplay(const QString& name) {
        const RunResult sources = RunOverpane({"--list-sources"}, app.environment());
        qint64 id = -1;
        for (const QJsonValue& d :
             QJsonDocument::fromJson(sources.out).object().value("displays").toArray()) {
            if (d.toObject().value("name").toString() == name) {
                id = d.toObject().value("id").toInteger();
            }
        }
        EXPECT_GE(id, 0) << "no display " << name.toStdString() << ": "
                         << sources.out.toStdString();
        const RunResult run =
            RunOverpane({"--open", QStringLiteral("display:%1").arg(id)}, app.environment());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        QJsonObject shown;
        WaitUntil([&] {
            shown = firstFloat();
            return shown.value("window").toInteger() != 0 &&
                   IsViewable(std::uint32_t(shown.value("window").toInteger()));
        });
        return shown;
    }

    /// Moves a float's panel as a user would; true once the instance reports it there.
    bool moveFloat(QJsonObject& shown, const QPoint& to) {
        const std::uint32_t panel = std::uint32_t(shown.value("window").toInteger());
        return RunXdotool({"windowmove", Number(panel), Number(to.x()), Number(to.y())}) &&
               WaitUntil([&] {
                   shown = firstFloat();
                   return RectOf(shown.value("frame")).topLeft() == to &&
                          RootGeometry(panel).topLeft() == to;
               });
    }

    std::vector<Monitor> monitors;
    Monitor first, second;
    bool switchedOff = false;
    AppEnvironment app;
    QProcess instance;
};

// A window across both monitors, red on the first and green on the second.
QStringList AcrossTheSeam(const Monitor& first) {
    const QPoint at = first.rect.topRight() + QPoint(1 - 300, 200);
    return {"--title",    "Across",
            "--geometry", QStringLiteral("600x300+%1+%2").arg(at.x()).arg(at.y()),
            "--quad",     "ff0000,00ff00,ff0000,00ff00"};
}

TEST_F(MonitorsTest, aWindowLockedOnTheSecondMonitorIsFixedOnThatMonitorsDesktop) {
    TestWindow across(AcrossTheSeam(first));
    ASSERT_NE(across.id(), 0u);
    const QRect bounds = RootGeometry(across.id());
    ASSERT_TRUE(bounds.intersects(first.rect) && bounds.intersects(second.rect))
        << "the window manager moved the window";
    ASSERT_TRUE(startRegionSelection());

    // Locked where the window is green, on the second monitor, through the first one's grab.
    ASSERT_TRUE(Click(QPoint(second.rect.left() + 150, bounds.center().y())));
    ASSERT_TRUE(RunXdotool({"key", "Return"}));
    // Fixed on the second monitor's desktop, the float shows the part of the window there.
    EXPECT_FALSE(fixOnDesktopShowing(kGreen).isEmpty());
}

TEST_F(MonitorsTest, aRegionDrawnOnTheSecondMonitorIsFixedOnThatMonitorsDesktop) {
    TestWindow across(AcrossTheSeam(first));
    ASSERT_NE(across.id(), 0u);
    const QRect bounds = RootGeometry(across.id());
    ASSERT_TRUE(startRegionSelection());

    // Inside the green half, wholly on the second monitor.
    const QPoint from(second.rect.left() + 40, bounds.top() + 40);
    const QPoint to(bounds.right() - 40, bounds.bottom() - 40);
    ASSERT_TRUE(MovePointer(from));
    ASSERT_TRUE(RunXdotool({"mousedown", "1"}));
    ASSERT_TRUE(MovePointer(from + QPoint(20, 10)));
    ASSERT_TRUE(MovePointer(to));
    ASSERT_TRUE(RunXdotool({"mouseup", "1"}));
    ASSERT_TRUE(RunXdotool({"key", "Return"}));
    EXPECT_FALSE(fixOnDesktopShowing(kGreen).isEmpty());
}

TEST_F(MonitorsTest, aDisplayFloatOfEachMonitorShowsThatMonitor) {
    const QColor colours[] = {kRed, kBlue};
    std::vector<std::unique_ptr<TestWindow>> windows;
    for (int i = 0; i < 2; ++i) {
        const QPoint at = monitors[size_t(i)].rect.topLeft() + QPoint(100, 100);
        windows.push_back(std::make_unique<TestWindow>(
            QStringList{"--title", QStringLiteral("On monitor %1").arg(i), "--geometry",
                        QStringLiteral("400x300+%1+%2").arg(at.x()).arg(at.y()), "--color",
                        colours[i].name().mid(1)}));
        ASSERT_NE(windows.back()->id(), 0u);
    }
    ASSERT_TRUE(StartInstance(instance, app, {"--background"}));
    for (int i = 0; i < 2; ++i) {
        const Monitor& shown = monitors[size_t(i)];
        QJsonObject opened = openDisplay(shown.name);
        ASSERT_FALSE(opened.isEmpty());
        // Out of the way of both windows, on the first monitor.
        ASSERT_TRUE(moveFloat(opened, QPoint(600, 500)));
        const QRect frame = RectOf(opened.value("frame"));
        const double scale = double(frame.width()) / shown.rect.width();
        const QPoint inWindow = (QPointF(300, 250) * scale).toPoint();  // the window's middle
        QImage picture;
        EXPECT_TRUE(WaitUntil([&] {
            picture = Grab(std::uint32_t(opened.value("window").toInteger()));
            return !picture.isNull() && Near(picture.pixelColor(inWindow), colours[i]);
        })) << shown.name.toStdString()
            << " shows " << picture.pixelColor(inWindow).name().toStdString();
        ASSERT_EQ(AskInstance(app, {{"command", "close-all"}})
                      .value_or(QJsonObject())
                      .value("ok")
                      .toBool(),
                  true);
        ASSERT_TRUE(WaitUntil([&] { return ListedFloats(app).isEmpty(); }));
    }
}

TEST_F(MonitorsTest, aDisplayFloatReportsItsMonitorGoneAndRecoversWhenItComesBack) {
    TestWindow blue({"--title", "On the second", "--geometry",
                     QStringLiteral("400x300+%1+100").arg(second.rect.left() + 100), "--color",
                     "0000ff"});
    ASSERT_NE(blue.id(), 0u);
    ASSERT_TRUE(StartInstance(instance, app, {"--background"}));
    QJsonObject opened = openDisplay(second.name);
    ASSERT_FALSE(opened.isEmpty());
    ASSERT_TRUE(moveFloat(opened, QPoint(600, 500)));
    const std::uint32_t panel = std::uint32_t(opened.value("window").toInteger());
    const double scale = double(RectOf(opened.value("frame")).width()) / second.rect.width();
    const QPoint inWindow = (QPointF(300, 250) * scale).toPoint();
    const auto showsTheWindow = [&] {
        const QImage picture = Grab(panel);
        return !picture.isNull() && Near(picture.pixelColor(inWindow), kBlue);
    };
    ASSERT_TRUE(WaitUntil(showsTheWindow));

    ASSERT_TRUE(switchSecond(false));
    EXPECT_TRUE(WaitUntil([&] { return firstFloat().value("status") == "Source unavailable"; }))
        << QJsonDocument(firstFloat()).toJson(QJsonDocument::Compact).toStdString();

    ASSERT_TRUE(switchSecond(true));
    // Retries come after 1, 2, 4 … seconds: one of them finds the monitor again.
    EXPECT_TRUE(WaitUntil([&] { return firstFloat().value("status").toString().isEmpty(); }, 40))
        << QJsonDocument(firstFloat()).toJson(QJsonDocument::Compact).toStdString();
    // The window manager may have moved the window off the monitor meanwhile: put it back.
    ASSERT_TRUE(
        RunXdotool({"windowmove", Number(blue.id()), Number(second.rect.left() + 100), "100"}));
    EXPECT_TRUE(WaitUntil(showsTheWindow)) << "the float shows the monitor again";
}

TEST_F(MonitorsTest, aFloatOnAMonitorThatGoesMovesOntoOneThatRemains) {
    TestWindow red({"--title", "Source", "--geometry", "300x200+100+100", "--color", "ff0000"});
    ASSERT_NE(red.id(), 0u);
    ASSERT_TRUE(StartInstance(instance, app, {"--background"}));
    const RunResult run =
        RunOverpane({"--open", QStringLiteral("window:%1").arg(red.id())}, app.environment());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QJsonObject opened;
    ASSERT_TRUE(WaitUntil([&] {
        opened = firstFloat();
        return opened.value("window").toInteger() != 0 &&
               IsViewable(std::uint32_t(opened.value("window").toInteger()));
    }));
    ASSERT_TRUE(moveFloat(opened, second.rect.topLeft() + QPoint(200, 150)));
    const std::uint32_t panel = std::uint32_t(opened.value("window").toInteger());
    const QSize size = RectOf(opened.value("frame")).size();

    ASSERT_TRUE(switchSecond(false));
    EXPECT_TRUE(WaitUntil([&] {
        const QRect frame = RectOf(firstFloat().value("frame"));
        return first.rect.contains(frame) && first.rect.contains(RootGeometry(panel));
    })) << QJsonDocument(firstFloat()).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(RectOf(firstFloat().value("frame")).size(), size) << "it keeps its size";
    EXPECT_TRUE(IsViewable(panel));
    EXPECT_TRUE(WaitUntil([&] { return ShareOf(Grab(panel), kRed) > 0.8; }))
        << "it still shows its window";
}

}  // namespace
