#pragma once

#include "core/OVSource.h"

#include <memory>
#include <vector>

/// One desktop source per ordinary desktop of each usable display (at least 80 x 60 points), in
/// the window server's order, named "Desktop 1", "Desktop 2", … with numbers running on across
/// displays and, when several displays are listed, the display's name appended. Seeds are left
/// to be made on first use.
std::vector<std::shared_ptr<OVSource>> OVDesktopSources(
    const std::vector<ShareableDisplay>& displays);
