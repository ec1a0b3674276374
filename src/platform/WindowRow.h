#pragma once

#include "platform/PlatformTypes.h"

/// One window as the window list describes it. A field is empty when the list has no such key.
struct WindowRow {
    std::optional<WindowID> number;
    std::optional<ProcessID> ownerPID;
    std::optional<QRectF> bounds;  ///< global points, top-left origin
    std::optional<long long> layer;
    std::optional<double> alpha;
    std::optional<int> sharingState;  ///< 0 refuses capture
    std::optional<bool> isOnscreen;
    std::optional<QString> ownerName;
    std::optional<QString> name;  ///< the window's title

    bool operator==(const WindowRow&) const = default;
};

/// Options of a window-list query, numbered as the window list does.
enum WindowListOption : unsigned {
    kWindowListOptionAll = 0,
    kWindowListOptionOnScreenOnly = 1 << 0,
    kWindowListOptionOnScreenAboveWindow = 1 << 1,
    kWindowListOptionOnScreenBelowWindow = 1 << 2,
    kWindowListOptionIncludingWindow = 1 << 3,
    kWindowListExcludeDesktopElements = 1 << 4,
    /// Our own: only what a layout needs (number, owner, bounds, level, alpha, sharing); names
    /// may be left out, which makes frequent samples cheap.
    kWindowListOptionLayoutOnly = 1 << 8,
};

/// Window levels that the system compares against.
constexpr long long kNormalWindowLevel = 0;
constexpr long long kFloatingWindowLevel = 3;
constexpr long long kDockWindowLevel = 20;
constexpr long long kStatusWindowLevel = 25;
constexpr long long kDesktopWindowLevel = -2147483623;
