#pragma once

#include "platform/LoginItemService.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>

class MainWindow;
class UserDefaults;

/// The item a settings pop-up shows for a stored value: the first item whose value equals it
/// (numbers by their amount), else the first item.
int PopupIndexFor(const QVariantList& values, const QVariant& stored);

/// One pop-up row of the Preferences page: its title, its key, its item texts and the values
/// they store.
struct SettingsPopup {
    QString title;
    QString key;
    QStringList texts;
    QVariantList values;
};
/// The pop-up rows of the Preferences page, in page order, with their texts localised.
std::vector<SettingsPopup> PreferencePopups();
/// The switch rows of the Preferences page, in page order: localised title and key.
std::vector<std::pair<QString, QString>> PreferenceSwitches();

/// The Preferences and Experimental pages: every setting as a pop-up or a switch that writes
/// its key at once (what a key changes is the application's to apply), starting at login over
/// the login-item service, and the screen-recording permission's row and notes.
class SettingsPages {
  public:
    /// What the pages ask of the application; any may be unset.
    struct Hooks {
        std::function<void()> redraw;              ///< rebuilds the page shown
        std::function<void()> permissionSettings;  ///< sends the user to grant screen capture
        /// Says that something failed: a title and the reason.
        std::function<void(const QString&, const QString&)> notice;
    };

    /// Pages writing to `defaults` and managing `loginItems`; `permissionPane` says whether this
    /// desktop has a screen-recording permission to send the user to.
    SettingsPages(UserDefaults& defaults, LoginItemService& loginItems, bool permissionPane,
                  Hooks hooks);

    /// Fills the window's document with the Preferences page.
    void generalPage(MainWindow& window);
    /// Fills the window's document with the Experimental page.
    void experimentalPage(MainWindow& window);
    /// The "Start at login" switch turned on or off.
    void login(bool enabled);
    /// The login-item status the Preferences page showed when last built; none before.
    std::optional<LoginItemStatus> displayedLoginStatus() const { return _displayedLoginStatus; }
    /// The login-item status now.
    LoginItemStatus loginStatus() { return _loginItems.status(); }

  private:
    void popup(MainWindow& window, const SettingsPopup& popup);
    void toggle(MainWindow& window, const QString& title, const QString& key);
    void loginRow(MainWindow& window);
    void redraw() const;

    UserDefaults& _defaults;
    LoginItemService& _loginItems;
    bool _permissionPane = false;
    Hooks _hooks;
    std::optional<LoginItemStatus> _displayedLoginStatus;
};
