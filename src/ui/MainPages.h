#pragma once

#include <QString>

#include <QPointer>

#include <functional>
#include <memory>

class FloatRegistry;
class OVHistory;
class OVHistoryView;
class MainWindow;
class QPushButton;
class ShortcutsPage;
class SettingsPages;

/// Builds the pages of the main window into its document: My floats, the User guide and About
/// itself, the Shortcuts and settings pages through their own builders.
class MainPages {
  public:
    /// What the pages run; any may be unset.
    struct Actions {
        std::function<void(qint64 kind)> createKind;
        /// The label of a global shortcut action (0 window, 1 region); empty while it has none.
        std::function<QString(int action)> shortcutLabel;
        /// Checks for updates as the user asked.
        std::function<void()> checkUpdates;
    };

    /// Pages for that window, listing the registry's floats and the history's entries.
    MainPages(MainWindow& window, FloatRegistry& registry, std::weak_ptr<OVHistory> history,
              Actions actions);
    ~MainPages();

    /// Builds the Shortcuts page from now on (without, the page holds its heading only).
    void setShortcutsPage(std::unique_ptr<ShortcutsPage> page);
    /// Builds the Preferences and Experimental pages from now on.
    void setSettingsPages(std::unique_ptr<SettingsPages> pages);
    /// The Preferences and Experimental pages, once set.
    SettingsPages* settingsPages() const { return _settings.get(); }

    /// Fills the window's document with the page (0 to 5).
    void build(qint64 page);
    /// The history view of the page shown, when it is My floats.
    OVHistoryView* historyView() const { return _historyView.data(); }

  private:
    void floatsPage();
    void guidePage();
    void aboutPage();
    QPushButton* creationButton(qint64 kind);
    QString label(int action) const;

    MainWindow& _window;
    FloatRegistry& _registry;
    std::weak_ptr<OVHistory> _history;
    Actions _actions;
    QPointer<OVHistoryView> _historyView;
    std::unique_ptr<ShortcutsPage> _shortcuts;
    std::unique_ptr<SettingsPages> _settings;
};
