// The main window and the application around it on the simulated desktop: the document fit, the
// sidebar, the pages, starting a float, the status item and its menu, and the appearance.

#include "app/AppFixture.h"
#include "core/ElidedLabel.h"
#include "core/TestDefaults.h"
#include "floats/OVFloat.h"
#include "picking/OVPicker.h"
#include "ui/AppMenus.h"
#include "ui/Appearance.h"
#include "ui/MainWindow.h"
#include "ui/OVColor.h"
#include "ui/OVHome.h"
#include "ui/PreferenceRow.h"
#include "ui/StatusItem.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>

namespace {

// Runs the whole application on the simulated desktop and checks that settings, registry, page and
// status menu stay in step. A test usually changes something through one of these, lets the event
// loop run, then reads the others. The page's views are replaced when it is rebuilt, so they are
// looked up again through onPage() after a change. The status menu is likewise filled on request,
// by menuNeedsUpdate(), before its actions are read.
class MainWindowTest : public AppTest {
  protected:
    // Runs the event loop once after showing, so that pending layout work is done before a test
    // reads sizes or views.
    MainWindow* shown() {
        app->showMain();
        QApplication::processEvents();
        return app->mainWindow();
    }
    void openWindowFloat(ProcessID pid) {
        // The last digit of the pid shifts the window sideways, so 501 starts at x 60 and 502 at x
        // 110.
        const ShareableWindow window =
            addWindow(pid, QRectF(10 + pid % 10 * 50, 10, 800, 600), Qt::red);
        const QJsonObject reply = open(QStringLiteral("window:%1").arg(window.windowID));
        // A failing ASSERT leaves only this helper, not the test that called it. Callers that go
        // on to use floatAt() should therefore check the number of floats first.
        ASSERT_TRUE(reply.value("ok").toBool());
    }
    // The index is the position in the registry. at() throws when it is out of range, and the cast
    // gives null for an item that is not an OVFloat.
    std::shared_ptr<OVFloat> floatAt(std::size_t i) {
        return std::dynamic_pointer_cast<OVFloat>(app->registry().floats().at(i));
    }
    // Searches below the document only, so buttons in the sidebar are not found. Without a name it
    // returns every view of the type.
    template <typename View>
    QList<View*> onPage(const QString& name = QString()) {
        return app->mainWindow()->document()->findChildren<View*>(name);
    }
    // The status menu as it opens: each entry's title, or "-" for a separator.
    QStringList statusMenu() {
        // The menu is never popped up here, so the refresh that goes with opening it is asked for
        // directly.
        app->statusItem()->menuNeedsUpdate();
        QStringList titles;
        for (QAction* action : app->statusItem()->menu()->actions()) {
            // The keys of a global shortcut follow the title after a tab.
            titles << (action->isSeparator() ? QStringLiteral("-")
                                             : action->text().section(QLatin1Char('\t'), 0, 0));
        }
        return titles;
    }
};

TEST(MainWindow, anEmptyPageFillsTheVisibleAreaAndItsContentIs1High) {
    ScopedTestDefaults settings;
    MainWindow window(settings.defaults());  // no page builder: every page is empty
    window.show();
    window.redraw();
    QApplication::processEvents();
    const QSize visible = window.scroll()->viewport()->size();
    // Makes sure the window has been laid out; otherwise the comparisons below could agree on
    // sizes that mean nothing.
    ASSERT_GT(visible.height(), 200);
    // The same minimum width of 200 that FitDocument applies, with the height of the visible area
    // because the page is empty.
    EXPECT_EQ(window.document()->size(), QSize(std::max(visible.width(), 200), visible.height()));
    EXPECT_EQ(window.content()->height(), 1);
    EXPECT_EQ(window.content()->pos(), QPoint(64, 18));  // 808 points visible
}

TEST_F(MainWindowTest, thePageMarginFollowsTheVisibleWidth) {
    MainWindow* window = shown();
    // If the window takes both widths as asked, the 212 sidebar leaves about 588 and 888, one on
    // each side of the 680 limit.
    for (int width : {800, 1100}) {
        window->resize(width, window->height());
        QApplication::processEvents();
        // Measured from the viewport and not worked out from the window, so a scroll bar that
        // takes up width does not upset the expected margin.
        const int visible = window->scroll()->viewport()->width();
        EXPECT_EQ(window->content()->x(), visible >= 680 ? 64 : 26) << width;
        EXPECT_EQ(window->content()->width(), visible - 2 * window->content()->x()) << width;
    }
}

TEST_F(MainWindowTest, collapsingTheSidebarHidesTheHeadingAndExpandingRestoresBoth) {
    MainWindow* window = shown();
    EXPECT_EQ(window->objectName(), QStringLiteral("library-window"));
    window->toggleSidebar();
    EXPECT_EQ(window->sidebarWidth(), 0);
    // isHidden() reports whether the widget itself was hidden, whereas isVisible() would also be
    // false because of a hidden parent.
    EXPECT_TRUE(window->sidebar()->isHidden());
    EXPECT_TRUE(window->heading()->isHidden());
    EXPECT_EQ(window->scroll()->x(), 0);

    window->toggleSidebar();
    EXPECT_EQ(window->sidebarWidth(), 212);
    EXPECT_FALSE(window->sidebar()->isHidden());
    EXPECT_FALSE(window->heading()->isHidden());
    // The page area moves back to exactly where the sidebar ends, so the earlier width was
    // restored and not just some width.
    EXPECT_EQ(window->scroll()->x(), 212);
}

TEST_F(MainWindowTest, myFloatsShowsTheHomeViewUntilAFloatOpens) {
    MainWindow* window = shown();
    EXPECT_EQ(window->heading()->fullText(), QStringLiteral("My floats"));
    EXPECT_FALSE(window->footer()->isHidden());
    // The home view stands in for the list only while there are no floats, so neither the rows nor
    // the button for all floats may exist beside it.
    EXPECT_EQ(onPage<OVHome>().size(), 1);
    EXPECT_TRUE(onPage<QPushButton>(QStringLiteral("toggle-all")).isEmpty());
    EXPECT_TRUE(onPage<PreferenceRow>().isEmpty());

    openWindowFloat(501);
    // Stops the test here if opening failed, before floatAt(0) is used below.
    ASSERT_EQ(app->registry().floats().size(), 1u);
    EXPECT_TRUE(onPage<OVHome>().isEmpty());
    QStringList creation;
    // Picks the creation buttons by their text, since the page also holds the row buttons and the
    // one for all floats.
    for (QPushButton* button : onPage<QPushButton>()) {
        if (button->text().startsWith(QStringLiteral("New "))) {
            creation << button->text();
        }
    }
    EXPECT_EQ(creation, (QStringList{QStringLiteral("New Window float"),
                                     QStringLiteral("New Region float")}));
    const QList<PreferenceRow*> rows = onPage<PreferenceRow>();
    ASSERT_EQ(rows.size(), 1);
    // fullText() is the name before any cutting, so the check does not depend on the label's
    // width.
    EXPECT_EQ(rows[0]->findChild<ElidedLabel*>()->fullText(), floatAt(0)->source()->name());
    EXPECT_EQ(rows[0]->findChildren<QPushButton*>().size(), 3);
    QPushButton* visibility = rows[0]->findChild<QPushButton*>(QStringLiteral("float-visibility"));
    ASSERT_NE(visibility, nullptr);
    // The tip names what a click will do, not the present state: a visible float offers "Hide".
    EXPECT_EQ(visibility->toolTip(), QStringLiteral("Hide"));
    const QList<QPushButton*> all = onPage<QPushButton>(QStringLiteral("toggle-all"));
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0]->text(), QStringLiteral("Hide all floats"));

    // The row's button acts on the float, and the page follows.
    visibility->click();
    // The click may rebuild the page, so the buttons below are looked up again and the earlier
    // visibility pointer is not used any more.
    QApplication::processEvents();
    EXPECT_TRUE(floatAt(0)->hidden());
    EXPECT_EQ(onPage<QPushButton>(QStringLiteral("toggle-all")).value(0)->text(),
              QStringLiteral("Show all floats"));
    EXPECT_EQ(onPage<QPushButton>(QStringLiteral("float-visibility")).value(0)->toolTip(),
              QStringLiteral("Show"));
}

TEST_F(MainWindowTest, pagesFromTheSidebarAndAnUnknownIndexShowAbout) {
    MainWindow* window = shown();
    window->findChild<QPushButton*>(QStringLiteral("nav-shortcuts"))->click();
    // processEvents() does not carry out deleteLater(), so the deletions are sent by hand.
    // Otherwise the old page's views could still be found beside the new ones and upset the counts
    // below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old page goes
    EXPECT_EQ(window->page(), 2);
    EXPECT_EQ(window->heading()->fullText(), QStringLiteral("Shortcuts"));
    EXPECT_TRUE(window->footer()->isHidden());
    // A page rebuilt on screen shows its views and the rebuilt sidebar at once.
    QPushButton* about = window->nav()->findChild<QPushButton*>(QStringLiteral("nav-about"));
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_GT(window->nav()->height(), 6 * 38);
    const QList<QPushButton*> rows = onPage<QPushButton>(QStringLiteral("shortcut-window"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0]->isVisible());
    EXPECT_GT(window->content()->height(), 1);

    // 9 is outside 0 to 5. Finding the update button as well as the title shows that the page's
    // content falls back to About too, not only its heading.
    window->openPage(9);
    EXPECT_EQ(window->heading()->fullText(), QStringLiteral("About"));
    const QList<QPushButton*> updates = onPage<QPushButton>(QStringLiteral("check-updates"));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_TRUE(updates[0]->isEnabled());
    EXPECT_TRUE(updates[0]->isVisible());
}

TEST_F(MainWindowTest, choosingFromTheMainWindowHidesItAndCancellingBringsItBack) {
    MainWindow* window = shown();
    ASSERT_TRUE(window->isVisible());
    // Choosing a source hides the main window so that it is not in the way while picking.
    // returnToLibrary() remembers that it was visible.
    onPage<OVSourceCard>(QStringLiteral("home-card-0")).value(0)->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(app->returnToLibrary());

    app->picker()->abortSelection();
    EXPECT_TRUE(window->isVisible());
    // The flag is used up by the return, so a later choice begins without it.
    EXPECT_FALSE(app->returnToLibrary());
}

TEST_F(MainWindowTest, choosingFromTheStatusMenuWithTheWindowClosedDoesNotOpenItOnCancel) {
    MainWindow* window = shown();
    window->close();
    ASSERT_FALSE(window->isVisible());
    // Fills the menu so that the action at index 1, the region entry, can be fetched.
    app->statusItem()->menuNeedsUpdate();
    QAction* region = app->statusItem()->menu()->actions().value(1);
    ASSERT_NE(region, nullptr);
    // The raw action text carries the shortcut after a tab, the part that statusMenu() cuts off.
    EXPECT_EQ(region->text(), QStringLiteral("New Region float\tShift+Super+R"));
    region->trigger();
    // The window was closed when the choice was made, so there is nothing to bring back after
    // cancelling.
    EXPECT_FALSE(app->returnToLibrary());

    app->picker()->abortSelection();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, theStatusMenuListsTheFloatsAndHideOrShowAll) {
    ASSERT_NE(app->statusItem()->menu(), nullptr);
    const QStringList tail = {QStringLiteral("-"),
                              QStringLiteral("Save layout…"),
                              QStringLiteral("-"),
                              QStringLiteral("My floats"),
                              QStringLiteral("View history"),
                              QStringLiteral("Settings…"),
                              QStringLiteral("Quit Overpane")};
    const QStringList creation = {QStringLiteral("New Window float"),
                                  QStringLiteral("New Region float"), QStringLiteral("-")};
    // With no floats the two separators, the last of creation and the first of tail, follow each
    // other directly in the list of actions.
    EXPECT_EQ(statusMenu(), creation + tail);

    openWindowFloat(501);
    openWindowFloat(502);
    // Pausing the first float gives the two entries different symbols, which shows that each entry
    // reflects its own float.
    app->registry().pauseItem(0LL);
    const QString first = floatAt(0)->source()->name();
    const QString second = floatAt(1)->source()->name();
    const QStringList floats = {first, second, QStringLiteral("Hide all floats"),
                                QStringLiteral("Click through all floats")};
    EXPECT_EQ(statusMenu(), creation + floats + tail);
    // The three creation entries take indices 0 to 2, so the floats are at 3 and 4 and the entry
    // for all floats is at 5.
    const std::vector<MenuEntry> entries = app->menus()->statusEntries(app->registry());
    EXPECT_EQ(entries[3].symbol, QStringLiteral("pause"));
    EXPECT_EQ(entries[4].symbol, QStringLiteral("macwindow"));

    app->registry().toggleFloatVisibility(0LL);
    // The title changes to "Show all floats" only once no float is visible; with one of two hidden
    // it still offers to hide.
    EXPECT_EQ(statusMenu().value(5), QStringLiteral("Hide all floats")) << "one is still visible";
    app->registry().toggleFloatVisibility(1LL);
    EXPECT_EQ(statusMenu().value(5), QStringLiteral("Show all floats"));

    // Choosing a float's item shows it again.
    app->statusItem()->menuNeedsUpdate();
    // Index 4 is the second float, hidden just above. Its entry stays in the menu while it is
    // hidden, which is how it can be brought back.
    app->statusItem()->menu()->actions().value(4)->trigger();
    EXPECT_FALSE(floatAt(1)->hidden());
}

TEST_F(MainWindowTest, hidingTheMenuBarIconRemovesTheItemAndTheSidebarText) {
    MainWindow* window = shown();
    ASSERT_TRUE(app->statusItem()->present());
    EXPECT_FALSE(window->resident()->isHidden());
    // No tray host under the offscreen platform: the sidebar says so.
    EXPECT_EQ(window->resident()->fullText(), QStringLiteral("No system tray"));

    // The setting is followed at once: the checks below run without the event loop in between.
    settings.defaults().setBool(kHideMenuBarIconKey, true);
    EXPECT_FALSE(app->statusItem()->present());
    // Without the item there is no menu either, so code that uses menu() has to expect null while
    // the icon is hidden.
    EXPECT_EQ(app->statusItem()->menu(), nullptr);
    EXPECT_TRUE(window->resident()->isHidden());
    // A redraw lays the sidebar out again and must not bring the text back while the setting hides
    // it.
    window->redraw();
    EXPECT_TRUE(window->resident()->isHidden()) << "a redraw keeps it hidden";

    settings.defaults().setBool(kHideMenuBarIconKey, false);
    EXPECT_TRUE(app->statusItem()->present());
    EXPECT_FALSE(window->resident()->isHidden());
}

// The sidebar kept its "No system tray" box after a tray host appeared, until the page changed.
TEST_F(MainWindowTest, theSidebarTextFollowsATrayHostThatComesAndGoes) {
    bool tray = false;
    // The probe reads the local variable by reference, so assigning to tray plays a host coming or
    // going. checkAvailability() then makes the item ask again without waiting.
    app->statusItem()->setAvailabilityProbe([&] { return tray; });
    MainWindow* window = shown();
    app->statusItem()->checkAvailability();
    ASSERT_EQ(window->resident()->fullText(), QStringLiteral("No system tray"));

    int changes = 0;
    QObject::connect(app->statusItem(), &StatusItem::availabilityChanged, [&] { ++changes; });
    tray = true;
    app->statusItem()->checkAvailability();
    EXPECT_EQ(changes, 1);
    const QString active = QStringLiteral("●   Menu bar active");
    EXPECT_EQ(window->resident()->fullText(), active);
    // text() is what the label draws and fullText() is the uncut string. They agree only if the
    // label was widened for the new text.
    EXPECT_EQ(window->resident()->text(), active) << "shown whole, not cut to the old width";
    app->statusItem()->checkAvailability();
    EXPECT_EQ(changes, 1) << "no change, no signal";

    tray = false;
    // The change works in both directions, and again without a page change or a redraw in the
    // test.
    app->statusItem()->checkAvailability();
    EXPECT_EQ(window->resident()->text(), QStringLiteral("No system tray"));
}

TEST_F(MainWindowTest, theAppearanceSettingChoosesThePalette) {
    // "sepia" is not a known value and reads as dark. Placed between two light entries, it has to
    // cause a real switch each way and cannot pass on a palette left from before.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"dark", true}, {"light", false}, {"sepia", true}, {"light", false}};
    for (const auto& [value, dark] : cases) {
        settings.defaults().setString(kAppearanceKey, QString::fromLatin1(value));
        EXPECT_EQ(app->appearanceController()->isDark(), dark) << value;
        // The controller's answer and the application's palette are checked separately, since the
        // first could change without the second being applied.
        EXPECT_EQ(IsDarkPalette(QApplication::palette()), dark) << value;
    }
}

TEST_F(MainWindowTest, autoFollowsTheDesktopAndItsChanges) {
    // Set before the mode, so that auto has to pick up a preference that already exists; the next
    // change then arrives while auto is active.
    scene().setPrefersDark(true);
    settings.defaults().setString(kAppearanceKey, QStringLiteral("auto"));
    // The desktop's answer may come later, so the test waits for the condition instead of reading
    // it once.
    EXPECT_TRUE(settleUntil([&] { return app->appearanceController()->isDark(); }));
    scene().setPrefersDark(false);
    EXPECT_TRUE(settleUntil([&] { return !app->appearanceController()->isDark(); }));
    EXPECT_FALSE(IsDarkPalette(QApplication::palette()));
    // A desktop that cannot say reads light; a fixed setting ignores the desktop.
    scene().setPrefersDark(true);
    settings.defaults().setString(kAppearanceKey, QStringLiteral("light"));
    // Nothing should change here, so there is no condition to wait for. Settling gives a late
    // desktop answer the time to arrive and wrongly turn the palette dark.
    settle();
    EXPECT_FALSE(app->appearanceController()->isDark());
    // No value stands for a desktop that states no preference, which is different from one that
    // states light.
    scene().setPrefersDark(std::nullopt);
    settings.defaults().setString(kAppearanceKey, QStringLiteral("auto"));
    settle();
    EXPECT_FALSE(app->appearanceController()->isDark());
}

}  // namespace
