#pragma once

#include "platform/HotkeyService.h"

/// Global shortcuts on Wayland: a compositor gives no client the keys meant for another, and
/// this one offers no shortcuts portal, so no handler can be installed and every registration
/// fails with HotkeyFailure::NoHandler.
class WaylandHotkeyService final : public HotkeyService {
  public:
    bool installHandler(Handler handler) override;
    void removeHandler() override {}
    HotkeyRegistration registerHotkey(int keyCode, unsigned modifiers, HotkeyID id) override;
    void unregisterHotkey(int token) override { (void)token; }
    std::optional<int> keyCodeForScanCode(std::uint32_t nativeScanCode) override;
};
