#pragma once

#include "platform/ShareableContent.h"
#include "platform/WindowServer.h"

#include <QJsonObject>

/// Desktops holding each window, by window number.
using WindowDesktops = std::map<WindowID, std::vector<SpaceID>>;

/// The machine-readable listing printed by --list-sources: windows (front first), displays and
/// applications. Bounds are [x, y, width, height] in global points with a top-left origin.
QJsonObject SourceListingJson(const ShareableContent& content, const WindowDesktops& desktops,
                              const std::vector<ScreenInfo>& screens,
                              const std::map<DisplayID, QString>& uuids);

/// Fetches the current content from the installed platform and builds the listing; on failure
/// returns an empty object and sets `error`.
QJsonObject ListSources(QString* error);
