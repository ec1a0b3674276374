#pragma once

#include "platform/Platform.h"
#include "platform/ShareableContent.h"
#include "platform/WindowServer.h"

#include <QJsonObject>

/// Desktops holding each window, by window number.
using WindowDesktops = std::map<WindowID, std::vector<SpaceID>>;

/// One desktop of one display as the listing reports it.
struct ListedDesktop {
    DisplayID display = 0;
    SpaceID space = 0;
    QString name;        ///< the desktop list's name ("Desktop 2")
    bool front = false;  ///< in front on that display now
    QString uuid;        ///< lower-case UUID text; empty when the server has none
    QString wmName;      ///< the window manager's own name for it; empty when none
};

/// The machine-readable listing printed by --list-sources: windows (front first), displays,
/// desktops (the desktop list's order) and applications. Bounds are [x, y, width, height] in
/// global points with a top-left origin.
QJsonObject SourceListingJson(const ShareableContent& content, const WindowDesktops& desktops,
                              const std::vector<ScreenInfo>& screens,
                              const std::map<DisplayID, QString>& uuids,
                              const std::vector<ListedDesktop>& desktopList);

/// The desktop list of those displays with what the listing reports of each desktop.
std::vector<ListedDesktop> ListDesktops(const std::vector<ShareableDisplay>& displays);

/// Fetches the shareable content of the installed platform and waits for it; none and an error
/// text when the service fails.
std::optional<ShareableContent> FetchShareableContent(QString* error);

/// The listing's "backend": the platform's name and what it can capture and do ("displays" the
/// way displays are captured, or false).
QJsonObject BackendJson(const QString& name, const PlatformAbilities& abilities);

/// Fetches the current content from the installed platform and builds the listing with its
/// "backend"; on failure returns an empty object and sets `error`.
QJsonObject ListSources(QString* error);
