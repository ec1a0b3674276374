#pragma once

#include "platform/HotkeyService.h"

#include <map>
#include <set>
#include <utility>

/// The global shortcuts of the simulated platform: registrations, combinations another program
/// holds, and presses that tests make. Main thread only, as the service is.
class SimHotkeys final : public HotkeyService {
  public:
    bool installHandler(Handler handler) override;
    void removeHandler() override;
    HotkeyRegistration registerHotkey(int keyCode, unsigned modifiers, HotkeyID id) override;
    void unregisterHotkey(int token) override;
    std::optional<int> keyCodeForScanCode(std::uint32_t nativeScanCode) override;

    /// Makes the platform unable to deliver global keys (installing the handler fails).
    void setDeliversKeys(bool delivers) { _delivers = delivers; }
    /// Lets another program hold a combination (or give it up).
    void setHeldElsewhere(int keyCode, unsigned modifiers, bool held);
    /// Presses a combination: the handler's answer when it is registered here, else none.
    std::optional<bool> press(int keyCode, unsigned modifiers);
    /// Hands an identifier to the handler as a press would; none without a handler.
    std::optional<bool> deliver(HotkeyID id);
    /// True when the combination is registered here.
    bool isRegistered(int keyCode, unsigned modifiers) const;
    /// Number of registrations held now.
    int registrationCount() const { return int(_registrations.size()); }
    /// Makes scan codes name keys (scan code → stored key code) for recording tests.
    void setScanCode(std::uint32_t nativeScanCode, int keyCode) {
        _scanCodes[nativeScanCode] = keyCode;
    }

  private:
    struct Registration {
        int keyCode = 0;
        unsigned modifiers = 0;
        HotkeyID id;
    };
    Handler _handler;
    bool _delivers = true;
    int _nextToken = 1;
    std::map<int, Registration> _registrations;
    std::set<std::pair<int, unsigned>> _heldElsewhere;
    std::map<std::uint32_t, int> _scanCodes;
};
