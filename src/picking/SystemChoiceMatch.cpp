#include "picking/SystemChoiceMatch.h"

#include <cmath>

namespace {

// Portals give whole compositor units; fractional scales may leave the listed frame a little off.
constexpr double kTolerance = 0.5;

bool Near(double a, double b) {
    return std::abs(a - b) <= kTolerance;
}

}  // namespace

std::optional<ShareableDisplay> DisplayForGrant(const std::vector<ShareableDisplay>& displays,
                                                const std::optional<QPointF>& position,
                                                const std::optional<QSizeF>& size) {
    std::optional<ShareableDisplay> found;
    int matches = 0;
    for (const ShareableDisplay& display : displays) {
        const QRectF& frame = display.frame;
        const bool placed =
            !position || (Near(frame.x(), position->x()) && Near(frame.y(), position->y()));
        const bool sized =
            !size || (Near(frame.width(), size->width()) && Near(frame.height(), size->height()));
        if (placed && sized) {
            found = display;
            ++matches;
        }
    }
    return matches == 1 ? found : std::nullopt;
}
