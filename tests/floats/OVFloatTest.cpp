// A float on the simulated desktop: where it opens, which controls fit, hiding and showing with
// its home desktop, every way of closing it, zoom, pan and pinch through real Qt events.

#include "capture/CaptureFixture.h"
#include "core/NotificationCenter.h"
#include "core/RegisteredDefaults.h"
#include "core/TestDefaults.h"
#include "floats/FloatCanvas.h"
#include "floats/FloatMagnifyMonitor.h"
#include "floats/FloatStatistics.h"
#include "floats/OVFloat.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <limits>

namespace {

// A fixture around one simulated source, a red 1920 x 1080 window. Floats come from open(), which
// keeps a reference to each in `made`, so a float lives on after a test's own pointer is gone and
// TearDown can still close it.
class FloatTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        source = std::make_shared<OVSource>();
        window = addWindow(4242, QRectF(100, 100, 1920, 1080), Qt::red);
        source->setKind(OVSourceKind::Window);
        source->setWindow(window);
        source->setName(QStringLiteral("Editor"));
        // The size is set on the source itself: the fitted frame comes from here, which is why
        // tests that want another shape change the source and leave the window alone.
        source->setSize(window.frame.size());
    }
    void TearDown() override {
        // Closing comes before the references are dropped, and settle() then lets pending events
        // run while the base fixture still stands. Floats a test has already closed are closed
        // again here, which changes nothing.
        for (auto& f : made) {
            f->close();
        }
        made.clear();
        settle();
        CaptureTest::TearDown();
    }
    // Makes a float that is still hidden; the test calls show() itself. `offset` is the float's
    // place in the cascade. Settings and source size have to be set before this call to count for
    // the opening frame.
    std::shared_ptr<OVFloat> open(unsigned long long offset = 0) {
        auto f = OVFloat::make(source, offset, settings.defaults());
        made.push_back(f);
        return f;
    }
    // Lists the titles of the menu's top level; entries inside submenus are left out. The caller
    // owns the menu it gets, and a new one is built per call, so the titles fit the float's
    // present width.
    std::vector<QString> menuTitles(OVFloat& f) {
        std::unique_ptr<QMenu> menu(f.makeOptionsMenu());
        std::vector<QString> titles;
        for (QAction* a : menu->actions()) {
            titles.push_back(a->text());
        }
        return titles;
    }
    static bool has(const std::vector<QString>& list, const QString& text) {
        return std::find(list.begin(), list.end(), text) != list.end();
    }
    // Sends one wheel event to the middle of the target and returns after it was handled. `angle`
    // is in eighths of a degree, 120 for a usual wheel notch. `accepted` tells whether the float
    // used the scroll or left it for others.
    void wheel(QWidget* target, QPoint angle, Qt::KeyboardModifiers modifiers, bool* accepted) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
        *accepted = event.isAccepted();
    }

    ScopedTestDefaults settings;
    std::shared_ptr<OVSource> source;
    ShareableWindow window;
    std::vector<std::shared_ptr<OVFloat>> made;
};

TEST_F(FloatTest, opensFittedToItsPictureAtThePlacementAndCascades) {
    // The display is 1600 x 1000; frames are global with a top-left origin.
    struct Case {
        // The picture is fitted to 420 points wide or 290 high: 420 x 1080 / 1920 gives 236. The
        // 100 x 2000 picture would be 14.5 wide at a height of 290, so the minimum of 24 wins over
        // the aspect.
        QSizeF content;
        unsigned long long offset;
        long long placement;
        // Expected frames keep 26 points from the edges: 1600 - 420 - 26 = 1154 for the right
        // side, 1000 - 236 - 26 = 738 for the bottom. Centred is (1600 - 420) / 2 = 590 and (1000
        // - 236) / 2 = 382. Offset 3 moves 72 points left and down, to 1082 and 98.
        QRect frame;
    } cases[] = {
        {{1920, 1080}, 0, 0, QRect(1154, 26, 420, 236)},  // top right
        {{1920, 1080}, 3, 0, QRect(1082, 98, 420, 236)},  // fourth float: 3 x 24 in
        {{1920, 1080}, 7, 0, QRect(1154, 26, 420, 236)},  // the eighth starts over
        {{1920, 1080}, 0, 9, QRect(1154, 26, 420, 236)},  // unknown: top right
        {{1920, 1080}, 0, 3, QRect(26, 738, 420, 236)},   // bottom left
        {{1920, 1080}, 0, 4, QRect(590, 382, 420, 236)},  // centred
        {{100, 2000}, 0, 1, QRect(26, 26, 24, 290)},      // narrow side held at 24
    };
    for (const Case& c : cases) {
        settings.defaults().setInteger(kPlacementKey, c.placement);
        source->setSize(c.content);
        auto f = open(c.offset);
        EXPECT_EQ(f->panel()->geometry(), c.frame)
            << c.content.width() << "x" << c.content.height() << " n=" << c.offset << " placement "
            << c.placement;
        // A float that was never shown counts as hidden, though nobody called hide().
        EXPECT_TRUE(f->hidden());
        EXPECT_FALSE(f->panel()->isVisible());
    }
}

TEST_F(FloatTest, narrowFloatsMoveControlsIntoTheOptionsMenu) {
    source->setSize(QSizeF(400, 1000));  // tall enough to allow a 40-point-wide float
    auto f = open();
    f->show();
    // At 70 points two buttons fit, Close and Options; the other four give way.
    f->panel()->resize(70, 40);
    settle();
    using C = OVFloat::Control;
    EXPECT_FALSE(f->control(C::Close)->isHidden());
    EXPECT_FALSE(f->control(C::Options)->isHidden());
    for (C hidden : {C::Hide, C::Pause, C::Pin, C::Reset}) {
        EXPECT_TRUE(f->control(hidden)->isHidden());
    }
    // The menu takes up what the bar has no room for. Close is still in the bar at this width, so
    // the menu must not offer it a second time.
    auto titles = menuTitles(*f);
    EXPECT_TRUE(has(titles, "Hide float"));
    EXPECT_TRUE(has(titles, "Pause / Resume"));
    EXPECT_FALSE(has(titles, "Close"));

    // Now one button fits. Options keeps the place, because through its menu the rest, Close
    // included, stays within reach.
    f->panel()->resize(40, 40);
    settle();
    EXPECT_TRUE(f->control(C::Close)->isHidden());
    EXPECT_TRUE(has(menuTitles(*f), "Close"));

    // With an error on show the close button matters more than the options button.
    f->error(QStringLiteral("Source window closed"));
    // The width is unchanged, so the single place passes from Options to Close. The bar itself
    // shows without the pointer being over the float.
    EXPECT_FALSE(f->control(C::Close)->isHidden());
    EXPECT_TRUE(f->control(C::Options)->isHidden());
    EXPECT_FALSE(f->bar()->isHidden());
}

TEST_F(FloatTest, showingWaitsForTheDesktopItWasHiddenOn) {
    // With this off the float belongs to one desktop, which is what makes a later show wait. The
    // end of the test switches it back with toggleSpaces().
    settings.defaults().setBool(kSpacesKey, false);
    const SpaceID second = scene().addDesktop(display);
    ASSERT_TRUE(scene().switchToDesktop(second));
    auto f = open();
    f->show();
    // The window server knows the panel as a window on the second desktop.
    SimWindow panel;
    // The simulated window takes the panel's real id, since the desktop queries go by winId().
    // That is also why addWindow() must hand back the same id below.
    panel.id = WindowID(f->panel()->winId());
    panel.bounds = QRectF(f->panel()->geometry());
    panel.desktops = {second};
    ASSERT_EQ(scene().addWindow(panel), panel.id);
    // Expected count: 1 after the hide, 2 after the show that has to wait, and still 2 once the
    // panel appears, because hidden() does not change again at that moment.
    int changes = 0;
    f->setOnChange([&] { ++changes; });

    f->hide();
    EXPECT_EQ(f->homeSpace(), second);
    ASSERT_TRUE(scene().switchToDesktop(desktop));
    settle();
    f->show();
    EXPECT_TRUE(f->pendingReveal());
    // hidden() gives the state that was asked for, not what is on the screen: it is false here
    // while the panel is still invisible. pendingReveal() marks that gap.
    EXPECT_FALSE(f->hidden());
    EXPECT_FALSE(f->panel()->isVisible());
    EXPECT_EQ(changes, 2) << "the hide, and the show that no longer counts as hidden";

    ASSERT_TRUE(scene().switchToDesktop(second));
    settle();
    EXPECT_FALSE(f->pendingReveal());
    EXPECT_TRUE(f->panel()->isVisible());
    EXPECT_EQ(changes, 2);

    // On every desktop there is no home desktop to wait for.
    f->toggleSpaces();
    // The float is now on all desktops, so the hide on the second desktop and the show on the
    // first need no switch back: the panel is visible at once.
    EXPECT_TRUE(CurrentPlatform().panels().isOnAllDesktops(panel.id));
    f->hide();
    ASSERT_TRUE(scene().switchToDesktop(desktop));
    settle();
    f->show();
    EXPECT_TRUE(f->panel()->isVisible());
}

TEST_F(FloatTest, everyWayOfClosingReportsOnceAndEndsTheCapture) {
    // Each route closes a new float in its own way; the checks after it are the same for all, so a
    // new way of closing needs just one more entry.
    struct Route {
        const char* name;
        std::function<void(OVFloat&)> close;
    } routes[] = {
        {"close button", [](OVFloat& f) { f.control(OVFloat::Control::Close)->click(); }},
        {"options menu",
         [](OVFloat& f) {
             // At this width Close has moved from the bar into the menu; in a wider float the loop
             // would find no such entry and the route would close nothing.
             f.panel()->resize(40, 40);
             std::unique_ptr<QMenu> menu(f.makeOptionsMenu());
             for (QAction* a : menu->actions()) {
                 if (a->text() == "Close") {
                     a->trigger();
                 }
             }
         }},
        {"window manager", [](OVFloat& f) { f.panel()->close(); }},
        {"owner", [](OVFloat& f) { f.close(); }},
    };
    for (const Route& route : routes) {
        auto f = open();
        f->show();
        // Waits for a live stream, as otherwise the check that it ends would pass without a
        // capture ever having run. The stream of the round before has stopped, so a running one
        // belongs to this float.
        ASSERT_TRUE(settleUntil([&] { return lastStream() && lastStream()->isRunning(); }));
        auto stream = lastStream();
        int reports = 0;
        bool closedWhenReported = false;
        // Set after show(), so that reports from opening are not counted. closed() is read inside
        // the callback because whoever listens must already find the float closed when told of it.
        f->setOnChange([&] {
            ++reports;
            closedWhenReported = f->closed();
        });
        route.close(*f);
        f->close();  // a second close changes nothing
        settle();
        EXPECT_EQ(reports, 1) << route.name;
        EXPECT_TRUE(closedWhenReported) << route.name;
        EXPECT_FALSE(f->capture()->isRunning()) << route.name;
        // The stream is checked as well as the float's capture: a capture that merely forgot its
        // stream would leave it running.
        EXPECT_FALSE(stream->isRunning()) << route.name;
        EXPECT_FALSE(f->panel()->isVisible()) << route.name;
    }
}

TEST_F(FloatTest, wheelZoomsWithControlAndPansOnlyWhenZoomedIn) {
    auto f = open();
    f->show();
    FloatCanvas* canvas = f->canvas();
    bool accepted = false;
    wheel(canvas, QPoint(0, 120), Qt::NoModifier, &accepted);
    EXPECT_FALSE(accepted) << "an unzoomed float passes the scroll on";
    EXPECT_TRUE(f->moveHandle()->isHidden());

    // Five notches in one event add 0.1 each, 1 + 5 x 0.1 = 1.5. Compounding 1.1 per notch would
    // give 1.61 instead.
    wheel(canvas, QPoint(0, 120 * 5), Qt::ControlModifier, &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_DOUBLE_EQ(f->zoomScale(), 1.5);
    EXPECT_FALSE(f->moveHandle()->isHidden());
    EXPECT_FALSE(f->control(OVFloat::Control::Reset)->isHidden());

    wheel(canvas, QPoint(0, 120), Qt::NoModifier, &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_LT(f->zoomOffset().y(), 0) << "scrolling up moves the picture down";
    // Panning stops at the picture's edge: at 1.5x the largest pan is a quarter of the canvas.
    for (int i = 0; i < 50; ++i) {
        wheel(canvas, QPoint(0, 120), Qt::NoModifier, &accepted);
    }
    // The offset is a fraction of the canvas. At scale s the picture sticks out by (s - 1) / 2 on
    // either side, here (1.5 - 1) / 2 = 0.25, and further scrolling does not go past that.
    EXPECT_NEAR(f->zoomOffset().y(), -0.25, 1e-9);

    f->resetZoom();
    EXPECT_EQ(f->zoomScale(), 1);
    EXPECT_EQ(f->zoomOffset(), QPointF());
    EXPECT_TRUE(f->moveHandle()->isHidden());
    // The scale is held between 0.1 and 10: 20 becomes 10, and 0.05 becomes 0.1.
    f->zoomTo(20, QPointF(10, 10));
    EXPECT_EQ(f->zoomScale(), 10);
    f->zoomTo(0.05, QPointF(10, 10));
    EXPECT_DOUBLE_EQ(f->zoomScale(), 0.1);
}

TEST_F(FloatTest, aPinchOverAnyPartOfTheFloatZoomsItOnce) {
    // The monitor is shared by all floats, so this holds only if earlier tests closed theirs;
    // TearDown sees to that.
    ASSERT_FALSE(MagnifyMonitorInstalled());
    auto f = open();
    f->show();
    EXPECT_TRUE(MagnifyMonitorInstalled());
    f->error(QStringLiteral("Waiting"));  // the status line covers part of the picture
    const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
    // Sends one gesture event to the middle of a widget. For a zoom step `value` is the change in
    // scale, so 0.5 multiplies by 1.5 and 1.0 by 2. Each event gets a later time than the one
    // before.
    auto send = [&](QWidget* target, Qt::NativeGestureType type, double value, quint64 time) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QNativeGestureEvent event(type, device, 2, at, at, target->mapToGlobal(at), value,
                                  QPointF(), 0);
        event.setTimestamp(time);
        QApplication::sendEvent(target, &event);
    };
    // The status line lies inside the canvas, so a step sent to it may travel on to the canvas
    // too. Counted twice, the first step alone would give 1.5 x 1.5 = 2.25, and the total would
    // miss 3.0.
    QWidget* status = f->canvas()->findChild<QWidget*>(QStringLiteral("float-status"));
    ASSERT_NE(status, nullptr);
    send(status, Qt::BeginNativeGesture, 0, 1);
    send(status, Qt::ZoomNativeGesture, 0.5, 2);
    send(f->canvas(), Qt::ZoomNativeGesture, 1.0, 3);
    send(f->canvas(), Qt::EndNativeGesture, 0, 4);
    EXPECT_DOUBLE_EQ(f->zoomScale(), 3.0) << "steps compound: 1 x 1.5 x 2";

    f->close();
    // `f` still holds the float after this, so it is close() that gives up the monitor, not the
    // float's destruction. The next open() installs it again even before show().
    made.clear();
    EXPECT_FALSE(MagnifyMonitorInstalled()) << "the last float takes the monitor with it";
    auto again = open();
    EXPECT_TRUE(MagnifyMonitorInstalled());
}

TEST_F(FloatTest, pauseKeepsThePictureAndResumeClearsTheStatus) {
    auto f = open();
    f->show();
    ASSERT_TRUE(settleUntil([&] { return lastStream() && lastStream()->isRunning(); }));
    const StreamConfiguration config = lastStream()->configuration();
    // The frame has the size the stream was configured for, as one from a real capture would.
    lastStream()->pushFrame(FrameStatus::Complete, QSize(config.width, config.height));
    // Looks the layers up anew on each call, since the track's layer may not be there yet; null
    // means that no picture has arrived.
    auto picture = [&] {
        // canvas layer > viewport > picture > the track's layer
        const auto& shown = f->canvas()->layer()->sublayers().at(0)->sublayers().at(0)->sublayers();
        return shown.empty() ? nullptr : shown.front()->contents();
    };
    ASSERT_TRUE(settleUntil([&] { return picture() != nullptr; }));
    int changes = 0;
    f->setOnChange([&] { ++changes; });

    f->togglePause();
    EXPECT_TRUE(f->paused());
    EXPECT_FALSE(f->capture()->isRunning());
    EXPECT_NE(picture(), nullptr);
    // Sets a status while paused, so that the resume has something to clear. It adds no change
    // report: the two counted below are the pause and the resume.
    f->error(QStringLiteral("Source window closed"));
    f->togglePause();
    EXPECT_FALSE(f->paused());
    EXPECT_TRUE(f->capture()->isRunning());
    EXPECT_EQ(f->status(), QString());
    EXPECT_EQ(changes, 2);
}

// Fault: the statistics took the frame hook over, and the listed count stopped.
TEST_F(FloatTest, countsThePicturesItShowsAlsoWhileStatisticsWatch) {
    auto f = open();
    f->show();
    ASSERT_TRUE(settleUntil([&] { return lastStream() && lastStream()->isRunning(); }));
    const StreamConfiguration config = lastStream()->configuration();
    // Reads the count from describe(), the same description that a listing of floats would show,
    // not from the frame hook.
    auto shown = [&] { return f->describe().value(QStringLiteral("framesShown")).toInteger(); };
    EXPECT_EQ(shown(), 0);
    lastStream()->pushFrame(FrameStatus::Complete, QSize(config.width, config.height));
    ASSERT_TRUE(settleUntil([&] { return shown() == 1; }));

    FloatStatistics statistics;
    // Watching starts after the first frame was counted. The next frame must take the count from 1
    // to 2, so the statistics have to listen beside the float and not in its place.
    statistics.watch(f);
    lastStream()->pushFrame(FrameStatus::Complete, QSize(config.width, config.height));
    EXPECT_TRUE(settleUntil([&] { return shown() == 2; })) << shown();
}

// Fault: after the source was resized the aspect kept on resizing stayed the old one, so no drag
// of an edge could take the bars away.
TEST_F(FloatTest, aResizedSourceKeepsThePanelSizeAndTheAspectLockFollowsIt) {
    auto f = open();
    f->show();
    settle();
    const QSize before = f->panel()->size();
    // The tolerance is for whole points: 420 / 236 is 1.780, while 1920 / 1080 is 1.778.
    EXPECT_NEAR(f->panel()->contentAspectRatio(), 1920.0 / 1080, 0.01);
    scene().setWindowBounds(window.windowID, QRectF(100, 100, 1080, 1080));
    // The new bounds reach the source as simulated time passes, so the clock has to move on before
    // its size is checked.
    advance(1.1);
    ASSERT_EQ(source->size(), QSizeF(1080, 1080));
    EXPECT_EQ(f->panel()->size(), before) << "the panel keeps its size";
    // The panel is still wide while its lock is already square; the two agree again once the panel
    // is resized.
    EXPECT_DOUBLE_EQ(f->panel()->contentAspectRatio(), 1.0);
}

// Fault: a zoomed-in float read its stream at the unzoomed size, so text in it was soft.
TEST_F(FloatTest, zoomingInReadsTheStreamAtTheZoomedSizeOnceThePinchPauses) {
    auto f = open();
    f->show();
    ASSERT_TRUE(settleUntil([&] { return lastStream() && lastStream()->isRunning(); }));
    // Lets the configuration come to rest first, so that the update count taken below is not
    // raised by the opening itself.
    advance(0.3);
    auto stream = lastStream();
    const int shown = stream->configuration().width;
    EXPECT_NEAR(shown, f->canvas()->width(), 2);
    const int updates = stream->updateCount();
    const QPointF centre(f->canvas()->width() / 2.0, f->canvas()->height() / 2.0);
    // Eleven steps from 1.1 to about 2.85, 0.22 seconds in all. Reconfiguring the stream at every
    // step would be wasted work, so the count must stand still until the zoom has rested.
    for (double z = 1.1; z < 3; z *= 1.1) {  // pinch steps, a frame apart
        f->zoomTo(z, centre);
        advance(0.02, 0.02);
    }
    f->zoomTo(3, centre);
    settle();
    EXPECT_EQ(stream->updateCount(), updates) << "no new configuration per pinch step";
    advance(0.3);
    ASSERT_TRUE(settleUntil([&] { return stream->updateCount() > updates; }));
    // For a canvas 420 wide this is about 1260 pixels, still below the source's 1920. The
    // tolerance is 3 because a rounding difference in `shown` is tripled as well.
    EXPECT_NEAR(stream->configuration().width, 3 * shown, 3);

    // Ten times 420 would be 4200, so here the source's own width is the limit.
    f->zoomTo(10, centre);
    advance(0.3);
    ASSERT_TRUE(settleUntil([&] { return stream->configuration().width == 1920; }))
        << "never more pixels than the source has";
    f->resetZoom();
    advance(0.3);
    ASSERT_TRUE(settleUntil([&] { return std::abs(stream->configuration().width - shown) <= 2; }))
        << "back to the shown size";
}

// Fault: a paused float looked live unless the pointer was over it.
TEST_F(FloatTest, aPausedFloatShowsAPauseMarkClearOfTheControls) {
    auto f = open();
    f->show();
    f->zoomTo(2, QPointF(100, 100));  // the move handle shows as well
    settle();
    EXPECT_TRUE(f->pauseMark()->isHidden());
    f->togglePause();
    settle();
    ASSERT_TRUE(f->pauseMark()->isVisible()) << "visible without hovering";
    // Hovering brings up the controls, so the mark is compared with the bar and the move handle
    // while both are out.
    f->hover(true);
    settle();
    const QRect mark = f->pauseMark()->geometry();
    EXPECT_TRUE(f->canvas()->rect().contains(mark));
    EXPECT_GE(mark.width(), 10);
    EXPECT_FALSE(mark.intersects(f->bar()->geometry()));
    EXPECT_FALSE(mark.intersects(f->moveHandle()->geometry()));
    // childAt() passes over widgets that are transparent for the mouse, so a click on the mark
    // reaches what lies under it.
    EXPECT_FALSE(f->canvas()->childAt(mark.center()) == f->pauseMark()) << "never takes a click";
    f->togglePause();
    settle();
    EXPECT_TRUE(f->pauseMark()->isHidden()) << "gone on resume";
}

TEST_F(FloatTest, optionsMenuSetsRateOpacityPinAndDesktops) {
    auto f = open();
    f->show();
    // Triggers the entry with that title, looking at the top level and one level of submenus. It
    // returns false when there is none, so a renamed entry fails the test instead of being
    // skipped.
    auto trigger = [&](const QString& title) {
        std::unique_ptr<QMenu> menu(f->makeOptionsMenu());
        for (QAction* a : menu->actions()) {
            if (a->text() == title) {
                a->trigger();
                return true;
            }
            if (QMenu* sub = a->menu()) {
                for (QAction* b : sub->actions()) {
                    if (b->text() == title) {
                        b->trigger();
                        return true;
                    }
                }
            }
        }
        return false;
    };
    ASSERT_TRUE(trigger("5 fps"));
    EXPECT_EQ(f->capture()->fps(), 5);
    ASSERT_TRUE(trigger("60%"));
    EXPECT_DOUBLE_EQ(f->opacity(), 0.6);
    // Pinning and showing on all desktops are on to begin with, so one trigger of each turns it
    // off.
    ASSERT_TRUE(f->pinned());
    ASSERT_TRUE(trigger("Always on top"));
    EXPECT_FALSE(f->pinned());
    EXPECT_FALSE(f->panel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const WindowID panel = WindowID(f->panel()->winId());
    EXPECT_TRUE(CurrentPlatform().panels().isOnAllDesktops(panel));
    ASSERT_TRUE(trigger("Across desktops"));
    EXPECT_FALSE(CurrentPlatform().panels().isOnAllDesktops(panel));
    ASSERT_TRUE(trigger("Keep source rendering"));
    EXPECT_FALSE(f->capture()->keepsRendering());
    // Zooms first, because at scale 1 the check after "Reset zoom" would pass even if the entry
    // did nothing.
    f->zoomTo(2, QPointF(f->canvas()->width() / 2.0, f->canvas()->height() / 2.0));
    ASSERT_EQ(f->zoomScale(), 2);
    ASSERT_TRUE(trigger("Reset zoom"));
    EXPECT_EQ(f->zoomScale(), 1);
}

TEST_F(FloatTest, cornerRadiusFollowsTheSettingAndShapesTheWindowWithoutCompositor) {
    scene().setCompositorActive(false);
    auto f = open();
    f->show();
    EXPECT_EQ(f->canvas()->cornerRadius(), 12);
    // Without a compositor the corners cannot be blended, so the window's shape leaves them out:
    // the mask lacks the pixel at 0,0.
    EXPECT_FALSE(f->panel()->mask().isEmpty());
    EXPECT_FALSE(f->panel()->mask().contains(QPoint(0, 0)));
    settings.defaults().setDouble(kRadiusKey, 0);
    // Open floats read the radius again on this notification, so the setting has to be stored
    // before it is posted.
    NotificationCenter::defaultCenter().post(QStringLiteral("OVCornerRadius"), nullptr);
    EXPECT_EQ(f->canvas()->cornerRadius(), 0);
    // An empty mask means a window without a shape, which is the full rectangle, not one with
    // nothing visible.
    EXPECT_TRUE(f->panel()->mask().isEmpty());
}

// Fault: a float used the stored settings as they were: corner images for a 20000-point radius,
// a capture timer for 2^63-1 frames a second.
TEST_F(FloatTest, settingsOutOfRangeOpenAFloatAtTheirClampedValues) {
    // Each value lies outside its range or has another type: the radius ends at 24, the rate at
    // 60, the opacity at 0.2, and the text "YES" reads as true.
    settings.defaults().setDouble(kRadiusKey, 20000);
    settings.defaults().setInteger(kFpsKey, std::numeric_limits<qint64>::max());
    settings.defaults().setDouble(kOpacityKey, -1);
    settings.defaults().setString(kPinnedKey, QStringLiteral("YES"));
    auto f = open();
    const QJsonObject described = f->describe();
    EXPECT_EQ(described.value(QStringLiteral("radius")).toDouble(), 24);
    EXPECT_EQ(described.value(QStringLiteral("fps")).toInteger(), 60);
    EXPECT_EQ(described.value(QStringLiteral("opacity")).toDouble(), 0.2);
    EXPECT_TRUE(described.value(QStringLiteral("pinned")).toBool());
    // The capture is asked too, since a clamped number in the description would not help if the
    // timer still ran at the stored rate.
    EXPECT_EQ(f->capture()->fps(), 60);
}

}  // namespace

// Where the window system can draw a stream into a window of the float, the picture goes there:
// the surface lies where the picture does (zoom moves it), opacity is the window's under a
// compositor and the drawn picture's without one, and Qt paints no frame.
TEST_F(FloatTest, whereTheServerDrawsThePictureTheSurfaceFollowsZoomAndOpacity) {
    scene().setOffersPresentation(true);
    scene().setCompositorActive(false);
    auto f = open();
    f->show();
    ASSERT_TRUE(settleUntil([&] { return lastStream() && lastStream()->isRunning(); }));
    auto stream = lastStream();
    ASSERT_TRUE(settleUntil([&] { return stream->presentation().window != 0; }));
    EXPECT_TRUE(f->serverPresents());
    EXPECT_EQ(f->describe().value(QStringLiteral("presentation")).toString(), "server");
    const auto surfaces = scene().presentationSurfaces();
    ASSERT_EQ(surfaces.size(), 1u);
    // `surfaces` holds the state from before the zoom; the later checks therefore ask the scene
    // again for this surface.
    const auto& [surface, placed] = *surfaces.begin();
    EXPECT_EQ(stream->presentation().window, surface);
    EXPECT_EQ(placed.parent, WindowID(f->canvas()->winId()));
    const QSize canvas = f->canvas()->size();
    EXPECT_EQ(placed.geometry, QRect(QPoint(0, 0), canvas));
    EXPECT_EQ(stream->presentation().size, canvas);
    EXPECT_EQ(stream->presentation().cornerRadius, 0) << "the panel's shape cuts the corners";

    advance(0.3);  // the window's first exposures
    // The result is dropped on purpose: paints from opening the window are not the ones the check
    // after the pushed frames is about.
    f->canvas()->takePaintCount();
    const auto shown = [&] {
        return f->describe().value(QStringLiteral("framesShown")).toInteger();
    };
    const long long before = shown();
    for (int i = 0; i < 3; ++i) {
        stream->pushFrame(FrameStatus::Complete, canvas);
    }
    ASSERT_TRUE(settleUntil([&] { return shown() == before + 3; })) << shown();
    // Both counts rise together, so every frame the float reports as shown was drawn by the
    // server.
    EXPECT_EQ(stream->presentedFrames(), 3 + int(before));
    EXPECT_EQ(f->canvas()->takePaintCount(), 0) << "no frame painted by Qt";

    // Without a compositor the server draws the picture towards black.
    f->setOpacity(50);
    ASSERT_TRUE(settleUntil([&] { return stream->presentation().opacity == 0.5; }));
    // The window stays opaque here because the picture is already dimmed; doing both would apply
    // the opacity twice.
    EXPECT_DOUBLE_EQ(f->panel()->windowOpacity(), 1);

    // Zoom twice around the centre: the surface is the whole picture at twice the size, centred.
    f->zoomTo(2, QPointF(canvas.width() / 2.0, canvas.height() / 2.0));
    settle();
    // On a 420 x 236 canvas the surface becomes 840 x 472 with its corner at -210,-118, so its
    // middle stays where it was and the canvas shows the central part.
    const QRect zoomed = scene().presentationSurfaces().at(surface).geometry;
    EXPECT_EQ(zoomed.size(), canvas * 2);
    EXPECT_EQ(zoomed.center(), QRect(QPoint(0, 0), canvas).center());
    // The stream learns of the new size after the surface has moved, hence the wait.
    EXPECT_TRUE(settleUntil([&] { return stream->presentation().size == canvas * 2; }));

    f->close();
    settle();
    EXPECT_TRUE(scene().presentationSurfaces().empty()) << "the surface goes with the float";
}

// Under a compositor the window manager blends the whole window: the server draws it whole.
TEST_F(FloatTest, underACompositorAServerDrawnFloatIsTranslucentAsAWindow) {
    scene().setOffersPresentation(true);
    auto f = open();
    f->show();
    ASSERT_TRUE(settleUntil([&] { return lastStream() && lastStream()->isRunning(); }));
    auto stream = lastStream();
    ASSERT_TRUE(settleUntil([&] { return stream->presentation().window != 0; }));
    f->setOpacity(40);
    settle();
    // The opposite split from the case without a compositor: the stream draws at full strength and
    // the window carries the 0.4. Both at 0.4 would leave 0.16.
    EXPECT_DOUBLE_EQ(stream->presentation().opacity, 1);
    EXPECT_DOUBLE_EQ(f->panel()->windowOpacity(), 0.4);
    // The server cuts the corners, antialiased, where the canvas lies in the surface.
    EXPECT_EQ(stream->presentation().cornerRadius, 12);
    EXPECT_EQ(stream->presentation().clip, QRect(QPoint(0, 0), f->canvas()->size()));
    f->zoomTo(2, QPointF(f->canvas()->width() / 2.0, f->canvas()->height() / 2.0));
    settle();
    // The clip is in the surface's coordinates. At 2x the surface begins half a canvas up and left
    // of the canvas, so the visible part starts half a canvas into it, at 210,118 for 420 x 236.
    EXPECT_EQ(
        stream->presentation().clip,
        QRect(QPoint(f->canvas()->width() / 2, f->canvas()->height() / 2), f->canvas()->size()));
}

// A stream that cannot draw into the surface leaves the picture to Qt: the float keeps showing
// frames, now handed to its layer.
TEST_F(FloatTest, aStreamThatCannotDrawInTheSurfaceHandsItsFramesToQt) {
    scene().setOffersPresentation(true);
    // Scripted before the float opens, so that its first attempt to draw into a surface already
    // fails.
    service().script().setPresentationError(MakeStreamError(
        kStreamErrorFailedToStart, QStringLiteral("The window to show the stream in is gone.")));
    auto f = open();
    f->show();
    ASSERT_TRUE(settleUntil([&] { return lastStream() && lastStream()->isRunning(); }));
    // The stream runs on while the float changes over, so this waits for the fallback separately
    // from the start.
    ASSERT_TRUE(settleUntil([&] { return !f->serverPresents(); }));
    EXPECT_EQ(f->describe().value(QStringLiteral("presentation")).toString(), "client");
    EXPECT_TRUE(scene().presentationSurfaces().empty());
    // Taken after the fallback, so that the frame goes to the stream the float uses now.
    auto stream = lastStream();
    const StreamConfiguration config = stream->configuration();
    const auto shown = [&] {
        return f->describe().value(QStringLiteral("framesShown")).toInteger();
    };
    const long long before = shown();
    stream->pushFrame(FrameStatus::Complete, QSize(config.width, config.height));
    ASSERT_TRUE(settleUntil([&] { return shown() == before + 1; }));
    // The shown count went up while the server presented nothing, so the frame came through the
    // layer.
    EXPECT_EQ(stream->presentedFrames(), 0);
    EXPECT_FALSE(f->capture()->track(0)->layer()->contents() == nullptr) << "the layer shows it";
}
