// The screen-recording permission hand-off: the launch decision, the reopen decision with the
// names Linux programs have, and the hand-off in the whole application on the simulated desktop.
#include "app/AppFixture.h"
#include "app/LaunchHandoff.h"
#include "app/ReopenPolicy.h"
#include "core/Notice.h"
#include "core/SharedHelpers.h"
#include "picking/OVPicker.h"
#include "platform/ProcFacts.h"

#include <QApplication>
#include <QPushButton>
#include <QTimeZone>

namespace {

// Tests the hand-off at two levels. The pure decisions take plain facts from tables, with times
// given as offsets from kHandoff, so no application or clock is involved. The fixture tests run
// the whole application against a simulated clock and desktop, where a settings program is one
// more process. What links one run of the application to the next is the hand-off date in the
// defaults: a hand-off writes it, relaunch() builds a new application on the same defaults, and
// the launch decision reads it. Hand-offs finish through the event loop, so outcomes are checked
// after settle().
const QDateTime kHandoff(QDate(2026, 5, 1), QTime(10, 0), QTimeZone::utc());

// The base facts would defer, and a row changes as few of them as it can. A row that expects {}
// therefore shows that its change is enough to get a normal launch.
TEST(LaunchHandoffTest, onlyTheSettingsStartingOverpaneSoonAfterAHandoffDefersTheLaunch) {
    struct Case {
        const char* name;
        std::function<void(LaunchHandoffFacts&)> change;
        LaunchDeferral expected;
    };
    // The base: the settings started Overpane 10 minutes after the hand-off and are in front.
    const auto base = [] {
        LaunchHandoffFacts facts;
        facts.storedHandoff = kHandoff;
        // This is 10:10 against a hand-off at 10:00. The table accepts 900 s and refuses 1200 s,
        // and it leaves the times between those two open.
        facts.now = kHandoff.addSecs(600);
        facts.sender = kScreenSettingsBundleIdentifier;
        facts.permissionPane = true;
        facts.settingsRunning = true;
        // The base does not depend on this name: the row in which the settings came forward later
        // replaces it with an editor and still defers, because settingsFrontNow stays true.
        facts.frontAtLaunch = QStringLiteral("Gnome-control-center");
        facts.settingsFrontNow = true;
        facts.ownIdentifier = QStringLiteral("local.ovpane.Overpane");
        return facts;
    };
    // The rows vary the date, then the sender, then the desktop, then what is in front. A second
    // value of true means that Overpane must also hide itself and bring the settings forward,
    // which the table expects when Overpane holds the front or is active with nothing in front.
    const Case cases[] = {
        {"10 minutes after", [](LaunchHandoffFacts&) {}, {true, false}},
        {"at 900 s", [](LaunchHandoffFacts& f) { f.now = kHandoff.addSecs(900); }, {true, false}},
        {"20 minutes after", [](LaunchHandoffFacts& f) { f.now = kHandoff.addSecs(1200); }, {}},
        {"a date in the future", [](LaunchHandoffFacts& f) { f.now = kHandoff.addSecs(-1); }, {}},
        {"no date stored", [](LaunchHandoffFacts& f) { f.storedHandoff.reset(); }, {}},
        {"started from the panel", [](LaunchHandoffFacts& f) { f.sender = "gnome-shell"; }, {}},
        {"started from the file manager", [](LaunchHandoffFacts& f) { f.sender = "nautilus"; }, {}},
        {"started from a launcher", [](LaunchHandoffFacts& f) { f.sender = "krunner"; }, {}},
        {"no permission on this desktop",
         [](LaunchHandoffFacts& f) { f.permissionPane = false; },
         {}},
        {"the settings are not running",
         [](LaunchHandoffFacts& f) { f.settingsRunning = false; },
         {}},
        {"another application was and is in front",
         [](LaunchHandoffFacts& f) {
             f.frontAtLaunch = "org.example.Editor";
             // Both facts have to change. With settingsFrontNow left true this would be the next
             // row, which defers.
             f.settingsFrontNow = false;
         },
         {}},
        {"the settings came forward since",
         [](LaunchHandoffFacts& f) { f.frontAtLaunch = "org.example.Editor"; },
         {true, false}},
        {"Overpane itself in front: it steps back for the settings",
         [](LaunchHandoffFacts& f) {
             f.frontAtLaunch.clear();
             f.settingsFrontNow = false;
             f.selfFrontNow = true;
         },
         {true, true}},
        {"Overpane in front but another application was at launch",
         [](LaunchHandoffFacts& f) {
             // This row differs from the one above only in this name. With an empty name the
             // launch is deferred and Overpane steps back, while with an editor it is a normal
             // launch.
             f.frontAtLaunch = "org.example.Editor";
             f.settingsFrontNow = false;
             f.selfFrontNow = true;
         },
         {}},
        {"nothing in front and Overpane active",
         [](LaunchHandoffFacts& f) {
             // The name at launch stays that of the settings from the base, so this row is about
             // what happened since: nothing is in front and Overpane counts as active.
             f.settingsFrontNow = false;
             f.noFrontNow = true;
             f.selfActive = true;
         },
         {true, true}},
    };
    for (const Case& c : cases) {
        // A new copy for each row keeps one row's change from reaching the next.
        LaunchHandoffFacts facts = base();
        c.change(facts);
        const LaunchDeferral decided = DecideLaunchDeferral(facts);
        EXPECT_EQ(decided.defer, c.expected.defer) << c.name;
        EXPECT_EQ(decided.hideAndActivateSettings, c.expected.hideAndActivateSettings) << c.name;
    }
}

// The sender matters as much as the time. A panel or file manager shows the window even with both
// flags set, the settings hide it for 900 s whatever the flags, and another sender such as bash
// hides it only while one of the flags is set.
TEST(ReopenPolicyTest, recentHandoffHidesOnlyReopensFromTheSettingsApp) {
    struct Case {
        const char* name;
        std::optional<QDateTime> handoff;
        // May be negative: -5 puts the reopen before the hand-off, and the window is then shown
        // even for the settings.
        qint64 secondsLater;
        QString sender;
        bool deferring;
        bool settingsFront;
        bool shows;
    };
    const Case cases[] = {
        {"no hand-off", std::nullopt, 0, "gnome-control-center", true, true, true},
        {"panel within 900 s", kHandoff, 300, "gnome-shell", true, true, true},
        {"file manager within 900 s", kHandoff, 300, "dolphin", true, true, true},
        {"settings within 900 s", kHandoff, 300, "gnome-control-center", false, false, false},
        {"KDE's settings", kHandoff, 300, "systemsettings", false, false, false},
        {"settings at 900 s", kHandoff, 900, "gnome-control-center", false, false, false},
        {"settings at 901 s", kHandoff, 901, "gnome-control-center", false, false, true},
        // The kernel's 15-character name is not the settings' name.
        {"a cut name", kHandoff, 300, "gnome-control-c", false, false, true},
        {"other sender while deferring", kHandoff, 10, "bash", true, false, false},
        {"other sender, settings in front", kHandoff, 10, "bash", false, true, false},
        {"other sender otherwise", kHandoff, 10, "bash", false, false, true},
        {"hand-off in the future", kHandoff, -5, "gnome-control-center", true, true, true},
    };
    for (const Case& c : cases) {
        ReopenContext context;
        context.settingsHandoff = c.handoff;
        // With kHandoff at 10:00:00, the row of 900 s asks at 10:15:00 and stays hidden, and the
        // row of 901 s asks one second later and shows the window.
        context.now = kHandoff.addSecs(c.secondsLater);
        context.sender = c.sender;
        context.deferringSettingsLaunch = c.deferring;
        context.settingsFrontmost = c.settingsFront;
        EXPECT_EQ(ShouldShowMainOnReopen(context), c.shows) << c.name;
    }
}

// Linux keeps at most 15 characters of a process name. A name of that length is completed from the
// file name of argument 0 or of the executable, provided that it begins with the cut name.
// "ulauncher" has 9 characters, so python3 does not replace it. "some-long-name-" has 15, but
// "other" does not begin with it, so the cut name stays.
TEST(WholeProcessName, takesTheWholeNameOfAProcessTheKernelCut) {
    struct Case {
        const char* comm;
        const char* argument0;
        const char* executable;
        const char* name;
    };
    const Case cases[] = {
        {"gnome-control-c", "gnome-control-center", "/usr/bin/gnome-control-center",
         "gnome-control-center"},
        {"gnome-control-c", "", "/usr/bin/gnome-control-center", "gnome-control-center"},
        {"xfce4-settings-", "/usr/bin/xfce4-settings-manager", "", "xfce4-settings-manager"},
        {"gnome-shell", "/usr/bin/gnome-shell", "/usr/bin/gnome-shell", "gnome-shell"},
        {"ulauncher", "/usr/bin/python3", "/usr/bin/python3.11", "ulauncher"},  // a script
        {"some-long-name-", "/usr/bin/other", "/usr/bin/other", "some-long-name-"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WholeProcessName(c.comm, c.argument0, c.executable), QString(c.name)) << c.comm;
    }
    // Reads the real name of this test process. It has 12 characters, so the kernel does not cut
    // it, and renaming the test binary means changing this text too.
    EXPECT_EQ(ReadProcessName(ProcessID(QCoreApplication::applicationPid())),
              QStringLiteral("ov_tests_app"));
}

// The hand-off in the application: the settings are an application of the simulated desktop.
class HandoffTest : public AppTest {
  protected:
    static constexpr ProcessID kSettingsPID = 900;
    void SetUp() override {
        AppTest::SetUp();
        // The process has the identifier that the launch decision compares senders with, so
        // opening the settings can bring it to the front and front() can be checked against
        // kSettingsPID.
        scene().addApplication({kSettingsPID, kScreenSettingsBundleIdentifier, "Settings"});
        // SetNoticeSink hands back the sink it replaces. It is kept because the lambda holds a
        // pointer to this fixture and must be taken out before the fixture is destroyed.
        before = SetNoticeSink([this](const QString& title, const QString& text) {
            notices.push_back({title, text});
        });
    }
    void TearDown() override {
        SetNoticeSink(before);
        AppTest::TearDown();
    }
    /// Ends this run of the application and launches it again, as a start would.
    void relaunch(const QString& sender, bool showsMain = true) {
        // The old application is ended and destroyed before the new one exists, so the two never
        // share the defaults at one time. The defaults, the clock and the scene carry over, and
        // state held in the old object does not.
        app->applicationWillTerminate();
        app.reset();
        app = std::make_unique<OVApp>(CurrentPlatform(), settings.defaults());
        // The sender and the show flag have to be set before applicationDidFinishLaunching(),
        // which is where the launch decision takes effect.
        app->setLaunchSender(sender);
        app->setShowsMainAtLaunch(showsMain);
        app->applicationDidFinishLaunching();
    }
    // A deferred launch may leave no main window at all, so a null window counts as not shown.
    bool mainShown() { return app->mainWindow() && app->mainWindow()->isVisible(); }
    // Gives 0 when no application is in front, which differs from kSettingsPID.
    ProcessID front() {
        const auto app = scene().frontmostApplication();
        return app ? app->processIdentifier : 0;
    }

    std::vector<std::pair<QString, QString>> notices;
    NoticeSink before;
};

TEST_F(HandoffTest, theExperimentalPagesButtonSendsTheUserToTheSettings) {
    app->showMain();
    app->mainWindow()->openPage(3);
    app->mainWindow()->document()->findChild<QPushButton*>("screen-permission-settings")->click();
    settle();
    // Exact equality works because the clock is simulated and moves only when a test advances it.
    EXPECT_EQ(settings.defaults().dateForKey(kScreenSettingsHandoffDateKey), clock().now());
    EXPECT_EQ(app->settingsHandoff(), clock().now());
    EXPECT_FALSE(mainShown());
    EXPECT_TRUE(scene().isApplicationHidden(scene().currentProcessID()));
    ASSERT_EQ(scene().openedLocations().size(), 1u);
    EXPECT_EQ(scene().openedLocations()[0], *scene().screenCaptureSettingsLocation());
    EXPECT_EQ(front(), kSettingsPID);
    EXPECT_TRUE(notices.empty());

    // Opening the main window ends the hand-off.
    app->home();
    EXPECT_TRUE(mainShown());
    EXPECT_FALSE(app->settingsHandoff());
    // The stored date has to go as well as the one in memory. If it stayed, a start by the
    // settings within the time limit would still be kept hidden.
    EXPECT_FALSE(settings.defaults().hasPersistentValue(kScreenSettingsHandoffDateKey));
    EXPECT_FALSE(scene().isApplicationHidden(scene().currentProcessID()));
}

TEST_F(HandoffTest, settingsThatCannotBeOpenedBringTheMainWindowBackWithANotice) {
    scene().setOpenLocationResult(false);
    app->handoffToScreenSettings(true);
    // The window hides before the result of opening the settings is known. The failure arrives
    // during settle() and brings it back.
    EXPECT_FALSE(mainShown());
    settle();
    EXPECT_TRUE(mainShown());
    EXPECT_FALSE(app->settingsHandoff());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, QStringLiteral("Open System Settings"));
    EXPECT_EQ(notices[0].second, QStringLiteral("The settings could not be opened."));

    // A late failure of a hand-off that a newer one replaced is ignored.
    app->handoffToScreenSettings(true);
    // Gives the second hand-off a later date than the first. There is no settle() between the two
    // calls, so the first one's result is still outstanding when the second replaces it.
    clock().advance(1);
    scene().setOpenLocationResult(true);
    app->handoffToScreenSettings(false);
    settle();
    // The one notice is from the first half of the test. A second would mean that the replaced
    // hand-off had reported its failure.
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_FALSE(mainShown());
}

TEST_F(HandoffTest, theSettingsStartingOverpaneAgainSoonAfterKeepItHidden) {
    app->handoffToScreenSettings(true);
    settle();
    clock().advance(600);
    relaunch(kScreenSettingsBundleIdentifier);
    EXPECT_FALSE(mainShown());
    EXPECT_TRUE(app->settingsHandoff());
    EXPECT_TRUE(app->deferringSettingsLaunch());
    EXPECT_EQ(front(), kSettingsPID);
    // A reopen sent by the settings meanwhile shows nothing either.
    EXPECT_FALSE(app->applicationShouldHandleReopen(false, kScreenSettingsBundleIdentifier));
    // The deferring flag lasts until the event loop next runs, so it has to be checked before this
    // call. The stored hand-off stays in force after it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(app->deferringSettingsLaunch());

    // The user opens the main window from the tray menu: the hand-off is over.
    app->home();
    EXPECT_TRUE(mainShown());
    EXPECT_FALSE(settings.defaults().hasPersistentValue(kScreenSettingsHandoffDateKey));
}

TEST_F(HandoffTest, aLaterOrAUserStartIsANormalLaunch) {
    app->handoffToScreenSettings(true);
    settle();
    clock().advance(1200);
    relaunch(kScreenSettingsBundleIdentifier);
    EXPECT_TRUE(mainShown()) << "20 minutes later";

    app->handoffToScreenSettings(true);
    settle();
    // 60 s is well inside the limit, so the sender alone makes this a normal launch.
    clock().advance(60);
    relaunch(QStringLiteral("gnome-shell"));
    EXPECT_TRUE(mainShown()) << "started from the panel";
}

TEST_F(HandoffTest, quittingWhileThePickerWaitsForThePermissionWithTheSettingsInFrontRemembersIt) {
    scene().setCaptureAllowed(false);
    // This line is what separates this test from the next one, in which the picker waits too but
    // nothing is stored on quitting.
    scene().setFrontmostApplication(kSettingsPID);
    app->picker()->choose(0);
    ASSERT_TRUE(app->picker()->awaitingScreenPermission());
    app->applicationWillTerminate();
    EXPECT_EQ(settings.defaults().dateForKey(kScreenSettingsHandoffDateKey), clock().now());
}

TEST_F(HandoffTest, quittingOtherwiseStoresNothing) {
    scene().setCaptureAllowed(false);
    app->picker()->choose(0);  // waiting, but the settings are not in front
    app->applicationWillTerminate();
    EXPECT_FALSE(settings.defaults().hasPersistentValue(kScreenSettingsHandoffDateKey));
}

}  // namespace
