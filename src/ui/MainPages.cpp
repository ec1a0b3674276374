/*
 * Fills the main window with the page asked for by number. The floats, guide and about pages are
 * put together here from rows, notes and wide views, while the settings and shortcuts pages are
 * left to objects that have to be set beforehand. The floats page is a snapshot of the registry
 * and has to be built again to show later changes. Its controls for open floats call the registry
 * directly, whereas creation and the update check go through the actions.
 */
#include "ui/MainPages.h"

#include "core/Localization.h"
#include "core/SharedHelpers.h"
#include "core/ViewFactories.h"
#include "floats/FloatRegistry.h"
#include "history/OVHistory.h"
#include "history/OVHistoryView.h"
#include "platform/BuildInfo.h"
#include "ui/FloatSummary.h"
#include "ui/MainWindow.h"
#include "ui/OVHome.h"
#include "ui/SettingsPages.h"
#include "ui/ShortcutsPage.h"

#include <QMap>
#include <QPushButton>

MainPages::MainPages(MainWindow& window, FloatRegistry& registry, std::weak_ptr<OVHistory> history,
                     Actions actions)
    : _window(window),
      _registry(registry),
      _history(std::move(history)),
      _actions(std::move(actions)) {}

// The page objects are destroyed here, where their types are complete, as unique_ptr needs for
// deletion.
MainPages::~MainPages() = default;

void MainPages::setShortcutsPage(std::unique_ptr<ShortcutsPage> page) {
    _shortcuts = std::move(page);
}

void MainPages::setSettingsPages(std::unique_ptr<SettingsPages> pages) {
    _settings = std::move(pages);
}

QString MainPages::label(int action) const {
    return _actions.shortcutLabel ? _actions.shortcutLabel(action) : QString();
}

void MainPages::build(qint64 page) {
    // Only the floats page sets this again, so on the other pages it refers to no view.
    _historyView.clear();
    switch (page) {
        case 0:
            floatsPage();
            return;
        case 1:
            // Without the settings object nothing is added to the window; the same holds for the
            // shortcuts page.
            if (_settings) {
                _settings->generalPage(_window);
            }
            return;
        case 2:
            if (_shortcuts) {
                _shortcuts->build(_window);
            }
            return;
        case 3:
            if (_settings) {
                _settings->experimentalPage(_window);
            }
            return;
        case 5:
            guidePage();
            return;
        // Page 4 and unknown numbers end here as well.
        default:
            aboutPage();
            return;
    }
}

QPushButton* MainPages::creationButton(qint64 kind) {
    // The button gets its own copy of the command, so its click does not reach back into this
    // object.
    auto create = _actions.createKind;
    return ActionButton(CreationTitle(kind), KindIcon(kind), &_window, [create, kind] {
        if (create) {
            create(kind);
        }
    });
}

void MainPages::floatsPage() {
    const auto& floats = _registry.floats();
    // With floats open, creation shrinks to a row of buttons above their list. With none, OVHome
    // takes its place and offers the choice through the same command.
    if (!floats.empty()) {
        StackView* buttons = Stack(true, 8);
        for (qint64 kind : CreationKinds()) {
            buttons->addArrangedSubview(creationButton(kind));
        }
        _window.addWide(buttons);
    } else {
        auto* home = new OVHome;
        home->setChoose(_actions.createKind);
        QMap<qint64, QString> shortcuts;
        // Each pair is a creation kind and its shortcut action: kind 0 goes with action 0 and kind
        // 2 with action 1. An empty label, as when no label command is set, is left out of the
        // map.
        for (const auto& [kind, action] : {std::pair<qint64, int>{0, 0}, {2, 1}}) {
            if (const QString text = label(action); !text.isEmpty()) {
                shortcuts.insert(kind, text);
            }
        }
        home->setShortcuts(shortcuts);
        _window.addWide(home);
    }

    // The buttons capture this pointer instead of `this`, so the registry has to live as long as
    // they do.
    FloatRegistry* registry = &_registry;
    for (std::size_t i = 0; i < floats.size(); ++i) {
        const FloatSummary summary = SummarizeFloat(*floats[i]);
        // The buttons know their float only by its place in the list at build time. If the second
        // of three floats leaves the list, the third moves from index 2 to 1, so the page has to
        // be built again whenever the list changes.
        const long long index = static_cast<long long>(i);
        StackView* controls = Stack(true, 4);
        // The symbol shows the present state, while the tooltip names what a click does: a hidden
        // float has the struck-out eye and the text "Show".
        QPushButton* visibility = ActionButton(
            QString(), summary.hidden ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
            &_window, [registry, index] { registry->toggleFloatVisibility(index); });
        visibility->setObjectName(QStringLiteral("float-visibility"));
        const QString shownText =
            summary.hidden ? T(QStringLiteral("Show")) : T(QStringLiteral("Hide"));
        visibility->setToolTip(shownText);
        // The button has no title, so a screen reader depends on this name.
        visibility->setAccessibleName(shownText);
        controls->addArrangedSubview(visibility);
        if (summary.clickThrough) {
            // Clicks pass through the float itself: this is where they come back.
            QPushButton* through =
                ActionButton(QString(), QStringLiteral("cursorarrow.rays"), &_window,
                             [registry, index] { registry->toggleClickThrough(index); });
            through->setObjectName(QStringLiteral("float-click-through"));
            const QString throughText = T(QStringLiteral("Stop clicking through"));
            through->setToolTip(throughText);
            through->setAccessibleName(throughText);
            controls->addArrangedSubview(through);
        }
        // Here the symbol shows what a click does, unlike the eye: a paused float gets the play
        // symbol.
        controls->addArrangedSubview(ActionButton(
            QString(), summary.paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"),
            &_window, [registry, index] { registry->pauseItem(index); }));
        controls->addArrangedSubview(
            ActionButton(QString(), QStringLiteral("xmark"), &_window,
                         [registry, index] { registry->closeItem(index); }));
        _window.row(summary.name, controls);
    }

    if (!floats.empty()) {
        // The title follows the same rule as in the status menu, so one visible float is enough
        // for "Hide".
        const QString title = _registry.anyVisible() ? T(QStringLiteral("Hide all floats"))
                                                     : T(QStringLiteral("Show all floats"));
        QPushButton* all = ActionButton(title, QStringLiteral("eye"), &_window,
                                        [registry] { registry->toggleAll(); });
        all->setObjectName(QStringLiteral("toggle-all"));
        StackView* line = Stack(true, 0);
        line->addArrangedSubview(all);
        _window.addWide(line);
    }

    // The history is held weakly, so this page does not keep it alive. If it is gone, the page
    // ends after the floats.
    if (const std::shared_ptr<OVHistory> history = _history.lock()) {
        _historyView = history->makeView();
        _window.addWide(_historyView);
    }
}

void MainPages::guidePage() {
    for (qint64 kind : CreationKinds()) {
        _window.note(CreationDetail(kind));
        StackView* line = Stack(true, 0);
        line->addArrangedSubview(creationButton(kind));
        _window.addWide(line);
        // The hints on confirming and reselecting belong to kind 2 alone, the kind that goes with
        // shortcut action 1.
        if (kind == 2) {
            _window.note(
                T(QStringLiteral("Return or double-click to confirm · Drag to reselect · Esc to "
                                 "cancel")));
        }
    }
}

void MainPages::aboutPage() {
    auto check = _actions.checkUpdates;
    QPushButton* updates =
        ActionButton(T(QStringLiteral("Check for updates…")), QString(), &_window, [check] {
            if (check) {
                check();
            }
        });
    updates->setObjectName(QStringLiteral("check-updates"));
    // The two placeholders take the name and the version in this order. QStringLiteral needs
    // OVPANE_VERSION to be a string literal, not a variable.
    _window.row(Format(T(QStringLiteral("%@ %@")),
                       {T(QStringLiteral("Overpane")), QStringLiteral(OVPANE_VERSION)}),
                updates);
    _window.note(T(QStringLiteral(
        "Always-on-top windows and picture in picture keep important information in view.")));
    _window.note(T(QStringLiteral("Screen content stays on this computer.")));
}
