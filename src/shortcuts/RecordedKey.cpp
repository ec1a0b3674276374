/*
 * Turns a toolkit key press into the stored terms of a binding, trying the scan code first and the
 * toolkit's key second; a press that neither names keeps the unknown key code and empty
 * characters, which OVHotkeys::save refuses.
 */
#include "shortcuts/RecordedKey.h"

#include "platform/HotkeyKeys.h"

#include <QKeyEvent>

RecordedKey RecordedKeyFromEvent(const QKeyEvent& event, const ScanCodeLookup& lookup) {
    RecordedKey recorded;
    const Qt::KeyboardModifiers held = event.modifiers();
    if (held & Qt::ShiftModifier) {
        recorded.modifiers |= kHotkeyShift;
    }
    if (held & Qt::ControlModifier) {
        recorded.modifiers |= kHotkeyControl;
    }
    if (held & Qt::AltModifier) {
        recorded.modifiers |= kHotkeyOption;
    }
    if (held & Qt::MetaModifier) {
        recorded.modifiers |= kHotkeyCommand;
    }
    // Further flags, such as the keypad's, would keep the combination from equalling a menu key
    // written without them.
    const Qt::KeyboardModifiers menuModifiers =
        held & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    recorded.combination = QKeyCombination(menuModifiers, Qt::Key(event.key()));

    // The scan code names the key itself: Shift+1 is the "1" key, whatever it types.
    const HotkeyKey* key = nullptr;
    if (lookup && event.nativeScanCode() != 0) {
        if (const std::optional<int> code = lookup(event.nativeScanCode())) {
            key = HotkeyKeyForCode(*code);
        }
    }
    if (key == nullptr) {
        key = HotkeyKeyForQtKey(event.key());
    }
    if (key != nullptr) {
        recorded.keyCode = key->keyCode;
        recorded.characters = QString(QChar(key->character));
    }
    return recorded;
}

// Without this test, a recording of Shift+Super+F would end at the press of Shift, before the F
// arrives.
bool IsModifierOnlyKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
            return true;
        default:
            return false;
    }
}
