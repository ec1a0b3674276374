/*
 * Builds two settings pages out of rows added to a MainWindow, reading the stored values once as
 * each control is made. Pop-ups and switches then write their key straight to the defaults.
 * Starting at login takes another path: login() asks the service for the change and then has the
 * page rebuilt, so the switch shows the service's state rather than the click. The objects passed
 * in by reference have to outlive the pages and the controls that use them.
 */
#include "ui/SettingsPages.h"

#include "catalogue/Spaces.h"
#include "core/Localization.h"
#include "core/LoginItem.h"
#include "core/RegisteredDefaults.h"
#include "core/SharedHelpers.h"
#include "core/UserDefaults.h"
#include "core/ViewFactories.h"
#include "ui/MainWindow.h"
#include "ui/SwitchButton.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

// The switch is made without a parent and goes to the window with its row. Its state is set before
// callers connect to it, so building a page writes nothing.
SwitchButton* Switch(const QString& name, const QString& title, bool on) {
    auto* control = new SwitchButton;
    control->setObjectName(name);
    control->setAccessibleName(title);
    control->setChecked(on);
    return control;
}

}  // namespace

int PopupIndexFor(const QVariantList& values, const QVariant& stored) {
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& value = values.at(i);
        // Two numbers are compared as doubles, so a corner radius stored as the integer 12 finds
        // 12.0 at index 2. Other values have to agree in type as well as in value.
        const bool same = IsNumberValue(value) && IsNumberValue(stored)
                              ? value.toDouble() == stored.toDouble()
                              : value.typeId() == stored.typeId() && value == stored;
        if (same) {
            return i;
        }
    }
    // Also the result for a missing setting or an empty list. A stored opacity of 0.5 matches no
    // item and shows 20%, the first one.
    return 0;
}

// Texts and values are parallel lists paired by position, so an item must be added, removed or
// moved in both. The first entry also serves as the display for unknown stored values.
std::vector<SettingsPopup> PreferencePopups() {
    QStringList rates;
    QVariantList rateValues;
    // The frame-rate items are derived from FrameRates(), with the number itself as the stored
    // value: 30 would read "30 fps".
    for (qint64 rate : FrameRates()) {
        rates << QStringLiteral("%1 fps").arg(rate);
        rateValues << QVariant::fromValue(rate);
    }
    // Language names other than "System" are written in their own language and not passed through
    // T, so users can find theirs whatever language is shown.
    return {
        {T(QStringLiteral("Appearance")),
         kAppearanceKey,
         {T(QStringLiteral("System")), T(QStringLiteral("Light")), T(QStringLiteral("Dark"))},
         {QStringLiteral("auto"), QStringLiteral("light"), QStringLiteral("dark")}},
        {T(QStringLiteral("Language")),
         kLanguageKey,
         {T(QStringLiteral("System")), QStringLiteral("English"), QStringLiteral("简体中文"),
          QStringLiteral("繁體中文"), QStringLiteral("日本語"), QStringLiteral("Deutsch"),
          QStringLiteral("한국어"), QStringLiteral("Français"), QStringLiteral("Español"),
          QStringLiteral("Italiano"), QStringLiteral("Português"), QStringLiteral("Русский"),
          QStringLiteral("Türkçe"), QStringLiteral("Polski")},
         {QStringLiteral("auto"), QStringLiteral("en"), QStringLiteral("zh-Hans"),
          QStringLiteral("zh-Hant"), QStringLiteral("ja"), QStringLiteral("de"),
          QStringLiteral("ko"), QStringLiteral("fr"), QStringLiteral("es"), QStringLiteral("it"),
          QStringLiteral("pt"), QStringLiteral("ru"), QStringLiteral("tr"), QStringLiteral("pl")}},
        {T(QStringLiteral("Frame rate")), kFpsKey, rates, rateValues},
        {T(QStringLiteral("Opacity")),
         kOpacityKey,
         {QStringLiteral("20%"), QStringLiteral("40%"), QStringLiteral("60%"),
          QStringLiteral("80%"), QStringLiteral("100%")},
         {0.2, 0.4, 0.6, 0.8, 1.0}},
        {T(QStringLiteral("Corner radius")),
         kRadiusKey,
         {QStringLiteral("0 pt"), QStringLiteral("6 pt"), QStringLiteral("12 pt"),
          QStringLiteral("18 pt"), QStringLiteral("24 pt")},
         {0.0, 6.0, 12.0, 18.0, 24.0}},
        {T(QStringLiteral("Initial position")),
         kPlacementKey,
         {T(QStringLiteral("Top right")), T(QStringLiteral("Top left")),
          T(QStringLiteral("Bottom right")), T(QStringLiteral("Bottom left")),
          T(QStringLiteral("Center"))},
         {QVariant::fromValue(qint64(0)), QVariant::fromValue(qint64(1)),
          QVariant::fromValue(qint64(2)), QVariant::fromValue(qint64(3)),
          QVariant::fromValue(qint64(4))}},
    };
}

// The key of each pair is used by toggle() both as the setting to write and as the switch's object
// name.
std::vector<std::pair<QString, QString>> PreferenceSwitches() {
    return {
        {T(QStringLiteral("Check for updates at launch")), kAutoUpdatesKey},
        {T(QStringLiteral("Always on top")), kPinnedKey},
        {T(QStringLiteral("Across desktops")), kSpacesKey},
        {T(QStringLiteral("Hide task bar entry when the main window is closed")),
         kHideDockWhenMainClosedKey},
        {T(QStringLiteral("Hide menu bar icon")), kHideMenuBarIconKey},
    };
}

SettingsPages::SettingsPages(UserDefaults& defaults, LoginItemService& loginItems,
                             bool permissionPane, Hooks hooks)
    : _defaults(defaults),
      _loginItems(loginItems),
      _permissionPane(permissionPane),
      _hooks(std::move(hooks)) {}

void SettingsPages::redraw() const {
    // The hook may be unset; the page then stays as it was built.
    if (_hooks.redraw) {
        _hooks.redraw();
    }
}

void SettingsPages::popup(MainWindow& window, const SettingsPopup& popup) {
    auto* control = new QComboBox;
    control->setObjectName(popup.key);
    control->setAccessibleName(popup.title);
    for (int i = 0; i < popup.texts.size(); ++i) {
        // The value travels with its item. If the list of values were shorter than the texts,
        // value(i) would give an invalid QVariant instead of failing.
        control->addItem(popup.texts.at(i), popup.values.value(i));
    }
    // A value no item stores shows the first item and stays stored until the user picks one.
    control->setCurrentIndex(PopupIndexFor(popup.values, _defaults.objectForKey(popup.key)));
    // The handler captures the defaults and not this, so it does not depend on the pages object.
    // With the control as context, the connection ends when the control is destroyed.
    UserDefaults* defaults = &_defaults;
    const QString key = popup.key;
    // activated is sent only for a choice by the user, so setting the index in code does not
    // overwrite the stored value.
    QObject::connect(control, &QComboBox::activated, control, [defaults, key, control](int i) {
        // Stores the item's value in its own type: picking "60%" writes the number 0.6, not the
        // text.
        defaults->setObject(key, control->itemData(i));
    });
    window.row(popup.title, control);
}

void SettingsPages::toggle(MainWindow& window, const QString& title, const QString& key) {
    SwitchButton* control = Switch(key, title, _defaults.boolForKey(key));
    UserDefaults* defaults = &_defaults;
    // Connected after the initial state is set, because toggled also fires for changes made in
    // code.
    QObject::connect(control, &SwitchButton::toggled, control,
                     [defaults, key](bool on) { defaults->setBool(key, on); });
    window.row(title, control);
}

void SettingsPages::generalPage(MainWindow& window) {
    for (const SettingsPopup& row : PreferencePopups()) {
        popup(window, row);
    }
    for (const auto& [title, key] : PreferenceSwitches()) {
        toggle(window, title, key);
    }
    // Read while the page is built. Turning the switch only stores the key, so the note comes or
    // goes with the next build.
    if (_defaults.boolForKey(kHideMenuBarIconKey)) {
        window.note(T(QStringLiteral("Start Overpane again to show its main window.")))
            ->setObjectName(QStringLiteral("menu-bar-icon-note"));
    }
    loginRow(window);
}

void SettingsPages::loginRow(MainWindow& window) {
    // Read once, so that the switch, the row below it and the remembered status all agree even if
    // the service changes meanwhile.
    const LoginItemStatus status = _loginItems.status();
    _displayedLoginStatus = status;
    const QString title = T(QStringLiteral("Start at login"));
    // Only Enabled shows as on; an item still waiting for approval shows as off and gets a row
    // with a button to the settings.
    SwitchButton* control =
        Switch(QStringLiteral("start-at-login"), title, status == LoginItemStatus::Enabled);
    // With no login item to manage, the switch stays visible but cannot be used, and a note tells
    // why.
    control->setEnabled(status != LoginItemStatus::NotFound);
    // Clicked, not toggled: the page sets the switch to the service's status itself.
    QObject::connect(control, &SwitchButton::clicked, control, [this](bool on) { login(on); });
    window.row(title, control);
    if (status == LoginItemStatus::NotFound) {
        window.note(T(QStringLiteral("Login item unavailable")));
    } else if (status == LoginItemStatus::RequiresApproval) {
        QPushButton* open = MakeActionButton(T(QStringLiteral("Open Login Items")), QString());
        open->setObjectName(QStringLiteral("open-login-items"));
        LoginItemService* items = &_loginItems;
        QObject::connect(open, &QPushButton::clicked, open, [items] { items->openSettings(); });
        window.row(T(QStringLiteral("Approval required in Login Items")), open);
    }
}

void SettingsPages::login(bool enabled) {
    // An item waiting for approval needs the user's consent in the system, so turning it on opens
    // the settings instead of trying to enable it again. The redraw puts the clicked switch back
    // to the real status.
    if (enabled && _loginItems.status() == LoginItemStatus::RequiresApproval) {
        _loginItems.openSettings();
        redraw();
        return;
    }
    PlatformError error;
    // A notice needs a failure, a description and a hook. A failure without a description passes
    // silently, and only the redrawn switch shows that nothing changed.
    if (!OVSetLoginItemEnabled(_defaults, _loginItems, enabled, &error) &&
        !error.localizedDescription.isEmpty() && _hooks.notice) {
        _hooks.notice(T(QStringLiteral("Start at login")), error.localizedDescription);
    }
    redraw();  // the switch shows what the service says now
}

void SettingsPages::experimentalPage(MainWindow& window) {
    toggle(window, T(QStringLiteral("Keep source rendering")), kKeepRenderingKey);
    window.note(
        T(QStringLiteral("When a float is running, keep visible source windows updating where "
                         "supported. Pausing or closing restores their notifications. Some apps "
                         "pause independently.")));
    QPushButton* open = MakeActionButton(T(QStringLiteral("Open System Settings")), QString());
    open->setObjectName(QStringLiteral("screen-permission-settings"));
    // Where the desktop has no such permission the row stays, with its button disabled.
    open->setEnabled(_permissionPane);
    // A copy of the hook, so the click handler does not reach back into the pages object.
    auto permission = _hooks.permissionSettings;
    QObject::connect(open, &QPushButton::clicked, open, [permission] {
        if (permission) {
            permission();
        }
    });
    window.row(T(QStringLiteral("Screen recording permission")), open);
    // Object names paired with their texts. Only the last text depends on the desktop: it explains
    // how to revoke the permission, or that there is none.
    const std::pair<const char*, QString> notes[] = {
        {"screen-permission-purpose",
         T(QStringLiteral("Why it is needed: Overpane uses screen access to show source previews "
                          "and display your chosen window, desktop or region live in a float."))},
        {"screen-permission-privacy",
         T(QStringLiteral("Privacy: Screen images are processed and displayed on this computer "
                          "only. They are not uploaded or saved as video recordings, and they are "
                          "not included in update requests."))},
        {"screen-permission-control",
         _permissionPane
             ? T(QStringLiteral("Your choice: this permission is called Screen Recording; it also "
                                "covers live screen capture. You can revoke it in System Settings "
                                "at any time. Previews and floats that rely on it will then stop "
                                "working."))
             : T(QStringLiteral("Your choice: on X11 every application of your session may read "
                                "the screen, so there is no permission to grant or revoke."))},
    };
    for (const auto& [name, text] : notes) {
        window.note(text)->setObjectName(QString::fromLatin1(name));
    }
}
