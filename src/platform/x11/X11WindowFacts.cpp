/*
 * Derives window-list values from facts already read, without asking the server.
 * X11WindowRowFromFacts() builds one row with the help of the level, on-screen and owner
 * functions, and X11SelectWindowRows() then filters a whole list of such rows, relying on their
 * front-first order. The last two functions translate desktop indexes, which count from 0, into
 * membership and space identifiers, which count from 1.
 */
#include "platform/x11/X11WindowFacts.h"

#include <algorithm>

namespace {
// Levels of the window list for kinds that sit above ordinary windows.
constexpr long long kPopUpMenuWindowLevel = 101;
constexpr long long kHelpWindowLevel = 200;
constexpr long long kDraggingWindowLevel = 500;
}  // namespace

// The type wins over the state: a dock that is also marked above stays at the dock level. Only
// normal windows reach the override-redirect test, and only managed ones the above state.
long long X11WindowLevel(const X11WindowFacts& facts) {
    switch (facts.type) {
        case X11WindowType::Desktop:
            return kDesktopWindowLevel;
        case X11WindowType::Dock:
            return kDockWindowLevel;
        case X11WindowType::Notification:
            return kStatusWindowLevel;
        case X11WindowType::Menu:
            return kPopUpMenuWindowLevel;
        case X11WindowType::Tooltip:
            return kHelpWindowLevel;
        case X11WindowType::DragAndDrop:
            return kDraggingWindowLevel;
        case X11WindowType::Normal:
            break;
    }
    if (facts.overrideRedirect) {
        return kPopUpMenuWindowLevel;  // an unmanaged window on top: a menu or a popup
    }
    return facts.stateAbove ? kFloatingWindowLevel : kNormalWindowLevel;
}

bool X11WindowOnscreen(const X11WindowFacts& facts) {
    return facts.viewable && !facts.stateHidden;
}

QString X11OwnerName(const X11WindowFacts& facts) {
    return facts.wmClass.isEmpty() ? facts.executable : facts.wmClass;
}

WindowRow X11WindowRowFromFacts(const X11WindowFacts& facts, const PointMapping& mapping) {
    WindowRow row;
    row.number = facts.window;
    // Without a known process the field stays unset instead of holding 0.
    if (facts.pid > 0) {
        row.ownerPID = facts.pid;
    }
    row.bounds = mapping.pointsFromPixels(facts.bounds);
    row.layer = X11WindowLevel(facts);
    row.alpha = facts.alpha;
    row.sharingState = 1;
    row.isOnscreen = X11WindowOnscreen(facts);
    // Unread names stay unset, which differs from a title that was read and is empty.
    if (!facts.named) {
        return row;
    }
    QString owner = X11OwnerName(facts);
    if (!owner.isEmpty()) {
        row.ownerName = owner;
    }
    row.name = facts.title;
    return row;
}

std::vector<WindowRow> X11SelectWindowRows(std::vector<WindowRow> rows, unsigned options,
                                           WindowID relativeTo) {
    const bool including = options & kWindowListOptionIncludingWindow;
    const bool above = options & kWindowListOptionOnScreenAboveWindow;
    const bool below = options & kWindowListOptionOnScreenBelowWindow;
    // Asking for rows above or below the reference implies on-screen rows only, even without that
    // option.
    const bool onScreenOnly = (options & kWindowListOptionOnScreenOnly) || above || below;

    auto position = std::find_if(rows.begin(), rows.end(),
                                 [&](const WindowRow& r) { return r.number == relativeTo; });
    // With rows A, B, C, D and reference C, above keeps A and B, below keeps D, and including adds
    // C. A reference that is not in the list leaves the result empty.
    const bool relative = including || above || below;
    std::vector<WindowRow> selected;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        const bool isReference = it == position;
        if (relative) {
            bool keep = (including && isReference) ||
                        (above && position != rows.end() && it < position) ||
                        (below && position != rows.end() && it > position);
            if (!keep) {
                continue;
            }
        }
        // The reference row is exempt, so a hidden window can still be returned when asked for.
        if (onScreenOnly && !isReference && !it->isOnscreen.value_or(false)) {
            continue;
        }
        if ((options & kWindowListExcludeDesktopElements) &&
            it->layer.value_or(0) == kDesktopWindowLevel) {
            continue;
        }
        // Moving the row out is fine here because later steps compare only iterators with the
        // reference, not its contents.
        selected.push_back(std::move(*it));
    }
    return selected;
}

bool X11OnDesktop(const X11WindowFacts& facts, uint32_t index) {
    return facts.desktop && (*facts.desktop == index || *facts.desktop == kX11AllDesktops);
}

// With 4 desktops, index 2 gives space 3, and the sticky value gives 1 to 4. An unset value or an
// index of 4 or more gives none.
std::vector<SpaceID> X11SpacesOfDesktop(std::optional<uint32_t> desktop, uint32_t count) {
    std::vector<SpaceID> spaces;
    if (!desktop) {
        return spaces;
    }
    if (*desktop == kX11AllDesktops) {
        for (uint32_t i = 0; i < count; ++i) {
            spaces.push_back(SpaceID(i) + 1);
        }
    } else if (*desktop < count) {
        spaces.push_back(SpaceID(*desktop) + 1);
    }
    return spaces;
}
