/*
 * Builds one table that ties a stored key code to a character, an X keysym, a Qt key and a name,
 * and searches it by the first four. The table is made on the first lookup and stays unchanged
 * afterwards, so the lookups share it and can hand out pointers into it. Each lookup passes its
 * own comparison to a common linear search, which takes the first match in table order: printable
 * keys, then named keys, then function keys.
 */
#include "platform/HotkeyKeys.h"

#include <Qt>

namespace {

// X keysyms are fixed numbers of the X protocol (keysymdef.h); letters and the printable ASCII
// marks are their own character codes.
constexpr std::uint32_t kXkReturn = 0xff0d;
constexpr std::uint32_t kXkTab = 0xff09;
constexpr std::uint32_t kXkBackSpace = 0xff08;
constexpr std::uint32_t kXkEscape = 0xff1b;
constexpr std::uint32_t kXkDelete = 0xffff;
constexpr std::uint32_t kXkInsert = 0xff63;
constexpr std::uint32_t kXkHome = 0xff50;
constexpr std::uint32_t kXkLeft = 0xff51;
constexpr std::uint32_t kXkUp = 0xff52;
constexpr std::uint32_t kXkRight = 0xff53;
constexpr std::uint32_t kXkDown = 0xff54;
constexpr std::uint32_t kXkPageUp = 0xff55;
constexpr std::uint32_t kXkPageDown = 0xff56;
constexpr std::uint32_t kXkEnd = 0xff57;
constexpr std::uint32_t kXkKeypadEnter = 0xff8d;
constexpr std::uint32_t kXkF1 = 0xffbe;

// Characters the stored labels use for keys that type nothing printable.
constexpr char16_t kUpArrow = 0xF700;
constexpr char16_t kDownArrow = 0xF701;
constexpr char16_t kLeftArrow = 0xF702;
constexpr char16_t kRightArrow = 0xF703;
constexpr char16_t kF1 = 0xF704;
constexpr char16_t kForwardDelete = 0xF728;
constexpr char16_t kHome = 0xF729;
constexpr char16_t kEnd = 0xF72B;
constexpr char16_t kPageUp = 0xF72C;
constexpr char16_t kPageDown = 0xF72D;
constexpr char16_t kHelp = 0xF746;

std::vector<HotkeyKey> MakeTable() {
    std::vector<HotkeyKey> table;
    // Letters and marks: the key code of the key that types them on a US layout.
    const std::pair<int, char> printable[] = {
        {0, 'a'},   {1, 's'},  {2, 'd'},  {3, 'f'},  {4, 'h'},  {5, 'g'},   {6, 'z'},  {7, 'x'},
        {8, 'c'},   {9, 'v'},  {11, 'b'}, {12, 'q'}, {13, 'w'}, {14, 'e'},  {15, 'r'}, {16, 'y'},
        {17, 't'},  {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {22, '6'},  {23, '5'}, {24, '='},
        {25, '9'},  {26, '7'}, {27, '-'}, {28, '8'}, {29, '0'}, {30, ']'},  {31, 'o'}, {32, 'u'},
        {33, '['},  {34, 'i'}, {35, 'p'}, {37, 'l'}, {38, 'j'}, {39, '\''}, {40, 'k'}, {41, ';'},
        {42, '\\'}, {43, ','}, {44, '/'}, {45, 'n'}, {46, 'm'}, {47, '.'},  {50, '`'},
    };
    for (const auto& [code, ch] : printable) {
        int qtKey = 0;
        // Qt numbers letters by their capitals, while the table holds lower case: 'w' is 22 past
        // 'a', which gives Qt::Key_A + 22, Qt::Key_W.
        if (ch >= 'a' && ch <= 'z') {
            qtKey = Qt::Key_A + (ch - 'a');
        } else if (ch == '`') {
            qtKey = Qt::Key_QuoteLeft;
        } else {
            qtKey = ch;  // Qt numbers the ASCII marks and digits by their code
        }
        // For these keys the character doubles as the keysym, and the null name marks a key that
        // is shown by its character. Code using the name must check for null first.
        table.push_back({code, char16_t(ch), std::uint32_t(ch), qtKey, nullptr});
    }
    // Space is listed here although it types a character, because it needs a readable name. Return
    // and keypad Enter share the name "Return" but differ in code, character, keysym and Qt key,
    // so a name alone does not identify a row.
    const HotkeyKey named[] = {
        {36, u'\r', kXkReturn, Qt::Key_Return, "Return"},
        {48, u'\t', kXkTab, Qt::Key_Tab, "Tab"},
        {49, u' ', 0x20, Qt::Key_Space, "Space"},
        {51, 0x7F, kXkBackSpace, Qt::Key_Backspace, "Backspace"},
        {53, 0x1B, kXkEscape, Qt::Key_Escape, "Esc"},
        {76, 3, kXkKeypadEnter, Qt::Key_Enter, "Return"},
        {114, kHelp, kXkInsert, Qt::Key_Insert, "Insert"},
        {115, kHome, kXkHome, Qt::Key_Home, "Home"},
        {116, kPageUp, kXkPageUp, Qt::Key_PageUp, "Page Up"},
        {117, kForwardDelete, kXkDelete, Qt::Key_Delete, "Delete"},
        {119, kEnd, kXkEnd, Qt::Key_End, "End"},
        {121, kPageDown, kXkPageDown, Qt::Key_PageDown, "Page Down"},
        {123, kLeftArrow, kXkLeft, Qt::Key_Left, "Left"},
        {124, kRightArrow, kXkRight, Qt::Key_Right, "Right"},
        {125, kDownArrow, kXkDown, Qt::Key_Down, "Down"},
        {126, kUpArrow, kXkUp, Qt::Key_Up, "Up"},
    };
    table.insert(table.end(), std::begin(named), std::end(named));
    // Function keys F1 to F20, by the key codes of their keys.
    static const char* const kNames[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",
                                         "F8",  "F9",  "F10", "F11", "F12", "F13", "F14",
                                         "F15", "F16", "F17", "F18", "F19", "F20"};
    // Entry n belongs to the same key as kNames[n], so both arrays must keep the same order and
    // length. The codes follow no sequence and cannot be computed from n.
    const int functionCodes[] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                 103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
    // Characters, keysyms and Qt keys do run in sequence from F1. For n = 4 the row is code 96,
    // character 0xF708, keysym 0xffc2, Qt::Key_F5 and "F5".
    for (int n = 0; n < 20; ++n) {
        table.push_back({functionCodes[n], char16_t(kF1 + n), kXkF1 + std::uint32_t(n),
                         Qt::Key_F1 + n, kNames[n]});
    }
    return table;
}

}  // namespace

const std::vector<HotkeyKey>& HotkeyKeyTable() {
    // A function-local static is initialized once, even when several threads make the first call.
    // As the vector is const and lives until the program ends, row pointers stay valid between
    // calls.
    static const std::vector<HotkeyKey> table = MakeTable();
    return table;
}

namespace {
// The first key of the table that matches; null when none does.
template <typename Match>
const HotkeyKey* Find(Match match) {
    for (const HotkeyKey& key : HotkeyKeyTable()) {
        if (match(key)) {
            return &key;
        }
    }
    return nullptr;
}
}  // namespace

const HotkeyKey* HotkeyKeyForCode(int keyCode) {
    return Find([keyCode](const HotkeyKey& key) { return key.keyCode == keyCode; });
}

const HotkeyKey* HotkeyKeyForKeysym(std::uint32_t keysym) {
    if (keysym >= 'A' && keysym <= 'Z') {
        // 'W' (0x57) becomes 'w' (0x77), the form the rows hold. Only letters are folded: the
        // keysym of a shifted mark such as '!' matches no row.
        keysym += 'a' - 'A';  // Shift gives the capital's keysym; the key is the same
    }
    return Find([keysym](const HotkeyKey& key) { return key.keysym == keysym; });
}

const HotkeyKey* HotkeyKeyForQtKey(int qtKey) {
    return Find([qtKey](const HotkeyKey& key) { return key.qtKey == qtKey; });
}

const HotkeyKey* HotkeyKeyForCharacter(char16_t character) {
    // Compares exactly, without folding case: 'w' finds its key, 'W' gives null.
    return Find([character](const HotkeyKey& key) { return key.character == character; });
}
