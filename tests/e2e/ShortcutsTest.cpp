// Global shortcuts and the settings pages of a running instance against a real X server: a
// shortcut recorded on the Shortcuts page by pressing its keys works after a restart while
// another application has the keyboard; keys another client holds read "unavailable"; the
// corner radius and the appearance picked on the Preferences page change an open float and the
// main window at once.
#include "E2ESupport.h"

#include <gtest/gtest.h>
#include <QJsonArray>

namespace {

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

/// What the screen shows at one point.
QColor RootPixel(const QPoint& at) {
    const QImage image = GrabRoot(QRect(at, QSize(1, 1)));
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

/// Another client holding a combination of keys, released when this goes away.
class HeldKeys {
  public:
    /// `states`: "all" lock states, only "plain" (none held) or only "numlock".
    HeldKeys(const QString& key, const QString& modifiers, const QString& states = "all") {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(BinaryFromEnvironment("OVPANE_GRAB_KEY"), {key, modifiers, states});
        _held = _process.waitForStarted(10000) && WaitUntil([&] {
                    return _process.canReadLine() || _process.state() == QProcess::NotRunning;
                }) &&
                _process.readLine().trimmed() == "grabbed";
    }
    ~HeldKeys() {
        _process.closeWriteChannel();  // it lets go when its input ends
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished();
        }
    }
    bool held() const { return _held; }

  private:
    QProcess _process;
    bool _held = false;
};

class ShortcutsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveDisplay()) {
            GTEST_SKIP() << "needs an X server (run under scripts/with-x.sh)";
        }
        MovePointer(QPoint(1, 1));
    }
    void TearDown() override { StopInstanceCleanly(instance); }

    QJsonObject mainWindow() { return InspectedWindow(Inspect(app), "library-window"); }
    /// A named widget of the main window; empty when it is not shown.
    QJsonObject widget(const QString& name) {
        for (const QJsonValue& w : mainWindow().value("widgets").toArray()) {
            if (w.toObject().value("name").toString() == name) {
                return w.toObject();
            }
        }
        return {};
    }
    QString textOf(const QString& name) { return widget(name).value("text").toString(); }
    /// Clicks a named widget of the main window once it shows.
    bool click(const QString& name) {
        QRect rect;
        return WaitUntil([&] { return !(rect = RectOf(widget(name).value("rect"))).isEmpty(); }) &&
               Click(rect.center());
    }
    /// Waits until a named widget of the main window reads that text.
    ::testing::AssertionResult reads(const QString& name, const QString& text) {
        if (WaitUntil([&] { return textOf(name) == text; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << name.toStdString() << " reads \"" << textOf(name).toStdString() << "\"";
    }
    /// Starts the instance with its main window and waits until the window is shown.
    bool startWithWindow() {
        return StartInstance(instance, app, {}) && WaitUntil([&] {
                   return !mainWindow().isEmpty() && mainWindow().value("active").toBool();
               });
    }
    /// Picks an item of a pop-up of the main window with the keyboard, as a user may.
    bool pick(const QString& popup, const QString& key) {
        return click(popup) && WaitUntil([&] { return Inspect(app).contains("popup"); }) &&
               RunXdotool({"key", key, "Return"}) &&
               WaitUntil([&] { return !Inspect(app).contains("popup"); });
    }

    AppEnvironment app;
    QProcess instance;
};

TEST_F(ShortcutsTest, aShortcutRecordedByItsKeysWorksAfterARestartFromAnotherApplication) {
    ASSERT_TRUE(startWithWindow());
    ASSERT_TRUE(click("nav-shortcuts"));
    ASSERT_TRUE(reads("shortcut-window", "Shift+Super+F"));
    ASSERT_TRUE(click("shortcut-window"));
    ASSERT_TRUE(reads("shortcut-window", "Press keys…"));
    ASSERT_TRUE(RunXdotool({"key", "super+shift+w"}));
    ASSERT_TRUE(reads("shortcut-window", "Shift+Super+W"));

    StopInstanceCleanly(instance);
    ASSERT_TRUE(StartInstance(instance, app, {"--background"}));
    TestWindow other(
        {"--title", "Typing here", "--geometry", "300x200+40+40", "--color", "00ff00"});
    ASSERT_NE(other.id(), 0u);
    ASSERT_TRUE(RunXdotool({"windowactivate", "--sync", Number(other.id())}));
    ASSERT_TRUE(WaitUntil([&] {
        QByteArray out;
        return RunXdotool({"getactivewindow"}, &out) && out.trimmed().toUInt() == other.id();
    }));
    EXPECT_TRUE(InspectedWindow(Inspect(app), "source-gallery").isEmpty());
    ASSERT_TRUE(RunXdotool({"key", "super+shift+w"}));
    EXPECT_TRUE(WaitUntil([&] {
        return !InspectedWindow(Inspect(app), "source-gallery").isEmpty();
    })) << "the gallery did not open";
    RunXdotool({"key", "Escape"});
    ASSERT_TRUE(
        WaitUntil([&] { return InspectedWindow(Inspect(app), "source-gallery").isEmpty(); }));
}

TEST_F(ShortcutsTest, keysAnotherClientHoldsReadUnavailable) {
    HeldKeys held("f", "shift+super");
    ASSERT_TRUE(held.held());
    ASSERT_TRUE(startWithWindow());
    ASSERT_TRUE(click("nav-shortcuts"));
    EXPECT_TRUE(reads("shortcut-window", "Shift+Super+F · Shortcut unavailable"));
    EXPECT_TRUE(reads("shortcut-region", "Shift+Super+R"));
}

// Keys another client holds only with Num Lock on still reach the page without it: recording
// them is refused, and none of the lock states Overpane did get is kept.
TEST_F(ShortcutsTest, keysHeldElsewhereInOneLockStateAreRefusedWhole) {
    HeldKeys numLock("g", "shift+super", "numlock");
    ASSERT_TRUE(numLock.held());
    ASSERT_TRUE(startWithWindow());
    ASSERT_TRUE(click("nav-shortcuts"));
    ASSERT_TRUE(click("shortcut-region"));
    ASSERT_TRUE(reads("shortcut-region", "Press keys…"));
    ASSERT_TRUE(RunXdotool({"key", "super+shift+g"}));
    EXPECT_TRUE(reads("shortcut-error", "This shortcut is already in use."));
    EXPECT_TRUE(reads("shortcut-region", "Shift+Super+R"));
    HeldKeys plain("g", "shift+super", "plain");
    EXPECT_TRUE(plain.held()) << "a lock state of the refused keys stayed grabbed";
}

TEST_F(ShortcutsTest, cornerRadiusAndAppearanceChangeTheFloatAndTheMainWindowAtOnce) {
    TestWindow below({"--title", "Below", "--geometry", "470x400+0+380", "--color", "00ff00"});
    TestWindow source({"--title", "Solid", "--geometry", "200x150+20+40", "--color", "ff0000"});
    ASSERT_NE(below.id(), 0u);
    ASSERT_NE(source.id(), 0u);
    ASSERT_TRUE(startWithWindow());
    // The main window to the right, the float at the left over the green window.
    const auto window = std::uint32_t(mainWindow().value("window").toInteger());
    ASSERT_TRUE(RunXdotool({"windowsize", Number(window), "790", "700"}));
    ASSERT_TRUE(RunXdotool({"windowmove", Number(window), "480", "20"}));
    ASSERT_TRUE(WaitUntil([&] { return RectOf(mainWindow().value("rect")).left() >= 480; }));
    const RunResult opened =
        RunOverpane({"--open", QStringLiteral("window:%1").arg(source.id())}, app.environment());
    ASSERT_EQ(opened.exitCode, 0) << opened.err.toStdString();
    QJsonObject shown;
    ASSERT_TRUE(WaitUntil([&] {
        const QJsonArray floats = ListedFloats(app);
        shown = floats.isEmpty() ? QJsonObject() : floats.at(0).toObject();
        return shown.value("window").toInteger() != 0;
    }));
    const auto panel = std::uint32_t(shown.value("window").toInteger());
    ASSERT_TRUE(RunXdotool({"windowmove", Number(panel), "20", "420"}));
    QRect frame;
    ASSERT_TRUE(WaitUntil([&] {
        frame = RectOf(ListedFloats(app).at(0).toObject().value("frame"));
        return frame.topLeft() == QPoint(20, 420);
    }));
    // 12 points: the corner's very edge shows what is below, 4 points in the picture.
    const QPoint edge = frame.topLeft() + QPoint(1, 1);
    const QPoint near = frame.topLeft() + QPoint(4, 4);
    ASSERT_TRUE(WaitUntil([&] {
        return Near(RootPixel(edge), kGreen) && Near(RootPixel(near), kRed);
    })) << RootPixel(edge).name().toStdString()
        << " " << RootPixel(near).name().toStdString();

    ASSERT_TRUE(Click(RectOf(mainWindow().value("rect")).center()));
    ASSERT_TRUE(RunXdotool({"key", "ctrl+comma"}));  // Settings…
    ASSERT_TRUE(reads("radius", "12 pt"));
    ASSERT_TRUE(pick("radius", "Home"));
    ASSERT_TRUE(reads("radius", "0 pt"));
    EXPECT_TRUE(WaitUntil([&] { return Near(RootPixel(edge), kRed); }))
        << "square corners: " << RootPixel(edge).name().toStdString();
    ASSERT_TRUE(pick("radius", "End"));
    ASSERT_TRUE(reads("radius", "24 pt"));
    EXPECT_TRUE(WaitUntil([&] { return Near(RootPixel(near), kGreen); }))
        << "24-point corners: " << RootPixel(near).name().toStdString();

    // The page's background beside a row's title, light and then dark.
    const QRect row = RectOf(widget("placement").value("rect"));
    const QPoint blank(row.left() - 120, row.center().y());
    EXPECT_TRUE(Near(RootPixel(blank), QColor(0xFF, 0xFF, 0xFF)))
        << RootPixel(blank).name().toStdString();
    ASSERT_TRUE(pick("appearance", "End"));
    ASSERT_TRUE(reads("appearance", "Dark"));
    EXPECT_TRUE(WaitUntil([&] { return Near(RootPixel(blank), QColor(0x1C, 0x1F, 0x24)); }))
        << RootPixel(blank).name().toStdString();
    EXPECT_TRUE(Near(RootPixel(near), kGreen)) << "the float keeps its corners";
}

}  // namespace
