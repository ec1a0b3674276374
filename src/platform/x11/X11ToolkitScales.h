#pragma once

#include "platform/x11/X11ScreenLayout.h"

/// The toolkit's screens and their device pixel ratios, copied on the main thread whenever the
/// screens change, so that the backend's other threads convert with the scale the toolkit uses
/// (Xft.dpi, QT_SCALE_FACTOR and the like all end up there).
class X11ToolkitScales {
  public:
    /// Starts copying; call on the main thread once a GUI application exists. Does nothing
    /// otherwise, and the backend falls back to Xft.dpi.
    static void watch();
    /// The latest copy; empty before `watch` or without a GUI application.
    static std::vector<X11ToolkitScreen> screens();
};
