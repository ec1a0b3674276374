#pragma once

#include "platform/PlatformTypes.h"

#include <QVariantMap>
#include <optional>

/// The windows of one desktop on one display at this moment, back-most first, with their frames
/// and levels and, for the desktop in front, the display's wallpaper:
///   "display" (DisplayID), "space" (SpaceID), "background" (0 or 1), "items" (a list of maps
///   "id", "pid", "frame" (QRectF, global points), "still" (0 or 1), "level"), and "wallpaper"
///   (a file URL) when in front and the platform names a picture.
/// None when the desktop cannot be described reliably now (no permission, locked or remote
/// session, a sliding display, a layout that changed meanwhile, an untrustworthy window list).
std::optional<QVariantMap> OVDesktopSeed(DisplayID display, SpaceID space);
