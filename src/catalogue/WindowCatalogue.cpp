/*
 * Answers which windows exist, which desktops hold them and which of them may be captured, by
 * putting the window server's and the capture service's replies into one shape. Desktop queries
 * first take the function flags from LoadSpaces and fall back to an empty or absent answer when a
 * function is missing. The two window tests build on this: one judges a window by its owner, level
 * and frame, the other by where it is now. No state is kept here, so each answer holds only for
 * the moment of the call.
 */
#include "catalogue/WindowCatalogue.h"

#include "catalogue/Spaces.h"
#include "core/RunMain.h"
#include "platform/Platform.h"

#include <cmath>
#include <unordered_map>

namespace {
// Selector mask of the desktop query: every kind of desktop.
constexpr int kAllSpaceKinds = 7;
// Options of the desktop window query: windows shown on that desktop.
constexpr int kWindowsOfSpace = 2;
}  // namespace

std::vector<SpaceID> WindowSpaces(WindowID window) {
    // front() relies on WindowSpacesOfEach returning one list per window asked for, even when the
    // server gives no answer.
    return WindowSpacesOfEach({window}).front();
}

std::vector<std::vector<SpaceID>> WindowSpacesOfEach(const std::vector<WindowID>& windows) {
    SpaceSlots loader = LoadSpaces();
    if (loader.connection && loader.spacesForWindows) {
        auto spaces = loader.server->copySpacesForWindows(loader.server->mainConnectionID(),
                                                          kAllSpaceKinds, windows);
        // Callers match lists to windows by position, so a reply of another length is dropped
        // whole: three windows and two lists give three empty lists.
        if (spaces && spaces->size() == windows.size()) {
            return std::move(*spaces);
        }
    }
    return std::vector<std::vector<SpaceID>>(windows.size());
}

std::optional<std::vector<WindowRow>> OVRaisedWindowRows(SpaceID space, bool layoutOnly) {
    SpaceSlots loader = LoadSpaces();
    if (!loader.windowsInSpaces || !loader.connection) {
        return std::nullopt;
    }
    auto numbers = loader.server->copyWindowsWithOptionsAndTags(loader.server->mainConnectionID(),
                                                                0, space, kWindowsOfSpace);
    if (!numbers) {
        return std::nullopt;
    }
    // The desktop query gives membership and order, the descriptions give the contents; the map
    // joins them by window number. For numbers 7, 4, 9 with only 9 and 7 described, the result is
    // the rows of 7, then 9.
    std::unordered_map<WindowID, WindowRow> described;
    const unsigned options = layoutOnly ? kWindowListOptionLayoutOnly : kWindowListOptionAll;
    for (WindowRow& row : loader.server->windowDescriptions(*numbers, options)) {
        if (row.number) {
            described.emplace(*row.number, std::move(row));
        }
    }
    std::vector<WindowRow> rows;
    rows.reserve(numbers->size());
    for (WindowID number : *numbers) {
        if (auto found = described.find(number); found != described.end()) {
            // Copied, not moved, so a number listed twice would still give a full row each time.
            rows.push_back(found->second);
        }
    }
    return rows;
}

std::vector<WindowRow> WindowGeometry() {
    if (!HasCurrentPlatform()) {
        return {};
    }
    return CurrentPlatform().windowServer().windowList(kWindowListOptionAll, 0);
}

bool OVSelectableWindow(const std::optional<ShareableWindow>& window) {
    if (!window) {
        return false;
    }
    const ProcessID pid = window->owningApplication ? window->owningApplication->processID : 0;
    if (pid == CurrentPlatform().workspace().currentProcessIdentifier()) {
        return false;
    }
    // A window of no known process is one the server cannot vouch for, unless its list never
    // names processes (a Wayland compositor's).
    if (pid <= 0 && !CurrentPlatform().abilities().windowsWithoutProcess) {
        return false;
    }
    // Read as unsigned, so negative levels count as huge and fail.
    if (static_cast<unsigned long long>(window->windowLayer) >= 9) {
        return false;
    }
    const QRectF& frame = window->frame;
    // isEmpty only compares the sides with zero, which NaN and infinity both pass, so each value
    // is also tested for being finite.
    if (frame.isEmpty() || !std::isfinite(frame.width()) || !std::isfinite(frame.height()) ||
        !std::isfinite(frame.x()) || !std::isfinite(frame.y())) {
        return false;
    }
    return frame.width() >= 32 && frame.height() >= 28;
}

bool OVWindowIsAvailable(const ShareableWindow& window, const std::set<SpaceID>& visible,
                         bool applicationHidden) {
    if (window.isOnScreen) {
        return true;
    }
    const std::vector<SpaceID> spaces = WindowSpaces(window.windowID);
    // No desktops can also mean that the server could not say; both cases count as not available.
    if (spaces.empty()) {
        return false;
    }
    // Hiding an application takes its windows off screen even on the desktop in front, so the test
    // below would wrongly rule them out.
    if (applicationHidden) {
        return true;
    }
    // With desktop 5 visible, an off-screen window on desktops 3 and 5 is refused, while one on
    // desktop 3 alone is accepted.
    for (SpaceID space : spaces) {
        if (visible.count(space) > 0) {
            return false;  // off screen although its desktop is in front: not capturable now
        }
    }
    return true;
}

std::optional<ShareableWindow> WindowWithID(WindowID window,
                                            const std::vector<ShareableWindow>& windows) {
    for (const ShareableWindow& w : windows) {
        if (w.windowID == window) {
            return w;
        }
    }
    return std::nullopt;
}

void Shareable(std::function<void(std::optional<ShareableContent>, MaybeError)> completion) {
    CurrentPlatform().capture().getShareableContent(
        false, false,
        [completion = std::move(completion)](std::optional<ShareableContent> content,
                                             MaybeError error) mutable {
            // Both lambdas are mutable because captures are otherwise const and std::move would
            // copy them. The completion is given away with the first answer, so it serves one
            // answer only.
            RunMain([completion = std::move(completion), content = std::move(content),
                     error = std::move(error)]() mutable {
                if (completion) {
                    completion(std::move(content), std::move(error));
                }
            });
        });
}
