#pragma once

#include "core/StackView.h"
#include "ui/MainWindowGeometry.h"
#include "ui/OVFlippedView.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class ElidedLabel;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class UserDefaults;

/// Title of a page ("My floats"), localised; an index outside 0 to 5 is the About page.
QString PageTitle(qint64 page);
/// Symbol name of a page.
QString PageSymbol(qint64 page);
/// The page a stored index shows: itself for 0 to 5, else About (4).
qint64 ShownPage(qint64 page);
/// The pages in the order the sidebar lists them.
const std::vector<qint64>& SidebarPageOrder();

/// The main window: a sidebar with the brand and one button per page, a page heading, the "New
/// float" button, and a scrolling document rebuilt whole by `redraw`. Pages fill the document
/// through `addWide`, `note` and `row`. Its frame is kept in the user's defaults.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    /// What the window asks of the application; any may be unset.
    struct Hooks {
        std::function<void(qint64 page)> buildPage;        ///< fills the document for a page
        std::function<void(QWidget* button)> newFloat;     ///< the "New float" button was pressed
        std::function<std::optional<QString>()> resident;  ///< sidebar status text; none hides it
        std::function<void()> pageChanged;  ///< the user chose another page in the sidebar
    };

    /// Makes the window at its content size of 1020 by 720, frame restored from `defaults`.
    explicit MainWindow(UserDefaults& defaults, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// Sets the hooks.
    void setHooks(Hooks hooks) { _hooks = std::move(hooks); }
    /// The page shown (0 = My floats); any number is kept, and outside 0 to 5 shows About.
    qint64 page() const { return _page; }
    /// Sets the page; `redraw` shows it.
    void setPage(qint64 page) { _page = page; }
    /// Sets the page from the sidebar and rebuilds.
    void openPage(qint64 page);

    /// Rebuilds the sidebar and the current page.
    void redraw();
    /// Asks for the sidebar's status text again and fits it in, leaving the page as it is (a tray
    /// host came or went).
    void refreshResident();
    /// Sizes the document to the visible area and places the page in it.
    void fitDocument();
    /// Collapses or expands the sidebar.
    void toggleSidebar();
    /// Appends a view to the page at the page's full width.
    void addWide(QWidget* view);
    /// Appends a wrapping note in small secondary text at full width; the label.
    QLabel* note(const QString& text);
    /// Appends a settings row: the title at its leading edge, the control at its trailing edge.
    void row(const QString& title, QWidget* control);
    /// Scrolls the document to its top.
    void scrollToTop();

    /// Width of the sidebar: 212 open, 0 collapsed.
    int sidebarWidth() const { return _sidebarWidth; }
    /// The page's vertical stack.
    StackView* content() const { return _content; }
    /// The scrolling area.
    QScrollArea* scroll() const { return _scroll; }
    /// The document view that holds `content`.
    OVFlippedView* document() const { return _document; }
    /// The sidebar.
    QWidget* sidebar() const { return _sidebar; }
    /// The page title.
    ElidedLabel* heading() const { return _heading; }
    /// The note under the document (My floats only).
    ElidedLabel* footer() const { return _footer; }
    /// The "New float" button.
    QPushButton* newButton() const { return _newButton; }
    /// The sidebar's collapse button.
    QToolButton* sidebarButton() const { return _sidebarButton; }
    /// The status-item text at the bottom of the sidebar.
    ElidedLabel* resident() const { return _resident; }
    /// The version at the bottom of the sidebar.
    QLabel* versionLabel() const { return _version; }
    /// The vertical stack in the sidebar: brand row and page buttons.
    StackView* nav() const { return _nav; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void buildFrame();
    void buildNav();
    void layoutFrame();
    void showResident();
    void applyColours();
    void restoreFrame();
    void saveFrame();
    QPushButton* pageButton(qint64 page);

    UserDefaults& _defaults;
    Hooks _hooks;
    qint64 _page = 0;
    int _sidebarWidth = kSidebarWidth;
    QWidget* _view = nullptr;  ///< the content view (central widget)
    QWidget* _sidebar = nullptr;
    StackView* _nav = nullptr;
    QScrollArea* _scroll = nullptr;
    QPointer<OVFlippedView> _document;
    QPointer<StackView> _content;
    ElidedLabel* _heading = nullptr;
    ElidedLabel* _footer = nullptr;
    QPushButton* _newButton = nullptr;
    QToolButton* _sidebarButton = nullptr;
    ElidedLabel* _resident = nullptr;
    QLabel* _version = nullptr;
    QTimer* _saveFrame = nullptr;
    bool _fitting = false;
    bool _frameRestored = false;
    QString _navLook;  ///< what the sidebar was last built for; a float change leaves it alone
};
