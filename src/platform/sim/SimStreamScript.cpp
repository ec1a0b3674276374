/*
 * Keeps the scripted failures and switches as plain values behind one mutex, so a test can change
 * them on its thread while streams read them on others. Every getter returns a copy taken under
 * the lock. Each value is locked on its own, so two reads in a row may straddle a change.
 */
#include "platform/sim/SimStreamScript.h"

// The script stays in force until it is set again: reading it does not use it up, and an empty
// error clears it.
void SimStreamScript::setAddOutputError(MaybeError error) {
    std::lock_guard guard(_lock);
    _addOutput = std::move(error);
}

MaybeError SimStreamScript::addOutputError() const {
    std::lock_guard guard(_lock);
    return _addOutput;
}

void SimStreamScript::setStartError(MaybeError error) {
    std::lock_guard guard(_lock);
    _start = std::move(error);
}

MaybeError SimStreamScript::startError() const {
    std::lock_guard guard(_lock);
    return _start;
}

void SimStreamScript::setPresentationError(MaybeError error) {
    std::lock_guard guard(_lock);
    _presentation = std::move(error);
}

MaybeError SimStreamScript::presentationError() const {
    std::lock_guard guard(_lock);
    return _presentation;
}

void SimStreamScript::setUpdateError(MaybeError error) {
    std::lock_guard guard(_lock);
    _update = std::move(error);
}

MaybeError SimStreamScript::updateError() const {
    std::lock_guard guard(_lock);
    return _update;
}

// Only flips the switch; updates already held stay where they are until
// SimStream::releaseHeldUpdates() answers them.
void SimStreamScript::setHoldUpdates(bool hold) {
    std::lock_guard guard(_lock);
    _hold = hold;
}

bool SimStreamScript::holdUpdates() const {
    std::lock_guard guard(_lock);
    return _hold;
}

void SimStreamScript::setStalled(bool stalled) {
    std::lock_guard guard(_lock);
    _stalled = stalled;
}

bool SimStreamScript::stalled() const {
    std::lock_guard guard(_lock);
    return _stalled;
}

void SimStreamScript::setSendsOnlyChanges(bool only) {
    std::lock_guard guard(_lock);
    _sendsOnlyChanges = only;
}

bool SimStreamScript::sendsOnlyChanges() const {
    std::lock_guard guard(_lock);
    return _sendsOnlyChanges;
}
