#pragma once

#include "shortcuts/RecordedKey.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class OVHotkeys;
#include <QAbstractButton>
#include <QWidget>

/// Records a new shortcut for one action at a time from the key presses of one window: while it
/// records, the shortcuts are suspended (so the old keys reach the window), the action's button
/// says "Press keys…", and the next key press is saved (Escape cancels). Main thread only.
class ShortcutRecorder : public QObject {
    Q_OBJECT
  public:
    /// Records into `keys`; `lookup` names keys by their scan codes.
    ShortcutRecorder(OVHotkeys& keys, ScanCodeLookup lookup, QObject* parent = nullptr);
    ~ShortcutRecorder() override;

    /// The window whose key presses count; presses elsewhere pass untouched.
    void setWindow(QWidget* window) { _window = window; }
    /// Runs after Escape or a save attempt, once the recording has ended (menus and page show
    /// the new binding).
    void setFinished(std::function<void()> finished) { _finished = std::move(finished); }

    /// A press of an action's button: ends any recording; a second press of the recording
    /// button only cancels, any other starts recording for its action.
    void record(QAbstractButton* button, int index);
    /// Ends a recording under way: resumes the shortcuts and gives the button its title back.
    void endRecording();
    /// True while recording.
    bool recording() const { return _index >= 0; }
    /// The action being recorded; -1 when none.
    int recordingIndex() const { return _index; }
    /// The message of the last failed recording; none after a success or a new start.
    const std::optional<QString>& failure() const { return _failure; }
    /// Forgets the last failure (another page was opened).
    void clearFailure() { _failure.reset(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool fromWindow(QObject* watched) const;
    void keyPressed(const QKeyEvent& event);

    OVHotkeys& _keys;
    ScanCodeLookup _lookup;
    QPointer<QWidget> _window;
    QPointer<QAbstractButton> _button;
    int _index = -1;
    std::optional<QString> _failure;
    std::function<void()> _finished;
    QMetaObject::Connection _focusWatch;
};
