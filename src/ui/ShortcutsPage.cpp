/*
 * Builds a settings page with one row per shortcut action, joining the current keys from the
 * hotkey store to a button that hands its action number to the recorder when clicked.
 */
#include "ui/ShortcutsPage.h"

#include "core/Localization.h"
#include "core/SharedHelpers.h"
#include "core/ViewFactories.h"
#include "shortcuts/OVHotkeys.h"
#include "shortcuts/ShortcutRecorder.h"
#include "ui/MainWindow.h"

#include <QLabel>
#include <QPointer>

// Action numbers and creation title numbers differ: action 1 takes creation title 2. Any number
// outside 0 to 3, negative ones included, gets the click-through title.
QString ShortcutRowTitle(int action) {
    switch (action) {
        case 0:
            return CreationTitle(0);
        case 1:
            return CreationTitle(2);
        case 2:
            return T(QStringLiteral("View history"));
        case 3:
            return T(QStringLiteral("Hide / show all floats"));
        default:
            return T(QStringLiteral("Click through all floats"));
    }
}

ShortcutsPage::ShortcutsPage(OVHotkeys& keys, ShortcutRecorder& recorder)
    : _keys(keys), _recorder(recorder) {}

void ShortcutsPage::build(MainWindow& window) {
    const bool regions = CreationKinds().contains(qint64(OVSourceKind::Region));
    for (int action = 0; action < kShortcutActionCount; ++action) {
        // Skipping keeps the numbering, so action 2 still indexes its own entry in
        // ShortcutActions().
        if (action == 1 && !regions) {
            continue;  // hidden as the region commands are
        }
        const QString rowTitle = ShortcutRowTitle(action);
        QPushButton* button = MakeActionButton(_keys.title(action), QString());
        button->setObjectName(ShortcutActions()[std::size_t(action)].rowIdentifier);
        button->setProperty("tag", action);
        button->setAccessibleName(Format(T(QStringLiteral("%@ · %@")), {rowTitle, button->text()}));
        QPointer<QPushButton> pressed(button);
        // The click handler captures this pointer rather than the page, so the recorder, not the
        // page, must outlive the button.
        ShortcutRecorder* recorder = &_recorder;
        QObject::connect(button, &QPushButton::clicked, button,
                         [recorder, pressed, action] { recorder->record(pressed, action); });
        window.row(rowTitle, button);
    }
    window.note(T(QStringLiteral("Press a shortcut to change it. Esc cancels. Delete clears.")));
    // Read once per build, so a later failure needs another build to appear here.
    if (const std::optional<QString>& failure = _recorder.failure()) {
        window.note(*failure)->setObjectName(QStringLiteral("shortcut-error"));
    }
}
