// The Preferences and Experimental pages in the whole application on the simulated desktop: each
// control writes its key and its effect shows at once; the login row follows the login-item
// service.
#include "app/AppFixture.h"
#include "core/ElidedLabel.h"
#include "core/Notice.h"
#include "floats/OVFloat.h"
#include "platform/sim/SimLoginItems.h"
#include "ui/Appearance.h"
#include "ui/MainWindow.h"
#include "ui/SettingsPages.h"
#include "ui/StatusItem.h"
#include "ui/SwitchButton.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace {

// Checks the settings pages from both ends: what a control shows for a stored value, and what a
// stored value, a float, the window or the login service becomes when the control is used. The
// first test covers the pure lookup from a stored value to a pop-up's index; the others run the
// whole application through the SettingsPagesTest fixture. There a test opens a page by number,
// finds controls by object name and operates them as a user would. Some changes rebuild the page,
// so controls are looked up again after an action instead of being kept.
TEST(PopupIndexFor, findsTheItemOfTheStoredValueElseTheFirst) {
    const QVariantList rates = {qint64(1), qint64(5), qint64(15), qint64(30), qint64(60)};
    const QVariantList radii = {0.0, 6.0, 12.0, 18.0, 24.0};
    const QVariantList looks = {QStringLiteral("auto"), QStringLiteral("light"),
                                QStringLiteral("dark")};
    struct Case {
        const char* name;
        // A reference, so the lists above have to outlive the table of cases.
        const QVariantList& values;
        QVariant stored;
        int index;
    };
    // Index 0 means either a match with the first item or no match at all. Numbers match across
    // integer and real (60.0 finds 60), while the text "30" does not match the number 30.
    const Case cases[] = {
        {"a rate", rates, qint64(30), 3},
        {"a rate no item has", rates, qint64(25), 0},
        {"a rate written as a real", rates, 60.0, 4},
        {"a rate as text", rates, QStringLiteral("30"), 0},
        {"a whole radius", radii, qint64(18), 3},
        {"a radius", radii, 24.0, 4},
        {"a look", looks, QStringLiteral("dark"), 2},
        {"a flag is no number", radii, true, 0},
        {"nothing stored", looks, QVariant(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PopupIndexFor(c.values, c.stored), c.index) << c.name;
    }
}

class SettingsPagesTest : public AppTest {
  protected:
    // Lets pending events run before returning, so that the page is in place when a test looks for
    // its controls.
    MainWindow* onPage(qint64 page) {
        app->showMain();
        app->mainWindow()->openPage(page);
        QApplication::processEvents();
        return app->mainWindow();
    }
    template <typename View>
    View* control(const QString& name) {
        return app->mainWindow()->document()->findChild<View*>(name);
    }
    /// Picks an item of a pop-up as the user does.
    void pick(const QString& key, const QString& text) {
        QComboBox* popup = control<QComboBox>(key);
        // An ASSERT returns only from this helper: the calling test goes on after a failed pick
        // and reports its own failures as well.
        ASSERT_NE(popup, nullptr) << key.toStdString();
        const int index = popup->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        popup->setCurrentIndex(index);
        // QComboBox emits activated only for a choice by the user, not for setCurrentIndex, so the
        // signal is sent by hand.
        emit popup->activated(index);
        settle();
    }
    SimLoginItems& loginItems() { return sim->simLoginItems(); }
};

TEST_F(SettingsPagesTest, thePreferencesPageShowsEverySettingAsStored) {
    // Stored before the page is opened, so that the controls are built from these values. 25 is
    // chosen because no item offers it, and the pop-up then shows its first item, "1 fps".
    settings.defaults().setInteger(kFpsKey, 25);
    settings.defaults().setDouble(kRadiusKey, 18);
    onPage(1);
    const std::pair<const char*, const char*> shown[] = {
        {"appearance", "Light"}, {"language", "English"}, {"fps", "1 fps"},
        {"opacity", "100%"},     {"radius", "18 pt"},     {"placement", "Top right"},
    };
    for (const auto& [key, text] : shown) {
        // Ends the test on a missing control, which the next line would otherwise dereference as
        // null.
        ASSERT_NE(control<QComboBox>(key), nullptr) << key;
        EXPECT_EQ(control<QComboBox>(key)->currentText(), QString::fromUtf8(text)) << key;
    }
    const std::pair<const char*, bool> switches[] = {
        {"autoUpdates", false},     {"pinned", true},
        {"spaces", true},           {"hideDockWhenMainClosed", false},
        {"hideMenuBarIcon", false},
    };
    for (const auto& [key, on] : switches) {
        ASSERT_NE(control<SwitchButton>(key), nullptr) << key;
        EXPECT_EQ(control<SwitchButton>(key)->isChecked(), on) << key;
    }
    // A rate no item offers stays stored until the user picks one.
    EXPECT_EQ(settings.defaults().objectForKey(kFpsKey), QVariant::fromValue(qint64(25)));
    pick("fps", "60 fps");
    EXPECT_EQ(settings.defaults().objectForKey(kFpsKey), QVariant::fromValue(qint64(60)));
    pick("placement", "Center");
    // The pop-up stores a number for the placement, not the text of its item.
    EXPECT_EQ(settings.defaults().integerForKey(kPlacementKey), 4);
    pick("opacity", "40%");
    // The item shows a percentage but the stored value is a fraction: 40% is kept as 0.4.
    EXPECT_DOUBLE_EQ(settings.defaults().doubleForKey(kOpacityKey), 0.4);
    // The switch was found on above, so one click has to store false; autoUpdates goes the other
    // way.
    control<SwitchButton>("pinned")->click();
    EXPECT_FALSE(settings.defaults().boolForKey(kPinnedKey));
    control<SwitchButton>("autoUpdates")->click();
    EXPECT_TRUE(settings.defaults().boolForKey(kAutoUpdatesKey));
}

TEST_F(SettingsPagesTest, appearanceLanguageAndCornerRadiusTakeEffectAtOnce) {
    const ShareableWindow window = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    // The float is opened before any setting changes, so the checks below show that an existing
    // float follows and not only a new one.
    ASSERT_TRUE(open(QStringLiteral("window:%1").arg(window.windowID)).value("ok").toBool());
    auto floating = std::dynamic_pointer_cast<OVFloat>(app->registry().floats().at(0));
    // Pins the starting radius at 12; without it the 24 below might not be a change.
    ASSERT_DOUBLE_EQ(floating->describe().value("radius").toDouble(), 12);
    onPage(1);

    pick("radius", "24 pt");
    EXPECT_DOUBLE_EQ(settings.defaults().doubleForKey(kRadiusKey), 24);
    EXPECT_DOUBLE_EQ(floating->describe().value("radius").toDouble(), 24);

    // The look has to be light beforehand, or the check after the pick would prove nothing.
    ASSERT_FALSE(app->appearanceController()->isDark());
    pick("appearance", "Dark");
    EXPECT_EQ(settings.defaults().stringForKey(kAppearanceKey), QStringLiteral("dark"));
    EXPECT_TRUE(app->appearanceController()->isDark());

    pick("language", "Deutsch");
    // Heading, menu bar and page are checked apart, because each has to take up the new language
    // while the window stays open.
    EXPECT_EQ(app->mainWindow()->heading()->fullText(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(app->mainWindow()->menuBar()->actions().value(1)->text(),
              QStringLiteral("Neues Float"));
    ASSERT_NE(control<QComboBox>("language"), nullptr) << "the page is built again";
    EXPECT_EQ(control<QComboBox>("language")->currentText(), QStringLiteral("Deutsch"));
    // "Dunkel" shows two things at once: the dark choice made earlier survived the rebuild, and
    // the item texts are translated.
    EXPECT_EQ(control<QComboBox>("appearance")->currentText(), QStringLiteral("Dunkel"));
}

TEST_F(SettingsPagesTest, hidingTheMenuBarIconRemovesTheItemAndSaysHowToComeBack) {
    onPage(1);
    ASSERT_TRUE(app->statusItem()->present());
    control<SwitchButton>("hideMenuBarIcon")->click();
    // Lets the change finish before the item, the window and the page's notes are examined.
    settle();
    EXPECT_FALSE(app->statusItem()->present());
    EXPECT_TRUE(app->mainWindow()->resident()->isHidden());
    EXPECT_TRUE(
        pageNotes().contains(QStringLiteral("Start Overpane again to show its main window.")));
    // Looked up again, since the page may have been rebuilt to add the note; the new switch has to
    // show the stored state.
    ASSERT_NE(control<SwitchButton>("hideMenuBarIcon"), nullptr);
    EXPECT_TRUE(control<SwitchButton>("hideMenuBarIcon")->isChecked());

    // The way back matters as much: the same switch must restore the item and take the note away.
    control<SwitchButton>("hideMenuBarIcon")->click();
    settle();
    EXPECT_TRUE(app->statusItem()->present());
    EXPECT_FALSE(
        pageNotes().contains(QStringLiteral("Start Overpane again to show its main window.")));
}

TEST_F(SettingsPagesTest, theLoginRowShowsTheServicesStatus) {
    struct Case {
        LoginItemStatus status;
        bool on;
        bool enabled;
        bool unavailableNote;
        bool approvalRow;
    };
    // Only Enabled shows the switch on. RequiresApproval leaves it off but usable and adds the
    // button to the settings, while NotFound alone disables the switch and shows the note.
    const Case cases[] = {
        {LoginItemStatus::NotRegistered, false, true, false, false},
        {LoginItemStatus::Enabled, true, true, false, false},
        {LoginItemStatus::RequiresApproval, false, true, false, true},
        {LoginItemStatus::NotFound, false, false, true, false},
    };
    for (const Case& c : cases) {
        // Set before the page is opened, so that the row is drawn from this case's status and not
        // from the previous one's.
        loginItems().setStatus(c.status);
        onPage(1);
        SwitchButton* login = control<SwitchButton>("start-at-login");
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->isChecked(), c.on) << int(c.status);
        EXPECT_EQ(login->isEnabled(), c.enabled) << int(c.status);
        EXPECT_EQ(pageNotes().contains(QStringLiteral("Login item unavailable")), c.unavailableNote)
            << int(c.status);
        // The button must be missing in the other cases, not merely disabled, so its presence is
        // compared with the expected flag.
        EXPECT_EQ(control<QPushButton>("open-login-items") != nullptr, c.approvalRow)
            << int(c.status);
    }
}

TEST_F(SettingsPagesTest, turningStartAtLoginOnAndOff) {
    std::vector<std::pair<QString, QString>> notices;
    // Catches notices in the local vector and keeps the earlier sink. The lambda refers to that
    // vector, so the sink has to be put back before the test returns; an ASSERT added in between
    // could return too early and skip that.
    const NoticeSink before = SetNoticeSink([&](const QString& title, const QString& text) {
        notices.push_back({title, text});
    });
    onPage(1);
    control<SwitchButton>("start-at-login")->click();
    EXPECT_EQ(loginItems().registerCount(), 1);
    EXPECT_TRUE(control<SwitchButton>("start-at-login")->isChecked());
    // Using the switch also records that the login item has been set up.
    EXPECT_TRUE(settings.defaults().boolForKey(kLoginItemInitializedKey));

    // A failure says why, and the switch shows what the service says.
    loginItems().setUnregisterError(
        PlatformError{QStringLiteral("LoginItemErrorDomain"), 1, QStringLiteral("Read-only"), {}});
    control<SwitchButton>("start-at-login")->click();
    EXPECT_EQ(notices, (std::vector<std::pair<QString, QString>>{{"Start at login", "Read-only"}}));
    // Unregistering failed, so the service still has the item enabled and the switch goes back to
    // on in spite of the click.
    EXPECT_TRUE(control<SwitchButton>("start-at-login")->isChecked());

    // Needing approval, turning it on opens where it is approved instead.
    loginItems().setStatus(LoginItemStatus::RequiresApproval);
    // The status was changed behind the page's back, so the row is drawn again before it is
    // clicked.
    app->mainWindow()->redraw();
    control<SwitchButton>("start-at-login")->click();
    EXPECT_EQ(loginItems().openSettingsCount(), 1);
    // Still 1 from the first click: with approval pending, the click opens the settings and does
    // not register a second time.
    EXPECT_EQ(loginItems().registerCount(), 1);
    control<QPushButton>("open-login-items")->click();
    // The row's own button leads to the same settings and raises the count from 1 to 2.
    EXPECT_EQ(loginItems().openSettingsCount(), 2);
    SetNoticeSink(before);
}

TEST_F(SettingsPagesTest, comingToTheFrontRedrawsTheLoginRowOnlyWhenItsStatusChanged) {
    onPage(1);
    // Kept only to compare addresses: the same pointer means the row was not rebuilt. After a
    // rebuild the old switch may be gone, so it is not dereferenced.
    SwitchButton* before = control<SwitchButton>("start-at-login");
    app->applicationDidBecomeActive();
    EXPECT_EQ(control<SwitchButton>("start-at-login"), before) << "same status: no rebuild";
    loginItems().setStatus(LoginItemStatus::Enabled);  // changed in the desktop's settings
    app->applicationDidBecomeActive();
    ASSERT_NE(control<SwitchButton>("start-at-login"), before);
    EXPECT_TRUE(control<SwitchButton>("start-at-login")->isChecked());
}

TEST_F(SettingsPagesTest, theExperimentalPageHasTheRenderingSwitchAndThePermissionRow) {
    onPage(3);
    ASSERT_NE(control<SwitchButton>("keepRendering"), nullptr);
    EXPECT_TRUE(control<SwitchButton>("keepRendering")->isChecked());
    // Found on just above, so the click has to store false.
    control<SwitchButton>("keepRendering")->click();
    EXPECT_FALSE(settings.defaults().boolForKey(kKeepRenderingKey));
    QPushButton* permission = control<QPushButton>("screen-permission-settings");
    ASSERT_NE(permission, nullptr);
    EXPECT_TRUE(permission->isEnabled());
    EXPECT_EQ(permission->text(), QStringLiteral("Open System Settings"));
    const QLabel* privacy = control<QLabel>("screen-permission-privacy");
    ASSERT_NE(privacy, nullptr);
    EXPECT_EQ(privacy->text(),
              QStringLiteral("Privacy: Screen images are processed and displayed on this computer "
                             "only. They are not uploaded or saved as video recordings, and they "
                             "are not included in update requests."));
    EXPECT_NE(control<QLabel>("screen-permission-purpose"), nullptr);
    EXPECT_TRUE(control<QLabel>("screen-permission-control")->text().contains("Screen Recording"));

    // A desktop that asks no permission has nowhere to send the user.
    app.reset();
    // Set before the new application is made, so that it meets a desktop without such a settings
    // page from the start.
    scene().setScreenCaptureSettingsLocation(std::nullopt);
    app = std::make_unique<OVApp>(CurrentPlatform(), settings.defaults());
    // Has to come before launching finishes; onPage then shows the main window itself.
    app->setShowsMainAtLaunch(false);
    app->applicationDidFinishLaunching();
    onPage(3);
    // The button stays on the page but is disabled, and the text beside it names X11 instead of
    // the Screen Recording permission.
    EXPECT_FALSE(control<QPushButton>("screen-permission-settings")->isEnabled());
    EXPECT_TRUE(control<QLabel>("screen-permission-control")->text().contains("X11"));
}

}  // namespace
