/*
 * Runs one recording at a time, from a button press to the next usable key press in the window.
 * While `_index` is 0 or more, an application-wide event filter takes that window's key presses
 * and the shortcuts stay suspended. A press goes through RecordedKeyFromEvent to OVHotkeys::save,
 * and endRecording then undoes what record set up.
 */
#include "shortcuts/ShortcutRecorder.h"

#include "core/Localization.h"
#include "platform/HotkeyKeys.h"
#include "shortcuts/OVHotkeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

ShortcutRecorder::ShortcutRecorder(OVHotkeys& keys, ScanCodeLookup lookup, QObject* parent)
    : QObject(parent), _keys(keys), _lookup(std::move(lookup)) {}

ShortcutRecorder::~ShortcutRecorder() {
    endRecording();
}

void ShortcutRecorder::record(QAbstractButton* button, int index) {
    // Read before endRecording, which resets both members.
    const bool wasRecording = _index == index && _button == button;
    endRecording();
    if (wasRecording || button == nullptr) {
        return;  // a second press cancels
    }
    _failure.reset();
    _keys.suspend();  // the old binding must not fire while the user types it again
    _index = index;
    _button = button;
    button->setText(T(QStringLiteral("Press keys…")));
    qApp->installEventFilter(this);
    // The recording is for the window the user typed into: leaving it ends the recording.
    _focusWatch =
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
            // A null window, when none of the application's windows has focus, leaves the
            // recording running.
            if (focused != nullptr && _window && focused != _window->windowHandle()) {
                endRecording();
            }
        });
}

void ShortcutRecorder::endRecording() {
    if (_index < 0) {
        return;
    }
    const int index = _index;
    // Cleared first, so a further call returns at once.
    _index = -1;
    qApp->removeEventFilter(this);
    disconnect(_focusWatch);
    // Must precede the title, which depends on whether the binding is registered again.
    _keys.resume();
    if (_button) {
        _button->setText(_keys.title(index));
    }
    _button.clear();
}

bool ShortcutRecorder::fromWindow(QObject* watched) const {
    if (!_window) {
        return false;
    }
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
        return widget->window() == _window;
    }
    if (auto* window = qobject_cast<QWindow*>(watched)) {
        return window == _window->windowHandle();
    }
    // Objects that are neither widget nor window are judged by the active window.
    return QApplication::activeWindow() == _window;
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (_index < 0 || (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) ||
        !fromWindow(watched)) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    key->accept();
    if (type == QEvent::ShortcutOverride) {
        return true;  // the press must come as a key press, not trigger a menu item
    }
    if (!key->isAutoRepeat() && !IsModifierOnlyKey(key->key())) {
        keyPressed(*key);
    }
    return true;
}

void ShortcutRecorder::keyPressed(const QKeyEvent& event) {
    const RecordedKey recorded = RecordedKeyFromEvent(event, _lookup);
    if (recorded.keyCode != kHotkeyKeyCodeEscape) {
        // The shortcuts are still suspended here, so after a refusal the old binding is registered
        // again only by endRecording.
        if (!_keys.save(_index, recorded)) {
            _failure = _keys.lastError();
            QApplication::beep();
        }
    }
    endRecording();
    if (_finished) {
        // The copy keeps the closure alive if it replaces itself through setFinished while
        // running.
        auto finished = _finished;
        finished();
    }
}
