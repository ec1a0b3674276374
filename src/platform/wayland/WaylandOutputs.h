#pragma once

#include "platform/ShareableContent.h"
#include "platform/WindowServer.h"

#include <vector>

/// One output (monitor) as the toolkit describes it on Wayland.
struct WaylandOutput {
    QString name;  ///< the compositor's connector name ("DP-1", "HEADLESS-1")
    QString manufacturer;
    QString model;
    QString serialNumber;
    QRectF geometry;           ///< global points, top-left origin
    QRectF availableGeometry;  ///< the geometry less panels; empty when the toolkit gave none
    double scale = 1.0;        ///< device pixels per point
    bool primary = false;

    bool operator==(const WaylandOutput&) const = default;
};

/// The display number of an output: a digest of its connector name, so that it stays the same
/// while the monitor stays on that connector; never 0.
DisplayID WaylandDisplayID(const QString& outputName);

/// The display's stable UUID text (upper case): from the monitor's manufacturer, model and serial
/// number, so that it follows the monitor to another connector; the connector name stands in
/// for a serial number the monitor does not give.
QString WaylandDisplayUuid(const WaylandOutput& output);

/// The outputs as shareable displays, in the given order.
std::vector<ShareableDisplay> WaylandShareableDisplays(const std::vector<WaylandOutput>& outputs);

/// The outputs as the window system's screen list: the primary output first (the first when
/// none is), frames with the origin bottom left of its bottom edge.
std::vector<ScreenInfo> WaylandScreenInfos(const std::vector<WaylandOutput>& outputs);

/// The outputs the toolkit knows now, the primary one marked. Main thread only.
std::vector<WaylandOutput> ReadWaylandOutputs();
