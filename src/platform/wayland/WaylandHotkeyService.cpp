/*
 * Turns down global shortcuts: installHandler returns false, a registration carries token 0 with
 * HotkeyFailure::NoHandler, and a scan code yields no key code, whatever the arguments.
 */
#include "platform/wayland/WaylandHotkeyService.h"

bool WaylandHotkeyService::installHandler(Handler handler) {
    (void)handler;
    return false;
}

HotkeyRegistration WaylandHotkeyService::registerHotkey(int keyCode, unsigned modifiers,
                                                        HotkeyID id) {
    (void)keyCode;
    (void)modifiers;
    (void)id;
    return {0, HotkeyFailure::NoHandler};
}

std::optional<int> WaylandHotkeyService::keyCodeForScanCode(std::uint32_t nativeScanCode) {
    (void)nativeScanCode;
    return std::nullopt;
}
