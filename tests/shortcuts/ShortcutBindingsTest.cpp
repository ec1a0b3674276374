// Bindings as stored: which values count, how they read, and how stored and older settings load.
#include "core/TestDefaults.h"
#include "platform/HotkeyKeys.h"
#include "shortcuts/ShortcutBindings.h"

#include <gtest/gtest.h>
#include <QKeySequence>

#include <cmath>
#include <limits>

namespace {

// Checks the functions around stored shortcuts, where a binding is a list of key code, modifier
// mask and label as B assembles it, or an empty list for no shortcut. The checks climb from one
// value (valid or not, same keys or not, how it reads as text and in menus) through the lookups of
// the key table to loading and storing a whole set. The larger tests are tables whose row name or
// expected label is printed on failure, so a new rule usually means a new row.
QVariantList B(const QVariant& code, const QVariant& modifiers, const QVariant& label) {
    return {code, modifiers, label};
}

constexpr unsigned kShiftSuper = kHotkeyShift | kHotkeyCommand;
constexpr unsigned kCtrlAlt = kHotkeyControl | kHotkeyOption;

TEST(ValidBinding, acceptsOnlyWholeKeysWithAUsableModifierAndALabel) {
    struct Case {
        const char* name;
        QVariant value;
        bool valid;
    };
    const QString w = QStringLiteral("w");
    // Rows sit on both sides of a limit where there is one: key code 127 passes and 128 fails,
    // 13.0 passes as a whole number and 13.5 fails. A bool and the text "13" are refused although
    // QVariant could turn both into numbers, so the stored type matters too. Shift alone is
    // refused, while Ctrl+Alt passes without Super.
    const Case cases[] = {
        {"empty list", QVariantList(), true},
        {"Shift+Super+W", B(13, kShiftSuper, w), true},
        {"whole real numbers", B(13.0, 768.0, w), true},
        {"key code 127", B(127, kHotkeyCommand, w), true},
        {"not a list", QStringLiteral("13"), false},
        {"two elements", QVariantList{4, 6144}, false},
        {"four elements", QVariantList{4, 6144, w, w}, false},
        {"label not a string", B(13, kShiftSuper, 5), false},
        {"empty label", B(13, kShiftSuper, QString()), false},
        {"key code 128", B(128, kShiftSuper, w), false},
        {"negative key code", B(-1, kShiftSuper, w), false},
        {"fractional key code", B(13.5, kShiftSuper, w), false},
        {"fractional modifiers", B(13, 768.5, w), false},
        {"negative modifiers", B(13, -256, w), false},
        {"NaN key code", B(std::nan(""), kShiftSuper, w), false},
        {"infinite modifiers", B(13, std::numeric_limits<double>::infinity(), w), false},
        {"a flag as key code", B(true, kShiftSuper, w), false},
        {"a number text", B(QStringLiteral("13"), kShiftSuper, w), false},
        {"Shift alone", B(13, kHotkeyShift, w), false},
        {"no modifier", B(13, 0, w), false},
        {"a foreign modifier bit", B(13, kHotkeyCommand | 0x400, w), false},
        {"Ctrl+Alt", B(4, kCtrlAlt, QStringLiteral("h")), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValidBinding(c.value), c.valid) << c.name;
    }
}

TEST(SameKeys, comparesKeyAndModifiersButNeverEmptyBindings) {
    // The labels differ here, "w" against "W", and the bindings still count as equal: the label is
    // for display and takes no part in the comparison.
    EXPECT_TRUE(SameKeys(B(13, kShiftSuper, "w"), B(13, kShiftSuper, "W")));
    EXPECT_FALSE(SameKeys(B(13, kShiftSuper, "w"), B(13, kHotkeyCommand, "w")));
    EXPECT_FALSE(SameKeys(B(13, kShiftSuper, "w"), B(14, kShiftSuper, "w")));
    // Two unset shortcuts must not count as a clash, since a set may leave several of them empty.
    EXPECT_FALSE(SameKeys({}, {}));
}

TEST(BindingLabel, writesModifiersTheLinuxWayThenTheKey) {
    ScopedTestDefaults defaults;
    struct Case {
        QVariantList binding;
        const char* label;
    };
    // Each expected text lists the modifiers as Shift, Ctrl, Alt, Super, whatever order the mask
    // was joined in. For keys such as F5, Down or Tab the stored character is unprintable, so the
    // text has to come from a name for the key. Codes 36 and 76 are different keys that read
    // alike, as Return.
    const Case cases[] = {
        {DefaultShortcutBindings()[0], "Shift+Super+F"},
        {DefaultShortcutBindings()[1], "Shift+Super+R"},
        {DefaultShortcutBindings()[2], "Ctrl+Alt+H"},
        {{}, ""},
        {B(49, kHotkeyCommand, QStringLiteral(" ")), "Super+Space"},
        {B(96, kHotkeyControl, QString(QChar(0xF708))), "Ctrl+F5"},
        {B(125, kCtrlAlt | kHotkeyCommand, QString(QChar(0xF701))), "Ctrl+Alt+Super+Down"},
        {B(36, kHotkeyCommand, QStringLiteral("\r")), "Super+Return"},
        {B(76, kHotkeyCommand, QString(QChar(3))), "Super+Return"},
        {B(48, kHotkeyOption, QStringLiteral("\t")), "Alt+Tab"},
        {B(116, kHotkeyShift | kHotkeyControl, QString(QChar(0xF72C))), "Shift+Ctrl+Page Up"},
        {B(13, kShiftSuper, QStringLiteral("ẞw")),
         "Shift+Super+ẞW"},  // any other label in capitals
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BindingLabel(c.binding), QString::fromUtf8(c.label)) << c.label;
    }
    // The names follow the language.
    defaults.defaults().setString(kLanguageKey, QStringLiteral("de"));
    // This comes after the table because the rows above expect English names and the language is
    // read at each call. Only Shift and Ctrl change their names here; Super and the letter stay as
    // they are.
    EXPECT_EQ(BindingLabel(B(13, kShiftSuper | kHotkeyControl, "w")),
              QStringLiteral("Umschalt+Strg+Super+W"));
}

TEST(BindingKeyCombination, namesTheSameKeysForMenus) {
    // Both sides become a QKeySequence so that they compare as a menu would hold them. Super is
    // Qt's MetaModifier here, and Ctrl stays ControlModifier.
    EXPECT_EQ(QKeySequence(BindingKeyCombination(DefaultShortcutBindings()[0])),
              QKeySequence(Qt::ShiftModifier | Qt::MetaModifier | Qt::Key_F));
    EXPECT_EQ(QKeySequence(BindingKeyCombination(B(125, kCtrlAlt, QString(QChar(0xF701))))),
              QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_Down));
    // An unset shortcut gives the default combination, which names no key.
    EXPECT_EQ(BindingKeyCombination({}), QKeyCombination());
}

TEST(HotkeyKeys, everyKeyIsFoundBackByEachOfItsNames) {
    // The lookups must return the address of the very row they started from, not an equal copy.
    // That also proves the code, keysym, Qt key and character unique: if two rows shared one, the
    // lookup could return only one of them and the other row would fail.
    for (const HotkeyKey& key : HotkeyKeyTable()) {
        EXPECT_EQ(HotkeyKeyForCode(key.keyCode), &key) << key.keyCode;
        EXPECT_EQ(HotkeyKeyForKeysym(key.keysym), &key) << key.keyCode;
        EXPECT_EQ(HotkeyKeyForQtKey(key.qtKey), &key) << key.keyCode;
        EXPECT_EQ(HotkeyKeyForCharacter(key.character), &key) << key.keyCode;
        EXPECT_LE(key.keyCode, kHotkeyMaxKeyCode);
    }
    EXPECT_EQ(HotkeyKeyForKeysym('W'), HotkeyKeyForKeysym('w'));  // Shift held gives the capital
    // The loop shows only that the table agrees with itself. These three rows tie it to fixed
    // values, so a table shifted as a whole would still be caught.
    EXPECT_EQ(HotkeyKeyForCode(13)->keysym, std::uint32_t('w'));
    EXPECT_EQ(HotkeyKeyForCode(3)->qtKey, int(Qt::Key_F));
    EXPECT_EQ(HotkeyKeyForCode(96)->name, std::string("F5"));
}

// Loading: stored values over the defaults, the older list migrated, duplicates dropped.
TEST(LoadShortcutBindings, storedOlderAndDuplicateBindings) {
    const QVariantList window = DefaultShortcutBindings()[0];
    const QVariantList region = DefaultShortcutBindings()[1];
    const QVariantList history = DefaultShortcutBindings()[2];
    const QVariantList altW = B(13, kHotkeyOption, "w");
    const QVariantList ctrlT = B(17, kHotkeyControl, "t");
    const QVariantList superE = B(14, kHotkeyCommand, "e");
    struct Case {
        const char* name;
        QVariant stored;
        QVariant older;
        ShortcutBindingSet expected;
        bool writeBack;
    };
    // Expected sets are ordered window, region, history, hide/show all, but duplicates are settled
    // with history last. Of an older list of five, the first element goes to window, the third to
    // region and the fifth to hide/show all; the second, ctrlT, is not carried over, so it does
    // not clash with the fifth.
    const Case cases[] = {
        {"nothing stored", {}, {}, {window, region, history, {}}, false},
        {"history of two elements keeps its default",
         QVariantMap{{"history", QVariantList{4, 6144}}},
         {},
         {window, region, history, {}},
         false},
        {"region equal to window loses its keys",
         QVariantMap{{"window", altW}, {"region", altW}},
         {},
         {altW, {}, history, {}},
         false},
        {"hide/show all equal to history: history, visited last, loses its keys",
         QVariantMap{{"toggleAll", history}},
         {},
         {window, region, {}, history},
         false},
        {"older list only",
         {},
         QVariantList{altW, ctrlT, superE, QStringLiteral("x"), ctrlT},
         {altW, superE, history, ctrlT},
         true},
        {"older list with invalid elements keeps those defaults",
         {},
         QVariantList{1, 2, 3, 4, 5},
         {window, region, history, {}},
         true},
        {"older list of four is not migrated",
         {},
         QVariantList{altW, ctrlT, superE, ctrlT},
         {window, region, history, {}},
         false},
        {"dictionary without hide/show all takes the older fifth",
         QVariantMap{{"window", altW}},
         QVariantList{{}, {}, {}, {}, ctrlT},
         {altW, region, history, ctrlT},
         true},
        {"the older fifth clashing with a stored binding gives none",
         QVariantMap{{"window", altW}},
         QVariantList{{}, {}, {}, {}, altW},
         {altW, region, history, {}},
         true},
        {"a stored hide/show all key, even invalid, leaves the older list alone",
         QVariantMap{{"toggleAll", QStringLiteral("bad")}},
         QVariantList{{}, {}, {}, {}, ctrlT},
         {window, region, history, {}},
         false},
    };
    for (const Case& c : cases) {
        const LoadedShortcutBindings loaded = LoadShortcutBindings(c.stored, c.older);
        EXPECT_EQ(loaded.bindings, c.expected) << c.name;
        // The flag tells that the older list was consulted, not that a binding changed: the row
        // with five invalid elements ends with the defaults and still asks for a write. Dropping a
        // duplicate from stored values alone asks for none.
        EXPECT_EQ(loaded.writeBack, c.writeBack) << c.name;
    }
}

TEST(ShortcutBindingsSetting, holdsEveryIdentifier) {
    const QVariantMap setting = ShortcutBindingsSetting(DefaultShortcutBindings());
    // QVariantMap keeps its keys sorted, so the expected names are in alphabetical order rather
    // than in the order of the set.
    EXPECT_EQ(setting.keys(),
              (QStringList{"clickThrough", "history", "region", "toggleAll", "window"}));
    // An unset shortcut is written as an empty list instead of being left out. Loading looks for
    // the presence of this key, so leaving it out would let an older fifth element come back.
    EXPECT_EQ(setting.value("toggleAll").toList(), QVariantList());
    EXPECT_TRUE(ValidBinding(setting.value("window")));
}

}  // namespace
