// Choosing a source as a user does, against a real X server and window manager: the home view's
// window card opens the gallery with previews of the test windows, a card and "Select" give a
// float, a window that went away before "Select" is reported, and the tray menu lists the float.
#include "E2ESupport.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <algorithm>

namespace {

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kYellow(255, 255, 0);
const QColor kCyan(0, 255, 255);

class PickingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveDisplay()) {
            GTEST_SKIP() << "needs an X server (run under scripts/with-x.sh)";
        }
        MovePointer(QPoint(2, 797));
    }
    void TearDown() override { StopInstanceCleanly(instance); }

    /// Starts Overpane as a user does, with its main window; true once it takes requests.
    bool startInstance() { return StartInstance(instance, app, {}); }

    /// What the instance shows now.
    QJsonObject inspect() { return Inspect(app); }

    /// The visible top-level window with that object name; empty when none.
    QJsonObject window(const QString& name) { return InspectedWindow(inspect(), name); }

    /// A visible named widget of a window; empty when none.
    static QJsonObject widget(const QJsonObject& window, const QString& name) {
        for (const QJsonValue& w : window.value("widgets").toArray()) {
            if (w.toObject().value("name").toString() == name) {
                return w.toObject();
            }
        }
        return {};
    }

    /// Waits until a named widget shows in the named window and clicks its middle.
    /// Clicks a widget once its window is active and no longer moving (the window manager may
    /// still be placing it, on another monitor too).
    bool clickWidget(const QString& windowName, const QString& name) {
        QRect rect;
        QRect last;
        const bool found = WaitUntil([&] {
            last = std::exchange(rect, QRect());
            const QJsonObject shown = window(windowName);
            rect = RectOf(widget(shown, name).value("rect"));
            return !rect.isEmpty() && rect == last && shown.value("active").toBool();
        });
        return found && Click(rect.center());
    }

    /// The open message box, if any.
    QJsonObject messageBox() {
        for (const QJsonValue& w : inspect().value("windows").toArray()) {
            if (w.toObject().contains("message")) {
                return w.toObject();
            }
        }
        return {};
    }

    /// Waits for an alert that is active and no longer moving, and returns it.
    QJsonObject settledAlert() {
        QJsonObject last;
        QJsonObject alert;
        WaitUntil([&] {
            alert = messageBox();
            const bool settled = !alert.isEmpty() && alert.value("active").toBool() &&
                                 alert.value("rect") == last.value("rect");
            last = alert;
            return settled;
        });
        return alert;
    }

    /// The global rectangle of an alert's button with that title; empty when none.
    static QRect AlertButton(const QJsonObject& alert, const QString& title) {
        for (const QJsonValue& button : alert.value("buttons").toArray()) {
            if (button.toObject().value("text").toString() == title) {
                return RectOf(button.toObject().value("rect"));
            }
        }
        return {};
    }

    QJsonArray floats() { return ListedFloats(app); }

    /// Opens the gallery from the home view's window card.
    void openGallery() {
        ASSERT_TRUE(startInstance());
        ASSERT_TRUE(clickWidget("library-window", "home-card-0"));
        ASSERT_TRUE(WaitUntil([&] { return !window("source-gallery").isEmpty(); }))
            << "the gallery did not open";
        EXPECT_TRUE(window("library-window").isEmpty()) << "choosing puts the main window away";
    }

    AppEnvironment app;
    QProcess instance;
};

TEST_F(PickingTest, galleryPreviewsTheWindowsAndItsChoiceOpensAFloatListedInTheTray) {
    DesktopHelper tray("trayer",
                       {"--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                        "24", "--SetDockType", "true"},
                       "_NET_SYSTEM_TRAY_S0");
    ASSERT_TRUE(tray.running()) << "trayer did not take the tray selection";
    TestWindow quads({"--title", "Quadrants", "--geometry", "320x240+820+120", "--quad",
                      "FF0000,00FF00,0000FF,FFFF00"});
    TestWindow plain({"--title", "Plain", "--geometry", "300x200+820+440", "--color", "00FFFF"});
    ASSERT_NE(quads.id(), 0u);
    ASSERT_NE(plain.id(), 0u);
    openGallery();

    // Each test window's card gets a preview of that window.
    const QString quadCard = QStringLiteral("card-w%1").arg(quads.id());
    const QString plainCard = QStringLiteral("card-w%1").arg(plain.id());
    QJsonObject gallery;
    ASSERT_TRUE(WaitUntil([&] {
        gallery = window("source-gallery");
        return widget(gallery, quadCard).value("hasPreview").toBool() &&
               widget(gallery, plainCard).value("hasPreview").toBool();
    })) << "no previews for the test windows";
    const QRect galleryRect = RectOf(gallery.value("rect"));
    const auto cardPixels = [&](const QString& card) {
        const QRect global = RectOf(widget(gallery, card).value("rect"));
        return Grab(std::uint32_t(gallery.value("window").toInteger()),
                    global.translated(-galleryRect.topLeft()));
    };
    const QImage quadPixels = cardPixels(quadCard);
    for (const QColor& colour : {kRed, kGreen, kBlue, kYellow}) {
        EXPECT_GT(ShareOf(quadPixels, colour), 0.04) << colour.name().toStdString();
    }
    EXPECT_GT(ShareOf(cardPixels(plainCard), kCyan), 0.2);
    EXPECT_LT(ShareOf(cardPixels(plainCard), kRed), 0.01);

    // "Select" waits for a choice; a click chooses, "Select" opens the float and closes the
    // gallery.
    EXPECT_FALSE(widget(gallery, "confirm-source").value("enabled").toBool(true));
    ASSERT_TRUE(clickWidget("source-gallery", quadCard));
    ASSERT_TRUE(WaitUntil([&] {
        return widget(window("source-gallery"), "confirm-source").value("enabled").toBool();
    }));
    ASSERT_TRUE(clickWidget("source-gallery", "confirm-source"));
    QJsonObject opened;
    ASSERT_TRUE(WaitUntil([&] {
        const QJsonArray list = floats();
        opened = list.isEmpty() ? QJsonObject() : list.first().toObject();
        return !opened.isEmpty();
    })) << "no float opened";
    EXPECT_EQ(opened.value("sourceWindow").toInteger(), qint64(quads.id()));
    EXPECT_EQ(opened.value("kind").toInt(), 0);
    EXPECT_TRUE(WaitUntil([&] { return window("source-gallery").isEmpty(); }));
    const std::uint32_t panel = std::uint32_t(opened.value("window").toInteger());
    ASSERT_TRUE(WaitUntil([&] {
        const QImage shown = Grab(panel);
        return ShareOf(shown, kRed) > 0.15 && ShareOf(shown, kYellow) > 0.15;
    })) << "the float does not show the window";

    // The tray item's menu, opened with the right button, lists the float by its name.
    QRect trayIcon;
    ASSERT_TRUE(WaitUntil([&] {
        trayIcon = RectOf(inspect().value("tray"));
        return !trayIcon.isEmpty();
    })) << "no tray item";
    ASSERT_TRUE(Click(trayIcon.center(), 3));
    QStringList titles;
    ASSERT_TRUE(WaitUntil([&] {
        titles.clear();
        for (const QJsonValue& item : inspect().value("menu").toObject().value("items").toArray()) {
            titles << item.toObject().value("title").toString();
        }
        return !titles.isEmpty();
    })) << "the tray menu did not open";
    EXPECT_TRUE(titles.contains(opened.value("name").toString()))
        << titles.join(", ").toStdString();
    EXPECT_TRUE(titles.contains("Hide all floats")) << titles.join(", ").toStdString();
    RunXdotool({"key", "Escape"});
}

TEST_F(PickingTest, windowClosedBeforeSelectIsReportedAndTheMainWindowComesBack) {
    auto doomed = std::make_unique<TestWindow>(
        QStringList{"--title", "Doomed", "--geometry", "300x200+820+200", "--color", "FF00FF"});
    ASSERT_NE(doomed->id(), 0u);
    const QString card = QStringLiteral("card-w%1").arg(doomed->id());
    openGallery();
    ASSERT_TRUE(clickWidget("source-gallery", card));
    ASSERT_TRUE(WaitUntil([&] {
        return widget(window("source-gallery"), "confirm-source").value("enabled").toBool();
    }));
    doomed->close();
    ASSERT_TRUE(clickWidget("source-gallery", "confirm-source"));

    const QJsonObject alert = settledAlert();
    ASSERT_FALSE(alert.isEmpty()) << "no alert";
    EXPECT_EQ(alert.value("message").toString(), "Source unavailable");
    EXPECT_EQ(alert.value("informative").toString(), "Source window closed");
    const QJsonArray buttons = alert.value("buttons").toArray();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first().toObject().value("text").toString(), "OK");
    ASSERT_TRUE(Click(RectOf(buttons.first().toObject().value("rect")).center()));

    // The choice was cancelled: no float, and the main window the user came from is back.
    EXPECT_TRUE(WaitUntil([&] { return !window("library-window").isEmpty(); }));
    EXPECT_TRUE(messageBox().isEmpty());
    EXPECT_TRUE(window("source-gallery").isEmpty());
    EXPECT_TRUE(floats().isEmpty());
}

TEST_F(PickingTest, aRegionDraggedOverAWindowFollowsThatPartOfIt) {
    TestWindow quads({"--title", "Quadrants", "--geometry", "400x300+300+150", "--quad",
                      "FF0000,00FF00,0000FF,FFFF00"});
    ASSERT_NE(quads.id(), 0u);
    ASSERT_TRUE(startInstance());
    ASSERT_TRUE(clickWidget("library-window", "home-card-2"));
    ASSERT_TRUE(WaitUntil([&] { return !window("region-overlay").isEmpty(); })) << "no overlay";
    EXPECT_FALSE(InputIsFree()) << "the overlay holds the pointer and the keyboard";

    // Drag from the red quadrant into the green one, staying in the top half.
    const QRect client = RootGeometry(quads.id());
    const QPoint from = client.topLeft() + QPoint(100, 50);
    const QPoint to = client.topLeft() + QPoint(300, 110);
    ASSERT_TRUE(MovePointer(from));
    ASSERT_TRUE(RunXdotool({"mousedown", "1"}));
    ASSERT_TRUE(MovePointer(from + QPoint(20, 10)));
    ASSERT_TRUE(MovePointer(to));
    ASSERT_TRUE(RunXdotool({"mouseup", "1"}));
    ASSERT_TRUE(RunXdotool({"key", "Return"}));

    const QJsonObject alert = settledAlert();
    ASSERT_FALSE(alert.isEmpty()) << "no attach dialog";
    EXPECT_EQ(alert.value("message").toString(), "Attach this region");
    EXPECT_TRUE(window("region-overlay").isEmpty()) << "the overlays go before the dialog";
    EXPECT_TRUE(InputIsFree());
    const QRect follow = AlertButton(alert, "Follow window");
    ASSERT_FALSE(follow.isEmpty());
    ASSERT_TRUE(Click(follow.center()));

    QJsonObject opened;
    ASSERT_TRUE(WaitUntil([&] {
        const QJsonArray list = floats();
        opened = list.isEmpty() ? QJsonObject() : list.first().toObject();
        return !opened.isEmpty();
    })) << "no float opened; shown: "
        << QJsonDocument(messageBox()).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(opened.value("kind").toInt(), 2);
    EXPECT_EQ(opened.value("sourceWindow").toInteger(), qint64(quads.id()));
    MovePointer(QPoint(2, 797));
    const std::uint32_t panel = std::uint32_t(opened.value("window").toInteger());
    // Red on the left half, green on the right, nothing of the bottom quadrants.
    const auto showsThePart = [&] {
        const QImage shown = Grab(panel);
        if (shown.isNull()) {
            return false;
        }
        const QImage left = shown.copy(0, 0, shown.width() / 2 - 4, shown.height());
        const QImage right =
            shown.copy(shown.width() / 2 + 4, 0, shown.width() / 2 - 4, shown.height());
        return ShareOf(left, kRed) > 0.85 && ShareOf(right, kGreen) > 0.85;
    };
    EXPECT_TRUE(WaitUntil(showsThePart)) << "the float does not show the dragged part";

    // The window moves; the float keeps showing the same part of it.
    ASSERT_TRUE(RunXdotool({"windowmove", Number(quads.id()), "620", "380"}));
    ASSERT_TRUE(WaitUntil([&] { return RootGeometry(quads.id()).topLeft() != client.topLeft(); }));
    EXPECT_TRUE(WaitUntil(showsThePart)) << "the float lost the part after the window moved";
}

TEST_F(PickingTest, escapeDuringRegionSelectionGivesInputBack) {
    ASSERT_TRUE(startInstance());
    ASSERT_TRUE(clickWidget("library-window", "home-card-2"));
    ASSERT_TRUE(WaitUntil([&] { return !window("region-overlay").isEmpty(); })) << "no overlay";
    EXPECT_FALSE(InputIsFree());
    ASSERT_TRUE(RunXdotool({"key", "Escape"}));
    EXPECT_TRUE(WaitUntil([&] { return window("region-overlay").isEmpty(); }));
    EXPECT_TRUE(WaitUntil([] { return InputIsFree(); })) << "pointer or keyboard still grabbed";
    EXPECT_TRUE(WaitUntil([&] { return !window("library-window").isEmpty(); }))
        << "cancelling brings the main window back";
    EXPECT_TRUE(floats().isEmpty());
}

TEST_F(PickingTest, anApplicationChosenByItsChipShowsATilePerWindowAndFollowsItsWindows) {
    TestWindow editor({"--title", "Editor", "--geometry", "220x160+640+100", "--color", "00ff00",
                       "--windows", "3"});
    ASSERT_EQ(editor.ids().size(), 3u);
    openGallery();
    const qint64 pid = editor.pid();
    ASSERT_TRUE(clickWidget("source-gallery", QStringLiteral("filter-app-%1").arg(pid)));
    ASSERT_TRUE(clickWidget("source-gallery", QStringLiteral("card-app-%1").arg(pid)));
    ASSERT_TRUE(WaitUntil([&] {
        return widget(window("source-gallery"), "confirm-source").value("enabled").toBool();
    }));
    ASSERT_TRUE(clickWidget("source-gallery", "confirm-source"));

    // The tiles of the float, by window number, once each shows a picture.
    const auto tiles = [&](bool showingOnly) {
        std::vector<std::uint32_t> ids;
        const QJsonArray list = floats();
        if (list.isEmpty()) {
            return ids;
        }
        for (const QJsonValue& tile : list.first().toObject().value("tiles").toArray()) {
            if (!showingOnly || tile.toObject().value("showing").toBool()) {
                ids.push_back(std::uint32_t(tile.toObject().value("window").toInteger()));
            }
        }
        return ids;
    };
    std::vector<std::uint32_t> expected = editor.ids();
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(WaitUntil([&] { return tiles(true) == expected; }))
        << "three tiles showing their windows";
    const QJsonObject opened = floats().first().toObject();
    EXPECT_EQ(opened.value("kind").toInt(), 4);
    const std::uint32_t panel = std::uint32_t(opened.value("window").toInteger());
    EXPECT_TRUE(WaitUntil([&] { return ShareOf(Grab(panel), kGreen) > 0.3; }))
        << "the tiles show the windows, not the display";

    const std::uint32_t fourth = editor.openAnother();
    ASSERT_NE(fourth, 0u);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto now = tiles(false);
            return std::find(now.begin(), now.end(), fourth) != now.end();
        },
        2.0))
        << "a new window gets its tile within two seconds";

    const std::uint32_t gone = editor.ids().at(1);
    ASSERT_TRUE(DestroyWindow(gone));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto now = tiles(false);
            return now.size() == 3 && std::find(now.begin(), now.end(), gone) == now.end();
        },
        2.0))
        << "a closed window's tile leaves";
}

/// Windows of a class now on screen, as xdotool finds them.
std::vector<std::uint32_t> VisibleWindowsOfClass(const QString& windowClass) {
    QByteArray out;
    RunXdotool({"search", "--onlyvisible", "--class", windowClass}, &out);
    std::vector<std::uint32_t> ids;
    for (const QByteArray& line : out.split('\n')) {
        if (!line.trimmed().isEmpty()) {
            ids.push_back(line.trimmed().toUInt());
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A real client with several windows in one process: xman's browser and two manual pages.
TEST_F(PickingTest, xmanWithTwoManualPagesFloatsAsThreeTiles) {
    QProcess xman;
    xman.start("xman", {"-geometry", "+40+40"});
    ASSERT_TRUE(xman.waitForStarted(10000));
    std::vector<std::uint32_t> shown;
    ASSERT_TRUE(WaitUntil([&] {
        shown = VisibleWindowsOfClass("Xman");
        return shown.size() == 1;
    }));
    // "Manual Page" is the wide button at the bottom of the top box; each press opens a page.
    for (std::size_t pages = 1; pages <= 2; ++pages) {
        ASSERT_TRUE(
            RunXdotool({"mousemove", "--window", Number(shown.front()), "70", "78", "click", "1"}));
        ASSERT_TRUE(WaitUntil([&] { return VisibleWindowsOfClass("Xman").size() == 1 + pages; }));
    }
    MovePointer(QPoint(2, 797));
    const std::vector<std::uint32_t> windows = VisibleWindowsOfClass("Xman");
    openGallery();
    const qint64 pid = xman.processId();
    ASSERT_TRUE(clickWidget("source-gallery", QStringLiteral("filter-app-%1").arg(pid)));
    ASSERT_TRUE(clickWidget("source-gallery", QStringLiteral("card-app-%1").arg(pid)));
    ASSERT_TRUE(WaitUntil([&] {
        return widget(window("source-gallery"), "confirm-source").value("enabled").toBool();
    }));
    ASSERT_TRUE(clickWidget("source-gallery", "confirm-source"));
    std::vector<std::uint32_t> tiles;
    EXPECT_TRUE(WaitUntil([&] {
        tiles.clear();
        const QJsonArray list = floats();
        for (const QJsonValue& tile :
             list.isEmpty() ? QJsonArray() : list.first().toObject().value("tiles").toArray()) {
            if (tile.toObject().value("showing").toBool()) {
                tiles.push_back(std::uint32_t(tile.toObject().value("window").toInteger()));
            }
        }
        return tiles == windows;
    })) << tiles.size()
        << " tiles showing";
    xman.terminate();
    xman.waitForFinished(5000);
    EXPECT_TRUE(WaitUntil([&] {
        const QJsonArray list = floats();
        return !list.isEmpty() &&
               list.first().toObject().value("status").toString() == "Application closed";
    }));
}

}  // namespace
