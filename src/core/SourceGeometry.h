#pragma once

#include "platform/WindowServer.h"

#include <QRectF>
#include <QSizeF>
#include <optional>
#include <vector>

/// The first screen of the list with that display identifier; none when no screen has it.
std::optional<ScreenInfo> ScreenForID(DisplayID display, const std::vector<ScreenInfo>& screens);
/// The first screen of the current platform's screen list with that display identifier.
std::optional<ScreenInfo> ScreenForID(DisplayID display);
/// The display identifier of a screen.
DisplayID ScreenID(const ScreenInfo& screen);

/// The screen showing the largest part of `area` (global, top-left origin); none when no screen
/// shows any of it.
std::optional<ScreenInfo> ScreenShowingMost(const QRectF& area,
                                            const std::vector<ScreenInfo>& screens);

/// Converts a window-system rectangle (origin bottom left, y upward) to the global convention
/// (origin top left of the main screen, y downward), given the screen list, main screen first.
QRectF QuartzFromAppKit(const QRectF& rect, const std::vector<ScreenInfo>& screens);
/// Converts a window-system rectangle with the current platform's screen list.
QRectF QuartzFromAppKit(const QRectF& rect);

/// The part of `rect` inside `container`, relative to the container's origin; the null rectangle
/// when they do not overlap.
QRectF RelativeRect(const QRectF& rect, const QRectF& container);

/// The crop as fractions of the size, clipped to it; the zero rectangle (meaning the whole
/// picture) when the size is empty or the crop lies outside it.
QRectF OVNormalizedCrop(const QSizeF& size, const QRectF& crop);
