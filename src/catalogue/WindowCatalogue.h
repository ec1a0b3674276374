#pragma once

#include "platform/CaptureService.h"
#include "platform/WindowRow.h"

#include <optional>
#include <set>
#include <vector>

/// The desktops that hold a window; empty when the window server cannot say.
std::vector<SpaceID> WindowSpaces(WindowID window);

/// The desktops of each listed window, in order, asked of the window server in one query;
/// every list empty when it cannot say. Same answers as WindowSpaces, one at a time.
std::vector<std::vector<SpaceID>> WindowSpacesOfEach(const std::vector<WindowID>& windows);

/// The window rows of a desktop, also one that is not in front, in the server's order (front
/// first); windows the list no longer describes are dropped. None when the server cannot say.
/// `layoutOnly` asks for rows that may lack the names, which is cheaper to read often.
std::optional<std::vector<WindowRow>> OVRaisedWindowRows(SpaceID space, bool layoutOnly = false);

/// The rows of every window, on and off screen, front first; empty when there is no list.
std::vector<WindowRow> WindowGeometry();

/// True when the window may be offered as a source: another process's window at an ordinary
/// level (0 to 8), at least 32 x 28 points. An absent window fails.
bool OVSelectableWindow(const std::optional<ShareableWindow>& window);

/// True when the window can be captured now: it is on screen, or it belongs to some desktop and
/// either its application is hidden or none of its desktops is in `visible`.
bool OVWindowIsAvailable(const ShareableWindow& window, const std::set<SpaceID>& visible,
                         bool applicationHidden);

/// The first window of the list with that number; none when there is none.
std::optional<ShareableWindow> WindowWithID(WindowID window,
                                            const std::vector<ShareableWindow>& windows);

/// Fetches shareable content (desktop and off-screen windows included) and answers on the main
/// thread with the content, or with none and the service's error.
void Shareable(std::function<void(std::optional<ShareableContent>, MaybeError)> completion);
