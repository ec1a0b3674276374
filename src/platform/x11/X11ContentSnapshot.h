#pragma once

#include "platform/ShareableContent.h"
#include "platform/x11/X11ScreenLayout.h"
#include "platform/x11/X11WindowFacts.h"

/// Builds the capture service's snapshot from client windows (front first), the active window and
/// the monitors, in points. Applications are grouped by process, in the order their first window
/// appears.
ShareableContent X11MakeShareableContent(const std::vector<X11WindowFacts>& windows,
                                         WindowID activeWindow,
                                         const std::vector<X11Monitor>& monitors,
                                         const PointMapping& mapping, bool excludingDesktopWindows,
                                         bool onScreenWindowsOnly);
