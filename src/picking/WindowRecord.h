#pragma once

#include "platform/WindowRow.h"

#include <optional>

/// The window list's row of one window, asked of the current platform; none when the window is
/// gone, the row names another window, or `pid` is not 0 and another process owns it.
std::optional<WindowRow> WindowRecord(WindowID window, ProcessID pid);
