/*
 * Holds the table of actions and converts bindings between their stored form, their label text and
 * the toolkit's key combination. Stored values pass through ValidBinding while loading, so what
 * comes from the settings has its range and shape checked before the accessors narrow its numbers.
 * LoadShortcutBindings starts from the defaults, lays the stored or older values over them and
 * then removes duplicate keys. ShortcutBindingsSetting produces the map that the next load reads,
 * keyed by the identifiers of the same table.
 */
#include "shortcuts/ShortcutBindings.h"

#include "core/Localization.h"
#include "platform/HotkeyKeys.h"

#include <cmath>

namespace {

// Stored numbers come back from the settings file as integers or reals; a real counts only when
// it is a whole number. None for anything else, also for flags.
std::optional<qint64> WholeNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            return value.toLongLong();
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            // A larger unsigned value would not fit the signed result, so it counts as no number.
            return value.toULongLong() <= quint64(INT64_MAX)
                       ? std::optional<qint64>(qint64(value.toULongLong()))
                       : std::nullopt;
        case QMetaType::Double: {
            const double number = value.toDouble();
            // The bound lies just below 2^53, up to which a double holds each whole number
            // exactly, so the cast below loses nothing: 3.0 gives 3, while 3.5, infinity and NaN
            // give none.
            if (!std::isfinite(number) || std::trunc(number) != number ||
                std::fabs(number) > 9.0e15) {
                return std::nullopt;
            }
            return qint64(number);
        }
        default:
            return std::nullopt;
    }
}

// The name of the key a stored label stands for.
QString KeyName(const QString& label) {
    if (label.size() == 1) {
        const char16_t character = label.at(0).unicode();
        // Function keys are stored as one character of this range: 0xF704 gives F1, 0xF705 gives
        // F2 and 0xF726 gives F35.
        if (character >= 0xF704 && character <= 0xF726) {
            return QStringLiteral("F%1").arg(character - 0xF704 + 1);
        }
        const HotkeyKey* key = HotkeyKeyForCharacter(character);
        if (key != nullptr && key->name != nullptr) {
            return T(QString::fromLatin1(key->name));
        }
    }
    return label.toUpper();
}

}  // namespace

const std::array<ShortcutAction, kShortcutActionCount>& ShortcutActions() {
    // Built once, at the first call. A position here is the action's index everywhere, and
    // LoadShortcutBindings relies on fixed positions, so reordering the entries would attach
    // bindings to other actions.
    static const std::array<ShortcutAction, kShortcutActionCount> actions = {{
        {QStringLiteral("window"), QStringLiteral("shortcut-window"),
         MakeBinding(3, kHotkeyShift | kHotkeyCommand, QStringLiteral("F"))},
        {QStringLiteral("region"), QStringLiteral("shortcut-region"),
         MakeBinding(15, kHotkeyShift | kHotkeyCommand, QStringLiteral("R"))},
        {QStringLiteral("history"), QStringLiteral("shortcut-history"),
         MakeBinding(4, kHotkeyOption | kHotkeyControl, QStringLiteral("H"))},
        {QStringLiteral("toggleAll"), QStringLiteral("shortcut-toggle-all"), {}},
        {QStringLiteral("clickThrough"), QStringLiteral("shortcut-click-through"), {}},
    }};
    return actions;
}

ShortcutBindingSet DefaultShortcutBindings() {
    ShortcutBindingSet bindings;
    for (int i = 0; i < kShortcutActionCount; ++i) {
        bindings[std::size_t(i)] = ShortcutActions()[std::size_t(i)].defaultBinding;
    }
    return bindings;
}

QVariantList MakeBinding(int keyCode, unsigned modifiers, const QString& label) {
    // Both numbers are stored as 64-bit integers, a type WholeNumber reads back directly.
    return {QVariant::fromValue(qint64(keyCode)), QVariant::fromValue(qint64(modifiers)), label};
}

bool ValidBinding(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantList) {
        return false;
    }
    const QVariantList list = value.toList();
    // An empty list is a valid choice of no shortcut, so a stored one replaces the default instead
    // of falling back to it.
    if (list.isEmpty()) {
        return true;
    }
    if (list.size() != 3 || list.at(2).typeId() != QMetaType::QString) {
        return false;
    }
    const std::optional<qint64> keyCode = WholeNumber(list.at(0));
    const std::optional<qint64> modifiers = WholeNumber(list.at(1));
    // The complement of the mask leaves the bits that are no known modifier; a single one of them
    // rejects the whole binding.
    if (!keyCode || !modifiers || *keyCode < 0 || *keyCode > kHotkeyMaxKeyCode || *modifiers < 0 ||
        (*modifiers & ~qint64(kHotkeyModifierMask)) != 0) {
        return false;
    }
    const bool usable = (*modifiers & (kHotkeyCommand | kHotkeyOption | kHotkeyControl)) != 0;
    return usable && !list.at(2).toString().isEmpty();
}

int BindingKeyCode(const QVariantList& binding) {
    return binding.size() == 3 ? int(WholeNumber(binding.at(0)).value_or(-1)) : -1;
}

unsigned BindingModifiers(const QVariantList& binding) {
    return binding.size() == 3 ? unsigned(WholeNumber(binding.at(1)).value_or(0)) : 0;
}

bool SameKeys(const QVariantList& a, const QVariantList& b) {
    // Empty bindings never match, otherwise two actions without a shortcut would count as a clash.
    return !a.isEmpty() && !b.isEmpty() && BindingKeyCode(a) == BindingKeyCode(b) &&
           BindingModifiers(a) == BindingModifiers(b);
}

QString BindingLabel(const QVariantList& binding) {
    if (binding.size() != 3) {
        return {};
    }
    const unsigned modifiers = BindingModifiers(binding);
    QStringList parts;
    if (modifiers & kHotkeyShift) {
        parts << T(QStringLiteral("Shift"));
    }
    if (modifiers & kHotkeyControl) {
        parts << T(QStringLiteral("Ctrl"));
    }
    if (modifiers & kHotkeyOption) {
        parts << T(QStringLiteral("Alt"));
    }
    if (modifiers & kHotkeyCommand) {
        parts << T(QStringLiteral("Super"));
    }
    parts << KeyName(binding.at(2).toString());
    return parts.join(QLatin1Char('+'));
}

QKeyCombination BindingKeyCombination(const QVariantList& binding) {
    const HotkeyKey* key = HotkeyKeyForCode(BindingKeyCode(binding));
    if (key == nullptr) {
        return QKeyCombination();
    }
    const unsigned modifiers = BindingModifiers(binding);
    Qt::KeyboardModifiers qt;
    qt.setFlag(Qt::ShiftModifier, (modifiers & kHotkeyShift) != 0);
    qt.setFlag(Qt::ControlModifier, (modifiers & kHotkeyControl) != 0);
    qt.setFlag(Qt::AltModifier, (modifiers & kHotkeyOption) != 0);
    qt.setFlag(Qt::MetaModifier, (modifiers & kHotkeyCommand) != 0);  // Qt's Meta is Super
    return QKeyCombination(qt, Qt::Key(key->qtKey));
}

LoadedShortcutBindings LoadShortcutBindings(const QVariant& floatShortcuts,
                                            const QVariant& olderBindings) {
    LoadedShortcutBindings loaded;
    // An action whose stored value is missing or invalid keeps the default set here.
    loaded.bindings = DefaultShortcutBindings();
    const auto& actions = ShortcutActions();
    const QVariantList older =
        olderBindings.typeId() == QMetaType::QVariantList ? olderBindings.toList() : QVariantList();
    const bool olderUsable = older.size() == 5;
    if (floatShortcuts.typeId() == QMetaType::QVariantMap) {
        const QVariantMap stored = floatShortcuts.toMap();
        // Only valid stored values are collected, so the migrated key below is compared with what
        // was stored and not with defaults.
        std::vector<QVariantList> storedValid;
        for (int i = 0; i < kShortcutActionCount; ++i) {
            const QVariant value = stored.value(actions[std::size_t(i)].identifier);
            if (ValidBinding(value)) {
                loaded.bindings[std::size_t(i)] = value.toList();
                storedValid.push_back(value.toList());
            }
        }
        // A setting written before hide/show all had its own key: take the older list's.
        if (!stored.contains(actions[3].identifier) && olderUsable && ValidBinding(older.at(4))) {
            const QVariantList toggle = older.at(4).toList();
            bool clash = false;
            for (const QVariantList& other : storedValid) {
                clash = clash || SameKeys(toggle, other);
            }
            // On a clash the stored binding wins and hide/show all ends up with none. Writing back
            // puts its identifier into the setting either way, so this step does not run again at
            // the next load.
            loaded.bindings[3] = clash ? QVariantList() : toggle;
            loaded.writeBack = true;
        }
    } else if (olderUsable) {
        // Each pair is a position in the older list and the action it goes to: 0 to window, 2 to
        // region, 4 to hide/show all. Positions 1 and 3 are not read; history and click-through
        // start from their defaults.
        for (const auto& [from, to] : {std::pair{0, 0}, {2, 1}, {4, 3}}) {
            if (ValidBinding(older.at(from))) {
                loaded.bindings[std::size_t(to)] = older.at(from).toList();
            }
        }
        loaded.writeBack = true;
    }
    // Hide/show all (3) is visited before history (2), so it wins a shared key. If it was migrated
    // as Ctrl+Alt+H and history still has that default, history is cleared.
    const int order[] = {0, 1, 3, 2, 4};
    for (int visited = 0; visited < kShortcutActionCount; ++visited) {
        QVariantList& binding = loaded.bindings[std::size_t(order[visited])];
        for (int earlier = 0; earlier < visited; ++earlier) {
            if (SameKeys(binding, loaded.bindings[std::size_t(order[earlier])])) {
                // This changes the loaded set alone and does not ask for a write back.
                binding.clear();
                break;
            }
        }
    }
    return loaded;
}

QVariantMap ShortcutBindingsSetting(const ShortcutBindingSet& bindings) {
    QVariantMap setting;
    for (int i = 0; i < kShortcutActionCount; ++i) {
        // Empty bindings are written too, so a cleared shortcut does not return as its default.
        setting.insert(ShortcutActions()[std::size_t(i)].identifier, bindings[std::size_t(i)]);
    }
    return setting;
}
