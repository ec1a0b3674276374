#pragma once

#include "platform/WindowRow.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <vector>

/// The topmost window at a global point (top-left origin) below the overlays; 0 for none.
using WindowAtPoint = std::function<WindowID(const QPointF& point)>;

/// Limits of the visibility search, so that stale or odd bounds cannot make it run away.
struct RegionSearchLimits {
    int maxPiecesPerRow = 256;  ///< pieces probed for one window before it counts as hidden
    int maxProbes = 4096;       ///< distinct points asked of the window server in one search
};

/// The windows visible under a rectangle, front to back: each row of `rows` (front to back, on
/// screen, below the overlay) that may be captured and shows through at least one probed point.
/// Pieces covered by a window in front are split around it and probed again.
std::vector<WindowRow> RegionWindowRows(const std::vector<WindowRow>& rows, const QRectF& rect,
                                        ProcessID ownProcess, const WindowAtPoint& windowAt,
                                        const RegionSearchLimits& limits = {});

/// The same for the current platform: the on-screen windows below the overlay window (all
/// on-screen windows when it is 0), without desktop elements, probed against that list.
std::vector<WindowRow> OVRegionWindowRows(WindowID overlay, const QRectF& rect);

/// The frontmost window of `rows` (front to back) whose bounds contain the point; 0 for none.
WindowID TopmostWindowAt(const std::vector<WindowRow>& rows, const QPointF& point);
