#include "shortcuts/OVHotkeys.h"

#include "core/Localization.h"
#include "core/RegisteredDefaults.h"
#include "core/UserDefaults.h"
#include "platform/HotkeyKeys.h"

#include <QAction>

namespace {

// The stored setting this version no longer writes; read once to migrate it.
const QString kOlderBindingsKey = QStringLiteral("bindings");

bool ValidIndex(int index) {
    return index >= 0 && index < kShortcutActionCount;
}

}  // namespace

OVHotkeys::OVHotkeys(UserDefaults& defaults, HotkeyService& service)
    : _defaults(defaults), _service(service) {
    const LoadedShortcutBindings loaded = LoadShortcutBindings(
        _defaults.objectForKey(kFloatShortcutsKey), _defaults.objectForKey(kOlderBindingsKey));
    _bindings = loaded.bindings;
    if (loaded.writeBack) {
        persist();
    }
    _handler = _service.installHandler([this](HotkeyID id) { return receiveHotkey(id); });
    resume();
}

OVHotkeys::~OVHotkeys() {
    suspend();
    if (_handler) {
        _service.removeHandler();
    }
}

void OVHotkeys::persist() {
    _defaults.setObject(kFloatShortcutsKey, ShortcutBindingsSetting(_bindings));
}

QVariantList OVHotkeys::binding(int index) const {
    return ValidIndex(index) ? _bindings[std::size_t(index)] : QVariantList();
}

QString OVHotkeys::bindingLabel(int index) const {
    return BindingLabel(binding(index));
}

QString OVHotkeys::title(int index) const {
    if (binding(index).isEmpty()) {
        return T(QStringLiteral("Set shortcut"));
    }
    if (_suspended || isRegistered(index)) {
        return bindingLabel(index);
    }
    return Format(T(QStringLiteral("%@ · %@")),
                  {bindingLabel(index), T(QStringLiteral("Shortcut unavailable"))});
}

void OVHotkeys::applyToMenuItem(QAction* item, int index) const {
    if (item == nullptr || !ValidIndex(index)) {
        return;
    }
    item->setObjectName(kFloatShortcutItemPrefix +
                        ShortcutActions()[std::size_t(index)].identifier);
    item->setShortcut(QKeySequence());
    QString text = item->text().section(QLatin1Char('\t'), 0, 0);
    const QKeyCombination keys = BindingKeyCombination(binding(index));
    if (isRegistered(index) && keys != QKeyCombination()) {
        item->setShortcut(QKeySequence(keys));
        // Only inside its open menu: anywhere else the global shortcut takes the press first.
        item->setShortcutContext(Qt::WidgetShortcut);
        // The menu writes the keys as the shortcut pages do, not in the toolkit's own words.
        text += QLatin1Char('\t') + bindingLabel(index);
    }
    item->setText(text);
}

bool OVHotkeys::isRegistered(int index) const {
    return ValidIndex(index) && _registered[std::size_t(index)] != 0;
}

bool OVHotkeys::registerAction(int index, const QVariantList& binding) {
    if (!ValidIndex(index)) {
        return false;
    }
    if (binding.isEmpty() || isRegistered(index)) {
        return true;
    }
    if (!_handler) {
        return false;
    }
    return registerWithService(index, binding);
}

bool OVHotkeys::registerWithService(int index, const QVariantList& binding) {
    const HotkeyRegistration registration = _service.registerHotkey(
        BindingKeyCode(binding), BindingModifiers(binding), {kHotkeySignature, quint32(index)});
    _registered[std::size_t(index)] = registration.token;
    return registration.ok();
}

void OVHotkeys::unregisterAction(int index) {
    if (!isRegistered(index)) {
        return;
    }
    _service.unregisterHotkey(_registered[std::size_t(index)]);
    _registered[std::size_t(index)] = 0;
}

void OVHotkeys::suspend() {
    _suspended = true;
    for (int i = 0; i < kShortcutActionCount; ++i) {
        unregisterAction(i);
    }
}

void OVHotkeys::resume() {
    _suspended = false;
    for (int i = 0; i < kShortcutActionCount; ++i) {
        registerAction(i, _bindings[std::size_t(i)]);  // one that fails is tried at each resume
    }
}

// Saving a recorded key: Backspace or Delete clears the action's shortcut. Otherwise the key
// needs Super, Alt or Ctrl, a key shortcuts can name, and must not be a key of the application's
// menus or of another action. The new binding replaces the old only when it registers; else the
// old one is registered again (unless a recording holds every shortcut off).
bool OVHotkeys::save(int index, const RecordedKey& key) {
    _lastError.reset();
    if (!ValidIndex(index)) {
        return false;
    }
    QVariantList updated;
    if (key.keyCode != kHotkeyKeyCodeDelete && key.keyCode != kHotkeyKeyCodeForwardDelete) {
        const unsigned usable = kHotkeyCommand | kHotkeyOption | kHotkeyControl;
        if ((key.modifiers & usable) == 0 || key.characters.isEmpty() ||
            key.keyCode > kHotkeyMaxKeyCode) {
            _lastError = T(QStringLiteral("Use Super, Alt or Ctrl with a key."));
            return false;
        }
        if (_menuUsesKey && _menuUsesKey(key.combination)) {
            _lastError = T(QStringLiteral("This shortcut is already in use."));
            return false;
        }
        updated = MakeBinding(key.keyCode, key.modifiers & kHotkeyModifierMask, key.characters);
        for (int other = 0; other < kShortcutActionCount; ++other) {
            if (other != index && SameKeys(updated, _bindings[std::size_t(other)])) {
                _lastError = T(QStringLiteral("This shortcut is already in use."));
                return false;
            }
        }
    }
    const QVariantList old = _bindings[std::size_t(index)];
    unregisterAction(index);
    if (registerAction(index, updated)) {
        _bindings[std::size_t(index)] = updated;
        persist();
        return true;
    }
    if (!_suspended) {
        registerAction(index, old);
    }
    _lastError = T(QStringLiteral("This shortcut is already in use."));
    return false;
}

bool OVHotkeys::receiveHotkey(HotkeyID id) {
    if (id.signature != kHotkeySignature || id.id >= quint32(kShortcutActionCount)) {
        return false;  // someone else's: other handlers may want it
    }
    if (_perform) {
        auto perform = _perform;  // the action may replace the closure
        perform(int(id.id));
    }
    return true;
}
