#pragma once

#include "platform/WindowServer.h"

#include <QVariantMap>
#include <map>
#include <optional>
#include <set>

/// Which desktop functions the window server offers, loaded once for the installed platform.
/// `server` is the window server they belong to; a flag is false when the function is absent.
struct SpaceSlots {
    WindowServer* server = nullptr;
    bool connection = false;
    bool displays = false;
    bool spacesForWindows = false;
    bool windowsInSpaces = false;
    bool displayAnimating = false;
};

/// Loads the desktop functions from the installed platform's window server, once per installed
/// platform; a no-op afterwards. Safe to call from several threads at once.
SpaceSlots LoadSpaces();

/// The managed display dictionaries, front to back as the server lists them; empty when the
/// connection or display functions are absent.
QVariantList ManagedDisplaySpaces();

/// The position in `list` of a display's managed display dictionary: the one naming its UUID
/// (in any letter case), else, unless the display is a secondary one with desktops of its own,
/// the last "Main" entry or the only entry; none otherwise.
std::optional<qsizetype> ManagedDisplayIndex(DisplayID display, const QVariantList& list);

/// The managed display dictionary of a display in `list`; none when it has none.
std::optional<QVariantMap> ManagedDisplay(DisplayID display, const QVariantList& list);

/// The desktop identifier of a desktop dictionary ("ManagedSpaceID", else "id64"); none when
/// absent, not a number, or 0.
std::optional<SpaceID> ManagedSpaceID(const QVariantMap& desktop);

/// As ManagedSpaceID, but only for an ordinary desktop ("type" a number equal to 0).
std::optional<SpaceID> OrdinarySpaceID(const QVariantMap& desktop);

/// The desktop in front on a display; 0 when there is none or the server cannot say.
SpaceID CurrentSpace(DisplayID display);

/// True when the display is usable (finite, at least 80 x 60 points) and holds an ordinary
/// desktop with that identifier.
bool OVDesktopExists(DisplayID display, SpaceID space);

/// The display's desktops (ordinary and type 4) mapped to their lower-case UUID text ("" when
/// a desktop has none).
std::map<SpaceID, QString> OVSpaceIdentifiers(DisplayID display);

/// The desktops in front on all screens.
std::set<SpaceID> OVVisibleSpaces();

/// True when the server can say whether a display's desktops are sliding.
bool OVCanObserveDisplayTransitions();

/// True while the display's desktops slide from one to another.
bool OVDisplayIsAnimating(DisplayID display);

/// True when that desktop is in front on that display and the display is not sliding; false
/// whenever the server cannot tell.
bool OVStableForegroundSpace(DisplayID display, SpaceID space);

/// True when the value is a number (not a truth value or a text).
bool IsNumberValue(const QVariant& value);
