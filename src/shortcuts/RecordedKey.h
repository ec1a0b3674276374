#pragma once

#include <QKeyCombination>
#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;

/// A key pressed while a shortcut is recorded, in the terms bindings are stored in.
struct RecordedKey {
    /// The stored key code of the key; 128 or more when shortcuts cannot name the key.
    int keyCode = kUnknownKeyCode;
    unsigned modifiers = 0;       ///< stored modifier bits of the held modifiers
    QString characters;           ///< what the key types without modifiers; empty when nothing
    QKeyCombination combination;  ///< the same press as the toolkit names it (for menu keys)

    /// Key code of a key the table does not know.
    static constexpr int kUnknownKeyCode = 0xFFFF;
};

/// The stored key code of the key the window system numbers so, read without modifiers; none
/// when it cannot tell (then the toolkit's key counts).
using ScanCodeLookup = std::function<std::optional<int>(quint32 nativeScanCode)>;

/// The recorded key of a key press: Super, Shift, Alt and Ctrl as stored modifier bits, the key
/// by its scan code when `lookup` knows it, else by the toolkit's key.
RecordedKey RecordedKeyFromEvent(const QKeyEvent& event, const ScanCodeLookup& lookup);
/// True for a press of a modifier or lock key alone, which a recording waits past.
bool IsModifierOnlyKey(int qtKey);
