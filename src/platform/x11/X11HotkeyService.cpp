/*
 * Turns shortcuts into key grabs on the X root window and routes the resulting key events back to
 * one handler. attach() borrows Qt's connection on first use and reads which modifier bits the
 * keyboard uses; installHandler() must succeed before registerHotkey() accepts anything.
 * Registering maps a key code to X keycodes, multiplies them by the lock states and grabs the
 * whole set. The event filter then compares incoming root key events with the same stored
 * registrations, so the grabs and the map have to change together.
 */
#include "platform/x11/X11HotkeyService.h"

#include "platform/HotkeyKeys.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::uint32_t kXkNumLock = 0xff7f;
constexpr std::uint32_t kXkAltL = 0xffe9;
constexpr std::uint32_t kXkAltR = 0xffea;
constexpr std::uint32_t kXkSuperL = 0xffeb;
constexpr std::uint32_t kXkSuperR = 0xffec;
constexpr std::uint8_t kBadAccess = 10;
// Keysym columns looked at for a key: plain, shifted, and the second group's two.
constexpr int kKeysymColumns = 4;

// Zero for `b` means there is no second keysym to look for. Empty columns are stored as zero too,
// so without that test they would count as a match.
bool Has(const std::vector<std::uint32_t>& keysyms, std::uint32_t a, std::uint32_t b = 0) {
    return std::find(keysyms.begin(), keysyms.end(), a) != keysyms.end() ||
           (b != 0 && std::find(keysyms.begin(), keysyms.end(), b) != keysyms.end());
}

}  // namespace

X11ModifierMasks X11ModifierMasksFrom(const std::vector<std::vector<std::uint32_t>>& keysyms) {
    X11ModifierMasks masks;
    // The flags record what was found, because the masks start out holding defaults. The first
    // modifier with a matching key wins: with Alt_L on Mod1 and Alt_R on Mod3, alt stays Mod1.
    bool alt = false, super = false, numLock = false;
    // Shift, Lock and Control are fixed; Mod1 to Mod5 are what the keyboard map makes them.
    for (std::size_t index = 3; index < keysyms.size() && index < 8; ++index) {
        // Index 3 is Mod1 and gives 8; index 6 is Mod4 and gives 64.
        const auto bit = std::uint16_t(1u << index);
        if (!alt && Has(keysyms[index], kXkAltL, kXkAltR)) {
            masks.alt = bit;
            alt = true;
        }
        if (!super && Has(keysyms[index], kXkSuperL, kXkSuperR)) {
            masks.super = bit;
            super = true;
        }
        if (!numLock && Has(keysyms[index], kXkNumLock)) {
            masks.numLock = bit;
            numLock = true;
        }
    }
    return masks;
}

// Translates bit by bit, and stored bits other than these four are dropped. With the default
// masks, Shift and Command give 1 | 64 = 65.
std::uint16_t X11GrabModifiers(unsigned stored, const X11ModifierMasks& masks) {
    std::uint16_t bits = 0;
    if (stored & kHotkeyShift) {
        bits |= masks.shift;
    }
    if (stored & kHotkeyControl) {
        bits |= masks.control;
    }
    if (stored & kHotkeyOption) {
        bits |= masks.alt;
    }
    if (stored & kHotkeyCommand) {
        bits |= masks.super;
    }
    return bits;
}

std::vector<std::uint16_t> X11LockVariants(std::uint16_t modifiers, const X11ModifierMasks& masks) {
    std::vector<std::uint16_t> variants;
    // With Control (4) and Num Lock on Mod2 (16) the variants are 4, 6, 20 and 22.
    for (std::uint16_t locks : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK), masks.numLock,
                                std::uint16_t(XCB_MOD_MASK_LOCK | masks.numLock)}) {
        const std::uint16_t variant = modifiers | locks;
        // Variants coincide when the Num Lock bit is already among the modifiers: 16 with Num Lock
        // at 16 leaves just 16 and 18. Dropping repeats avoids grabbing the same combination
        // twice.
        if (std::find(variants.begin(), variants.end(), variant) == variants.end()) {
            variants.push_back(variant);
        }
    }
    return variants;
}

X11HotkeyService::X11HotkeyService() = default;

X11HotkeyService::~X11HotkeyService() {
    if (_c != nullptr) {
        for (const auto& [token, registration] : _registrations) {
            ungrab(registration.grabs);
        }
        // The ungrab requests are only queued until a flush sends them.
        xcb_flush(_c);
    }
    if (_filtering && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    if (_symbols != nullptr) {
        xcb_key_symbols_free(_symbols);
    }
}

// May be called repeatedly; after the first success it returns at once. A failure leaves `_c`
// null, so a later call tries again.
bool X11HotkeyService::attach() {
    if (_c != nullptr) {
        return true;
    }
    // Grabbed keys are reported to the client that grabbed them: grabbing on Qt's connection
    // brings them into Qt's event loop, where the native event filter sees them.
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (c == nullptr || xcb_connection_has_error(c)) {
        return false;  // Qt does not run on X11 (another platform plugin)
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (screens.rem == 0) {
        return false;
    }
    _symbols = xcb_key_symbols_alloc(c);
    if (_symbols == nullptr) {
        return false;
    }
    // Set only after every check has passed: a non-null `_c` tells the other methods that the
    // symbol table exists and the root window is known.
    _c = c;
    _root = screens.data->root;
    readModifierMasks();
    return true;
}

void X11HotkeyService::readModifierMasks() {
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(_c, xcb_get_modifier_mapping(_c), nullptr);
    // Without a reply the default masks stay in force.
    if (reply == nullptr) {
        return;
    }
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    std::vector<std::vector<std::uint32_t>> keysyms(8);
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            // The table is flat, with `perModifier` slots for each modifier: at 4 slots, Mod1
            // (index 3) occupies entries 12 to 15. Unused slots hold keycode 0 and are skipped
            // below.
            const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
            for (int column = 0; keycode != 0 && column < kKeysymColumns; ++column) {
                keysyms[modifier].push_back(xcb_key_symbols_get_keysym(_symbols, keycode, column));
            }
        }
    }
    std::free(reply);
    _masks = X11ModifierMasksFrom(keysyms);
}

bool X11HotkeyService::installHandler(Handler handler) {
    if (!attach()) {
        return false;
    }
    _handler = std::move(handler);
    // A second call replaces the handler but must not install the filter again.
    if (!_filtering) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        _filtering = true;
    }
    return true;
}

// Grabs and filter stay in place. Matching presses are still swallowed, but nothing is called, and
// new registrations are refused until a handler is installed again.
void X11HotkeyService::removeHandler() {
    _handler = nullptr;
}

std::optional<HotkeyFailure> X11HotkeyService::grabAll(const std::vector<Grab>& grabs) {
    // All requests go out before the first answer is awaited, so a set of grabs does not cost a
    // round trip each.
    std::vector<xcb_void_cookie_t> cookies;
    cookies.reserve(grabs.size());
    for (const Grab& grab : grabs) {
        // Not owner_events: the press goes to the root also while one of our windows has focus.
        cookies.push_back(xcb_grab_key_checked(_c, 0, _root, grab.modifiers, grab.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    std::optional<HotkeyFailure> failure;
    std::vector<Grab> taken;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        xcb_generic_error_t* error = xcb_request_check(_c, cookies[i]);
        if (error == nullptr) {
            taken.push_back(grabs[i]);
            continue;
        }
        // The first error is kept unless a later one is BadAccess, which takes precedence because
        // it tells the caller that another client holds the combination.
        if (!failure || error->error_code == kBadAccess) {
            failure = error->error_code == kBadAccess ? HotkeyFailure::HeldElsewhere
                                                      : HotkeyFailure::Refused;
        }
        std::free(error);
    }
    if (failure) {
        ungrab(taken);  // a part of a combination would fire for some lock states only
        xcb_flush(_c);
    }
    return failure;
}

// Queues the requests without flushing; callers flush once after the whole set.
void X11HotkeyService::ungrab(const std::vector<Grab>& grabs) {
    for (const Grab& grab : grabs) {
        xcb_ungrab_key(_c, grab.keycode, _root, grab.modifiers);
    }
}

HotkeyRegistration X11HotkeyService::registerHotkey(int keyCode, unsigned modifiers, HotkeyID id) {
    if (!_handler || _c == nullptr) {
        return {0, HotkeyFailure::NoHandler};
    }
    const HotkeyKey* key = HotkeyKeyForCode(keyCode);
    xcb_keycode_t* found = key ? xcb_key_symbols_get_keycode(_symbols, key->keysym) : nullptr;
    Registration registration;
    registration.id = id;
    registration.modifiers = X11GrabModifiers(modifiers, _masks);
    // The list ends with XCB_NO_SYMBOL. One symbol can sit on several keys, and each of them has
    // to trigger the shortcut.
    for (xcb_keycode_t* k = found; k != nullptr && *k != XCB_NO_SYMBOL; ++k) {
        registration.keycodes.push_back(*k);
    }
    std::free(found);
    if (registration.keycodes.empty()) {
        return {0, HotkeyFailure::NoSuchKey};
    }
    // Two keycodes and four lock variants make eight grabs, which succeed or fail as one.
    for (xcb_keycode_t keycode : registration.keycodes) {
        for (std::uint16_t variant : X11LockVariants(registration.modifiers, _masks)) {
            registration.grabs.push_back({keycode, variant});
        }
    }
    if (const auto failure = grabAll(registration.grabs)) {
        return {0, failure};
    }
    // Tokens start at 1, which leaves 0 for the failed results above.
    const int token = _nextToken++;
    _registrations[token] = std::move(registration);
    return {token, std::nullopt};
}

void X11HotkeyService::unregisterHotkey(int token) {
    const auto found = _registrations.find(token);
    if (found == _registrations.end()) {
        return;
    }
    // The grabs live inside the map entry, so they must be released before it is erased.
    ungrab(found->second.grabs);
    xcb_flush(_c);
    _registrations.erase(found);
}

std::optional<int> X11HotkeyService::keyCodeForScanCode(std::uint32_t nativeScanCode) {
    // X keycodes fit in one byte; a larger value would be cut down to a different key by the cast
    // below.
    if (!attach() || nativeScanCode == 0 || nativeScanCode > 255) {
        return std::nullopt;
    }
    // Column 0 is the unshifted symbol, so the answer does not depend on modifiers held during the
    // press.
    const xcb_keysym_t keysym =
        xcb_key_symbols_get_keysym(_symbols, xcb_keycode_t(nativeScanCode), 0);
    const HotkeyKey* key = HotkeyKeyForKeysym(keysym);
    return key ? std::optional<int>(key->keyCode) : std::nullopt;
}

bool X11HotkeyService::nativeEventFilter(const QByteArray& eventType, void* message,
                                         qintptr* /*result*/) {
    if (eventType != "xcb_generic_event_t" || _registrations.empty()) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events that came through SendEvent; it is masked off to leave the plain
    // event type.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        return false;
    }
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (key->event != _root) {
        return false;  // a key typed into one of Qt's own windows
    }
    // Lock and pointer button bits are left out of the comparison. Control with Num Lock on
    // arrives as 4 | 16 = 20 and is reduced to 4, which equals the stored modifiers.
    const std::uint16_t used = _masks.shift | _masks.control | _masks.alt | _masks.super;
    const std::uint16_t state = key->state & used;
    for (const auto& [token, registration] : _registrations) {
        const bool ours = registration.modifiers == state &&
                          std::find(registration.keycodes.begin(), registration.keycodes.end(),
                                    key->detail) != registration.keycodes.end();
        if (!ours) {
            continue;
        }
        // Returning true ends Qt's processing of the event, so the release of a shortcut key is
        // consumed without calling the handler.
        if (type == XCB_KEY_RELEASE || !_handler) {
            return true;
        }
        Handler handler = _handler;  // the handler may unregister this very combination
        return handler(registration.id);
    }
    return false;
}
