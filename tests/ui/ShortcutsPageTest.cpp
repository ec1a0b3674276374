// The Shortcuts page in the whole application on the simulated desktop: its rows, recording a new
// shortcut by typing it into the main window, failures on the page, unavailable keys, and the
// keys shown on menus and home cards.
#include "app/AppFixture.h"
#include "picking/OVPicker.h"
#include "platform/HotkeyKeys.h"
#include "platform/sim/SimHotkeys.h"
#include "shortcuts/OVHotkeys.h"
#include "ui/MainWindow.h"
#include "ui/OVHome.h"
#include "ui/OVSourceCard.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace {

constexpr unsigned kShiftSuper = kHotkeyShift | kHotkeyCommand;

class ShortcutsPageTest : public AppTest {
  protected:
    SimHotkeys& hotkeys() { return sim->simHotkeys(); }
    MainWindow* onShortcuts() {
        app->showMain();
        app->mainWindow()->openPage(2);
        QApplication::processEvents();
        return app->mainWindow();
    }
    QPushButton* button(const QString& name) {
        return app->mainWindow()->document()->findChild<QPushButton*>(name);
    }
    /// Types keys into the main window as the window system delivers them.
    void type(int qtKey, Qt::KeyboardModifiers modifiers) {
        QWidget* into = QApplication::focusWidget();
        if (into == nullptr || into->window() != app->mainWindow()) {
            into = app->mainWindow();
        }
        QKeyEvent check(QEvent::ShortcutOverride, qtKey, modifiers);
        QCoreApplication::sendEvent(into, &check);
        QKeyEvent press(QEvent::KeyPress, qtKey, modifiers);
        QCoreApplication::sendEvent(into, &press);
        settle();
    }
    /// The text of the main menu's item of that object name; empty when there is none.
    QString mainMenuItem(const QString& name) {
        for (QAction* menu : app->mainWindow()->menuBar()->actions()) {
            for (QAction* item : menu->menu()->actions()) {
                if (item->objectName() == name) {
                    return item->text();
                }
            }
        }
        return {};
    }
};

TEST_F(ShortcutsPageTest, listsEveryActionWithItsKeys) {
    onShortcuts();
    const QStringList names = {"shortcut-window", "shortcut-region", "shortcut-history",
                               "shortcut-toggle-all"};
    const QStringList titles = {"Shift+Super+F", "Shift+Super+R", "Ctrl+Alt+H", "Set shortcut"};
    for (int i = 0; i < 4; ++i) {
        QPushButton* found = button(names[i]);
        ASSERT_NE(found, nullptr) << names[i].toStdString();
        EXPECT_EQ(found->text(), titles[i]);
        EXPECT_EQ(found->property("tag").toInt(), i);
    }
    EXPECT_EQ(button("shortcut-region")->accessibleName(),
              QStringLiteral("New Region float · Shift+Super+R"));
    EXPECT_EQ(pageNotes(),
              QStringList{"Press a shortcut to change it. Esc cancels. Delete clears."});
}

TEST_F(ShortcutsPageTest, aRecordedShortcutShowsOnThePageInTheMenusAndOnTheHomeCard) {
    onShortcuts();
    button("shortcut-window")->click();
    EXPECT_EQ(button("shortcut-window")->text(), QStringLiteral("Press keys…"));
    EXPECT_EQ(hotkeys().registrationCount(), 0) << "suspended while recording";
    type(Qt::Key_W, Qt::ShiftModifier | Qt::MetaModifier);

    EXPECT_EQ(button("shortcut-window")->text(), QStringLiteral("Shift+Super+W"));
    EXPECT_TRUE(hotkeys().isRegistered(13, kShiftSuper));
    EXPECT_FALSE(hotkeys().isRegistered(3, kShiftSuper));
    EXPECT_EQ(mainMenuItem("float-shortcut-window"),
              QStringLiteral("New Window float\tShift+Super+W"));
    EXPECT_EQ(settings.defaults().dictionaryForKey(kFloatShortcutsKey).value("window").toList(),
              MakeBinding(13, kShiftSuper, "w"));

    app->mainWindow()->openPage(0);
    const QList<OVSourceCard*> cards = app->mainWindow()->document()->findChildren<OVSourceCard*>();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->shortcut(), QStringLiteral("Shift+Super+W"));
    EXPECT_EQ(cards[1]->shortcut(), QStringLiteral("Shift+Super+R"));

    // The new keys start a window float from anywhere.
    EXPECT_EQ(hotkeys().press(13, kShiftSuper), std::optional<bool>(true));
    EXPECT_TRUE(settleUntil([&] { return app->picker()->gallery() != nullptr; }));
    app->picker()->cancel();
}

TEST_F(ShortcutsPageTest, aFailedRecordingSaysWhyUntilAnotherPageOpens) {
    onShortcuts();
    button("shortcut-region")->click();
    type(Qt::Key_Q, Qt::ControlModifier);  // the menu's Quit
    EXPECT_EQ(pageNotes().value(1), QStringLiteral("This shortcut is already in use."));
    EXPECT_NE(app->mainWindow()->document()->findChild<QLabel*>("shortcut-error"), nullptr);
    EXPECT_EQ(button("shortcut-region")->text(), QStringLiteral("Shift+Super+R"));
    EXPECT_TRUE(hotkeys().isRegistered(15, kShiftSuper));

    button("shortcut-history")->click();
    type(Qt::Key_Backspace, {});  // clears
    EXPECT_EQ(pageNotes().size(), 1);
    EXPECT_EQ(button("shortcut-history")->text(), QStringLiteral("Set shortcut"));
    EXPECT_EQ(mainMenuItem("float-shortcut-history"), QStringLiteral("View history"));

    button("shortcut-window")->click();
    type(Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(pageNotes().value(1), QStringLiteral("Use Super, Alt or Ctrl with a key."));
    app->mainWindow()->openPage(2);
    EXPECT_EQ(pageNotes().size(), 1) << "opening a page forgets the failure";
}

TEST_F(ShortcutsPageTest, aShortcutAnotherProgramHoldsIsMarkedUnavailableAndShownOnNoMenu) {
    app.reset();
    hotkeys().setHeldElsewhere(15, kShiftSuper, true);
    app = std::make_unique<OVApp>(CurrentPlatform(), settings.defaults());
    app->setShowsMainAtLaunch(false);
    app->applicationDidFinishLaunching();
    onShortcuts();
    EXPECT_EQ(button("shortcut-region")->text(),
              QStringLiteral("Shift+Super+R · Shortcut unavailable"));
    EXPECT_EQ(mainMenuItem("float-shortcut-region"), QStringLiteral("New Region float"));
    EXPECT_EQ(mainMenuItem("float-shortcut-window"),
              QStringLiteral("New Window float\tShift+Super+F"));
}

}  // namespace
