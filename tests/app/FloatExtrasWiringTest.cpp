// Click-through, quick sizes and saved layouts in the running application on the simulated
// desktop: the window's input, the marks, the menus and the main window's list, the history, and
// layouts saved, reopened and reported.

#include "app/AppFixture.h"
#include "app/FloatLayoutsController.h"
#include "core/Notice.h"
#include "floats/OVFloat.h"
#include "history/OVHistory.h"
#include "ui/AppMenus.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QMenu>
#include <QPushButton>

namespace {

// Drives the launched application through the same entries a user or a command has: option menus,
// the status menu, shortcuts and instance requests. Each helper settles after acting, so a test
// can look at the result on its next line.
class FloatExtrasTest : public AppTest {
  protected:
    std::shared_ptr<OVFloat> openWindow(const ShareableWindow& window) {
        const QJsonObject reply = open(QStringLiteral("window:%1").arg(window.windowID));
        // An ASSERT cannot be used in a function that returns a value, so a failed open is only
        // recorded here and the tests check the returned pointer themselves.
        EXPECT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
        return floatAt(std::size_t(reply.value("index").toInteger()));
    }
    std::shared_ptr<OVFloat> floatAt(std::size_t i) {
        const auto& floats = app->registry().floats();
        // Null for an index past the end and for a float that is not an OVFloat; a negative index
        // in a reply becomes a huge unsigned number and ends the same way.
        return i < floats.size() ? std::dynamic_pointer_cast<OVFloat>(floats[i]) : nullptr;
    }
    WindowID panelOf(const OVFloat& floating) { return WindowID(floating.panel()->winId()); }
    /// Triggers the options menu item with that title.
    void chooseOption(OVFloat& floating, const QString& title) {
        // The caller owns the menu, and the menu owns its actions, so it must live until the
        // triggered action has settled.
        std::unique_ptr<QMenu> menu(floating.makeOptionsMenu());
        for (QAction* action : menu->actions()) {
            if (action->text() == title) {
                action->trigger();
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no option " << title.toStdString();
    }
    /// Runs the status menu's item with that title.
    void chooseStatusItem(const QString& title) {
        // The entries are asked for anew on each call because their titles follow the state of the
        // floats. A title without an action does not count as found.
        for (const MenuEntry& entry : app->menus()->statusEntries(app->registry())) {
            if (entry.title == title && entry.action) {
                entry.action();
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no status item " << title.toStdString();
    }
    QJsonObject request(const QJsonObject& body) {
        const QJsonObject reply = app->handleInstanceRequest(body);
        settle();
        return reply;
    }
};

TEST_F(FloatExtrasTest, clickThroughPassesInputMarksTheFloatAndIsUndoneFromEveryPlace) {
    const auto a = openWindow(addWindow(501, QRectF(10, 10, 800, 600), Qt::red));
    // The second float is the control: whatever is done to the first alone must leave this one
    // unchanged.
    const auto b = openWindow(addWindow(502, QRectF(40, 40, 400, 300), Qt::blue));
    ASSERT_TRUE(a && b);
    PanelService& panels = CurrentPlatform().panels();

    chooseOption(*a, QStringLiteral("Click through"));
    EXPECT_TRUE(a->clickThrough());
    EXPECT_TRUE(panels.isClickThrough(panelOf(*a)));
    EXPECT_FALSE(panels.isClickThrough(panelOf(*b)));
    EXPECT_TRUE(a->clickThroughMark()->isVisibleTo(a->panel()));
    EXPECT_FALSE(b->clickThroughMark()->isVisibleTo(b->panel()));
    EXPECT_TRUE(a->describe().value("clickThrough").toBool());

    // The history keeps it, so a restored float lets clicks through again.
    const OVHistoryEntry entry = app->history()->entries().back();
    EXPECT_TRUE(entry.value(kHistoryClickThrough).toBool());

    // The main window's list offers the way back on that float's row only.
    app->showMain();
    QApplication::processEvents();
    const auto buttons =
        app->mainWindow()->document()->findChildren<QPushButton*>("float-click-through");
    // ASSERT, not EXPECT, since front() below needs an element. One button for two floats shows
    // that the row of b has none.
    ASSERT_EQ(buttons.size(), 1);
    buttons.front()->click();
    settle();
    EXPECT_FALSE(a->clickThrough());
    EXPECT_FALSE(panels.isClickThrough(panelOf(*a)));
    EXPECT_FALSE(a->clickThroughMark()->isVisibleTo(a->panel()));
    // Switching it off removes the key from the entry instead of storing false.
    EXPECT_FALSE(app->history()->entries().back().contains(kHistoryClickThrough));

    // The tray: all at once, and back while any float has it.
    chooseStatusItem(QStringLiteral("Click through all floats"));
    EXPECT_TRUE(a->clickThrough() && b->clickThrough());
    // Finding this title is itself a check: the helper fails the test when the menu does not offer
    // it.
    chooseStatusItem(QStringLiteral("Stop clicking through"));
    EXPECT_FALSE(a->clickThrough() || b->clickThrough());

    // The global shortcut does the same.
    app->performShortcut(4);
    EXPECT_TRUE(a->clickThrough() && b->clickThrough());
    app->performShortcut(4);
    EXPECT_FALSE(a->clickThrough() || b->clickThrough());

    // Restoring an entry kept with click-through brings it back that way.
    a->setClickThrough(true);
    settle();
    // Copied before closing, so the identifier is at hand whatever closing does to the history
    // list.
    const OVHistoryEntry kept = app->history()->entries().back();
    a->close();
    settle();
    const QJsonObject restored =
        request({{"command", "restore"}, {"id", kept.value(kHistoryID).toString()}});
    ASSERT_TRUE(restored.value("ok").toBool()) << restored.value("error").toString().toStdString();
    // Looked up by the index in the reply, because restoring makes a new float and a still points
    // to the closed one.
    const auto back = floatAt(std::size_t(restored.value("index").toInteger()));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->clickThrough());
    EXPECT_TRUE(panels.isClickThrough(panelOf(*back)));
}

TEST_F(FloatExtrasTest, quickSizesTakeTheSourcesOwnSizeInPoints) {
    const auto floating = openWindow(addWindow(501, QRectF(10, 10, 640, 400), Qt::red));
    ASSERT_TRUE(floating);
    chooseOption(*floating, QStringLiteral("Half size"));
    // Half of the 640 by 400 source. Choosing the actual size next must give 640 by 400 again,
    // which shows that sizes are taken from the source and not from the panel as it stands.
    EXPECT_EQ(floating->panel()->size(), QSize(320, 200));
    chooseOption(*floating, QStringLiteral("Actual size"));
    EXPECT_EQ(floating->panel()->size(), QSize(640, 400));
    chooseOption(*floating, QStringLiteral("Quarter size"));
    EXPECT_EQ(floating->panel()->size(), QSize(160, 100));
}

TEST_F(FloatExtrasTest, aSavedLayoutComesBackWithEachFloatsPlaceAndSettings) {
    const ShareableWindow red = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    const ShareableWindow blue = addWindow(502, QRectF(40, 40, 400, 300), Qt::blue);
    const auto a = openWindow(red);
    const auto b = openWindow(blue);
    ASSERT_TRUE(a && b);
    // The placements keep the 4:3 shape of their sources: 800 by 600 becomes 400 by 300 here, and
    // 400 by 300 becomes 200 by 150 for b.
    a->placeAt(QRectF(100, 120, 400, 300));
    a->setRate(5);
    // Given in percent; opacity() answers as a fraction, so 60 is compared with 0.6 below.
    a->setOpacity(60);
    a->setZoom(FloatZoom{2, QPointF(0.1, 0)});
    b->placeAt(QRectF(700, 500, 200, 150));
    // Taken while the source is there, because the notice expected at the end names this window
    // after both it and the float are gone.
    const QString blueName = b->source()->name();
    b->setClickThrough(true);
    settle();

    QJsonObject reply = request({{"command", "save-layout"}, {"name", "Desk"}});
    ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
    EXPECT_EQ(reply.value("floats").toInt(), 2);
    const QJsonArray listed = request({{"command", "list-layouts"}}).value("layouts").toArray();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].toObject().value("floats").toArray().size(), 2);

    // Moved away and one closed: the open one moves back, the closed one opens again.
    a->placeAt(QRectF(0, 0, 300, 225));
    b->close();
    settle();
    reply = request({{"command", "open-layout"}, {"name", "Desk"}});
    ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
    // The reply counts the two ways apart: a was still open and is arranged, b was closed and is
    // opened.
    EXPECT_EQ(reply.value("arranged").toInt(), 1);
    EXPECT_EQ(reply.value("opened").toInt(), 1);
    EXPECT_TRUE(reply.value("failed").toArray().isEmpty());
    // Must hold before floatAt(1) is used without a null check. The size of 2 also shows that a
    // was moved and not opened a second time.
    ASSERT_EQ(app->registry().floats().size(), 2u);
    EXPECT_EQ(a->panel()->frameGeometry(), QRect(100, 120, 400, 300));
    EXPECT_EQ(a->capture()->fps(), 5);
    EXPECT_DOUBLE_EQ(a->opacity(), 0.6);
    EXPECT_DOUBLE_EQ(a->zoomScale(), 2);
    // The float a kept index 0, so the reopened one follows it at index 1. It is a new object,
    // which is why b is not looked at here.
    const auto reopened = floatAt(1);
    EXPECT_EQ(reopened->source()->window()->windowID, blue.windowID);
    EXPECT_EQ(reopened->panel()->frameGeometry(), QRect(700, 500, 200, 150));
    EXPECT_TRUE(reopened->clickThrough());

    // Its window gone, a float says why it cannot come back; the other still comes.
    app->closeAll();
    // Only the blue source goes away; the red window stays in the scene, so exactly one of the two
    // saved floats can open.
    scene().closeWindow(blue.windowID);
    settle();
    std::vector<std::pair<QString, QString>> notices;
    const NoticeSink before = SetNoticeSink(
        [&](const QString& title, const QString& text) { notices.emplace_back(title, text); });
    app->layouts()->openInteractively(QStringLiteral("Desk"));
    settle();
    // Put back before the assertions: a failing ASSERT leaves the test at once, and the sink would
    // go on referring to a vector that no longer exists.
    SetNoticeSink(before);
    EXPECT_EQ(app->registry().floats().size(), 1u);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first,
              QStringLiteral("Some floats of the layout “Desk” could not be opened."));
    EXPECT_EQ(notices[0].second, QStringLiteral("%1: Source window closed").arg(blueName));

    // An unknown name is reported as refused, apart from the list of floats that failed to open.
    EXPECT_TRUE(
        request({{"command", "open-layout"}, {"name", "Nowhere"}}).value("refused").toBool());
    app->closeAll();
    settle();
    reply = request({{"command", "save-layout"}, {"name", "Empty"}});
    EXPECT_FALSE(reply.value("ok").toBool());
    EXPECT_EQ(reply.value("error").toString(), QStringLiteral("There are no floats to save."));
}

TEST_F(FloatExtrasTest, aDamagedLayoutIsNamedOnceAfterTheLaunchAndTheOthersLoad) {
    const ShareableWindow red = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    ASSERT_TRUE(openWindow(red));
    ASSERT_TRUE(request({{"command", "save-layout"}, {"name", "Good"}}).value("ok").toBool());
    QVariantList stored = settings.defaults().arrayForKey(kFloatLayoutsKey);
    // The text where a list of floats belongs is what makes this entry damaged. It goes in front,
    // so the good layout loads only if reading continues past it.
    stored.prepend(QVariantMap{{"name", "Broken"}, {"floats", QStringLiteral("none")}});
    settings.defaults().setObject(kFloatLayoutsKey, stored);

    std::vector<std::pair<QString, QString>> notices;
    const NoticeSink before = SetNoticeSink(
        [&](const QString& title, const QString& text) { notices.emplace_back(title, text); });
    // The old application must be gone before the new one starts on the same settings; assigning
    // directly would build the second while the first still lives.
    app.reset();
    app = std::make_unique<OVApp>(CurrentPlatform(), settings.defaults());
    app->setShowsMainAtLaunch(false);
    app->applicationDidFinishLaunching();
    EXPECT_TRUE(notices.empty()) << "not in the middle of the launch";
    // The notice is put off until the launch has returned, so it arrives only while settling.
    settle();
    SetNoticeSink(before);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first,
              QStringLiteral("Some saved layouts were damaged and have been removed."));
    EXPECT_EQ(notices[0].second, QStringLiteral("Broken"));
    EXPECT_EQ(app->layouts()->store().names(), QStringList{"Good"});
    // The damaged entry is removed from the settings as well as from the loaded names: two entries
    // were stored, one is left, so a later launch has nothing to report.
    EXPECT_EQ(settings.defaults().arrayForKey(kFloatLayoutsKey).size(), 1);
}

}  // namespace
