/*
 * Looks one window up through the current platform's window server and passes its row on only
 * after number and owner checks.
 */
#include "picking/WindowRecord.h"

#include "platform/Platform.h"

std::optional<WindowRow> WindowRecord(WindowID window, ProcessID pid) {
    if (!HasCurrentPlatform()) {
        return std::nullopt;
    }
    const std::vector<WindowRow> rows =
        CurrentPlatform().windowServer().windowList(kWindowListOptionIncludingWindow, window);
    if (rows.empty()) {
        return std::nullopt;
    }
    const WindowRow& row = rows.front();
    // Only the front row is examined; a match further back gives none.
    if (row.number != window) {
        return std::nullopt;
    }
    if (pid != 0 && row.ownerPID != pid) {
        return std::nullopt;
    }
    return row;
}
