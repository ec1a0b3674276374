/*
 * Simulates global shortcuts with a token-keyed table of registrations and one handler. A handler
 * must be installed before anything can be registered; a press then looks up its combination and
 * passes the registered identifier to the handler, whose answer goes back to the caller. Nothing
 * is locked, so calls must stay on one thread.
 */
#include "platform/sim/SimHotkeys.h"

#include "platform/HotkeyKeys.h"

bool SimHotkeys::installHandler(Handler handler) {
    if (!_delivers) {
        return false;
    }
    _handler = std::move(handler);
    return true;
}

void SimHotkeys::removeHandler() {
    // Registrations stay in the table; presses give none until a handler is installed again.
    _handler = nullptr;
}

HotkeyRegistration SimHotkeys::registerHotkey(int keyCode, unsigned modifiers, HotkeyID id) {
    if (!_handler) {
        return {0, HotkeyFailure::NoHandler};
    }
    if (HotkeyKeyForCode(keyCode) == nullptr) {
        return {0, HotkeyFailure::NoSuchKey};
    }
    // Because a combination is refused when already taken, a press can match one registration at
    // most.
    if (_heldElsewhere.count({keyCode, modifiers}) > 0 || isRegistered(keyCode, modifiers)) {
        return {0, HotkeyFailure::HeldElsewhere};  // registrations are exclusive
    }
    // Tokens start at 1 and are not reused, which leaves 0 to mean failure.
    const int token = _nextToken++;
    _registrations[token] = {keyCode, modifiers, id};
    return {token, std::nullopt};
}

void SimHotkeys::unregisterHotkey(int token) {
    _registrations.erase(token);
}

std::optional<int> SimHotkeys::keyCodeForScanCode(std::uint32_t nativeScanCode) {
    const auto found = _scanCodes.find(nativeScanCode);
    return found != _scanCodes.end() ? std::optional<int>(found->second) : std::nullopt;
}

void SimHotkeys::setHeldElsewhere(int keyCode, unsigned modifiers, bool held) {
    if (held) {
        _heldElsewhere.insert({keyCode, modifiers});
    } else {
        _heldElsewhere.erase({keyCode, modifiers});
    }
}

std::optional<bool> SimHotkeys::press(int keyCode, unsigned modifiers) {
    for (const auto& [token, registration] : _registrations) {
        // Modifiers must match exactly; an extra one makes it a different combination.
        if (registration.keyCode == keyCode && registration.modifiers == modifiers) {
            // Returning straight away means the loop does not touch the table again, so the
            // handler may unregister this very shortcut.
            return deliver(registration.id);
        }
    }
    return std::nullopt;
}

std::optional<bool> SimHotkeys::deliver(HotkeyID id) {
    if (!_handler) {
        return std::nullopt;
    }
    Handler handler = _handler;  // the handler may replace itself
    return handler(id);
}

bool SimHotkeys::isRegistered(int keyCode, unsigned modifiers) const {
    for (const auto& [token, registration] : _registrations) {
        if (registration.keyCode == keyCode && registration.modifiers == modifiers) {
            return true;
        }
    }
    return false;
}
