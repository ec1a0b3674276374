#pragma once

#include <QKeyCombination>
#include <QList>

class QAction;

/// True when an item of the menus, searched depth first through their submenus, has the key as
/// one of its key sequences; items that only show a global shortcut do not count.
bool MenuUsesKey(const QList<QAction*>& items, QKeyCombination key);
