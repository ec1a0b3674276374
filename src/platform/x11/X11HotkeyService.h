#pragma once

#include "platform/HotkeyService.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <QAbstractNativeEventFilter>

#include <map>
#include <vector>

/// The modifier bits of the X server's keyboard for the modifiers shortcuts use.
struct X11ModifierMasks {
    std::uint16_t shift = XCB_MOD_MASK_SHIFT;
    std::uint16_t control = XCB_MOD_MASK_CONTROL;
    std::uint16_t alt = XCB_MOD_MASK_1;
    std::uint16_t super = XCB_MOD_MASK_4;
    std::uint16_t numLock = XCB_MOD_MASK_2;

    bool operator==(const X11ModifierMasks&) const = default;
};

/// The masks of a modifier mapping, given the keysyms of each of the eight modifiers' keys;
/// a modifier without a key keeps its usual bit (Alt Mod1, NumLock Mod2, Super Mod4).
X11ModifierMasks X11ModifierMasksFrom(const std::vector<std::vector<std::uint32_t>>& keysyms);
/// The X modifier bits of stored shortcut modifiers.
std::uint16_t X11GrabModifiers(unsigned stored, const X11ModifierMasks& masks);
/// Every modifier state a grab must cover so that Caps Lock and Num Lock do not matter.
std::vector<std::uint16_t> X11LockVariants(std::uint16_t modifiers, const X11ModifierMasks& masks);

/// Global shortcuts over X11: passive key grabs on the root window, one per Caps Lock and Num
/// Lock state, made on Qt's own connection so that the presses arrive in Qt's event loop on the
/// main thread and a native event filter hands them to the handler. A grab that another client
/// holds fails with BadAccess; a registration is all its grabs or none of them.
class X11HotkeyService final : public HotkeyService, private QAbstractNativeEventFilter {
  public:
    X11HotkeyService();
    ~X11HotkeyService() override;

    bool installHandler(Handler handler) override;
    void removeHandler() override;
    HotkeyRegistration registerHotkey(int keyCode, unsigned modifiers, HotkeyID id) override;
    void unregisterHotkey(int token) override;
    std::optional<int> keyCodeForScanCode(std::uint32_t nativeScanCode) override;

  private:
    struct Grab {
        xcb_keycode_t keycode = 0;
        std::uint16_t modifiers = 0;
    };
    struct Registration {
        HotkeyID id;
        std::vector<xcb_keycode_t> keycodes;  ///< every key that types the key's symbol
        std::uint16_t modifiers = 0;          ///< without the lock bits
        std::vector<Grab> grabs;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool attach();
    void readModifierMasks();
    std::optional<HotkeyFailure> grabAll(const std::vector<Grab>& grabs);
    void ungrab(const std::vector<Grab>& grabs);

    xcb_connection_t* _c = nullptr;  ///< Qt's connection, not ours to close
    xcb_window_t _root = 0;
    xcb_key_symbols_t* _symbols = nullptr;
    X11ModifierMasks _masks;
    bool _filtering = false;
    Handler _handler;
    int _nextToken = 1;
    std::map<int, Registration> _registrations;
};
