/*
 * Describes the windows of one desktop, or gives nothing when the state of the display makes the
 * answer doubtful. OVDesktopSeed takes the on-screen window list for the desktop in front and the
 * raised rows for one behind it, and ScanRows filters them and notes whose windows sit at the
 * display's centre. The current desktop is read before and after the scan, so a switch in between
 * discards the result.
 */
#include "catalogue/DesktopSeed.h"

#include "catalogue/Spaces.h"
#include "catalogue/WindowCatalogue.h"
#include "core/SourceGeometry.h"
#include "platform/Platform.h"

#include <QUrl>

namespace {

// What the back-to-front scan found.
struct Scan {
    QVariantList items;
    bool ownCentred = false;      // a window of this desktop at level 3 or below is centred here
    bool foreignCentred = false;  // an ordinary window of another desktop is centred here
    bool orphanCentred = false;   // an ordinary window of no desktop is centred here
};

bool HoldsOrdinaryDesktop(const QVariantMap& display, SpaceID space) {
    for (const QVariant& desktop : display.value(QStringLiteral("Spaces")).toList()) {
        // OrdinarySpaceID gives no value for other kinds of desktop, and an empty optional equals
        // no number, so those entries are passed over.
        if (OrdinarySpaceID(desktop.toMap()) == space) {
            return true;
        }
    }
    return false;
}

Scan ScanRows(const std::vector<WindowRow>& rows, const QRectF& displayBounds, SpaceID space,
              bool inFront, ProcessID ownPID) {
    // Every candidate's desktops, asked in one query rather than one per window.
    std::vector<const WindowRow*> candidates;
    // Walked from the end because the rows come front-most first, while the items must be
    // back-most first.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (!row->number || !row->ownerPID || *row->ownerPID == ownPID || !row->bounds) {
            continue;
        }
        const QRectF& bounds = *row->bounds;
        if (!bounds.isValid() || !bounds.intersects(displayBounds)) {
            continue;
        }
        // A missing alpha counts as opaque and a missing level as 0, so a row is not dropped just
        // because the server left a value out.
        if (row->alpha.value_or(1.0) <= 0 || row->layer.value_or(0) > kStatusWindowLevel) {
            continue;
        }
        // Only an explicit 0 leaves the window out; a row without a sharing state stays.
        if (row->sharingState && *row->sharingState == 0) {
            continue;
        }
        candidates.push_back(&*row);
    }
    std::vector<WindowID> numbers;
    numbers.reserve(candidates.size());
    for (const WindowRow* row : candidates) {
        numbers.push_back(*row->number);
    }
    // The loop below pairs answers with candidates by index, so it relies on one answer per
    // number, in the same order.
    const std::vector<std::vector<SpaceID>> spacesOfEach = WindowSpacesOfEach(numbers);

    Scan scan;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const WindowRow& row = *candidates[i];
        const std::vector<SpaceID>& spaces = spacesOfEach[i];
        const std::size_t n = spaces.size();
        const bool on = std::find(spaces.begin(), spaces.end(), space) != spaces.end();
        const long long level = row.layer.value_or(0);
        if (displayBounds.contains(row.bounds->center())) {
            // A window on several desktops does not count, since it would be at the centre
            // whichever of them is in front.
            scan.ownCentred |= level <= kFloatingWindowLevel && on && n == 1;
            if (level == kNormalWindowLevel) {
                scan.foreignCentred |= !on && n > 0;
                scan.orphanCentred |= n == 0;
            }
        }
        // In front, windows that also belong to other desktops are listed; for a desktop behind,
        // only those that belong to it alone.
        if (on && (inFront || n == 1)) {
            QVariantMap item;
            item.insert(QStringLiteral("id"), qulonglong(*row.number));
            item.insert(QStringLiteral("pid"), qlonglong(*row.ownerPID));
            item.insert(QStringLiteral("frame"), *row.bounds);
            // A normal window at level 0 on one desktop gives 0; the same window on two desktops,
            // or any listed window below level 0, gives 1.
            item.insert(QStringLiteral("still"), (level < 0 || n != 1) ? 1 : 0);
            item.insert(QStringLiteral("level"), level);
            scan.items.append(item);
        }
    }
    return scan;
}

}  // namespace

std::optional<QVariantMap> OVDesktopSeed(DisplayID display, SpaceID space) {
    if (space == 0 || !HasCurrentPlatform()) {
        return std::nullopt;
    }
    Platform& platform = CurrentPlatform();
    if (!platform.capture().preflightScreenCaptureAccess()) {
        return std::nullopt;
    }
    if (SessionScreenUnavailable(platform.session().copyCurrentSession())) {
        return std::nullopt;
    }
    // Remembered for the comparison after the scan; 0 means that the current desktop could not be
    // read.
    const SpaceID current = CurrentSpace(display);
    if (current == 0) {
        return std::nullopt;
    }
    const bool inFront = current == space;
    WindowServer& server = platform.windowServer();

    std::vector<WindowRow> rows;
    if (inFront) {
        rows = server.windowList(kWindowListOptionOnScreenOnly, 0);
        // An empty on-screen list is taken as a failed reading, not as an empty desktop.
        if (rows.empty()) {
            return std::nullopt;
        }
    } else {
        std::optional<QVariantMap> managed = ManagedDisplay(display, ManagedDisplaySpaces());
        if (!managed || !HoldsOrdinaryDesktop(*managed, space)) {
            return std::nullopt;
        }
        // OVDisplayIsAnimating answers false when the display has no textual identifier, so
        // without this check an unknown state would pass for a display at rest.
        if (managed->value(QStringLiteral("Display Identifier")).typeId() != QMetaType::QString) {
            return std::nullopt;
        }
        if (OVDisplayIsAnimating(display)) {
            return std::nullopt;
        }
        std::optional<std::vector<WindowRow>> raised = OVRaisedWindowRows(space);
        if (!raised) {
            return std::nullopt;
        }
        rows = std::move(*raised);
    }

    const QRectF bounds = server.displayBounds(display);
    const ProcessID ownPID = platform.workspace().currentProcessIdentifier();
    Scan scan = ScanRows(rows, bounds, space, inFront, ownPID);

    // In front, a display whose centre shows only other desktops' windows is mid-switch.
    if (inFront && !scan.ownCentred && (scan.foreignCentred || scan.orphanCentred)) {
        return std::nullopt;
    }
    // Rows and desktop memberships came from separate calls, so they belong together only if the
    // current desktop is still the same.
    if (CurrentSpace(display) != current) {
        return std::nullopt;
    }
    if (!inFront && OVDisplayIsAnimating(display)) {
        return std::nullopt;
    }

    QVariantMap seed;
    seed.insert(QStringLiteral("display"), uint(display));
    seed.insert(QStringLiteral("space"), qulonglong(space));
    seed.insert(QStringLiteral("background"), inFront ? 0 : 1);
    seed.insert(QStringLiteral("items"), scan.items);
    // A missing picture does not fail the seed; the key is simply left out.
    if (inFront && ScreenForID(display)) {
        if (std::optional<QUrl> wallpaper = platform.workspace().desktopImageURL(display)) {
            seed.insert(QStringLiteral("wallpaper"), *wallpaper);
        }
    }
    return seed;
}
