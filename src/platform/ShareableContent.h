#pragma once

#include "platform/PlatformTypes.h"

/// A running application as the capture service describes it.
struct RunningApplication {
    ProcessID processID = 0;
    QString bundleIdentifier;  ///< on X11 the WM_CLASS class
    QString applicationName;

    bool operator==(const RunningApplication&) const = default;
};

/// A window that the capture service can capture.
struct ShareableWindow {
    WindowID windowID = 0;
    QRectF frame;  ///< global points, top-left origin, client area without decorations
    QString title;
    long long windowLayer = 0;
    bool isOnScreen = false;
    bool isActive = false;
    std::optional<RunningApplication> owningApplication;

    bool operator==(const ShareableWindow&) const = default;
};

/// A display that the capture service can capture.
struct ShareableDisplay {
    DisplayID displayID = 0;
    QRectF frame;    ///< global points, top-left origin
    int width = 0;   ///< points
    int height = 0;  ///< points

    bool operator==(const ShareableDisplay&) const = default;
};

/// The capture service's snapshot of what can be captured.
struct ShareableContent {
    std::vector<ShareableWindow> windows;  ///< frontmost first
    std::vector<ShareableDisplay> displays;
    std::vector<RunningApplication> applications;
};
