#pragma once

#include "core/OVSource.h"
#include "platform/CaptureService.h"
#include "platform/ShareableContent.h"

#include <QPointF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <vector>

/// The listed display a monitor granted by the system's chooser shows: the one at that position
/// with that size; without a position, the only one of that size; with neither, the only display.
/// None when the grant matches no display, or several alike.
std::optional<ShareableDisplay> DisplayForGrant(const std::vector<ShareableDisplay>& displays,
                                                const std::optional<QPointF>& position,
                                                const std::optional<QSizeF>& size);

/// The source of a window granted in the system's chooser: a window float shown through the
/// grant's token, with the grant's size (else 640x400) and a name of its own.
std::shared_ptr<OVSource> GrantedWindowSource(const SystemChoice& choice);
