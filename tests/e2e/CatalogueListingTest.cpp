// --list-sources against a real window manager with windows spread over three desktops.
#include "E2ESupport.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Waits for the tool to finish. A tool that cannot be started or that crashes gives a negative
// code, so that counts as a failure too.
bool Xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

class CatalogueListingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveDisplay()) {
            GTEST_SKIP() << "needs an X server (run under scripts/with-x.sh)";
        }
    }
    // The current desktop belongs to the X server and outlives the test, so the first one is
    // brought back for the next test. The result is ignored, as this also runs after a skipped
    // SetUp.
    void TearDown() override { Xdotool({"set_desktop", "0"}); }

    // Runs the program once and keeps its listing in `last`, which the helpers below read; call it
    // again after a change on the display. Output that is not a JSON object leaves `last` empty,
    // so later lookups find nothing.
    QJsonObject list() {
        const RunResult run = RunOverpane({"--list-sources"}, app.environment());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        last = QJsonDocument::fromJson(run.out).object();
        return last;
    }
    // The listed windows among `ids`, in the listing's order.
    std::vector<std::uint32_t> order(std::initializer_list<std::uint32_t> ids) {
        std::vector<std::uint32_t> found;
        for (const QJsonValue& w : last.value("windows").toArray()) {
            const auto id = std::uint32_t(w.toObject().value("id").toInteger());
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
                found.push_back(id);
            }
        }
        return found;
    }
    // Gives an empty object for a window that is not listed, which the tests use to check for
    // absence.
    QJsonObject window(std::uint32_t id) {
        for (const QJsonValue& w : last.value("windows").toArray()) {
            if (w.toObject().value("id").toInteger() == qint64(id)) {
                return w.toObject();
            }
        }
        return {};
    }
    qint64 frontSpace() {
        for (const QJsonValue& d : last.value("desktops").toArray()) {
            if (d.toObject().value("front").toBool()) {
                return d.toObject().value("space").toInteger();
            }
        }
        // The listing numbers desktops from 1, so 0 stands for no desktop in front.
        return 0;
    }
    std::string dump() const { return QJsonDocument(last).toJson().toStdString(); }

    AppEnvironment app;
    QJsonObject last;
};

TEST_F(CatalogueListingTest, windowsOnThreeDesktopsInStackingOrderFollowSwitchesAndClosing) {
    TestWindow back({"--title", "Back one", "--geometry", "300x200+20+30", "--class", "Alpha"});
    TestWindow front({"--title", "Front one", "--geometry", "240x160+60+80", "--class", "Beta"});
    // The option counts desktops from 0 and the listing from 1, so "1" here is listed as desktop
    // 2.
    TestWindow second({"--title", "On two", "--geometry", "200x150+400+100", "--desktop", "1",
                       "--class", "Gamma"});
    TestWindow third({"--title", "On three", "--geometry", "220x140+700+200", "--desktop", "2"});
    TestWindow sticky({"--title", "Everywhere", "--geometry", "120x90+900+20", "--desktop", "all"});
    for (const TestWindow* w : {&back, &front, &second, &third, &sticky}) {
        ASSERT_NE(w->id(), 0u);
    }

    // The window manager files windows on their desktops shortly after mapping.
    ASSERT_TRUE(WaitUntil([&] {
        list();
        return window(second.id()).value("desktops").toArray() == QJsonArray{2} &&
               window(third.id()).value("desktops").toArray() == QJsonArray{3} &&
               window(sticky.id()).value("desktops").toArray() == (QJsonArray{1, 2, 3});
    })) << dump();

    struct Expected {
        const TestWindow* window;
        const char* title;
        QJsonArray bounds;
        QJsonArray desktops;
        const char* application;
        // Desktop 1 is in front at this point, so windows that are only on 2 or 3 are expected to
        // be off screen, and the one on all three on screen.
        bool onScreen;
    };
    // The geometry "300x200+20+30" comes back as x, y, width, height: 20, 30, 300, 200. The
    // application is the class given, or OvTestWindow for the two windows opened without one.
    const Expected expected[] = {
        {&back, "Back one", {20, 30, 300, 200}, {1}, "Alpha", true},
        {&front, "Front one", {60, 80, 240, 160}, {1}, "Beta", true},
        {&second, "On two", {400, 100, 200, 150}, {2}, "Gamma", false},
        {&third, "On three", {700, 200, 220, 140}, {3}, "OvTestWindow", false},
        {&sticky, "Everywhere", {900, 20, 120, 90}, {1, 2, 3}, "OvTestWindow", true},
    };
    for (const Expected& e : expected) {
        const QJsonObject w = window(e.window->id());
        EXPECT_EQ(w.value("title").toString(), e.title) << dump();
        EXPECT_EQ(w.value("pid").toInteger(), e.window->pid()) << e.title;
        EXPECT_EQ(w.value("bounds").toArray(), e.bounds) << e.title;
        EXPECT_EQ(w.value("desktops").toArray(), e.desktops) << e.title;
        EXPECT_EQ(w.value("application").toString(), e.application) << e.title;
        EXPECT_EQ(w.value("onScreen").toBool(), e.onScreen) << e.title;
    }

    // Front first: the later window is in front until the earlier one is raised.
    EXPECT_EQ(order({back.id(), front.id()}), (std::vector<std::uint32_t>{front.id(), back.id()}));
    ASSERT_TRUE(Xdotool({"windowraise", QString::number(back.id())}));
    // The tool returning does not mean that the window manager has restacked yet, so the order is
    // polled.
    ASSERT_TRUE(WaitUntil([&] {
        list();
        return order({back.id(), front.id()}) == std::vector<std::uint32_t>{back.id(), front.id()};
    })) << dump();

    // The desktop list: one per desktop of the display, numbered, the first in front.
    const QJsonArray desktops = last.value("desktops").toArray();
    // Has to hold before the loop below reads three entries by index.
    ASSERT_EQ(desktops.size(), 3) << dump();
    const qint64 display =
        last.value("displays").toArray().at(0).toObject().value("id").toInteger();
    for (int i = 0; i < 3; ++i) {
        const QJsonObject d = desktops.at(i).toObject();
        EXPECT_EQ(d.value("display").toInteger(), display);
        EXPECT_EQ(d.value("space").toInteger(), i + 1);
        EXPECT_EQ(d.value("name").toString(), QStringLiteral("Desktop %1").arg(i + 1));
    }
    EXPECT_EQ(frontSpace(), 1);

    // The tool counts from 0 as well, so its desktop 2 is space 3 in the listing.
    ASSERT_TRUE(Xdotool({"set_desktop", "2"}));
    ASSERT_TRUE(WaitUntil([&] {
        list();
        return frontSpace() == 3;
    })) << dump();
    EXPECT_TRUE(window(third.id()).value("onScreen").toBool());
    EXPECT_FALSE(window(back.id()).value("onScreen").toBool());
    // Being on every desktop, it stays on screen through the switch, while the window on the first
    // desktop alone goes off.
    EXPECT_TRUE(window(sticky.id()).value("onScreen").toBool());

    // Taken before closing, because the listing is searched for this id once the window is gone.
    const std::uint32_t closed = second.id();
    second.close();
    ASSERT_TRUE(WaitUntil([&] {
        list();
        return window(closed).isEmpty();
    })) << dump();
    // Closing one window must not take the others out of the listing.
    EXPECT_FALSE(window(third.id()).isEmpty());
}

}  // namespace

namespace {

// --list-sources offered the running instance's main window and floats as sources.
TEST_F(CatalogueListingTest, ownWindowsAndApplicationAreLeftOut) {
    TestWindow sample({"--title", "Listed sample", "--geometry", "200x150+40+60"});
    ASSERT_NE(sample.id(), 0u);
    QProcess instance;
    ASSERT_TRUE(StartInstance(instance, app, {}));
    // A second run with the same environment opens a float of the sample; the float's window id is
    // then read from the list of floats.
    const RunResult opened =
        RunOverpane({"--open", QStringLiteral("window:%1").arg(sample.id())}, app.environment());
    ASSERT_EQ(opened.exitCode, 0) << opened.err.toStdString();
    const QJsonArray floats = ListedFloats(app);
    ASSERT_EQ(floats.size(), 1);
    const qint64 floatWindow = floats.at(0).toObject().value("window").toInteger();

    list();
    // The sample belongs to another process and must be listed, which shows that the absences
    // below do not come from an empty listing.
    EXPECT_FALSE(window(sample.id()).isEmpty()) << dump();
    EXPECT_TRUE(window(std::uint32_t(floatWindow)).isEmpty()) << dump();
    // The float was looked up by its id; comparing process ids covers every other window of the
    // instance, its main window included.
    for (const QJsonValue& w : last.value("windows").toArray()) {
        EXPECT_NE(w.toObject().value("pid").toInteger(), instance.processId()) << dump();
    }
    for (const QJsonValue& a : last.value("applications").toArray()) {
        EXPECT_NE(a.toObject().value("pid").toInteger(), instance.processId()) << dump();
    }
    StopInstanceCleanly(instance);
}

}  // namespace
