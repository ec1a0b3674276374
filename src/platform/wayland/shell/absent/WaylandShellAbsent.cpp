// A build without the overlay shell (another Qt than its private headers are of): floats on
// Wayland are ordinary windows.
#include "platform/wayland/shell/WaylandShellSetup.h"

void PrepareWaylandShell() {}

bool WaylandFloatsInOverlayLayer() {
    return false;
}
