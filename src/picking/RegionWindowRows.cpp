#include "picking/RegionWindowRows.h"

#include "platform/Platform.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

namespace {

bool Finite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

/// Whether a row may become a source at all (it may still hide what is behind it).
bool Candidate(const WindowRow& row, ProcessID ownProcess) {
    const ProcessID owner = row.ownerPID.value_or(0);
    const long long layer = row.layer.value_or(0);
    const QRectF& bounds = *row.bounds;
    return row.sharingState.value_or(1) != 0 && owner > 0 && owner != ownProcess && layer >= 0 &&
           layer <= 8 && !bounds.isEmpty() && Finite(bounds) && bounds.width() >= 32 &&
           bounds.height() >= 28;
}

/// The nine probe points of a piece, inset by at most half a point so that thin pieces are
/// probed inside themselves.
std::array<QPointF, 9> ProbePoints(const QRectF& piece) {
    const double dx = std::min(piece.width() / 2, 0.5);
    const double dy = std::min(piece.height() / 2, 0.5);
    const QRectF q = piece.adjusted(dx, dy, -dx, -dy);
    const double midX = q.center().x();
    const double midY = q.center().y();
    return {
        QPointF(midX, midY),           QPointF(q.left(), q.top()),     QPointF(q.right(), q.top()),
        QPointF(q.left(), q.bottom()), QPointF(q.right(), q.bottom()), QPointF(midX, q.top()),
        QPointF(midX, q.bottom()),     QPointF(q.left(), midY),        QPointF(q.right(), midY)};
}

double Area(const QRectF& r) {
    return r.width() * r.height();
}

/// Asks for the window at each point once per search, within a budget of distinct points.
class ProbeCache {
  public:
    ProbeCache(const WindowAtPoint& windowAt, int budget) : _windowAt(windowAt), _budget(budget) {}

    /// The window at the point, or none when the budget is spent.
    std::optional<WindowID> at(const QPointF& point) {
        const auto key = std::make_pair(point.x(), point.y());
        if (const auto found = _cache.find(key); found != _cache.end()) {
            return found->second;
        }
        if (int(_cache.size()) >= _budget) {
            return std::nullopt;
        }
        const WindowID number = _windowAt(point);
        return _cache[key] = number;
    }

  private:
    const WindowAtPoint& _windowAt;
    int _budget;
    std::map<std::pair<double, double>, WindowID> _cache;
};

/// True when some probe of some piece of `piece` shows the window; covered parts are split off
/// around the largest known window in front and probed in turn.
bool ShowsThrough(WindowID number, const QRectF& piece, const std::map<WindowID, QRectF>& occluders,
                  ProbeCache& probes, int maxPieces) {
    std::vector<QRectF> stack{piece};
    int probed = 0;
    while (!stack.empty()) {
        if (++probed > maxPieces) {
            return false;
        }
        const QRectF current = stack.back();
        stack.pop_back();
        std::optional<QRectF> cover;
        for (const QPointF& point : ProbePoints(current)) {
            const std::optional<WindowID> found = probes.at(point);
            if (!found) {
                return false;
            }
            if (*found == number) {
                return true;
            }
            const auto occluder = occluders.find(*found);
            if (*found == 0 || occluder == occluders.end()) {
                continue;
            }
            const QRectF covered = current.intersected(occluder->second);
            if (!covered.isEmpty() && covered != current &&
                (!cover || Area(covered) > Area(*cover))) {
                cover = covered;
            }
        }
        if (!cover) {
            continue;  // wholly covered, or by windows we know nothing of
        }
        const QRectF strips[] = {
            QRectF(QPointF(current.left(), current.top()), QPointF(current.right(), cover->top())),
            QRectF(QPointF(current.left(), cover->bottom()),
                   QPointF(current.right(), current.bottom())),
            QRectF(QPointF(current.left(), cover->top()), QPointF(cover->left(), cover->bottom())),
            QRectF(QPointF(cover->right(), cover->top()),
                   QPointF(current.right(), cover->bottom())),
        };
        for (const QRectF& strip : strips) {
            if (strip.width() > 0 && strip.height() > 0) {
                stack.push_back(strip);
            }
        }
    }
    return false;
}

}  // namespace

std::vector<WindowRow> RegionWindowRows(const std::vector<WindowRow>& rows, const QRectF& rect,
                                        ProcessID ownProcess, const WindowAtPoint& windowAt,
                                        const RegionSearchLimits& limits) {
    std::vector<WindowRow> visible;
    if (rect.isEmpty() || !Finite(rect)) {
        return visible;
    }
    ProbeCache probes(windowAt, limits.maxProbes);
    std::map<WindowID, QRectF> occluders;
    for (const WindowRow& row : rows) {
        const WindowID number = row.number.value_or(0);
        if (number == 0 || !row.bounds || row.alpha.value_or(0) <= 0 ||
            !row.bounds->intersects(rect)) {
            continue;
        }
        if (Candidate(row, ownProcess) && ShowsThrough(number, row.bounds->intersected(rect),
                                                       occluders, probes, limits.maxPiecesPerRow)) {
            visible.push_back(row);
        }
        occluders[number] = *row.bounds;
    }
    return visible;
}

WindowID TopmostWindowAt(const std::vector<WindowRow>& rows, const QPointF& point) {
    for (const WindowRow& row : rows) {
        if (row.number.value_or(0) > 0 && row.bounds && row.alpha.value_or(1) > 0 &&
            row.bounds->contains(point)) {
            return *row.number;
        }
    }
    return 0;
}

std::vector<WindowRow> OVRegionWindowRows(WindowID overlay, const QRectF& rect) {
    Platform& platform = CurrentPlatform();
    if (rect.isEmpty() || !Finite(rect) || platform.windowServer().screens().empty()) {
        return {};
    }
    const unsigned options =
        (overlay != 0 ? kWindowListOptionOnScreenBelowWindow : kWindowListOptionOnScreenOnly) |
        kWindowListExcludeDesktopElements;
    const std::vector<WindowRow> rows = platform.windowServer().windowList(options, overlay);
    // One read of the stacking answers every probe: the list is what the server shows below us.
    return RegionWindowRows(rows, rect, platform.workspace().currentProcessIdentifier(),
                            [&rows](const QPointF& point) { return TopmostWindowAt(rows, point); });
}
