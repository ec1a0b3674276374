#pragma once

#include "platform/HotkeyService.h"
#include "shortcuts/RecordedKey.h"
#include "shortcuts/ShortcutBindings.h"

#include <functional>
#include <optional>

class QAction;
class UserDefaults;

/// Signature of this application's global shortcuts ("ovpn").
inline constexpr std::uint32_t kHotkeySignature = 0x6F76706E;
/// Prefix of the object names of menu items that show a global shortcut.
inline const QString kFloatShortcutItemPrefix = QStringLiteral("float-shortcut-");

/// The global shortcuts: one binding per action, kept in the user's defaults under
/// "floatShortcuts", registered with the platform's hot-key service, and reported by action
/// index when pressed. One per application; main thread only.
class OVHotkeys {
  public:
    /// Loads the bindings from `defaults` (writing them back after a migration), installs the
    /// handler and registers every binding.
    OVHotkeys(UserDefaults& defaults, HotkeyService& service);
    /// Unregisters everything and removes the handler.
    ~OVHotkeys();
    OVHotkeys(const OVHotkeys&) = delete;
    OVHotkeys& operator=(const OVHotkeys&) = delete;

    /// Writes "floatShortcuts" from the four bindings.
    void persist();
    /// The binding of an action; empty for none or an index outside 0 to 3.
    QVariantList binding(int index) const;
    /// The text of an action's binding ("Shift+Super+F"); "" for none.
    QString bindingLabel(int index) const;
    /// The text of an action's button: "Set shortcut" for none; the label while recording or
    /// when registered; else the label and "Shortcut unavailable".
    QString title(int index) const;
    /// Makes a menu item show an action's shortcut: its object name names the action, and its
    /// key sequence is the binding while the binding is registered (none otherwise).
    void applyToMenuItem(QAction* item, int index) const;
    /// Registers an action's binding: true for an empty binding, an action already registered,
    /// or a binding the service took.
    bool registerAction(int index, const QVariantList& binding);
    /// Gives up an action's registration, when it has one.
    void unregisterAction(int index);
    /// True while an action's binding is registered.
    bool isRegistered(int index) const;
    /// Unregisters every action and marks the shortcuts suspended (recording, termination).
    void suspend();
    /// Clears the suspension and registers the four actions again, in order.
    void resume();
    /// True while suspended.
    bool suspended() const { return _suspended; }
    /// Stores a recorded key as an action's binding; false with `lastError` when refused. See
    /// the recording rules in the implementation.
    bool save(int index, const RecordedKey& key);
    /// The handler of the hot-key service: runs `perform` for this application's shortcuts and
    /// answers whether the press was one of them.
    bool receiveHotkey(HotkeyID id);

    /// Runs the action of a pressed shortcut by index.
    const std::function<void(int)>& perform() const { return _perform; }
    /// Sets what a pressed shortcut runs.
    void setPerform(std::function<void(int)> perform) { _perform = std::move(perform); }
    /// Asks whether the application's own menus use a key; none set counts as no.
    void setMenuUsesKey(std::function<bool(QKeyCombination)> uses) {
        _menuUsesKey = std::move(uses);
    }
    /// The message of the last failed save; none after a success.
    const std::optional<QString>& lastError() const { return _lastError; }

  private:
    bool registerWithService(int index, const QVariantList& binding);

    UserDefaults& _defaults;
    HotkeyService& _service;
    ShortcutBindingSet _bindings;
    std::array<int, kShortcutActionCount> _registered{};  ///< service tokens; 0 for none
    bool _handler = false;
    bool _suspended = false;
    std::function<void(int)> _perform;
    std::function<bool(QKeyCombination)> _menuUsesKey;
    std::optional<QString> _lastError;
};
