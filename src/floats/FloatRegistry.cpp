/*
 * Keeps the list of open floats and carries out commands on one or all of them. Opening a float
 * lists it, shows it, records it and then subscribes to its changes; from then on each report
 * comes back through floatChanged, which updates the list, the history hooks and the page.
 * Commands therefore only call the float and leave the bookkeeping to its report. The changes to
 * all floats set a shared flag that holds back the redraw until they are done.
 */
#include "floats/FloatRegistry.h"

#include <algorithm>

FloatRegistry::FloatRegistry(Hooks hooks) : _hooks(std::move(hooks)) {}

std::shared_ptr<FloatHandle> FloatRegistry::openSource(
    const FloatMaker& make, const std::optional<OVHistoryEntry>& restoringEntry) {
    // Asked before the maker runs, so a refused restore creates no float.
    if (restoringEntry && _hooks.isEntryOpen && _hooks.isEntryOpen(*restoringEntry)) {
        return nullptr;  // a history entry is open at most once
    }
    std::shared_ptr<FloatHandle> opened = make(_floats.size());
    if (!opened) {
        return nullptr;
    }
    _floats.push_back(opened);
    if (_hooks.sourceChosen) {
        _hooks.sourceChosen();
    }
    opened->show();
    if (opened->visibleOnActiveDesktop()) {
        opened->makeKey();
    }
    if (_hooks.recordOpened) {
        _hooks.recordOpened(opened, restoringEntry);
    }
    // The closure is stored in the float, so a shared pointer here would keep the float alive
    // through itself. Subscribing after recordOpened means this closure cannot report a change or
    // a close before the opening is recorded. The registry is captured as a plain pointer and must
    // outlive any call.
    std::weak_ptr<FloatHandle> weak = opened;
    opened->setOnChange([this, weak] {
        if (auto changed = weak.lock()) {
            floatChanged(changed);
        }
    });
    if (_hooks.mainWindowVisible && _hooks.mainWindowVisible() && _hooks.redrawMain) {
        _hooks.redrawMain();
    }
    return opened;
}

void FloatRegistry::floatChanged(const std::shared_ptr<FloatHandle>& changed) {
    if (changed->closed()) {
        // A repeated report from a closed float finds nothing here, so recordClosed runs once per
        // listed float, while the float is still in the list.
        auto found = std::find(_floats.begin(), _floats.end(), changed);
        if (found != _floats.end()) {
            if (_hooks.recordClosed) {
                _hooks.recordClosed(changed);
            }
            _floats.erase(found);
        }
    } else if (_hooks.recordChanged) {
        _hooks.recordChanged(changed);
    }
    if (!_changingAllFloats) {
        redrawFloatsPage();
    }
}

void FloatRegistry::redrawFloatsPage() {
    const bool visible = _hooks.mainWindowVisible && _hooks.mainWindowVisible();
    const bool onFloats = _hooks.mainShowsFloats && _hooks.mainShowsFloats();
    if (visible && onFloats && _hooks.redrawMain) {
        _hooks.redrawMain();
    }
}

bool FloatRegistry::anyVisible() const {
    return std::any_of(_floats.begin(), _floats.end(), [](const auto& f) { return !f->hidden(); });
}

std::shared_ptr<FloatHandle> FloatRegistry::floatFor(const FloatSender& sender) const {
    if (const auto* item = std::get_if<std::shared_ptr<FloatHandle>>(&sender)) {
        // Returned without a look in the list, so it may be a float that has already closed.
        return *item;
    }
    const long long tag = std::get<long long>(sender);
    if (tag < 0 || tag >= static_cast<long long>(_floats.size())) {
        return nullptr;
    }
    return _floats[std::size_t(tag)];
}

void FloatRegistry::reveal(const FloatSender& sender) {
    if (auto f = floatFor(sender)) {
        f->show();
    }
}

void FloatRegistry::toggleFloatVisibility(const FloatSender& sender) {
    if (auto f = floatFor(sender)) {
        f->hidden() ? f->show() : f->hide();
    }
}

void FloatRegistry::pauseItem(const FloatSender& sender) {
    if (auto f = floatFor(sender)) {
        f->togglePause();
    }
}

void FloatRegistry::closeItem(const FloatSender& sender) {
    if (auto f = floatFor(sender)) {
        f->close();
    }
}

void FloatRegistry::toggleAll() {
    // Read once before the loop, since each hide or show changes the answer. With one float
    // visible and two hidden, all three get hide; the next call shows all three.
    const bool anyWasVisible = anyVisible();
    _changingAllFloats = true;
    const auto floats = _floats;  // a float may leave the list while we go
    for (const auto& f : floats) {
        anyWasVisible ? f->hide() : f->show();
    }
    _changingAllFloats = false;
    redrawFloatsPage();
}

bool FloatRegistry::anyClickThrough() const {
    return std::any_of(_floats.begin(), _floats.end(),
                       [](const auto& f) { return f->clickThrough(); });
}

void FloatRegistry::toggleClickThroughAll() {
    const bool through = !anyClickThrough();
    _changingAllFloats = true;
    const auto floats = _floats;
    for (const auto& f : floats) {
        f->setClickThrough(through);
    }
    _changingAllFloats = false;
    redrawFloatsPage();
}

void FloatRegistry::toggleClickThrough(const FloatSender& sender) {
    if (auto f = floatFor(sender)) {
        f->setClickThrough(!f->clickThrough());
    }
}

void FloatRegistry::closeAll() {
    // Each close reports back and erases the float from the list, so the loop needs a copy. The
    // flag stays clear here, so each report may redraw the page.
    const auto floats = _floats;
    for (const auto& f : floats) {
        f->close();
    }
}
