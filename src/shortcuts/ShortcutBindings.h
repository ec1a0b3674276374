#pragma once

#include <QKeyCombination>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <array>

// A shortcut binding is an empty list (no shortcut) or [key code, modifier bits, label]: the
// stored key code and modifiers of HotkeyKeys.h and the characters the key typed when it was
// recorded.

/// Number of global shortcut actions: window, region, history, hide/show all, click-through.
inline constexpr int kShortcutActionCount = 5;
/// Bindings of every action, by action index.
using ShortcutBindingSet = std::array<QVariantList, kShortcutActionCount>;

/// One global shortcut action.
struct ShortcutAction {
    QString identifier;     ///< its key in the stored setting ("window")
    QString rowIdentifier;  ///< the object name of its row's button ("shortcut-window")
    QVariantList defaultBinding;
};

/// The actions by index: 0 "window", 1 "region", 2 "history", 3 "toggleAll", 4 "clickThrough".
const std::array<ShortcutAction, kShortcutActionCount>& ShortcutActions();
/// The default bindings: Shift+Super+F, Shift+Super+R, Ctrl+Alt+H, none and none.
ShortcutBindingSet DefaultShortcutBindings();

/// A binding of a key code, modifier bits and the recorded label.
QVariantList MakeBinding(int keyCode, unsigned modifiers, const QString& label);
/// True for an empty list, or a list of a whole key code from 0 to 127, whole non-negative
/// modifiers of Super, Shift, Alt and Ctrl only with at least one of Super, Alt, Ctrl, and a
/// label that is not empty. Anything else is not a binding.
bool ValidBinding(const QVariant& value);
/// True when both bindings are set and have the same key code and modifiers (labels aside).
bool SameKeys(const QVariantList& a, const QVariantList& b);
/// The key code of a set binding; -1 for an empty one.
int BindingKeyCode(const QVariantList& binding);
/// The modifier bits of a set binding; 0 for an empty one.
unsigned BindingModifiers(const QVariantList& binding);

/// The text of a binding the way Linux desktops write shortcuts: the held modifiers in the
/// order Shift, Ctrl, Alt, Super, then the key, joined by "+" ("Shift+Super+F"); "" for none.
QString BindingLabel(const QVariantList& binding);
/// The key of a binding as a menu shows it; an empty combination for none or an unknown key.
QKeyCombination BindingKeyCombination(const QVariantList& binding);

/// What loading the stored settings gives: the bindings and whether they must be written back.
struct LoadedShortcutBindings {
    ShortcutBindingSet bindings;
    bool writeBack = false;
};
/// The bindings from the stored "floatShortcuts" value and the older "bindings" list: valid
/// stored values replace the defaults, the older list is migrated, and a later action loses
/// keys an earlier one has (order window, region, hide/show all, history, click-through).
LoadedShortcutBindings LoadShortcutBindings(const QVariant& floatShortcuts,
                                            const QVariant& olderBindings);
/// The "floatShortcuts" value of a set of bindings: every identifier with its binding.
QVariantMap ShortcutBindingsSetting(const ShortcutBindingSet& bindings);
