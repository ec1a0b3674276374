#include "picking/SystemChoiceMatch.h"

#include "core/Localization.h"

#include <QUuid>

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

std::shared_ptr<OVSource> GrantedWindowSource(const SystemChoice& choice) {
    auto source = std::make_shared<OVSource>();
    source->setKind(OVSourceKind::Window);
    // The system tells no title, so the float is named for what it shows.
    source->setName(T(QStringLiteral("Shared window")));
    source->setSize(choice.size && !choice.size->isEmpty() ? *choice.size : QSizeF(640, 400));
    source->setRestoreToken(choice.restoreToken);
    // Two grants of the same system name are the same window; else each grant is its own.
    source->setGrantIdentifier(!choice.identifier.isEmpty()
                                   ? choice.identifier
                                   : QUuid::createUuid().toString(QUuid::WithoutBraces));
    return source;
}
