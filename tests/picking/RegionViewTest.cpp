// The region overlay's interaction: hovering, locking, the drag threshold, clipping to the screen,
// the window chosen under a region, and what Return and Escape do.
#include "capture/CaptureFixture.h"
#include "catalogue/DesktopSeed.h"
#include "picking/RegionView.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// Drives the region overlay with Qt mouse and key events over two overlapping simulated windows
// and reads the outcome from the shared selection. The overlays here share one RegionSelection,
// whose callbacks record what was confirmed or cancelled and pass redraws on to every overlay. The
// probes answer from the fixture's own `left` and `right`, not from the scene, so a test that
// moves a window must change both. Set-up adds the windows before building the selection and the
// first overlay, because each step uses the one before.
class RegionViewTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        left = addWindow(501, QRectF(100, 100, 400, 300), Qt::red);
        right = addWindow(502, QRectF(450, 150, 400, 300), Qt::blue);
        selection = std::make_shared<RegionSelection>();
        selection->windows = {{left.windowID, left}, {right.windowID, right}};
        selection->accept = [this](DisplayID d, WindowID w, SpaceID s, bool whole,
                                   const QRectF& r) {
            accepted.push_back({d, w, s, whole, r});
        };
        selection->escape = [this] { ++escapes; };
        view = makeView(display, QRectF(0, 0, 1600, 1000));
        // Walks `views` when it is called, so an overlay that a test adds later is told of changes
        // as well.
        selection->redraw = [this] {
            for (auto& v : views) {
                v->selectionChanged();
            }
        };
    }
    void TearDown() override {
        // The probes and callbacks capture this fixture, so the overlays go before the base
        // fixture is torn down.
        views.clear();
        CaptureTest::TearDown();
    }

    // `views` owns the overlay and the returned pointer is borrowed: it ends with views.clear().
    // The overlay is sized by hand because the tests never show it.
    RegionView* makeView(DisplayID id, const QRectF& screen) {
        RegionProbes probes;
        // Still empty during SetUp, so the default overlay has only its own rectangle to go by. A
        // test that needs several screens fills `screens` before it makes its views.
        probes.screens = screens;
        // `right` lies in front of `left` where they overlap.
        probes.windowAt = [this](const QPointF& p) -> WindowID {
            // `left` spans x 100 to 500 and `right` 450 to 850, so (470, 200) lies in both and
            // answers `right`.
            if (right.frame.contains(p)) {
                return right.windowID;
            }
            return left.frame.contains(p) ? left.windowID : 0;
        };
        probes.rowsUnder = [this](const QRectF& r) {
            ++rowQueries;
            std::vector<WindowRow> rows;
            // Rows go front to back like a real window list, so the first row is the front window.
            // Windows that only share an edge with the region do not intersect it and give no row.
            for (const ShareableWindow* w : {&right, &left}) {
                if (w->frame.intersects(r)) {
                    WindowRow row;
                    row.number = w->windowID;
                    row.ownerPID = w->owningApplication->processID;
                    row.bounds = w->frame;
                    rows.push_back(row);
                }
            }
            return rows;
        };
        views.push_back(std::make_unique<RegionView>(id, screen, selection, probes));
        views.back()->resize(screen.size().toSize());
        return views.back().get();
    }

    // A move reports no button as its cause but the left one as held, and a release reports none
    // held, as Qt does. Every move sent here therefore looks like part of a drag.
    void mouse(RegionView* v, QEvent::Type type, QPointF at, int clicks = 1) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        // `at` is in the overlay's coordinates. On a screen that starts at x 1600, (200, 500)
        // becomes (1800, 500) globally.
        const QPointF global = at + v->screenRect().topLeft();
        // Only the press turns into a double-click; its release stays an ordinary one, the order
        // in which Qt delivers them.
        QMouseEvent event(
            clicks > 1 && type == QEvent::MouseButtonPress ? QEvent::MouseButtonDblClick : type, at,
            global, button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(v, &event);
    }
    void click(RegionView* v, QPointF at, int clicks = 1) {
        mouse(v, QEvent::MouseButtonPress, at, clicks);
        mouse(v, QEvent::MouseButtonRelease, at, clicks);
    }
    // One move jumps straight to the end, so the same event crosses the drag threshold and sets
    // the final corner.
    void drag(RegionView* v, QPointF from, QPointF to) {
        mouse(v, QEvent::MouseButtonPress, from);
        mouse(v, QEvent::MouseMove, to);
        mouse(v, QEvent::MouseButtonRelease, to);
    }
    void key(RegionView* v, int code) {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QCoreApplication::sendEvent(v, &event);
    }

    // Filled by position from the arguments of `accept`, so the fields must keep that order.
    struct Accepted {
        DisplayID display;
        WindowID window;
        SpaceID space;
        bool whole;
        QRectF rect;
    };
    ShareableWindow left, right;
    std::shared_ptr<RegionSelection> selection;
    std::vector<RegionScreen> screens;  ///< what views made from now on know of every screen
    std::vector<std::unique_ptr<RegionView>> views;
    RegionView* view = nullptr;
    std::vector<Accepted> accepted;
    int escapes = 0;
    int rowQueries = 0;
};

TEST_F(RegionViewTest, clickLocksTheHoveredWindowAndReturnConfirmsItWhole) {
    view->hoverAt(QPointF(200, 200), true);
    EXPECT_EQ(selection->mode, RegionSelection::Hovering);
    EXPECT_EQ(selection->windowID, left.windowID);
    EXPECT_EQ(selection->rect, left.frame);
    EXPECT_EQ(selection->title, QStringLiteral("App 501 · Window of 501"));
    // Hovering records no desktop yet; 0 stands for none until the selection is locked or
    // confirmed.
    EXPECT_EQ(selection->space, 0u);

    click(view, QPointF(200, 200));
    EXPECT_EQ(selection->mode, RegionSelection::Locked);
    EXPECT_EQ(selection->space, desktop) << "locking remembers the desktop";
    // Moving does not change a locked selection.
    mouse(view, QEvent::MouseMove, QPointF(700, 300));
    EXPECT_EQ(selection->windowID, left.windowID);

    key(view, Qt::Key_Return);
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].window, left.windowID);
    EXPECT_TRUE(accepted[0].whole);
    EXPECT_EQ(accepted[0].space, desktop);
    // Confirming does not disarm the overlay: Escape still calls back afterwards.
    key(view, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
}

// No click comes first, so the desktop would still be 0 here if Return did not record it before
// calling `accept`.
TEST_F(RegionViewTest, returnWhileHoveringRemembersTheDesktopFirst) {
    view->hoverAt(QPointF(700, 300), true);
    key(view, Qt::Key_Enter);
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].window, right.windowID);
    EXPECT_EQ(accepted[0].space, desktop);
    EXPECT_TRUE(accepted[0].whole);
}

TEST_F(RegionViewTest, aDragStartsAtFourPointsAndASmallRegionFallsBackToHovering) {
    mouse(view, QEvent::MouseButtonPress, QPointF(200, 200));
    mouse(view, QEvent::MouseMove, QPointF(203, 200));
    EXPECT_NE(selection->mode, RegionSelection::Dragging) << "3 points is still a click";
    mouse(view, QEvent::MouseMove, QPointF(204, 200));
    EXPECT_EQ(selection->mode, RegionSelection::Dragging);
    key(view, Qt::Key_Return);
    EXPECT_TRUE(accepted.empty()) << "Return while dragging only beeps";
    // Released as a 40 x 3 region: back to hovering the window under the mouse.
    mouse(view, QEvent::MouseMove, QPointF(240, 203));
    // The region is wide enough but only 3 points high, so one short side is enough to drop it.
    mouse(view, QEvent::MouseButtonRelease, QPointF(240, 203));
    EXPECT_EQ(selection->mode, RegionSelection::Hovering);
    EXPECT_EQ(selection->windowID, left.windowID);
    // The window list is not searched during the drag, nor for a region that is dropped.
    EXPECT_EQ(rowQueries, 0);
}

TEST_F(RegionViewTest, aRegionIsClippedToItsScreenAndNamedByTheWindowsUnderIt) {
    RegionView* second = makeView(display + 1, QRectF(1600, 0, 1280, 1024));
    // Dragged past the right edge of the first screen: the region ends there.
    drag(view, QPointF(1500, 700), QPointF(1900, 900));
    EXPECT_EQ(selection->mode, RegionSelection::Drawn);
    // x is cut from 1900 to the screen's edge at 1600, which leaves 100 of the 400 points; y stays
    // inside, so the height is the full 200.
    EXPECT_EQ(selection->rect, QRectF(1500, 700, 100, 200));
    EXPECT_EQ(selection->windowID, 0u) << "no window under it";
    EXPECT_EQ(selection->title, QStringLiteral("Region"));

    // Over one window: its title. Over two from the background: "Region", the front one chosen.
    drag(view, QPointF(150, 150), QPointF(300, 300));
    EXPECT_EQ(selection->title, QStringLiteral("App 501 · Window of 501"));
    // (50, 50) is outside both windows, so no window is preferred by the starting point and the
    // first row, `right`, wins.
    drag(view, QPointF(50, 50), QPointF(600, 300));
    EXPECT_EQ(selection->title, QStringLiteral("Region"));
    EXPECT_EQ(selection->windowID, right.windowID);
    EXPECT_EQ(selection->space, desktop);

    // Only the overlay holding the selection shows the instructions; the texts follow the mode.
    EXPECT_EQ(selection->displayID, display);
    EXPECT_NE(second->displayID(), selection->displayID);
    // 600 - 50 by 300 - 50. The detail line joins title and size.
    EXPECT_EQ(InstructionsFor(*selection).detail, QStringLiteral("Region · 550 × 250"));
}

// The overlay that holds the grab receives the events of every screen: hover, lock and drag must
// record the display under the pointer, not the grabbing overlay's.
TEST_F(RegionViewTest, theOverlayHoldingTheGrabTakesTheDisplayFromThePoint) {
    // With separate spaces each display has its own desktop in front, so the recorded space shows
    // which display was used.
    scene().setScreensHaveSeparateSpaces(true);
    const DisplayID other = scene().addDisplay({0, QRectF(1600, -24, 1280, 1024), "Side", {}, 1.0});
    const SpaceID otherDesktop = scene().addDesktop(other);
    // Half of the window, 200 points, lies on each side of x 1600. The probes read this frame,
    // while the scene needs the same bounds set separately.
    right.frame = QRectF(1400, 150, 400, 300);  // across the seam
    ASSERT_TRUE(scene().setWindowBounds(right.windowID, right.frame));
    ASSERT_NE(otherDesktop, desktop);
    // Views take the screen list when they are built, so the old ones are replaced. `view` must
    // not be used after this.
    views.clear();
    screens = {{display, QRectF(0, 0, 1600, 1000)}, {other, QRectF(1600, 0, 1280, 1024)}};
    RegionView* grabbing = makeView(display, screens[0].rect);
    RegionView* side = makeView(other, screens[1].rect);
    const QPointF onSide(1800 - 1600, 500);  // in `side`'s coordinates
    // This is (1600, 0), so (200, 500) on `side` reaches the grabbing overlay as (1800, 500),
    // beyond its own width.
    const QPointF toGrabbing = side->screenRect().topLeft() - grabbing->screenRect().topLeft();

    // Hovering `right` on either side of the seam names that side's display.
    grabbing->hoverAt(QPointF(1500, 300), true);
    EXPECT_EQ(selection->displayID, display);
    EXPECT_EQ(selection->windowID, right.windowID);
    grabbing->hoverAt(QPointF(1700, 300), false);
    EXPECT_EQ(selection->displayID, other) << "same window, other screen";
    click(grabbing, QPointF(1700, 300));
    EXPECT_EQ(selection->mode, RegionSelection::Locked);
    EXPECT_EQ(selection->displayID, other);
    EXPECT_EQ(selection->space, otherDesktop) << "the desktop in front on the second display";
    EXPECT_EQ(selection->desktopSeed, OVDesktopSeed(other, otherDesktop));

    // A drag on the second screen, delivered to the grabbing overlay, is clipped to that screen.
    drag(grabbing, onSide + toGrabbing, QPointF(3000, 1100));
    EXPECT_EQ(selection->mode, RegionSelection::Drawn);
    EXPECT_EQ(selection->displayID, other);
    // The end (3000, 1100) is clipped to the second screen's corner (2880, 1024): 2880 - 1800 =
    // 1080 and 1024 - 500 = 524.
    EXPECT_EQ(selection->rect, QRectF(1800, 500, 1080, 524));
    EXPECT_EQ(selection->space, otherDesktop);
    key(grabbing, Qt::Key_Return);
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].display, other);

    // Only the second screen's overlay carries the instructions now.
    EXPECT_EQ(side->displayID(), selection->displayID);

    // A point no screen shows (below the shorter first one) belongs to the nearest screen.
    EXPECT_EQ(RegionScreenAt(QPointF(800, 1010), screens)->displayID, display);
    // x 1600 is the right edge of the first screen and the left edge of the second; a shared edge
    // counts for the screen that starts there.
    EXPECT_EQ(RegionScreenAt(QPointF(1600, 10), screens)->displayID, other) << "the seam";
    EXPECT_EQ(RegionScreenAt(QPointF(2000, 1200), screens)->displayID, other);
    // With no screens there is no nearest one, so the result is empty.
    EXPECT_FALSE(RegionScreenAt(QPointF(1, 1), {}));
}

TEST_F(RegionViewTest, draggingFromInsideALockedWindowPrefersThatWindow) {
    click(view, QPointF(200, 200));  // lock `left`
    ASSERT_EQ(selection->mode, RegionSelection::Locked);
    // From inside it, across `right`, which lies in front: the region stays with `left`.
    drag(view, QPointF(300, 250), QPointF(700, 380));
    EXPECT_EQ(selection->mode, RegionSelection::Drawn);
    EXPECT_EQ(selection->windowID, left.windowID);
    // Both rows are kept even though one window is preferred.
    EXPECT_EQ(selection->windowRows.size(), 2u);

    key(view, Qt::Key_Return);
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_FALSE(accepted[0].whole);
    EXPECT_EQ(accepted[0].rect, QRectF(300, 250, 400, 130));
}

TEST_F(RegionViewTest, doubleClickConfirmsAndNothingSelectedBeeps) {
    key(view, Qt::Key_Return);
    EXPECT_TRUE(accepted.empty()) << "nothing selected";
    click(view, QPointF(200, 200));
    // The first click locked the window. This press confirms it, and the release that follows must
    // not confirm a second time.
    click(view, QPointF(200, 200), 2);
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].window, left.windowID);
}

TEST_F(RegionViewTest, instructionsFollowTheMode) {
    // InstructionsFor reads only the selection, so no overlay is needed. The fields are set one
    // after another and each check builds on the earlier ones.
    RegionSelection s;
    EXPECT_EQ(InstructionsFor(s).instruction,
              "Click to select a window · Drag to select a region · Esc to cancel");
    EXPECT_TRUE(InstructionsFor(s).detail.isEmpty());
    // The mode is left as it was: a window ID alone is enough to change the text.
    s.windowID = 7;
    s.rect = QRectF(0, 0, 640.4, 479.6);
    EXPECT_EQ(InstructionsFor(s).instruction,
              "Click to lock · Return or double-click to confirm · Drag for a region · Esc to "
              "cancel");
    // Each side is rounded to the nearest point: 640.4 gives 640 and 479.6 gives 480. The title is
    // still empty, so no separator is put before the size.
    EXPECT_EQ(InstructionsFor(s).detail, "640 × 480");
    s.mode = RegionSelection::Locked;
    s.title = QStringLiteral("Notes");
    EXPECT_EQ(InstructionsFor(s).instruction,
              "Return or double-click to confirm · Drag to reselect · Esc to cancel");
    EXPECT_EQ(InstructionsFor(s).detail, "Notes · 640 × 480");
}

}  // namespace
