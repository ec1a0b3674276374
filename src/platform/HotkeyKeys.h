#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Global shortcuts are stored in one numbering, whichever window system runs them: a key code
// from 0 to 127 and modifier bits. This table translates that numbering to what the window
// system grabs (an X keysym), to the key a menu shows (a Qt key) and to the key's name.

/// Modifier bits of a stored shortcut. Command is the Super key, Option is Alt.
inline constexpr unsigned kHotkeyCommand = 0x100;
inline constexpr unsigned kHotkeyShift = 0x200;
inline constexpr unsigned kHotkeyOption = 0x800;
inline constexpr unsigned kHotkeyControl = 0x1000;
/// Every modifier bit a stored shortcut may carry.
inline constexpr unsigned kHotkeyModifierMask =
    kHotkeyCommand | kHotkeyShift | kHotkeyOption | kHotkeyControl;

/// Highest stored key code.
inline constexpr int kHotkeyMaxKeyCode = 127;
/// Stored key codes of keys that recording treats on their own.
inline constexpr int kHotkeyKeyCodeDelete = 51;          ///< Backspace
inline constexpr int kHotkeyKeyCodeEscape = 53;          ///< Escape
inline constexpr int kHotkeyKeyCodeForwardDelete = 117;  ///< Delete

/// One key a shortcut can name.
struct HotkeyKey {
    int keyCode = 0;           ///< the stored key code
    char16_t character = 0;    ///< what the key types without modifiers, as the binding records it
    std::uint32_t keysym = 0;  ///< the X keysym grabbed for it (lower case for letters)
    int qtKey = 0;             ///< the Qt key of its menu key sequence
    const char* name = nullptr;  ///< its English name when it types nothing printable ("F5")
};

/// Every key a shortcut can use, by stored key code.
const std::vector<HotkeyKey>& HotkeyKeyTable();
/// The key of a stored key code; null when the table has none.
const HotkeyKey* HotkeyKeyForCode(int keyCode);
/// The key an X keysym names (either case of a letter); null when the table has none.
const HotkeyKey* HotkeyKeyForKeysym(std::uint32_t keysym);
/// The key a Qt key names; null when the table has none.
const HotkeyKey* HotkeyKeyForQtKey(int qtKey);
/// The key whose recorded character that is; null when the table has none.
const HotkeyKey* HotkeyKeyForCharacter(char16_t character);
