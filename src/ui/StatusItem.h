#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;
class QTimer;

/// What the status item setting and the desktop make of the status item.
struct StatusItemDecision {
    bool present = false;             ///< the item exists
    std::optional<QString> resident;  ///< the sidebar's status text; none hides it
};

/// Decides the status item: present exactly while the icon is not hidden; the sidebar says
/// "Menu bar active" when a tray shows it, and says so honestly when the desktop has no tray.
StatusItemDecision DecideStatusItem(bool hideMenuBarIcon, bool trayAvailable);

/// The application's icon in the desktop's system tray, with a menu rebuilt each time it opens.
/// Qt shows the item by itself when a tray host starts after it was made.
class StatusItem : public QObject {
    Q_OBJECT
  public:
    /// No item until `update` asks for one.
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    /// Makes or removes the item for the "hideMenuBarIcon" value; an existing item stays as it is.
    void update(bool hideMenuBarIcon);
    /// The decision for the current item and desktop.
    StatusItemDecision decision() const;
    /// True while the item exists.
    bool present() const { return _tray != nullptr; }
    /// The tray icon, while present.
    QSystemTrayIcon* tray() const { return _tray.get(); }
    /// The item's menu, while present.
    QMenu* menu() const { return _menu.get(); }
    /// Sets the item's tool tip.
    void setToolTip(const QString& text);
    /// Fills the emptied menu each time it opens.
    void setMenuNeedsUpdate(std::function<void(QMenu*)> fill) { _fill = std::move(fill); }
    /// Empties the menu and fills it again (what opening it does).
    void menuNeedsUpdate();
    /// Replaces how a tray host is looked for; Qt is asked unless one is set.
    void setAvailabilityProbe(std::function<bool()> probe) { _probe = std::move(probe); }
    /// Looks for a tray host now, as the poll every 5 seconds does, and says when one came or
    /// went.
    void checkAvailability();

  signals:
    /// A tray host came or went, so the sidebar's text changes.
    void availabilityChanged();

  private:
    std::unique_ptr<QSystemTrayIcon> _tray;
    std::unique_ptr<QMenu> _menu;
    QTimer* _watch = nullptr;
    bool _available = false;
    QString _toolTip;
    std::function<void(QMenu*)> _fill;
    std::function<bool()> _probe;

    bool trayAvailable() const;
};
