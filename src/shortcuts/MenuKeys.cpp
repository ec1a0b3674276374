/*
 * Walks a menu tree depth first and stops at the first item with the wanted key among its
 * sequences.
 */
#include "shortcuts/MenuKeys.h"

#include "shortcuts/OVHotkeys.h"

#include <QAction>
#include <QMenu>

bool MenuUsesKey(const QList<QAction*>& items, QKeyCombination key) {
    const QKeySequence wanted(key);
    for (QAction* item : items) {
        if (QMenu* submenu = item->menu<QMenu*>()) {
            if (MenuUsesKey(submenu->actions(), key)) {
                return true;
            }
        }
        // The submenu was searched first, so this skips only the item's own keys, which mirror a
        // global binding.
        if (item->objectName().startsWith(kFloatShortcutItemPrefix)) {
            continue;
        }
        for (const QKeySequence& sequence : item->shortcuts()) {
            if (!sequence.isEmpty() && sequence == wanted) {
                return true;
            }
        }
    }
    return false;
}
