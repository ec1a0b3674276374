// The application on a simulated desktop that can do what a Wayland backend can: displays only,
// through a system chooser, and floats that cannot keep themselves above others.

#include "app/OVApp.h"
#include "capture/CaptureFixture.h"
#include "core/Notice.h"
#include "core/TestDefaults.h"
#include "floats/OVFloat.h"
#include "history/HistoryEntry.h"
#include "history/OVHistory.h"
#include "picking/GalleryArrangement.h"
#include "picking/OVGalleryFilter.h"
#include "picking/OVGalleryGrid.h"
#include "picking/OVPicker.h"
#include "picking/OVSourceGallery.h"
#include "ui/AppMenus.h"
#include "ui/MainWindow.h"
#include "ui/OVHome.h"
#include "ui/OVSourceCard.h"
#include "ui/StatusItem.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace {

// What a notice said.
struct SeenNotice {
    QString title;
    QString text;
};

// One display, a second one beside it, windows of two applications and desktops, on a platform
// claiming what `abilities` says; notices and the picker's alerts are recorded.
class PortalDesktopTest : public CaptureTest {
  protected:
    // The base SetUp has to run first: it installs the simulated platform and adds the main
    // display, and scene(), service() and `display` mean nothing before that.
    void SetUp() override {
        CaptureTest::SetUp();
        // Starts at x = 1600, exactly where the 1600-wide built-in display ends, so the two touch
        // without overlapping. The grant tests match a shared monitor against this frame.
        side = scene().addDisplay({0, QRectF(1600, 0, 1000, 800), "Side", {}, 1.0});
        // The base fixture has already added one desktop to this display, so there are two that a
        // gallery could offer as cards.
        scene().addDesktop(display);
        addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
        addWindow(502, QRectF(100, 100, 200, 100), Qt::green);
        // The sink's closure holds `this`, so TearDown must put the previous sink back before the
        // fixture is destroyed.
        previousSink = SetNoticeSink([this](const QString& title, const QString& text) {
            notices.push_back({title, text});
        });
        settings.defaults().setString(kAppearanceKey, QStringLiteral("light"));
    }
    // Order matters here. The timer stops first so that no tick looks at the picker during the
    // shutdown; the application goes next, while the platform it was built on is still installed;
    // settle() then delivers what it left queued, which needs the simulated service; the base
    // uninstalls the platform last.
    void TearDown() override {
        alertWatch.stop();
        app.reset();
        settle();
        SetNoticeSink(previousSink);
        CaptureTest::TearDown();
    }
    /// Launches the application on a platform with those abilities.
    void launch(std::optional<PlatformAbilities> abilities, bool systemChooser) {
        // Abilities and chooser are set before the application is built, so that it never sees
        // other values. No abilities at all (std::nullopt) stands for a backend that can do
        // everything, as aFullBackendOffersBothKinds shows.
        sim->setAbilities(abilities);
        service().setSystemChooser(systemChooser);
        app = std::make_unique<OVApp>(CurrentPlatform(), settings.defaults());
        // Has to precede applicationDidFinishLaunching(). Tests that need the main window show it
        // themselves, as offers() does.
        app->setShowsMainAtLaunch(false);
        app->applicationDidFinishLaunching();
        // Polling each millisecond also works while an alert runs its own event loop: the timer
        // still fires there, so an alert that blocks its caller is answered instead of hanging the
        // test.
        QObject::connect(&alertWatch, &QTimer::timeout, [this] { answerAlert(); });
        alertWatch.start(1);
    }
    void answerAlert() {
        // A tick may come when there is no application, no picker or no alert; each of these gives
        // null and the tick does nothing.
        QMessageBox* box = app && app->picker() ? app->picker()->confirmationWindow() : nullptr;
        if (box != nullptr && box->isVisible() && !box->buttons().isEmpty()) {
            // The texts are copied before the click, because the click may dismiss the box. The
            // visibility test above keeps a box that is already dismissed from being recorded
            // again.
            alerts.push_back({box->text(), box->informativeText()});
            box->buttons().front()->click();
        }
    }
    /// Titles of a list of actions; "-" for a separator, the shortcut's keys left out.
    static QStringList Titles(const QList<QAction*>& actions) {
        QStringList titles;
        for (QAction* action : actions) {
            // Qt puts the shortcut after a tab in an action's text: "View history\tCtrl+H" gives
            // "View history". A text without a tab comes back whole.
            titles << (action->isSeparator() ? QStringLiteral("-")
                                             : action->text().section(QLatin1Char('\t'), 0, 0));
        }
        return titles;
    }
    /// The creation entries of the "New float" menu, the status menu and the home view.
    struct Offers {
        QStringList mainMenu;
        QStringList statusMenu;
        QStringList homeCards;
    };
    // Gathers the three places from the running application instead of from the functions that
    // build them, so a test compares what a user would be offered.
    Offers offers() {
        Offers seen;
        // launch() keeps the main window from opening, so it is shown here and its events are
        // processed before the menu bar and the home view are read.
        app->showMain();
        QApplication::processEvents();
        for (QAction* menu : app->mainWindow()->menuBar()->actions()) {
            // The menu is found by its title. If none has it, mainMenu stays empty and the
            // caller's comparison fails.
            if (menu->text() == QStringLiteral("New float")) {
                seen.mainMenu = Titles(menu->menu()->actions());
            }
        }
        // Asks the status item to bring its menu up to date, as when a user opens it; the actions
        // are read only after that.
        app->statusItem()->menuNeedsUpdate();
        // Keeps the first two entries. Where regions are offered these are the two creation
        // entries; where they are not, the second one is the separator, which is why a test
        // expects "-" there.
        seen.statusMenu = Titles(app->statusItem()->menu()->actions()).mid(0, 2);
        for (OVHome* home : app->mainWindow()->document()->findChildren<OVHome*>()) {
            for (OVSourceCard* card : home->cards()) {
                seen.homeCards << card->text();
            }
        }
        return seen;
    }
    // Returns null when no gallery appears within settleUntil's wait. A function with a result
    // cannot use ASSERT, so callers check the pointer before they use it.
    OVSourceGallery* openGallery() {
        app->createKind(0);
        EXPECT_TRUE(settleUntil([&] { return app->picker()->gallery() != nullptr; }));
        return app->picker()->gallery();
    }
    static QStringList VisibleCards(const QList<OVSourceCardButton*>& cards) {
        QStringList names;
        for (OVSourceCardButton* card : cards) {
            // isHidden() tells whether the card itself was hidden, whereas isVisible() would also
            // be false for a card inside a section or window that is not on show.
            if (!card->isHidden()) {
                names << card->text();
            }
        }
        return names;
    }
    static bool ChoosesWithTheSystem(const OVSourceCardButton* card) {
        return std::holds_alternative<SystemChooserItem>(card->item);
    }
    // Gives the first card that stands for the system chooser, or null without one; null is the
    // expected answer on a platform that has no chooser.
    OVSourceCardButton* systemCard(OVSourceGallery& gallery) {
        for (OVSourceCardButton* card : gallery.cards()) {
            if (ChoosesWithTheSystem(card)) {
                return card;
            }
        }
        return nullptr;
    }
    // The registry holds floats under a more general type. Callers first wait until it is no
    // longer empty, since a float arrives there some time after the click.
    std::shared_ptr<OVFloat> floatAt(std::size_t i) {
        return std::dynamic_pointer_cast<OVFloat>(app->registry().floats().at(i));
    }

    DisplayID side = 0;
    ScopedTestDefaults settings;
    // Null until launch(), so that a test can add windows or script answers before the application
    // exists.
    std::unique_ptr<OVApp> app;
    NoticeSink previousSink;
    std::vector<SeenNotice> notices;
    // Filled by answerAlert() from the picker's message boxes: `title` is the box's main text and
    // `text` its informative text. Notices that go through the sink are kept apart in `notices`.
    std::vector<SeenNotice> alerts;
    QTimer alertWatch;
};

TEST_F(PortalDesktopTest, menusHomeAndShortcutsOfferNoRegionWithoutRegions) {
    launch(PortalMonitorAbilities(), true);
    const Offers seen = offers();
    EXPECT_EQ(seen.mainMenu, (QStringList{"New Window float", "-", "View history"}));
    EXPECT_EQ(seen.statusMenu, (QStringList{"New Window float", "-"}));
    EXPECT_EQ(seen.homeCards, QStringList{"New Window float"});

    // The region shortcut, should a binding fire it, starts nothing.
    app->performShortcut(1);
    // Gives queued events time to open something, so that the two checks below would notice a
    // gallery or overlay that came late.
    settle();
    EXPECT_EQ(app->picker()->gallery(), nullptr);
    EXPECT_TRUE(app->picker()->overlays().isEmpty());
}

// The counterpart of the test above: with every ability and no system chooser, the region entry
// appears in all three places.
TEST_F(PortalDesktopTest, aFullBackendOffersBothKinds) {
    launch(std::nullopt, false);
    const Offers seen = offers();
    EXPECT_EQ(seen.mainMenu,
              (QStringList{"New Window float", "New Region float", "-", "View history"}));
    EXPECT_EQ(seen.statusMenu, (QStringList{"New Window float", "New Region float"}));
    EXPECT_EQ(seen.homeCards, (QStringList{"New Window float", "New Region float"}));
}

TEST_F(PortalDesktopTest, theGalleryShowsDisplaysAndTheSystemDialogOnly) {
    launch(PortalMonitorAbilities(), true);
    OVSourceGallery* gallery = openGallery();
    ASSERT_NE(gallery, nullptr);
    EXPECT_EQ(VisibleCards(gallery->targets()->cards()),
              (QStringList{"Built-in", "Side", "Choose with the system dialog…"}))
        << "no desktop cards";
    // `results` holds the window cards. The scene does have two windows, so an empty list shows
    // that they were left out and not that there was nothing to list.
    EXPECT_TRUE(gallery->results()->cards().isEmpty());
    EXPECT_EQ(gallery->filters().size(), 1) << "no application chips";
    EXPECT_FALSE(gallery->windowScroll()->isVisible());
    // One filter still exists, but a single filter leaves nothing to choose between, so it is not
    // shown.
    EXPECT_FALSE(gallery->filters().front()->isVisible());
    EXPECT_FALSE(gallery->regionButton()->isVisible());
    EXPECT_TRUE(gallery->selectButton()->isVisible());
    EXPECT_EQ(gallery->window()->height(), int(kCompactGalleryHeight))
        << "no room is kept for the window sections";
}

TEST_F(PortalDesktopTest, withoutASystemChooserThereIsNoSuchCard) {
    launch(std::nullopt, false);
    OVSourceGallery* gallery = openGallery();
    ASSERT_NE(gallery, nullptr);
    EXPECT_EQ(systemCard(*gallery), nullptr);
    EXPECT_FALSE(gallery->results()->cards().isEmpty()) << "windows are offered here";
    EXPECT_TRUE(gallery->regionButton()->isVisible());
}

TEST_F(PortalDesktopTest, aGrantedMonitorOpensItsDisplayWithTheToken) {
    launch(PortalMonitorAbilities(), true);
    // `kind` keeps its default here, which is taken as a monitor; the window test sets it
    // explicitly. Position and size repeat the frame of "Side", and by these the display is
    // recognised.
    SystemChoice granted;
    granted.position = QPointF(1600, 0);
    granted.size = QSizeF(1000, 800);
    granted.restoreToken = QStringLiteral("token-side");
    // The answer is scripted before the click that asks for it, since the simulated chooser
    // replies from this script.
    service().scriptSystemChoice(granted);
    OVSourceGallery* gallery = openGallery();
    ASSERT_NE(gallery, nullptr);
    gallery->selectCard(systemCard(*gallery));
    gallery->selectButton()->click();
    ASSERT_TRUE(settleUntil([&] { return !app->registry().floats().empty(); }));

    EXPECT_EQ(service().systemChooserRequests(), 1);
    EXPECT_TRUE(alerts.empty());
    const std::shared_ptr<OVSource> source = floatAt(0)->source();
    EXPECT_EQ(source->kind(), OVSourceKind::Display);
    EXPECT_EQ(source->display()->displayID, side);
    EXPECT_EQ(source->restoreToken(), QStringLiteral("token-side"));
    // A registered float does not yet prove that a stream exists, so the stream gets a wait of its
    // own before its filter is read.
    ASSERT_TRUE(settleUntil([&] { return lastStream() != nullptr; }));
    EXPECT_EQ(lastStream()->filter().restoreToken, QStringLiteral("token-side"))
        << "the stream asks with the grant, so the user is not asked again";
}

TEST_F(PortalDesktopTest, aGrantedWindowOpensAFloatThatComesBackFromHistoryWithItsToken) {
    launch(PortalMonitorAbilities(), true);
    const ShareableWindow window = addWindow(503, QRectF(200, 200, 800, 600), Qt::blue);
    // Ties the token to the window in the scene, so that a stream opened with this token has a
    // window to show.
    scene().setGrantedWindow(QStringLiteral("token-win"), window.windowID);
    SystemChoice granted;
    granted.kind = SystemChoice::Kind::Window;
    granted.size = QSizeF(800, 600);
    granted.restoreToken = QStringLiteral("token-win");
    granted.identifier = QStringLiteral("stream-7");
    service().scriptSystemChoice(granted);
    OVSourceGallery* gallery = openGallery();
    ASSERT_NE(gallery, nullptr);
    // Calls the gallery's selection callback directly, without a card or button; the path through
    // the buttons is covered by the monitor test.
    gallery->selected(SystemChooserItem{});
    ASSERT_TRUE(settleUntil([&] { return !app->registry().floats().empty(); }));
    EXPECT_TRUE(alerts.empty());
    const std::shared_ptr<OVFloat> shown = floatAt(0);
    EXPECT_TRUE(OVIsGrantedWindow(*shown->source()));
    EXPECT_EQ(shown->source()->name(), QStringLiteral("Shared window"));
    EXPECT_EQ(shown->source()->size(), QSizeF(800, 600));
    ASSERT_TRUE(settleUntil([&] { return lastStream() != nullptr; }))
        << shown->status().toStdString();
    EXPECT_EQ(lastStream()->filter().kind, ContentFilter::Kind::SystemGrant);
    EXPECT_EQ(lastStream()->filter().restoreToken, QStringLiteral("token-win"));

    // The entry is copied, so its values can still be used for the restore after the float is
    // closed.
    const OVHistoryEntry entry = app->history()->entries().front();
    EXPECT_EQ(entry.value(kHistoryGrant).toString(), QStringLiteral("stream-7"));
    EXPECT_EQ(entry.value(kHistoryRestoreToken).toString(), QStringLiteral("token-win"));
    EXPECT_FALSE(entry.contains(kHistoryWindow)) << "no window number to confuse with another";

    // The registry must be empty before the restore. Otherwise the wait further down would be
    // satisfied by the old float.
    shown->close();
    settle();
    ASSERT_TRUE(app->registry().floats().empty());
    const QJsonObject restored = app->handleInstanceRequest(
        {{"command", "restore"}, {"id", entry.value(kHistoryID).toString()}});
    ASSERT_TRUE(restored.value("ok").toBool()) << restored.value("error").toString().toStdString();
    ASSERT_TRUE(settleUntil([&] { return !app->registry().floats().empty(); }));
    EXPECT_TRUE(OVIsGrantedWindow(*floatAt(0)->source()));
    // The closed float's stream had the same filter kind and the same token, so those alone cannot
    // tell the streams apart. Requiring two streams made ensures that the last one belongs to the
    // restored float.
    ASSERT_TRUE(settleUntil([&] {
        return lastStream() && lastStream()->filter().kind == ContentFilter::Kind::SystemGrant &&
               service().streamsMade() == 2;
    }));
    EXPECT_EQ(lastStream()->filter().restoreToken, QStringLiteral("token-win"))
        << "the restored float asks with the grant, so the user is not asked again";
    EXPECT_EQ(service().systemChooserRequests(), 1);
    EXPECT_EQ(app->history()->entries().size(), 1u) << "the same grant is one entry";
}

TEST_F(PortalDesktopTest, listedWindowsAreOfferedOnlyWhereThePortalSharesWindows) {
    const QString listing = QStringLiteral("compositor's toplevel list");
    // Both cases run in one test, each with its own application, so the abilities are set anew
    // before each launch.
    for (const bool portalWindows : {false, true}) {
        SCOPED_TRACE(portalWindows ? "the portal shares windows" : "monitors only");
        launch(PortalDesktopAbilities(listing, portalWindows), true);
        OVSourceGallery* gallery = openGallery();
        ASSERT_NE(gallery, nullptr);
        // The two windows that SetUp adds, 501 and 502, or none.
        EXPECT_EQ(VisibleCards(gallery->results()->cards()).size(), portalWindows ? 2 : 0);
        EXPECT_EQ(gallery->windowScroll()->isVisible(), portalWindows);
        EXPECT_EQ(gallery->filters().size(), 1) << "no application chips either way";
        EXPECT_FALSE(gallery->regionButton()->isVisible());
        // Ends the round completely: the gallery is cancelled and the application destroyed before
        // the next launch() changes the platform's abilities.
        app->picker()->cancel();
        app.reset();
        settle();
    }
}

TEST_F(PortalDesktopTest, aListedWindowIsChosenInTheSystemDialog) {
    launch(PortalDesktopAbilities(QStringLiteral("compositor's toplevel list"), true), true);
    const QString refused = QStringLiteral("Screen sharing was declined.");
    // No choice together with an error plays a user who declines, so the request ends in an alert
    // whose text can be checked.
    service().scriptSystemChoice(std::nullopt, MakeStreamError(kStreamErrorUserDeclined, refused));
    OVSourceGallery* gallery = openGallery();
    ASSERT_NE(gallery, nullptr);
    ASSERT_FALSE(gallery->results()->cards().isEmpty());
    OVSourceCardButton* window = gallery->results()->cards().front();
    // The card carries a listed window and not the chooser item, so the chooser request counted
    // below comes from selecting an ordinary window card.
    ASSERT_TRUE(std::holds_alternative<ShareableWindow>(window->item));
    EXPECT_TRUE(window->preview().isNull()) << "no still previews, as for display cards";
    gallery->selectCard(window);
    gallery->selectButton()->click();
    ASSERT_TRUE(settleUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(service().systemChooserRequests(), 1) << "the portal's dialog chooses the window";
    EXPECT_EQ(alerts[0].text, refused);
    EXPECT_EQ(lastStream(), nullptr) << "no stream of the listed window itself";
    EXPECT_TRUE(app->registry().floats().empty());
}

// A grant that opens no float ends in the picker's alert, saying why.
struct FailedGrant {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    // Either a choice that cannot be used or none; in the latter case `error` says why.
    std::optional<SystemChoice> choice;
    MaybeError error;
    QString informative;
};

class PortalGrantFailureTest : public PortalDesktopTest,
                               public ::testing::WithParamInterface<FailedGrant> {};

std::vector<FailedGrant> FailedGrants() {
    SystemChoice elsewhere;
    // The two displays together reach x = 1600 + 1000 = 2600, so a monitor at x = 5000 matches
    // neither, although its size equals that of "Side".
    elsewhere.position = QPointF(5000, 0);
    elsewhere.size = QSizeF(1000, 800);
    const QString refused = QStringLiteral(
        "Screen sharing was declined in the desktop's sharing "
        "dialog. Choose the source again to share it.");
    return {
        {"refused", std::nullopt, MakeStreamError(kStreamErrorUserDeclined, refused), refused},
        {"unknownMonitor", elsewhere, std::nullopt,
         "The shared screen is none of the listed displays."},
    };
}

TEST_P(PortalGrantFailureTest, endsInAnAlertAndOpensNothing) {
    const FailedGrant& c = GetParam();
    launch(PortalMonitorAbilities(), true);
    service().scriptSystemChoice(c.choice, c.error);
    OVSourceGallery* gallery = openGallery();
    ASSERT_NE(gallery, nullptr);
    gallery->selected(SystemChooserItem{});
    ASSERT_TRUE(settleUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts[0].title, QStringLiteral("Source unavailable"));
    EXPECT_EQ(alerts[0].text, c.informative);
    // The alert has been answered by now; settling once more would let a wrongly opened float
    // reach the registry before it is checked.
    settle();
    EXPECT_TRUE(app->registry().floats().empty());
    EXPECT_EQ(app->picker()->gallery(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Grants, PortalGrantFailureTest, ::testing::ValuesIn(FailedGrants()),
                         [](const ::testing::TestParamInfo<FailedGrant>& info) {
                             // Names the cases by word instead of by index, so a failure reads
                             // ".../refused" or ".../unknownMonitor".
                             return std::string(info.param.name);
                         });

TEST_F(PortalDesktopTest, theFirstFloatOfARunTellsOnceHowToKeepFloatsOnTop) {
    launch(PortalMonitorAbilities(), true);
    // Two floats in one run: the first brings the notice, the second must not repeat it.
    for (int i = 0; i < 2; ++i) {
        const QJsonObject reply = app->handleInstanceRequest(
            {{"command", "open"}, {"source", QStringLiteral("display:%1").arg(side)}});
        ASSERT_TRUE(reply.value("ok").toBool());
        settle();
    }
    // Both floats have to be open, or a single notice would prove nothing about the second.
    ASSERT_EQ(app->registry().floats().size(), 2u);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, QStringLiteral("Keeping floats on top"));
    EXPECT_TRUE(notices[0].text.contains(QStringLiteral("app_id local.ovpane.Overpane")))
        << notices[0].text.toStdString();
}

// Opens the same display as the test above, but on a platform with every ability, so the missing
// notice is due to the abilities and not to the source.
TEST_F(PortalDesktopTest, floatsThatStayAboveNeedNoHint) {
    launch(std::nullopt, false);
    const QJsonObject reply = app->handleInstanceRequest(
        {{"command", "open"}, {"source", QStringLiteral("display:%1").arg(side)}});
    ASSERT_TRUE(reply.value("ok").toBool());
    settle();
    EXPECT_TRUE(notices.empty());
}

}  // namespace
