#pragma once

#include <QString>

class MainWindow;
class OVHotkeys;
class ShortcutRecorder;

/// The title of a global shortcut action's row: the creation titles of Window and Region,
/// "View history" and "Hide / show all floats".
QString ShortcutRowTitle(int action);

/// The Shortcuts page: a row per global shortcut action whose button records new keys, the note
/// on how recording works, and the failure of the last recording.
class ShortcutsPage {
  public:
    /// A page over these shortcuts, recording with `recorder`.
    ShortcutsPage(OVHotkeys& keys, ShortcutRecorder& recorder);

    /// Fills the window's document.
    void build(MainWindow& window);

  private:
    OVHotkeys& _keys;
    ShortcutRecorder& _recorder;
};
