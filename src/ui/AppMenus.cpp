/*
 * Turns the application's commands and the state of the open floats into lists of MenuEntry
 * values, and such lists into Qt menus. The methods that build entries copy the callbacks they
 * need, so a list is a snapshot that has to be built again to show later changes. Entries become
 * QActions only in fill, which calls itself for submenus and hands global shortcuts to the
 * applyShortcut command. Any command may be unset: its item is still built, and choosing it does
 * nothing.
 */
#include "ui/AppMenus.h"

#include "core/Localization.h"
#include "core/SharedHelpers.h"
#include "core/ViewFactories.h"
#include "floats/FloatRegistry.h"
#include "ui/FloatSummary.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace {

// Edit commands have no target of their own: they go to the focused control.
std::function<void()> ToFocusedControl(const char* slot) {
    // The focus is looked up when the action runs, not when the menu is built, so one entry serves
    // whichever widget has the focus at that moment. The slot is called by name through the
    // meta-object, so a widget without such a slot is left unchanged. The lambda keeps only the
    // pointer, so the text has to outlive it, as a string literal does.
    return [slot] {
        if (QWidget* focused = QApplication::focusWidget()) {
            QMetaObject::invokeMethod(focused, slot);
        }
    };
}

// Global shortcut actions, as numbered by the shortcut registry.
constexpr int kWindowShortcut = 0;
constexpr int kRegionShortcut = 1;
constexpr int kHistoryShortcut = 2;
constexpr int kToggleAllShortcut = 3;
constexpr int kClickThroughShortcut = 4;

}  // namespace

AppMenus::AppMenus(Commands commands) : _commands(std::move(commands)) {}

std::function<void()> AppMenus::run(const std::function<void()>& command) const {
    // An unset command becomes an empty lambda, so the action that comes out can be called without
    // a check.
    return command ? command : [] {};
}

std::vector<MenuEntry> AppMenus::creationEntries() const {
    std::vector<MenuEntry> entries;
    for (qint64 kind : CreationKinds()) {
        MenuEntry entry;
        entry.title = CreationTitle(kind);
        entry.symbol = KindIcon(kind);
        // Kind 2 shows shortcut 1 and all other kinds show shortcut 0.
        entry.globalShortcut = kind == 2 ? kRegionShortcut : kWindowShortcut;
        // Copied out of the member so that the action captures no `this` and does not depend on
        // the life of this object.
        auto create = _commands.createKind;
        entry.action = [create, kind] {
            if (create) {
                create(kind);
            }
        };
        entries.push_back(entry);
    }
    return entries;
}

MenuEntry AppMenus::historyEntry() const {
    MenuEntry entry;
    entry.title = T(QStringLiteral("View history"));
    entry.globalShortcut = kHistoryShortcut;
    entry.action = run(_commands.showHistory);
    return entry;
}

std::vector<MenuEntry> AppMenus::statusEntries(const FloatRegistry& registry) const {
    std::vector<MenuEntry> entries = creationEntries();
    entries.push_back(MenuEntry::line());
    for (const std::shared_ptr<FloatHandle>& handle : registry.floats()) {
        const FloatSummary summary = SummarizeFloat(*handle);
        MenuEntry entry;
        entry.title = summary.name;
        entry.symbol = summary.symbol;
        // The action holds only a weak reference, so a menu left open does not keep a closed float
        // alive. Once the float is gone, lock() gives null and choosing the item does nothing.
        std::weak_ptr<FloatHandle> weak = handle;
        auto reveal = _commands.reveal;
        entry.action = [weak, reveal] {
            if (auto shown = weak.lock(); shown && reveal) {
                reveal(shown);
            }
        };
        entries.push_back(entry);
    }
    // Without floats both of these items are left out, and the separators before and after them
    // become neighbours, which QMenu draws as one by default.
    if (!registry.floats().empty()) {
        MenuEntry all;
        // One visible float is enough for the "Hide" title: with three floats of which two are
        // hidden, the item still offers to hide. The click-through title below follows the same
        // rule.
        all.title = registry.anyVisible() ? T(QStringLiteral("Hide all floats"))
                                          : T(QStringLiteral("Show all floats"));
        all.globalShortcut = kToggleAllShortcut;
        all.action = run(_commands.toggleAll);
        entries.push_back(all);
        MenuEntry through;
        through.title = registry.anyClickThrough() ? T(QStringLiteral("Stop clicking through"))
                                                   : T(QStringLiteral("Click through all floats"));
        through.globalShortcut = kClickThroughShortcut;
        through.action = run(_commands.toggleClickThroughAll);
        entries.push_back(through);
    }
    entries.push_back(MenuEntry::line());
    MenuEntry save;
    save.title = T(QStringLiteral("Save layout…"));
    save.action = run(_commands.saveLayout);
    // With no float open the item stays in the menu but is greyed out.
    save.enabled = !registry.floats().empty();
    entries.push_back(save);
    // The names are asked for on each build, so a layout saved since the last one appears. Without
    // the command or without names, the whole submenu is left out, deletion included.
    const QStringList layouts = _commands.layoutNames ? _commands.layoutNames() : QStringList();
    if (!layouts.isEmpty()) {
        MenuEntry opening;
        opening.title = T(QStringLiteral("Layouts"));
        MenuEntry removing;
        removing.title = T(QStringLiteral("Delete layout"));
        for (const QString& name : layouts) {
            auto open = _commands.openLayout;
            auto remove = _commands.removeLayout;
            // The braces set title, symbol, key and action in the order MenuEntry declares them,
            // and the other fields keep their defaults. A new field placed before `action` would
            // shift these values.
            opening.submenu.push_back({name, {}, {}, [open, name] {
                                           if (open) {
                                               open(name);
                                           }
                                       }});
            removing.submenu.push_back({name, {}, {}, [remove, name] {
                                            if (remove) {
                                                remove(name);
                                            }
                                        }});
        }
        opening.submenu.push_back(MenuEntry::line());
        // The delete submenu is copied in, so it has to be complete by now. With layouts A and B,
        // "Layouts" lists A, B, a line and "Delete layout", which in turn lists A and B.
        opening.submenu.push_back(removing);
        entries.push_back(opening);
    }
    entries.push_back(MenuEntry::line());
    // This item runs `home`, while the item of the same title in the main menu runs `showMain`.
    entries.push_back({T(QStringLiteral("My floats")), {}, {}, run(_commands.home)});
    entries.push_back(historyEntry());
    entries.push_back({T(QStringLiteral("Settings…")), {}, {}, run(_commands.settings)});
    entries.push_back({T(QStringLiteral("Quit Overpane")), {}, {}, run(_commands.quit)});
    return entries;
}

std::vector<std::pair<QString, std::vector<MenuEntry>>> AppMenus::mainMenus() const {
    // Unlike their counterparts in the status list, the settings and quit items here carry key
    // equivalents, which fill sets as shortcuts of their actions.
    std::vector<MenuEntry> application = {
        {T(QStringLiteral("My floats")), {}, {}, run(_commands.showMain)},
        {T(QStringLiteral("Settings…")), {}, QStringLiteral("Ctrl+,"), run(_commands.settings)},
        MenuEntry::line(),
        {T(QStringLiteral("Quit Overpane")), {}, QStringLiteral("Ctrl+Q"), run(_commands.quit)},
    };
    std::vector<MenuEntry> creation = creationEntries();
    creation.push_back(MenuEntry::line());
    creation.push_back(historyEntry());
    std::vector<MenuEntry> edit = {
        {T(QStringLiteral("Cut")), {}, QStringLiteral("Ctrl+X"), ToFocusedControl("cut")},
        {T(QStringLiteral("Copy")), {}, QStringLiteral("Ctrl+C"), ToFocusedControl("copy")},
        {T(QStringLiteral("Paste")), {}, QStringLiteral("Ctrl+V"), ToFocusedControl("paste")},
        {T(QStringLiteral("Select All")),
         {},
         QStringLiteral("Ctrl+A"),
         ToFocusedControl("selectAll")},
    };
    return {{T(QStringLiteral("Overpane")), application},
            {T(QStringLiteral("New float")), creation},
            {T(QStringLiteral("Edit")), edit}};
}

void AppMenus::addCreationItems(QMenu* menu) const {
    fill(menu, creationEntries());
}

void AppMenus::setupMenus(QMenuBar* bar) const {
    // Menus are rebuilt whole, so translations and shortcut labels are always current.
    for (QAction* action : bar->actions()) {
        if (QMenu* old = action->menu()) {
            // Deletion waits for the event loop, so a rebuild started from an item of one of these
            // menus does not destroy that menu while its action is still running.
            old->deleteLater();
        }
    }
    // This takes the actions off the bar but does not delete the menus behind them. They have to
    // be collected before it, as the bar no longer leads to them afterwards.
    bar->clear();
    for (const auto& [title, entries] : mainMenus()) {
        QMenu* menu = bar->addMenu(title);
        fill(menu, entries);
    }
}

QMenu* AppMenus::creationMenu(QWidget* button) const {
    auto* menu = new QMenu(button);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The button may be mirrored to put its chevron last; its menu is not.
    menu->setLayoutDirection(QGuiApplication::layoutDirection());
    addCreationItems(menu);
    // The call returns at once and the menu stays open, so callers must not use the returned
    // pointer after it closes. The point is the lower left corner of the button in screen
    // coordinates.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    return menu;
}

void AppMenus::fill(QMenu* menu, const std::vector<MenuEntry>& entries) const {
    for (const MenuEntry& entry : entries) {
        if (entry.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        // An entry with a submenu is used for its title and children only; its action, symbol, key
        // and enabled state are not read.
        if (!entry.submenu.empty()) {
            QMenu* sub = menu->addMenu(entry.title);
            fill(sub, entry.submenu);
            continue;
        }
        QAction* action = menu->addAction(entry.title);
        action->setEnabled(entry.enabled);
        if (!entry.symbol.isEmpty()) {
            action->setIcon(Symbol(entry.symbol));
        }
        if (!entry.key.isEmpty()) {
            action->setShortcut(QKeySequence(entry.key));
        }
        // Action 0 is valid, so the test is for negative numbers. This runs after the entry's own
        // key is set, so applyShortcut has the last word when an entry has both.
        if (entry.globalShortcut >= 0 && _commands.applyShortcut) {
            _commands.applyShortcut(action, entry.globalShortcut);
        }
        // The copy lets the connection outlive the list of entries, which may be a temporary. With
        // the menu as context, the connection ends when the menu is deleted.
        auto run = entry.action;
        QObject::connect(action, &QAction::triggered, menu, [run] {
            if (run) {
                run();
            }
        });
    }
}
