#pragma once

#include "platform/ShareableContent.h"
#include "platform/WindowRow.h"

#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>
#include <vector>

/// The one selection that every region overlay of a choice shares: what is highlighted, locked or
/// drawn, and the closures through which the overlays report to the picker.
struct RegionSelection {
    /// How far the user got.
    enum Mode : unsigned long long {
        Hovering = 0,  ///< the window under the mouse is highlighted
        Locked = 1,    ///< a window was clicked
        Dragging = 2,  ///< a rectangle is being dragged out
        Drawn = 3,     ///< a rectangle was drawn
    };

    unsigned long long mode = Hovering;
    bool pressing = false;  ///< the button is down in one of the overlays
    QRectF rect;            ///< global points, top-left origin: window bounds or the region
    WindowID windowID = 0;  ///< highlighted or locked window, or the one chosen under a region
    ProcessID ownerPID = 0;
    DisplayID displayID = 0;  ///< display of the overlay holding the selection
    SpaceID space = 0;        ///< desktop in front there, once remembered
    std::optional<QVariantMap> desktopSeed;
    std::optional<QString> title;                 ///< none while dragging
    std::map<WindowID, ShareableWindow> windows;  ///< the selectable windows of the snapshot
    std::vector<WindowRow> windowRows;            ///< windows under a drawn region, front first

    std::function<void()> redraw;  ///< every overlay updates its drawing
    std::function<void()> escape;  ///< the user pressed Escape
    /// The user confirmed: display, window, desktop, whole window, rectangle.
    std::function<void(DisplayID, WindowID, SpaceID, bool, const QRectF&)> accept;
};
