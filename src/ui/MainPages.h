#pragma once

#include <QString>

#include <functional>

class FloatRegistry;
class MainWindow;
class QPushButton;

/// Builds the pages of the main window into its document: My floats, the User guide and About,
/// and the headings and notes of the pages that later versions fill.
class MainPages {
  public:
    /// What the pages run; any may be unset.
    struct Actions {
        std::function<void(qint64 kind)> createKind;
        /// The label of a global shortcut action (0 window, 1 region); empty while it has none.
        std::function<QString(int action)> shortcutLabel;
    };

    /// Pages for that window, listing the registry's floats.
    MainPages(MainWindow& window, FloatRegistry& registry, Actions actions);

    /// Fills the window's document with the page (0 to 5).
    void build(qint64 page);

  private:
    void floatsPage();
    void guidePage();
    void aboutPage();
    QPushButton* creationButton(qint64 kind);
    QString label(int action) const;

    MainWindow& _window;
    FloatRegistry& _registry;
    Actions _actions;
};
