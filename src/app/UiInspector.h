#pragma once

#include <QJsonObject>

/// What the application shows now, for tests that drive it from outside like a user: every
/// visible top-level window, the named widgets in it (global rectangle, text, enabled), the open
/// popup menu with its items, and a running message box. Answers the "inspect" request.
QJsonObject InspectWidgets();
