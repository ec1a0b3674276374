#pragma once

#include "platform/PointMapping.h"
#include "platform/WindowServer.h"

#include <QRect>

/// One monitor of the X screen as RandR describes it.
struct X11Monitor {
    DisplayID displayID = 0;  ///< the first output's id, or a stable stand-in
    QRect rect;               ///< root coordinates
    QString name;             ///< the output's name
    QByteArray edid;          ///< the output's EDID, when it has one
    bool primary = false;
};

/// A screen as the toolkit sees it: where it starts (in root pixels, which the toolkit keeps as a
/// screen's origin) and its device pixels per point.
struct X11ToolkitScreen {
    QPoint origin;
    double scale = 1.0;
    bool primary = false;
};

/// Device pixels per point of a monitor: the toolkit screen starting where it starts, else the
/// toolkit's primary screen, else `fallback` (from Xft.dpi).
double X11MonitorScale(const QRect& monitor, const std::vector<X11ToolkitScreen>& toolkit,
                       double fallback);
/// The mapping between root pixels and points over the monitors.
PointMapping X11PointMapping(const std::vector<X11Monitor>& monitors,
                             const std::vector<X11ToolkitScreen>& toolkit, double fallback);

/// Index of the main monitor: the one at the root origin, else the primary, else the first;
/// -1 for an empty list.
int X11MainMonitorIndex(const std::vector<X11Monitor>& monitors);
/// A root rectangle in the window system's bottom-left convention, given the main monitor's maxY.
QRectF X11BottomLeftFrame(const QRectF& rootRect, double mainMaxY);
/// A canonical 8-4-4-4-12 UUID text derived from a digest of `seed`.
QString X11UuidFromSeed(const QByteArray& seed);
/// The monitor's stable UUID: from its EDID, else from its output name.
QString X11DisplayUuid(const X11Monitor& monitor);
/// The UUID text of the desktop at `index`.
QString X11SpaceUuid(uint32_t index);
/// Device pixels per point from the RESOURCE_MANAGER text (Xft.dpi / 96); 1 when unset.
double X11ScaleFromResources(const QByteArray& resources);
/// The screen list in points, main screen first; `workarea` (root coordinates) trims the visible
/// frames.
std::vector<ScreenInfo> X11ScreenInfos(const std::vector<X11Monitor>& monitors,
                                       const std::optional<QRect>& workarea,
                                       const PointMapping& mapping);
