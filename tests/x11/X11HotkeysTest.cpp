// Global shortcuts against a real X server: root-window grabs for every lock state, all or
// nothing, presses delivered through Qt's event loop, and combinations another client holds.
#include "X11TestSupport.h"
#include "platform/HotkeyKeys.h"
#include "platform/x11/X11HotkeyService.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {

constexpr std::uint16_t kShiftSuperX = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4;
constexpr unsigned kShiftSuper = kHotkeyShift | kHotkeyCommand;
constexpr HotkeyID kWindowAction{0x6F76706E, 0};

/// Another client of the X server, grabbing keys as any program may.
class OtherClient {
  public:
    OtherClient() : _c(xcb_connect(nullptr, nullptr)) {
        _symbols = xcb_key_symbols_alloc(_c);
        _root = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
    }
    ~OtherClient() {
        xcb_key_symbols_free(_symbols);
        xcb_disconnect(_c);
    }
    xcb_keycode_t keycode(std::uint32_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(_symbols, keysym);
        const xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    }
    /// True when the grab was granted.
    bool grab(xcb_keycode_t key, std::uint16_t modifiers) {
        xcb_generic_error_t* error =
            xcb_request_check(_c, xcb_grab_key_checked(_c, 0, _root, modifiers, key,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    /// Returns once the server has let go: the next client's grab must not race it.
    void ungrab(xcb_keycode_t key, std::uint16_t modifiers) {
        std::free(xcb_request_check(_c, xcb_ungrab_key_checked(_c, key, _root, modifiers)));
    }

  private:
    xcb_connection_t* _c;
    xcb_key_symbols_t* _symbols = nullptr;
    xcb_window_t _root = 0;
};

class X11HotkeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(service.installHandler([this](HotkeyID id) {
            pressed.push_back(id);
            return true;
        }));
        w = other.keycode('w');
        ASSERT_NE(w, 0);
    }

    X11HotkeyService service;
    OtherClient other;
    xcb_keycode_t w = 0;
    std::vector<HotkeyID> pressed;
};

TEST_F(X11HotkeysTest, aRegistrationGrabsEveryLockStateAndPressesReachTheHandler) {
    const HotkeyRegistration registration = service.registerHotkey(13, kShiftSuper, kWindowAction);
    ASSERT_TRUE(registration.ok());
    for (int locks : {0, 2, 16, 2 | 16}) {  // none, Caps Lock, Num Lock (Mod2), both
        EXPECT_FALSE(other.grab(w, kShiftSuperX | locks)) << "lock state " << locks;
    }

    ASSERT_TRUE(Xdotool({"key", "super+shift+w"}));
    ASSERT_TRUE(WaitUntil([&] { return pressed.size() == 1; }));
    EXPECT_EQ(pressed[0], kWindowAction);
    // With Caps Lock on it is the same shortcut.
    ASSERT_TRUE(Xdotool({"key", "Caps_Lock", "super+shift+w", "Caps_Lock"}));
    ASSERT_TRUE(WaitUntil([&] { return pressed.size() == 2; }));

    service.unregisterHotkey(registration.token);
    EXPECT_TRUE(other.grab(w, kShiftSuperX));
    other.ungrab(w, kShiftSuperX);
}

TEST_F(X11HotkeysTest, aCombinationAnotherClientHoldsInOneLockStateIsNotRegisteredAtAll) {
    ASSERT_TRUE(other.grab(w, kShiftSuperX | XCB_MOD_MASK_LOCK));
    const HotkeyRegistration registration = service.registerHotkey(13, kShiftSuper, kWindowAction);
    EXPECT_FALSE(registration.ok());
    EXPECT_EQ(registration.failure, HotkeyFailure::HeldElsewhere);
    // The lock states it did get were given back.
    EXPECT_TRUE(other.grab(w, kShiftSuperX));
    EXPECT_TRUE(other.grab(w, kShiftSuperX | XCB_MOD_MASK_2));
    other.ungrab(w, kShiftSuperX);
    other.ungrab(w, kShiftSuperX | XCB_MOD_MASK_2);
    other.ungrab(w, kShiftSuperX | XCB_MOD_MASK_LOCK);
    EXPECT_TRUE(service.registerHotkey(13, kShiftSuper, kWindowAction).ok());
}

TEST_F(X11HotkeysTest, scanCodesNameKeysWithoutModifiers) {
    EXPECT_EQ(service.keyCodeForScanCode(w), std::optional<int>(13));
    EXPECT_EQ(service.keyCodeForScanCode(other.keycode(0xffc2)), std::optional<int>(96));  // F5
    EXPECT_EQ(service.keyCodeForScanCode(0), std::nullopt);
}

TEST(X11HotkeyMasks, modifierBitsFollowTheKeyboardMap) {
    std::vector<std::vector<std::uint32_t>> keysyms(8);
    EXPECT_EQ(X11ModifierMasksFrom(keysyms), X11ModifierMasks());  // the usual bits
    keysyms[3] = {0xffe7};                                         // Mod1: Meta only
    keysyms[4] = {0xff7f};                                         // Mod2: Num Lock
    keysyms[5] = {0xffe9};                                         // Mod3: Alt
    keysyms[7] = {0xffeb, 0xffec};                                 // Mod5: Super
    const X11ModifierMasks masks = X11ModifierMasksFrom(keysyms);
    EXPECT_EQ(masks.alt, XCB_MOD_MASK_3);
    EXPECT_EQ(masks.super, XCB_MOD_MASK_5);
    EXPECT_EQ(masks.numLock, XCB_MOD_MASK_2);
    EXPECT_EQ(X11GrabModifiers(kHotkeyControl | kHotkeyOption | kHotkeyCommand, masks),
              XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_3 | XCB_MOD_MASK_5);
    EXPECT_EQ(X11LockVariants(XCB_MOD_MASK_SHIFT, masks),
              (std::vector<std::uint16_t>{1, 1 | 2, 1 | 16, 1 | 2 | 16}));
}

}  // namespace
