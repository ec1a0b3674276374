/*
 * Turns the window server's desktop lists into sources, one per ordinary desktop and usable
 * display. Displays are first matched to their entry in the list, then the entries are walked in
 * order, so the server's order decides the numbering and not that of `displays`.
 */
#include "catalogue/DesktopSources.h"

#include "catalogue/Spaces.h"
#include "core/Localization.h"
#include "core/SourceGeometry.h"

#include <cmath>
#include <map>

namespace {

bool UsableFrame(const QRectF& frame) {
    // An infinite width or height would pass the minimum size, so finiteness is tested separately.
    return std::isfinite(frame.x()) && std::isfinite(frame.y()) && std::isfinite(frame.width()) &&
           std::isfinite(frame.height()) && frame.width() >= 80 && frame.height() >= 60;
}

}  // namespace

std::vector<std::shared_ptr<OVSource>> OVDesktopSources(
    const std::vector<ShareableDisplay>& displays) {
    std::vector<std::shared_ptr<OVSource>> sources;
    const QVariantList list = ManagedDisplaySpaces();
    if (list.isEmpty()) {
        return sources;
    }
    // Each usable display with the position of its dictionary in the list.
    std::vector<std::pair<const ShareableDisplay*, qsizetype>> remembered;
    // The pointers kept here refer to elements of `displays`, which stays unchanged during the
    // call.
    for (const ShareableDisplay& display : displays) {
        if (!UsableFrame(display.frame)) {
            continue;
        }
        if (std::optional<qsizetype> index = ManagedDisplayIndex(display.displayID, list)) {
            remembered.emplace_back(&display, *index);
        }
    }
    // Counts matched displays only, so an unusable second display does not make the names longer.
    const bool severalDisplays = remembered.size() > 1;

    std::map<SpaceID, qlonglong> numbers;
    for (qsizetype index = 0; index < list.size(); ++index) {
        for (const QVariant& element :
             list[index].toMap().value(QStringLiteral("Spaces")).toList()) {
            const std::optional<SpaceID> space = OrdinarySpaceID(element.toMap());
            if (!space) {
                continue;
            }
            for (const auto& [display, dictionaryIndex] : remembered) {
                if (dictionaryIndex != index) {
                    continue;
                }
                // emplace keeps the number of a desktop already seen. Two displays sharing an
                // entry with two desktops get Desktop 1 twice, then Desktop 2 twice. Desktops of
                // unmatched displays take no number and leave no gap.
                auto [numbered, added] = numbers.emplace(*space, qlonglong(numbers.size()) + 1);
                auto source = std::make_shared<OVSource>();
                source->setKind(OVSourceKind::Desktop);
                source->setSpace(*space);
                source->setDisplay(*display);
                source->setSize(display->frame.size());
                source->setLoadsDesktopSeedOnDemand(true);
                QString name = Format(T("Desktop %ld"), {numbered->second});
                if (severalDisplays) {
                    std::optional<ScreenInfo> screen = ScreenForID(display->displayID);
                    const QString displayName = screen ? screen->localizedName : T("Display");
                    name = Format(T("%@ · %@"), {name, displayName});
                }
                source->setName(name);
                sources.push_back(std::move(source));
            }
        }
    }
    return sources;
}
