/*
 * These tests change a simulated scene and read the result back through the window server,
 * workspace and session built on it. They cover stacking order, which windows are on screen, the
 * desktops of windows and displays, functions that are absent or scripted to fail, and lock state.
 * Most share a fixture with two desktops on one display, while those about several displays,
 * session states or the demo build their own platform. Workspace and session notices are posted to
 * the main thread, so the test for them has to run Qt's event loop before it sees any.
 */
#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimScene.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

std::vector<WindowID> Numbers(const std::vector<WindowRow>& rows) {
    std::vector<WindowID> ids;
    for (const WindowRow& row : rows) {
        // A row without a number becomes 0 instead of being skipped, so it shows up as a mismatch
        // when lists are compared.
        ids.push_back(row.number.value_or(0));
    }
    return ids;
}

// Two desktops on one display; windows on the first, the second, and on all desktops.
class SimSceneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display = scene().addDisplay({0, QRectF(0, 0, 1000, 800), "Main", {}, 2.0});
        // The desktop added first is the one in front, so windows placed on the second start off
        // screen.
        front = scene().addDesktop(display);
        back = scene().addDesktop(display);
        // The order of adding sets the stacking: each new window goes in front, giving sticky,
        // hiddenBehind, b, a from front to back.
        a = add(101, QRectF(10, 10, 300, 200), {front});
        b = add(102, QRectF(100, 100, 300, 200), {front});
        hiddenBehind = add(103, QRectF(50, 50, 200, 200), {back});
        sticky = addSticky(104);
    }
    SimScene& scene() { return sim.scene(); }
    WindowServer& server() { return sim.windowServer(); }
    WindowID add(ProcessID pid, QRectF bounds, std::vector<SpaceID> desktops) {
        SimWindow w;
        w.pid = pid;
        w.bounds = bounds;
        // The window goes on exactly the desktops given, whereas addSticky leaves the list empty
        // and sets onAllDesktops.
        w.desktops = std::move(desktops);
        w.title = QStringLiteral("w%1").arg(pid);
        return scene().addWindow(w);
    }
    WindowID addSticky(ProcessID pid) {
        SimWindow w;
        w.pid = pid;
        w.bounds = QRectF(900, 10, 80, 60);
        w.onAllDesktops = true;
        return scene().addWindow(w);
    }

    SimPlatform sim;
    DisplayID display = 0;
    SpaceID front = 0, back = 0;
    WindowID a = 0, b = 0, hiddenBehind = 0, sticky = 0;
};

TEST_F(SimSceneTest, windowListIsFrontFirstAndHonoursLayersAndRaising) {
    // This option also lists windows that are off screen, such as hiddenBehind on the other
    // desktop.
    EXPECT_EQ(Numbers(server().windowList(kWindowListOptionAll, 0)),
              (std::vector<WindowID>{sticky, hiddenBehind, b, a}));
    // A higher layer stays in front of a raised ordinary window.
    scene().editWindow(sticky, [](SimWindow& w) { w.layer = kFloatingWindowLevel; });
    // Raising moves a window to the front of its own layer: a passes hiddenBehind and b but stays
    // behind sticky.
    scene().raiseWindow(a);
    EXPECT_EQ(Numbers(server().windowList(kWindowListOptionAll, 0)),
              (std::vector<WindowID>{sticky, a, hiddenBehind, b}));
    scene().lowerWindow(a);
    EXPECT_EQ(Numbers(server().windowList(kWindowListOptionAll, 0)).back(), a);
}

TEST_F(SimSceneTest, onScreenOnlyFollowsDesktopsMinimisingAndHiding) {
    EXPECT_EQ(Numbers(server().windowList(kWindowListOptionOnScreenOnly, 0)),
              (std::vector<WindowID>{sticky, b, a}));
    // Two separate ways off the screen: b is minimised itself, while a goes because its
    // application, process 101, is hidden. Both are undone before the desktop switch so that the
    // switch alone explains the next list.
    scene().setWindowMinimised(b, true);
    scene().setApplicationHidden(101, true);
    EXPECT_EQ(Numbers(server().windowList(kWindowListOptionOnScreenOnly, 0)),
              (std::vector<WindowID>{sticky}));
    scene().setApplicationHidden(101, false);
    scene().setWindowMinimised(b, false);

    ASSERT_TRUE(scene().switchToDesktop(back));
    EXPECT_EQ(Numbers(server().windowList(kWindowListOptionOnScreenOnly, 0)),
              (std::vector<WindowID>{sticky, hiddenBehind}));
    EXPECT_FALSE(scene().isOnScreen(a));
}

TEST_F(SimSceneTest, includingWindowAnswersJustThatWindowWithEveryField) {
    // A window asked for by number is found although its desktop is not in front; the row reports
    // that through isOnscreen.
    auto rows = server().windowList(kWindowListOptionIncludingWindow, hiddenBehind);
    ASSERT_EQ(rows.size(), 1u);
    const WindowRow& row = rows.front();
    // Comparing an optional with a plain value is false when the optional is empty, so these lines
    // also check that the fields are present.
    EXPECT_EQ(row.number, hiddenBehind);
    EXPECT_EQ(row.ownerPID, 103);
    EXPECT_EQ(row.bounds, QRectF(50, 50, 200, 200));
    EXPECT_EQ(row.layer, 0);
    EXPECT_EQ(row.alpha, 1.0);
    EXPECT_EQ(row.sharingState, 1);
    EXPECT_EQ(row.isOnscreen, false);
    EXPECT_TRUE(row.ownerName.has_value());
    EXPECT_EQ(row.name, QStringLiteral("w103"));
    EXPECT_TRUE(server().windowList(kWindowListOptionIncludingWindow, 999).empty());
    // Descriptions keep the asked order and drop windows that no longer exist.
    scene().closeWindow(b);
    // The answer follows the order of the request, not the stacking, in which sticky is in front
    // of a.
    EXPECT_EQ(Numbers(server().windowDescriptions({a, b, sticky})),
              (std::vector<WindowID>{a, sticky}));
}

TEST_F(SimSceneTest, layoutOnlyRowsAreTheFullRowsWithoutNames) {
    // Takes the rows by value, so the full list it is given stays unchanged.
    auto withoutNames = [](std::vector<WindowRow> rows) {
        for (WindowRow& r : rows) {
            r.name.reset();
            r.ownerName.reset();
        }
        return rows;
    };
    scene().editWindow(b, [](SimWindow& w) { w.ownerName = QStringLiteral("Bee"); });
    const std::vector<WindowRow> full = server().windowList(kWindowListOptionOnScreenOnly, 0);
    // Guards the comparison below, which two empty lists would also satisfy.
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(server().windowList(kWindowListOptionOnScreenOnly | kWindowListOptionLayoutOnly, 0),
              withoutNames(full));
    // Covers a window off screen and one on screen in the same request.
    EXPECT_EQ(server().windowDescriptions({hiddenBehind, b}, kWindowListOptionLayoutOnly),
              withoutNames(server().windowDescriptions({hiddenBehind, b})));
}

TEST_F(SimSceneTest, desktopsOfWindowsAndWindowsOfDesktops) {
    // One inner list per window, in the order asked. The unknown window 999 gets an empty list in
    // its place, so positions still match the request.
    EXPECT_EQ(server().copySpacesForWindows(SimScene::kConnection, 7, {sticky, a, 999}),
              (std::vector<std::vector<SpaceID>>{{front, back}, {front}, {}}));
    // A background desktop still lists its windows, front first.
    WindowID c = add(105, QRectF(0, 0, 100, 100), {back});
    // The new window c is in front of the older ones, and sticky is included because it is on both
    // desktops; a and b belong to the other one.
    EXPECT_EQ(server().copyWindowsWithOptionsAndTags(SimScene::kConnection, 0, back, 2),
              (std::vector<WindowID>{c, sticky, hiddenBehind}));
    // An unknown desktop gives an empty list, which differs from the missing value returned when
    // the function itself is absent.
    EXPECT_EQ(server().copyWindowsWithOptionsAndTags(SimScene::kConnection, 0, 77, 2),
              std::vector<WindowID>{});
}

TEST_F(SimSceneTest, absentFunctionsAnswerEmpty) {
    for (auto f :
         {WindowServerFunction::MainConnectionID, WindowServerFunction::CopyManagedDisplaySpaces,
          WindowServerFunction::CopySpacesForWindows,
          WindowServerFunction::CopyWindowsWithOptionsAndTags,
          WindowServerFunction::ManagedDisplayIsAnimating,
          WindowServerFunction::EnableWindowOcclusionNotifications}) {
        scene().setFunctionPresent(f, false);
        EXPECT_FALSE(server().provides(f));
    }
    // The display really is animating, so the false answer below can come only from the missing
    // function.
    scene().setDisplayAnimating(display, true);
    int c = SimScene::kConnection;
    EXPECT_EQ(server().mainConnectionID(), 0);
    EXPECT_TRUE(server().copyManagedDisplaySpaces(c).isEmpty());
    // No value at all means the question could not be asked; an empty list would mean it was
    // answered with nothing.
    EXPECT_FALSE(server().copySpacesForWindows(c, 7, {a}).has_value());
    EXPECT_FALSE(server().copyWindowsWithOptionsAndTags(c, 0, front, 2).has_value());
    EXPECT_FALSE(server().managedDisplayIsAnimating(c, QStringLiteral("Main")));
    // Zero means success for this call, so an absent function has to return something else, and
    // the scene must record no change.
    EXPECT_NE(server().enableWindowOcclusionNotifications(c, a, false), 0);
    EXPECT_FALSE(scene().occlusionDisabled(a));
}

TEST_F(SimSceneTest, sharedDesktopsGiveOneMainDictionary) {
    QVariantList list = server().copyManagedDisplaySpaces(SimScene::kConnection);
    ASSERT_EQ(list.size(), 1);
    QVariantMap entry = list.front().toMap();
    EXPECT_EQ(entry.value("Display Identifier").toString(), QStringLiteral("Main"));
    EXPECT_EQ(entry.value("Current Space").toMap().value("ManagedSpaceID").toULongLong(), front);
    QVariantList spaces = entry.value("Spaces").toList();
    // Desktops are listed in the order they were added, so index 1 is back.
    ASSERT_EQ(spaces.size(), 2);
    QVariantMap second = spaces[1].toMap();
    EXPECT_EQ(second.value("ManagedSpaceID").toULongLong(), back);
    EXPECT_EQ(second.value("type").toInt(), 0);
    EXPECT_FALSE(second.value("uuid").toString().isEmpty());
    EXPECT_FALSE(server().screensHaveSeparateSpaces());

    scene().setDisplayAnimating(display, true);
    EXPECT_TRUE(server().managedDisplayIsAnimating(SimScene::kConnection, "Main"));
}

TEST(SimSceneDisplays, separateDesktopsGiveOneDictionaryPerDisplayByUUID) {
    SimPlatform sim;
    SimScene& scene = sim.scene();
    scene.setScreensHaveSeparateSpaces(true);
    DisplayID left = scene.addDisplay({0, QRectF(0, 0, 800, 600), "L", {}, 1.0});
    DisplayID right = scene.addDisplay({0, QRectF(800, -100, 1000, 700), "R", {}, 2.0});
    SpaceID l1 = scene.addDesktop(left);
    SpaceID r1 = scene.addDesktop(right);
    SpaceID r2 = scene.addDesktop(right);
    // With separate spaces a switch affects just the display that owns the desktop: right moves to
    // r2 while left stays on l1.
    ASSERT_TRUE(scene.switchToDesktop(r2));
    EXPECT_EQ(scene.currentDesktop(left), l1);
    EXPECT_EQ(scene.currentDesktop(right), r2);

    QVariantList list = sim.windowServer().copyManagedDisplaySpaces(SimScene::kConnection);
    ASSERT_EQ(list.size(), 2);
    QVariantMap second = list[1].toMap();
    // Here the identifier is the display's UUID, where shared desktops use the fixed word Main.
    EXPECT_EQ(second.value("Display Identifier").toString(),
              *sim.windowServer().displayUUID(right));
    EXPECT_EQ(second.value("Current Space").toMap().value("ManagedSpaceID").toULongLong(), r2);
    EXPECT_EQ(second.value("Spaces").toList().size(), 2);
    EXPECT_EQ(second.value("Spaces").toList()[0].toMap().value("ManagedSpaceID").toULongLong(), r1);

    // A window added without desktops lands on the desktop in front under its centre.
    SimWindow w;
    w.pid = 9;
    // The centre is (950, 50). Left ends at x = 800 and right covers x from 800 to 1800 and y from
    // -100 to 600, so the window belongs to right and its current desktop r2.
    w.bounds = QRectF(900, 0, 100, 100);
    WindowID id = scene.addWindow(w);
    EXPECT_EQ(scene.spacesForWindow(id), std::vector<SpaceID>{r2});

    // Screens flip to a bottom-left origin against the main display.
    auto screens = sim.windowServer().screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].frame, QRectF(0, 0, 800, 600));
    // The flipped y is the main display's height minus the lower edge of the screen: 600 - (-100 +
    // 700) = 0.
    EXPECT_EQ(screens[1].frame, QRectF(800, 0, 1000, 700));
    EXPECT_EQ(screens[1].backingScaleFactor, 2.0);
    EXPECT_EQ(sim.windowServer().mainDisplayID(), left);

    // A raw override replaces the derived dictionaries.
    QVariantList odd{QVariantMap{{"Display Identifier", 42}}};
    scene.setManagedDisplaySpacesOverride(odd);
    EXPECT_EQ(sim.windowServer().copyManagedDisplaySpaces(SimScene::kConnection), odd);
}

TEST_F(SimSceneTest, occlusionSwitchRecordsStateAndScriptedFailures) {
    int c = SimScene::kConnection;
    EXPECT_EQ(server().enableWindowOcclusionNotifications(c, a, false), 0);
    EXPECT_TRUE(scene().occlusionDisabled(a));
    // From here on the call for this window returns 1000 instead of doing its work, so asking to
    // enable notices again leaves them disabled.
    scene().setOcclusionResult(a, 1000);
    EXPECT_EQ(server().enableWindowOcclusionNotifications(c, a, true), 1000);
    EXPECT_TRUE(scene().occlusionDisabled(a));  // a failed call changes nothing
    EXPECT_NE(server().enableWindowOcclusionNotifications(c, 999, false), 0);
    // Calls are counted whether or not they succeed: one success, one scripted failure and one
    // unknown window.
    EXPECT_EQ(scene().occlusionCallCount(), 3);
}

// Waits on the main thread's event loop until `done` holds.
template <typename Predicate>
bool WaitOnMain(Predicate done) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any events run, so one that already holds returns at once.
    // Each round handles events for 20 ms at most, which keeps the ten second limit effective.
    while (!done() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Asked once more because the last round of events may have made it true just as time ran out.
    return done();
}

TEST_F(SimSceneTest, noticesArriveOnTheMainThreadAndStopWhenRemoved) {
    int switches = 0;
    std::vector<bool> locks;
    int token = sim.workspace().observe(WorkspaceEvent::ActiveSpaceDidChange, [&] {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++switches;
    });
    sim.session().observeLockChanges([&](bool locked) { locks.push_back(locked); });

    scene().switchToDesktop(back);
    // The notice is only posted so far, and it can't be delivered until the event loop below runs.
    EXPECT_EQ(switches, 0);  // never inline
    scene().setSessionState(SimSessionState::Locked);
    scene().setSessionState(SimSessionState::Available);
    // Waits for both kinds of notice, since nothing here fixes the order between them. The two
    // lock changes must arrive in the order they were made.
    ASSERT_TRUE(WaitOnMain([&] { return switches == 1 && locks.size() == 2; }));
    EXPECT_EQ(locks, (std::vector<bool>{true, false}));

    scene().switchToDesktop(front);
    // The switch above has already posted its notice. Removing the observer before events run must
    // drop that one too, so the count stays at 1.
    sim.workspace().removeObserver(token);  // a notice already posted is dropped too
    QCoreApplication::processEvents();
    EXPECT_EQ(switches, 1);
}

TEST(SimSessionStates, dictionaryFollowsTheState) {
    SimPlatform sim;
    struct Case {
        SimSessionState state;
        bool unavailable;
    };
    // None has to come last: the check after the loop relies on the platform still being in that
    // state, where there is no session at all.
    for (Case c : {Case{SimSessionState::Available, false}, Case{SimSessionState::Locked, true},
                   Case{SimSessionState::NotOnConsole, true}, Case{SimSessionState::None, true}}) {
        sim.scene().setSessionState(c.state);
        EXPECT_EQ(SessionScreenUnavailable(sim.session().copyCurrentSession()), c.unavailable)
            << int(c.state);
    }
    EXPECT_FALSE(sim.session().copyCurrentSession().has_value());
}

TEST(SimDemo, demoDesktopHasThreeDesktopsAndAStickyWindow) {
    auto demo = SimPlatform::makeDemo();
    SimScene& scene = demo->scene();
    ASSERT_EQ(scene.displays().size(), 1u);
    EXPECT_EQ(scene.displays()[0].name, QStringLiteral("Built-in Display"));
    EXPECT_EQ(scene.displays()[0].frame, QRectF(0, 0, 1440, 900));
    EXPECT_EQ(scene.desktops().size(), 3u);
    auto all = demo->windowServer().windowList(kWindowListOptionAll, 0);
    EXPECT_GE(all.size(), 4u);
    EXPECT_LE(all.size(), 6u);
    int stickies = 0;
    for (const WindowRow& row : all) {
        // A window found on all three desktops counts as sticky, and there must be exactly one.
        stickies += scene.spacesForWindow(*row.number).size() == 3 ? 1 : 0;
    }
    EXPECT_EQ(stickies, 1);
    EXPECT_TRUE(demo->workspace().frontmostApplication().has_value());
}

}  // namespace
