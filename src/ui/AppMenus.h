#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class FloatHandle;
class FloatRegistry;
class QAction;
class QMenu;
class QMenuBar;
class QWidget;

/// One item of a menu as data: a titled command with an optional symbol and key, or a separator.
struct MenuEntry {
    QString title;
    QString symbol;  ///< symbol image name; empty for none
    QString key;     ///< key equivalent in QKeySequence form ("Ctrl+Q"); empty for none
    std::function<void()> action;
    int globalShortcut = -1;  ///< the global shortcut action whose keys it shows; -1 for none
    bool separator = false;   ///< a line between groups; the other fields are unused
    bool enabled = true;
    std::vector<MenuEntry> submenu;  ///< the entries of the submenu it opens; empty for none

    /// A separator.
    static MenuEntry line() {
        MenuEntry entry;
        entry.separator = true;
        return entry;
    }
    /// True for a separator.
    bool isSeparator() const { return separator; }
};

/// Builds the application's menus: the main menu of the main window, the creation menu of the
/// "New float" button and the status item's menu, computed fresh from the open floats.
class AppMenus {
  public:
    /// The commands the menu items run; any may be unset.
    struct Commands {
        std::function<void(qint64 kind)> createKind;
        std::function<void()> showMain;
        std::function<void()> settings;
        std::function<void()> home;
        std::function<void()> showHistory;
        std::function<void()> quit;
        std::function<void()> toggleAll;
        std::function<void()> toggleClickThroughAll;
        std::function<void()> saveLayout;
        std::function<void(const QString& name)> openLayout;
        std::function<void(const QString& name)> removeLayout;
        std::function<QStringList()> layoutNames;
        std::function<void(const std::shared_ptr<FloatHandle>&)> reveal;
        /// Makes an item show the keys of a global shortcut action (0 window, 1 region,
        /// 2 history, 3 hide/show all, 4 click-through for all).
        std::function<void(QAction* item, int action)> applyShortcut;
    };

    /// Menus running these commands.
    explicit AppMenus(Commands commands);

    /// One item per creation kind, with its kind's symbol and shortcut.
    std::vector<MenuEntry> creationEntries() const;
    /// "View history", with the history shortcut.
    MenuEntry historyEntry() const;
    /// The status menu as it opens now: creation items, the floats, hide/show all,
    /// click-through for all, the layouts, and the application commands.
    std::vector<MenuEntry> statusEntries(const FloatRegistry& registry) const;
    /// The main menu: application, "New float" and "Edit", each a title and its entries.
    std::vector<std::pair<QString, std::vector<MenuEntry>>> mainMenus() const;

    /// Appends the creation items to a menu.
    void addCreationItems(QMenu* menu) const;
    /// Replaces the bar's menus by the main menu.
    void setupMenus(QMenuBar* bar) const;
    /// Pops up a fresh creation menu under the button; the menu deletes itself when closed.
    QMenu* creationMenu(QWidget* button) const;

    /// Appends the entries to a menu as actions.
    void fill(QMenu* menu, const std::vector<MenuEntry>& entries) const;

  private:
    std::function<void()> run(const std::function<void()>& command) const;

    Commands _commands;
};
