/*
 * Turns the text form of a source into a source record in two steps. ParseSourceSpec checks only
 * the form of the text and fills a SourceSpec; ResolveSourceSpec then looks that up among the
 * displays, windows and desktops it is given. Both answer with either a value or an error sentence
 * for the user. A number that is well formed but matches nothing on screen is therefore reported
 * by the second step, not the first.
 */
#include "core/SourceSpec.h"

#include "core/Localization.h"
#include "core/SharedHelpers.h"

#include <QStringList>

#include <cmath>

namespace {

// Reads a decimal number or, after "0x", a hexadecimal one, so "16" and "0x10" are the same. Zero
// is refused because a SourceSpec uses 0 for "no display named". The upper limit is tested before
// the cast, which would otherwise cut 4294967297 down to 1.
std::optional<quint32> ParseId(const QString& text) {
    bool ok = false;
    const qulonglong value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                                 ? text.mid(2).toULongLong(&ok, 16)
                                 : text.toULongLong(&ok, 10);
    if (!ok || value == 0 || value > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return quint32(value);
}

std::optional<QRectF> ParseRect(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) {
        return std::nullopt;
    }
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(values[i])) {
            return std::nullopt;
        }
    }
    // Only the size must be positive; a negative x or y is accepted, and the resolving step clips
    // it.
    if (values[2] <= 0 || values[3] <= 0) {
        return std::nullopt;
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

}  // namespace

SourceSpecResult ParseSourceSpec(const QString& text) {
    const QString usage = QStringLiteral(
        "expected window:ID, display:ID, desktop:SPACE, desktop:DISPLAY:SPACE, "
        "region:window:ID:X,Y,W,H or region:display:ID:X,Y,W,H");
    // The commas of a region stay within one part: "region:window:7:0,0,100,50" splits into four
    // parts, the last being "0,0,100,50".
    const QStringList parts = text.split(QLatin1Char(':'));
    SourceSpec spec;
    if (parts.size() == 2 &&
        (parts[0] == QLatin1String("window") || parts[0] == QLatin1String("display"))) {
        spec.kind = parts[0] == QLatin1String("window") ? SourceSpec::Kind::Window
                                                        : SourceSpec::Kind::Display;
        auto id = ParseId(parts[1]);
        if (!id) {
            return {std::nullopt,
                    QStringLiteral("\"%1\" is not a %2 number.").arg(parts[1], parts[0])};
        }
        spec.id = *id;
        return {spec, {}};
    }
    if ((parts.size() == 2 || parts.size() == 3) && parts[0] == QLatin1String("desktop")) {
        spec.kind = SourceSpec::Kind::Desktop;
        // "desktop:2:3" sets id 2 and space 3, while "desktop:3" leaves the id at 0, which lets
        // any display match later.
        if (parts.size() == 3) {
            auto display = ParseId(parts[1]);
            if (!display) {
                return {std::nullopt,
                        QStringLiteral("\"%1\" is not a display number.").arg(parts[1])};
            }
            spec.id = *display;
        }
        // The desktop number is the last part in both forms.
        auto space = ParseId(parts.back());
        if (!space) {
            return {std::nullopt,
                    QStringLiteral("\"%1\" is not a desktop number.").arg(parts.back())};
        }
        spec.space = *space;
        return {spec, {}};
    }
    if (parts.size() == 4 && parts[0] == QLatin1String("region") &&
        (parts[1] == QLatin1String("window") || parts[1] == QLatin1String("display"))) {
        const bool onWindow = parts[1] == QLatin1String("window");
        spec.kind = onWindow ? SourceSpec::Kind::WindowRegion : SourceSpec::Kind::DisplayRegion;
        auto id = ParseId(parts[2]);
        if (!id) {
            return {std::nullopt,
                    QStringLiteral("\"%1\" is not a %2 number.").arg(parts[2], parts[1])};
        }
        auto crop = ParseRect(parts[3]);
        if (!crop) {
            return {std::nullopt,
                    QStringLiteral("\"%1\" is not a region X,Y,W,H with a positive size.")
                        .arg(parts[3])};
        }
        spec.id = *id;
        spec.crop = *crop;
        return {spec, {}};
    }
    // Reached by an unknown first word and also by a known one with the wrong number of parts,
    // such as "window:1:2".
    return {std::nullopt, QStringLiteral("\"%1\" names no source: %2.").arg(text, usage)};
}

ResolvedSource ResolveSourceSpec(const SourceSpec& spec, const ShareableContent& content,
                                 const std::vector<ScreenInfo>& screens,
                                 const DesktopChoices& desktops) {
    // Filled in by the display and window branches below; the desktop branch hands back a record
    // that already exists.
    auto source = std::make_shared<OVSource>();
    if (spec.kind == SourceSpec::Kind::Desktop) {
        // Desktops may span every display: without one named, the largest display that lists it.
        std::shared_ptr<OVSource> chosen;
        for (const std::shared_ptr<OVSource>& desktop : desktops.desktops) {
            const std::optional<ShareableDisplay> display = desktop->display();
            // The test for a missing display comes before the id test that reads it, and it also
            // guarantees that the chosen desktop has a display when areas are compared below.
            if (desktop->space() != spec.space || !display ||
                (spec.id != 0 && display->displayID != spec.id)) {
                continue;
            }
            const auto area = [](const QSizeF& size) { return size.width() * size.height(); };
            // Strictly larger, so the earlier entry wins a tie. A desktop listed on a 1920 x 1080
            // and a 1280 x 720 display resolves to the first, with 2073600 against 921600 square
            // points.
            if (!chosen || area(display->frame.size()) > area(chosen->display()->frame.size())) {
                chosen = desktop;
            }
        }
        if (!chosen) {
            return {nullptr, spec.id != 0 ? QStringLiteral("Display %1 has no desktop %2 (see "
                                                           "--list-sources).")
                                                .arg(spec.id)
                                                .arg(spec.space)
                                          : QStringLiteral("There is no desktop %1 (see "
                                                           "--list-sources).")
                                                .arg(spec.space)};
        }
        // This is the very record from the list, shared with its other holders, so changing it
        // changes theirs too.
        return {chosen, {}};
    }
    if (spec.kind == SourceSpec::Kind::DisplayRegion) {
        for (const ShareableDisplay& d : content.displays) {
            if (d.displayID != spec.id) {
                continue;
            }
            // The crop is relative to the display's own corner, so it is cut against a rectangle
            // at 0,0 and not against the frame, whose origin may lie elsewhere. On a 1920 x 1080
            // display, 1800,1000,400,400 becomes 1800,1000,120,80.
            const QRectF inside = spec.crop & QRectF(QPointF(0, 0), d.frame.size());
            if (inside.isEmpty()) {
                return {nullptr, QStringLiteral("The region lies outside display %1, which is "
                                                "%2 x %3 points.")
                                     .arg(spec.id)
                                     .arg(d.frame.width())
                                     .arg(d.frame.height())};
            }
            // The callback may be unset, and calling an empty std::function throws. An unset
            // callback and an answer of 0 both mean that no desktop is known, and without one the
            // region cannot be fixed to a desktop.
            const SpaceID space = desktops.currentSpace ? desktops.currentSpace(d.displayID) : 0;
            if (space == 0) {
                return {nullptr,
                        QStringLiteral("No desktop is in front on display %1.").arg(spec.id)};
            }
            source->setKind(OVSourceKind::Region);
            source->setDisplay(d);
            source->setSpace(space);
            source->setSize(d.frame.size());
            source->setCrop(inside);
            source->setName(T(QStringLiteral("Region")));
            return {source, {}};
        }
        return {nullptr,
                QStringLiteral("There is no display %1 (see --list-sources).").arg(spec.id)};
    }
    if (spec.kind == SourceSpec::Kind::Display) {
        for (const ShareableDisplay& d : content.displays) {
            if (d.displayID != spec.id) {
                continue;
            }
            QString name = T(QStringLiteral("Display"));
            // The shareable display supplies the frame and the screen list supplies the name. With
            // no matching screen, or one without a name, the localised "Display" stays.
            for (const ScreenInfo& s : screens) {
                if (s.displayID == d.displayID && !s.localizedName.isEmpty()) {
                    name = s.localizedName;
                }
            }
            source->setKind(OVSourceKind::Display);
            source->setDisplay(d);
            source->setSize(d.frame.size());
            source->setName(name);
            return {source, {}};
        }
        return {nullptr,
                QStringLiteral("There is no display %1 (see --list-sources).").arg(spec.id)};
    }
    // Window and WindowRegion both arrive here, as the branches above return for the other three
    // kinds. They share the lookup and differ only in kind and crop.
    for (const ShareableWindow& w : content.windows) {
        if (w.windowID != spec.id) {
            continue;
        }
        if (w.frame.isEmpty()) {
            return {nullptr, QStringLiteral("Window %1 has no size to show.").arg(spec.id)};
        }
        source->setWindow(w);
        source->setApplication(w.owningApplication);
        source->setSize(w.frame.size());
        // A window region keeps the name of its window, unlike a display region, which is called
        // "Region".
        source->setName(WindowTitle(w));
        if (spec.kind == SourceSpec::Kind::WindowRegion) {
            // Window regions are clipped in the same way, relative to the window's corner, so
            // moving the window does not shift the crop.
            const QRectF inside = spec.crop & QRectF(QPointF(0, 0), w.frame.size());
            if (inside.isEmpty()) {
                return {nullptr, QStringLiteral("The region lies outside window %1, which is "
                                                "%2 x %3 points.")
                                     .arg(spec.id)
                                     .arg(w.frame.width())
                                     .arg(w.frame.height())};
            }
            source->setKind(OVSourceKind::Region);
            source->setCrop(inside);
        } else {
            source->setKind(OVSourceKind::Window);
        }
        return {source, {}};
    }
    return {nullptr, QStringLiteral("There is no window %1 (see --list-sources).").arg(spec.id)};
}
