// The picker on the simulated platform: the outcome of every kind of gallery card, the permission
// hand-off, alerts and their keys, and stale answers after a newer choice or a cancel.

#include "capture/CaptureFixture.h"
#include "catalogue/DesktopSources.h"
#include "core/SharedHelpers.h"
#include "picking/OVPicker.h"
#include "picking/OVSourceGallery.h"
#include "picking/WindowRecord.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <deque>

namespace {

// Process number under which the simulated settings application is registered, so that tests can
// bring it to the front.
constexpr ProcessID kSettingsPID = 900;

// What an alert showed.
struct SeenAlert {
    // Everything is copied while the box is on screen, because the tests look at it after the box
    // has been closed.
    QString message;
    QString informative;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int textWidth = 0;  ///< of the informative text
};

// Compares the whole title and returns null if no button has it. Callers that click the result
// directly rely on the button being there.
QPushButton* ButtonTitled(QMessageBox& box, const QString& title) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == title) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    return nullptr;
}

// Sends the key to the box itself, whatever has the focus. The event is handled before this
// returns, so the caller can look at the box right afterwards.
void PressKey(QMessageBox& box, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&box, &press);
}

// A simulated desktop of two displays and three applications, and a picker whose outcomes and
// alerts are recorded. Alerts are answered from a timer that runs inside their modal loop.
class PickerTest : public CaptureTest {
  public:
    using CaptureTest::scene;

    // The base fixture has to come first, since it provides the simulation that the displays,
    // windows and picker below are added to.
    void SetUp() override {
        CaptureTest::SetUp();
        // Starts where the main display ends, at x = 1600, so a window can straddle both.
        side = scene().addDisplay({0, QRectF(1600, 0, 1000, 800), "Side", {}, 1.0});
        editor = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
        // App 502: a small window on the main display, a large one mostly on the side display.
        addWindow(502, QRectF(100, 100, 200, 100), Qt::green);
        // Spans x from 1500 to 2400: 100 of its width is on the main display and 800 on the side
        // one. Together with the small window, the application covers 80,000 square units of the
        // main display and 480,000 of the side display.
        addWindow(502, QRectF(1500, 100, 900, 600), Qt::blue);
        scene().addApplication({503, "app.503", "App 503", false, {}});  // no windows
        scene().addApplication({kSettingsPID, kScreenSettingsBundleIdentifier, "Settings"});

        picker = std::make_unique<OVPicker>(*sim);
        // The three callbacks are the ways a choice can report its end. They only record, and
        // settleUntilOutcome() waits for one of the records.
        picker->setSelected([this](std::shared_ptr<OVSource> s) { selected.push_back(s); });
        picker->setCancelled([this] { ++cancelled; });
        picker->setPermissionSettings([this](bool open) { settings.push_back(open); });
        QObject::connect(&alertWatch, &QTimer::timeout, [this] { answerAlert(); });
        // Polls every millisecond. An alert blocks its caller in a nested event loop, where timers
        // still fire, so this is how a test can reach the box while the call that opened it has
        // not returned.
        alertWatch.start(1);
    }
    void TearDown() override {
        // The order matters: the timer stops before the picker it asks goes away, and the picker
        // goes before the simulation it refers to. Settling in between lets outstanding answers
        // arrive while the simulation still exists.
        alertWatch.stop();
        picker.reset();
        settle();
        CaptureTest::TearDown();
    }

    void answerAlert() {
        QMessageBox* box = picker ? picker->confirmationWindow() : nullptr;
        // The timer keeps firing while a box is open, so a box that was already handled is
        // skipped. This lets an answer leave the box open on purpose without being run again.
        if (box == nullptr || box == answered || !box->isVisible()) {
            return;
        }
        // Marked before the answer runs, because the answer may process events and bring the timer
        // back in here.
        answered = box;
        SeenAlert seen{box->text(), box->informativeText(), {}, box->icon()};
        // The informative text has no accessor for its label, so the label is found by the object
        // name Qt gives it. Without such a label the width stays 0.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            seen.textWidth = label->width();
        }
        for (QAbstractButton* button : box->buttons()) {
            seen.buttons << button->text();
        }
        alerts.push_back(seen);
        // An alert no test planned for is still recorded, and its first button is clicked so that
        // its modal loop ends and the test can fail on the record instead of hanging.
        if (answers.empty()) {
            box->buttons().front()->click();
            return;
        }
        // Taken out of the queue before it runs, so a further alert raised by the answer gets the
        // next entry and not the same one.
        auto answer = std::move(answers.front());
        answers.pop_front();
        answer(*box);
    }
    /// Clicks the button with that title on the next alert.
    void answerWith(const QString& title) {
        // The title is copied into the answer, which runs later, when the caller's string may be
        // gone.
        answers.push_back([title](QMessageBox& box) { ButtonTitled(box, title)->click(); });
    }
    /// Starts choosing a window and waits for the gallery.
    OVSourceGallery* openGallery() {
        // The gallery appears only after the snapshot has been answered, hence the wait. The
        // function returns a value, so it can't use a fatal assertion; callers check for null
        // themselves.
        picker->choose(0);
        EXPECT_TRUE(settleUntil([&] { return picker->gallery() != nullptr; }));
        return picker->gallery();
    }
    /// Waits until the choice has ended one way or another.
    bool settleUntilOutcome() {
        // Any record counts, including a settings entry of false. Records left from an earlier
        // choice would end the wait at once, so tests that loop clear them first.
        return settleUntil([&] { return !selected.empty() || cancelled > 0 || !settings.empty(); });
    }
    // Reads the scene anew on each call, so it reflects changes made since the gallery took its
    // own snapshot.
    ShareableContent snapshot() { return scene().shareableContent(false, false); }
    // Looks the process up in a fresh snapshot. An unknown process gives a default-constructed
    // application, not a failure.
    RunningApplication application(ProcessID pid) {
        for (const RunningApplication& a : snapshot().applications) {
            if (a.processID == pid) {
                return a;
            }
        }
        return {};
    }
    // Relies on the main display being listed first, and needs the side display to be still
    // connected.
    ShareableDisplay sideDisplay() { return snapshot().displays.at(1); }
    // The case tables use lambdas outside the class, which can only reach the fixture through its
    // public members.
    DisplayID mainDisplay() const { return display; }
    SpaceID firstDesktop() const { return desktop; }
    // Counts the visible top-level widgets of the whole application, whoever owns them, so a
    // forgotten gallery window shows up too.
    int visibleWindows() {
        int visible = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            visible += widget->isVisible() ? 1 : 0;
        }
        return visible;
    }

    DisplayID side = 0;
    ShareableWindow editor;
    std::unique_ptr<OVPicker> picker;
    std::vector<std::shared_ptr<OVSource>> selected;
    int cancelled = 0;
    std::vector<bool> settings;
    std::vector<SeenAlert> alerts;
    // Used from the front, one for each alert, in the order the alerts appear.
    std::deque<std::function<void(QMessageBox&)>> answers;
    QTimer alertWatch;
    // Becomes null when the box is deleted, so a later box that happens to get the same address is
    // not taken for one already answered.
    QPointer<QMessageBox> answered;
};

// One gallery card: how to make it (the gallery is open, so the snapshot is taken), and either
// the alert it ends in or what the chosen source holds.
struct ItemCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    // Runs after the gallery is open and may change the scene, which is how a card gets out of
    // date.
    std::function<SourceCardItem(PickerTest&)> item;
    QString failure;  ///< informative text of the "… unavailable" alert; empty: success
    // Left empty for the failing cases, where it is not called.
    std::function<void(PickerTest&, const OVSource&)> check;
};

class PickerItemTest : public PickerTest, public ::testing::WithParamInterface<ItemCase> {};

std::vector<ItemCase> ItemCases() {
    return {
        {"desktop",
         [](PickerTest& t) -> SourceCardItem {
             return OVDesktopSources(t.snapshot().displays).front();
         },
         {},
         [](PickerTest& t, const OVSource& s) {
             EXPECT_EQ(s.kind(), OVSourceKind::Desktop);
             EXPECT_EQ(s.display()->displayID, t.mainDisplay());
             EXPECT_EQ(s.space(), t.firstDesktop());
         }},
        {"desktopGone",
         [](PickerTest& t) -> SourceCardItem {
             auto gone = std::make_shared<OVSource>();
             gone->setKind(OVSourceKind::Desktop);
             gone->setDisplay(t.snapshot().displays.front());
             // An identifier that belongs to no desktop in the scene, while the display is still a
             // real one. Only the lookup of the desktop can fail.
             gone->setSpace(t.firstDesktop() + 77);
             return gone;
         },
         "Cannot identify the selected Space.",
         {}},
        {"window",
         [](PickerTest& t) -> SourceCardItem {
             // The frame was 800 x 600 when the gallery took its snapshot, so a source of 640 x
             // 480 proves the later reading.
             t.scene().setWindowBounds(t.editor.windowID, QRectF(10, 10, 640, 480));
             return t.editor;  // its size is read now, not from the snapshot
         },
         {},
         [](PickerTest& t, const OVSource& s) {
             EXPECT_EQ(s.kind(), OVSourceKind::Window);
             EXPECT_EQ(s.window(), t.editor);
             EXPECT_EQ(s.name(), QStringLiteral("App 501 · Window of 501"));
             EXPECT_EQ(s.size(), QSizeF(640, 480));
         }},
        {"windowClosed",
         [](PickerTest& t) -> SourceCardItem {
             // The card still describes the window as it was, and choosing it has to notice that
             // it has gone.
             t.scene().closeWindow(t.editor.windowID);
             return t.editor;
         },
         "Source window closed",
         {}},
        {"display",
         [](PickerTest& t) -> SourceCardItem { return t.sideDisplay(); },
         {},
         [](PickerTest& t, const OVSource& s) {
             EXPECT_EQ(s.kind(), OVSourceKind::Display);
             EXPECT_EQ(s.display(), t.sideDisplay());
             EXPECT_EQ(s.name(), QStringLiteral("Side · 1000 × 800"));
             EXPECT_EQ(s.size(), QSizeF(1000, 800));
         }},
        {"displayGone",
         [](PickerTest& t) -> SourceCardItem {
             // Copied first, because the side display can't be looked up once it is removed.
             const ShareableDisplay gone = t.sideDisplay();
             t.scene().removeDisplay(t.side);
             return gone;
         },
         "Display",
         {}},
        {"applicationOnTheDisplayShowingMostOfIt",
         [](PickerTest& t) -> SourceCardItem { return t.application(502); },
         {},
         [](PickerTest& t, const OVSource& s) {
             EXPECT_EQ(s.kind(), OVSourceKind::Application);
             EXPECT_EQ(s.application(), t.application(502));
             EXPECT_EQ(s.name(), QStringLiteral("App 502"));
             EXPECT_EQ(s.display(), t.sideDisplay());
             EXPECT_EQ(s.size(), QSizeF(1000, 800));
         }},
        {"applicationWithoutWindows",
         [](PickerTest& t) -> SourceCardItem {
             RunningApplication unnamed = t.application(503);
             unnamed.applicationName.clear();  // named after the running application then
             return unnamed;
         },
         {},
         [](PickerTest&, const OVSource& s) {
             EXPECT_EQ(s.name(), QStringLiteral("App 503"));
             // With no window there is no display to prefer, and the size falls back to 640 x 400.
             EXPECT_FALSE(s.display().has_value());
             EXPECT_EQ(s.size(), QSizeF(640, 400));
         }},
        {"applicationTerminated",
         [](PickerTest& t) -> SourceCardItem {
             const RunningApplication app = t.application(501);
             t.scene().terminateApplication(501);
             return app;
         },
         "App 501",
         {}},
        {"applicationPidReused",
         [](PickerTest& t) -> SourceCardItem {
             const RunningApplication app = t.application(501);
             // The process number is the same but the bundle identifier differs. Comparing numbers
             // alone would record the wrong application, so this must end like a terminated one.
             t.scene().addApplication({501, "org.other", "Other", false, {}});
             return app;
         },
         "App 501",
         {}},
    };
}

}  // namespace

// Runs each card through the same steps: open the gallery, make the card, choose it, then compare
// the one outcome. A success must leave no alert behind, and a failure no source.
TEST_P(PickerItemTest, becomesASourceOrEndsInAnAlert) {
    const ItemCase& c = GetParam();
    OVSourceGallery* gallery = openGallery();
    ASSERT_NE(gallery, nullptr);
    const SourceCardItem item = c.item(*this);
    // Calls the callback the gallery uses to report a chosen card, so no click has to be
    // simulated.
    gallery->selected(item);
    ASSERT_TRUE(settleUntilOutcome());
    if (c.failure.isEmpty()) {
        ASSERT_EQ(selected.size(), 1u);
        EXPECT_TRUE(alerts.empty());
        EXPECT_EQ(cancelled, 0);
        c.check(*this, *selected.front());
        if (const auto* desktop = std::get_if<std::shared_ptr<OVSource>>(&item)) {
            EXPECT_EQ(selected.front(), *desktop) << "the desktop card is the source itself";
        }
    } else {
        ASSERT_EQ(alerts.size(), 1u);
        // Desktop cards are the ones that hold a ready-made source, and their alert has a title of
        // its own.
        const bool desktop = std::holds_alternative<std::shared_ptr<OVSource>>(item);
        EXPECT_EQ(alerts[0].message, desktop ? QStringLiteral("Desktop unavailable")
                                             : QStringLiteral("Source unavailable"));
        EXPECT_EQ(alerts[0].informative, c.failure);
        EXPECT_EQ(alerts[0].buttons, QStringList{"OK"});
        EXPECT_TRUE(selected.empty());
        EXPECT_EQ(cancelled, 1) << "OK ends the choice as cancelled";
    }
    EXPECT_EQ(picker->gallery(), nullptr) << "every outcome closes the gallery";
}

INSTANTIATE_TEST_SUITE_P(Cards, PickerItemTest, ::testing::ValuesIn(ItemCases()),
                         [](const ::testing::TestParamInfo<ItemCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PickerTest, aSecondChoiceClosesTheGalleryAndIgnoresLateAnswers) {
    // Guarded pointers, so that the test can tell a deleted gallery from a hidden one.
    QPointer<OVSourceGallery> first = openGallery();
    ASSERT_TRUE(first);
    QPointer<QWidget> firstWindow = first->window();
    picker->choose(0);
    EXPECT_EQ(picker->gallery(), nullptr);
    // The window may be deleted already or only hidden at this point; both count as closed.
    EXPECT_TRUE(!firstWindow || !firstWindow->isVisible());

    // Replaces a choice that has no gallery yet. Its snapshot is still under way and must not open
    // a second window when it arrives.
    picker->choose(0);  // the answer of the choice just started now comes late
    ASSERT_TRUE(settleUntil([&] { return picker->gallery() != nullptr; }));
    // Gives the outdated answer time to arrive before the windows are counted.
    settle();
    EXPECT_EQ(visibleWindows(), 1) << "only the newest choice shows a gallery";
    // Objects passed to deleteLater() may wait for an outer event loop that a test does not have,
    // so their deletion is carried out here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "the closed gallery is dropped";
    EXPECT_TRUE(selected.empty());
    // Being replaced by a newer choice is not reported as a cancel.
    EXPECT_EQ(cancelled, 0);
}

TEST_F(PickerTest, missingPermissionWithTheSettingsInFrontHandsOverWithoutAnAlert) {
    scene().setCaptureAllowed(false);
    scene().setFrontmostApplication(kSettingsPID);
    picker->choose(0);
    // Already true when choose() returns, before the refusal has arrived, and false again once the
    // choice has ended.
    EXPECT_TRUE(picker->awaitingScreenPermission());
    ASSERT_TRUE(settleUntilOutcome());
    // The value says whether the settings still have to be opened. They are in front already, so
    // it is false.
    EXPECT_EQ(settings, std::vector<bool>{false});
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(picker->awaitingScreenPermission());
    EXPECT_EQ(cancelled, 0);
}

TEST_F(PickerTest, declinedPermissionAsksWhetherToOpenTheSettings) {
    struct Case {
        const char* name;
        std::function<void(QMessageBox&)> answer;
        std::vector<bool> settings;
        int cancelled;
    };
    const std::vector<Case> cases = {
        {"open",
         [](QMessageBox& b) { ButtonTitled(b, "Open System Settings")->click(); },
         {true},
         0},
        {"cancel", [](QMessageBox& b) { ButtonTitled(b, "Cancel")->click(); }, {}, 1},
        {"return", [](QMessageBox& b) { PressKey(b, Qt::Key_Return); }, {true}, 0},
        {"escape", [](QMessageBox& b) { PressKey(b, Qt::Key_Escape); }, {}, 1},
        {"closed", [](QMessageBox& b) { b.close(); }, {}, 1},
    };
    scene().setCaptureAllowed(false);
    // One picker serves all cases, which also shows that it can be used again after each kind of
    // ending. The records are cleared so that the wait does not end on the previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.clear();
        cancelled = 0;
        alerts.clear();
        answers.push_back(c.answer);
        picker->choose(0);
        ASSERT_TRUE(settleUntilOutcome());
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, QStringLiteral("Screen recording permission"));
        EXPECT_EQ(alerts[0].informative, QStringLiteral("The user declined screen capture."));
        EXPECT_EQ(alerts[0].buttons, (QStringList{"Open System Settings", "Cancel"}));
        // Return acts like the open button. Escape and closing the box act like Cancel and leave
        // the settings list empty.
        EXPECT_EQ(settings, c.settings);
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(picker->confirmationWindow(), nullptr);
    }
}

TEST_F(PickerTest, theSettingsComingToTheFrontEndThePermissionAlert) {
    scene().setCaptureAllowed(false);
    // This answer clicks nothing and leaves the box open. The picker has to notice the settings in
    // front and close the box itself.
    answers.push_back([this](QMessageBox&) { scene().setFrontmostApplication(kSettingsPID); });
    picker->choose(0);
    ASSERT_TRUE(settleUntilOutcome());
    EXPECT_EQ(alerts.size(), 1u);
    // False as in the case without an alert: the user is there already, so nothing needs opening.
    EXPECT_EQ(settings, std::vector<bool>{false});
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(picker->confirmationWindow(), nullptr);
    EXPECT_FALSE(answered && answered->isVisible());
}

TEST_F(PickerTest, failedSnapshotsSayWhy) {
    // An error without a description must still give the alert a text, so a fixed sentence takes
    // its place.
    for (const QString& description : {QStringLiteral("The window server is busy."), QString()}) {
        cancelled = 0;
        alerts.clear();
        scene().setShareableContentError(MakeStreamError(kStreamErrorNoWindowList, description));
        picker->choose(0);
        ASSERT_TRUE(settleUntilOutcome());
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, QStringLiteral("Source unavailable"));
        EXPECT_EQ(alerts[0].informative, description.isEmpty()
                                             ? QStringLiteral("No available windows or displays")
                                             : description);
        EXPECT_EQ(cancelled, 1);
    }
}

TEST_F(PickerTest, regionOverlaysCoverEveryScreenAndEscapeCancels) {
    picker->choose(2);
    // One overlay for each display, in the order of the displays: main first, then side.
    ASSERT_TRUE(settleUntil([&] { return picker->overlays().size() == 2; }));
    EXPECT_EQ(picker->overlays().at(0)->size(), QSize(1600, 1000));
    EXPECT_EQ(picker->overlays().at(1)->size(), QSize(1000, 800));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent to the overlay on the second screen only, yet the selection ends on both.
    QApplication::sendEvent(picker->overlays().at(1)->view(), &escape);
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(picker->overlays().isEmpty());

    // Screens that change under the overlays end the selection.
    picker->choose(2);
    ASSERT_TRUE(settleUntil([&] { return picker->overlays().size() == 2; }));
    scene().removeDisplay(side);
    // The counter was not reset after the Escape above, so this second cancel brings it to 2.
    EXPECT_TRUE(settleUntil([&] { return cancelled == 2; }));
    EXPECT_TRUE(picker->overlays().isEmpty());

    // "Select a region…" in the gallery trades the gallery for the overlays.
    OVSourceGallery* gallery = openGallery();
    ASSERT_NE(gallery, nullptr);
    // The overlays are there as soon as this returns, so no waiting is needed before the checks.
    gallery->region();
    EXPECT_EQ(picker->gallery(), nullptr);
    EXPECT_EQ(picker->overlays().size(), 1) << "one screen is left";
    EXPECT_TRUE(alerts.empty());
}

// A confirmed overlay selection, the attach dialog's answer, and the source or alert it ends in.
TEST_F(PickerTest, attachDialogTurnsTheSelectionIntoASource) {
    // The window list as it would be found under the selection, with the editor as its only entry.
    const std::vector<WindowRow> rows{*WindowRecord(editor.windowID, 501)};
    const QString editorTitle = QStringLiteral("App 501 · Window of 501");
    struct Case {
        const char* what;
        bool whole;
        // In desktop coordinates. A source that follows its window keeps the crop relative to the
        // window: (110, 60) less the window's origin (10, 10) gives (100, 50). One fixed on the
        // desktop keeps the position on the display.
        QRectF rect;
        QString button;
        QStringList buttons;  // the dialog's
        OVSourceKind kind;
        QRectF crop;
        QString name;
    } cases[] = {
        {"a window followed whole",
         true,
         editor.frame,
         "Follow window",
         {"Follow window", "Fixed on desktop", "Cancel"},
         OVSourceKind::Window,
         QRectF(),
         editorTitle},
        {"a window fixed on the desktop",
         true,
         editor.frame,
         "Fixed on desktop",
         {"Follow window", "Fixed on desktop", "Cancel"},
         OVSourceKind::Region,
         QRectF(10, 10, 800, 600),
         "Region · Built-in"},
        {"a region that follows its window",
         false,
         QRectF(110, 60, 200, 100),
         "Follow window",
         {"Follow window", "Fixed on desktop", "Entire window", "Cancel"},
         OVSourceKind::Region,
         QRectF(100, 50, 200, 100),
         "Region · " + editorTitle},
        {"a region's whole window",
         false,
         QRectF(110, 60, 200, 100),
         "Entire window",
         {"Follow window", "Fixed on desktop", "Entire window", "Cancel"},
         OVSourceKind::Window,
         QRectF(),
         editorTitle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        selected.clear();
        alerts.clear();
        picker->choose(2);
        ASSERT_TRUE(settleUntil([&] { return !picker->overlays().isEmpty(); }));
        // Has to be queued first, because finishRegion() does not return until the dialog has been
        // answered.
        answerWith(c.button);
        // Stands for the overlay's confirmation, so no dragging is simulated. The window list is
        // passed only for a drawn region; for a whole window the window itself is already known.
        picker->finishRegion(c.rect, mainDisplay(), editor.windowID, firstDesktop(), c.whole, 501,
                             c.whole ? std::nullopt : std::optional(rows));
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, c.whole ? "Attach this window" : "Attach this region");
        // It showed a warning sign and wrapped its text into a narrow column.
        EXPECT_EQ(alerts[0].icon, QMessageBox::NoIcon) << "a question, not a warning";
        EXPECT_GE(alerts[0].textWidth, 300);
        QStringList shown = alerts[0].buttons;  // the box orders buttons by role
        QStringList offered = c.buttons;
        shown.sort();
        offered.sort();
        EXPECT_EQ(shown.join(", "), offered.join(", "));
        ASSERT_TRUE(settleUntil([&] { return !selected.empty(); }));
        const std::shared_ptr<OVSource> source = selected.front();
        EXPECT_EQ(source->kind(), c.kind);
        EXPECT_EQ(source->crop(), c.crop);
        EXPECT_EQ(source->name(), c.name);
        // A fixed source is tied to the desktop and holds no window, even when a whole window was
        // selected. The other answers keep the window.
        if (c.button == "Fixed on desktop") {
            EXPECT_EQ(source->space(), firstDesktop());
            EXPECT_FALSE(source->window());
        } else {
            ASSERT_TRUE(source->window());
            EXPECT_EQ(source->window()->windowID, editor.windowID);
        }
        EXPECT_TRUE(picker->overlays().isEmpty());
    }
    EXPECT_EQ(cancelled, 0);
}

TEST_F(PickerTest, regionFailuresEndInTheirAlerts) {
    const std::vector<WindowRow> rows{*WindowRecord(editor.windowID, 501)};
    // Makes one selection and calls whileAsking while its first alert is open. The alert records
    // are renewed on every run, so the counts below belong to the latest one.
    const auto run = [&](bool whole, QRectF rect, SpaceID space,
                         std::optional<std::vector<WindowRow>> under,
                         std::function<void()> whileAsking) {
        alerts.clear();
        cancelled = 0;
        picker->choose(2);
        ASSERT_TRUE(settleUntil([&] { return !picker->overlays().isEmpty(); }));
        answers.push_back([whileAsking](QMessageBox& box) {
            // The scene changes before the button is clicked, so the picker must look at the
            // window again after the dialog instead of using what it knew before.
            whileAsking();
            QPushButton* follow = ButtonTitled(box, "Follow window");
            (follow != nullptr ? follow : box.buttons().front())->click();
        });
        picker->finishRegion(rect, mainDisplay(), editor.windowID, space, whole, 501, under);
        // The result is not checked here; the assertions after each run show whether an alert
        // ended it.
        settleUntil([&] { return cancelled > 0; });
    };
    // Over the background with no desktop to fix it on.
    run(false, QRectF(900, 700, 50, 50), 0, std::vector<WindowRow>(), [] {});
    // A single alert: with nothing under the region and no desktop, no choice can be offered, so
    // the failure comes without a question. It has no follow button, and the first one is clicked
    // instead.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Desktop unavailable");
    EXPECT_EQ(alerts[0].icon, QMessageBox::Warning) << "failures still warn";
    EXPECT_EQ(cancelled, 1);

    // The window shrank while the dialog was up: the region no longer fits it.
    run(false, QRectF(600, 400, 100, 100), firstDesktop(), rows,
        [&] { scene().setWindowBounds(editor.windowID, QRectF(10, 10, 300, 200)); });
    // The first alert is the question, the second the failure. The region reaches 690 x 490 inside
    // the window, which fits 800 x 600 but not 300 x 200.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].informative, "Window size changed");

    // The window closed while the dialog was up.
    run(true, editor.frame, firstDesktop(), std::nullopt,
        [&] { scene().closeWindow(editor.windowID); });
    // No answer is queued for the second alert, so the watcher clicks its first button and the run
    // ends as cancelled.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].informative, "Source window closed");
    EXPECT_TRUE(selected.empty());
}

TEST_F(PickerTest, cancelDuringAFailureAlertEndsItWithoutCancelled) {
    OVSourceGallery* gallery = openGallery();
    ASSERT_NE(gallery, nullptr);
    scene().closeWindow(editor.windowID);
    // Cancels from inside the alert's own modal loop. The box has to close and the call that
    // opened it has to unwind without reporting anything more.
    answers.push_back([this](QMessageBox&) { picker->cancel(); });
    gallery->selected(editor);
    // selected() returns only after the alert is over, so the record can be checked without
    // waiting.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(picker->confirmationWindow(), nullptr);
    EXPECT_FALSE(answered && answered->isVisible());
    settle();
    // The owner asked for the cancel, so it is not told about it. Settling first would let a late
    // report show up.
    EXPECT_EQ(cancelled, 0);
    EXPECT_TRUE(selected.empty());
}

TEST_F(PickerTest, aSingleButtonAlertAnswersReturnButNotEscape) {
    OVSourceGallery* gallery = openGallery();
    ASSERT_NE(gallery, nullptr);
    scene().closeWindow(editor.windowID);
    bool escapeIgnored = false;
    // Both keys go to the same box. If Escape had closed it, the flag would stay false, since
    // visibility is read before Return is sent.
    answers.push_back([&](QMessageBox& box) {
        PressKey(box, Qt::Key_Escape);
        escapeIgnored = box.isVisible();
        PressKey(box, Qt::Key_Return);
    });
    gallery->selected(editor);
    EXPECT_TRUE(escapeIgnored);
    EXPECT_EQ(cancelled, 1) << "Return answered OK";
}
