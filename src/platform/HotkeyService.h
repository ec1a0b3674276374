#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

/// Names a registered global shortcut to the handler: the registrant's four-letter signature and
/// its own number.
struct HotkeyID {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;

    bool operator==(const HotkeyID&) const = default;
};

/// Why a key combination could not be registered.
enum class HotkeyFailure {
    NoHandler,      ///< no handler is installed, or this platform cannot deliver global keys
    HeldElsewhere,  ///< another program holds the combination
    NoSuchKey,      ///< the keyboard has no key for it now
    Refused,        ///< the window system refused for another reason
};

/// What registering a key combination gave: a token for unregistering, or why not.
struct HotkeyRegistration {
    int token = 0;  ///< 0 on failure
    std::optional<HotkeyFailure> failure;

    /// True when the combination is registered.
    bool ok() const { return token != 0; }
};

/// The system's global shortcuts: key combinations that reach this application whichever
/// application has the keyboard. Combinations are given as shortcuts are stored (HotkeyKeys.h).
/// Main thread only.
class HotkeyService {
  public:
    /// Handles a pressed combination on the main thread; true when it was handled.
    using Handler = std::function<bool(HotkeyID)>;

    virtual ~HotkeyService() = default;
    /// Installs the one handler of pressed combinations; false when this platform cannot deliver
    /// them (then nothing can be registered).
    virtual bool installHandler(Handler handler) = 0;
    /// Removes the handler; registrations stay until unregistered.
    virtual void removeHandler() = 0;
    /// Registers the combination exclusively, all of it or nothing.
    virtual HotkeyRegistration registerHotkey(int keyCode, unsigned modifiers, HotkeyID id) = 0;
    /// Gives up a registration; unknown tokens are ignored.
    virtual void unregisterHotkey(int token) = 0;
    /// The stored key code of the key the window system numbers `nativeScanCode`, read without
    /// modifiers (the key typing "w" whether or not Shift is held); none when unknown.
    virtual std::optional<int> keyCodeForScanCode(std::uint32_t nativeScanCode) = 0;
};
