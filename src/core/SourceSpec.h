#pragma once

#include "core/OVSource.h"
#include "platform/WindowServer.h"

#include <QRectF>
#include <functional>
#include <memory>

/// A source named on the command line: `window:ID`, `display:ID`, `desktop:SPACE`,
/// `desktop:DISPLAY:SPACE`, `region:window:ID:X,Y,W,H` (a crop in points relative to the window)
/// or `region:display:ID:X,Y,W,H` (fixed on the desktop in front of that display).
struct SourceSpec {
    enum class Kind { Window, Display, WindowRegion, Desktop, DisplayRegion };
    Kind kind = Kind::Window;
    quint32 id = 0;     ///< the window or display; 0 for a desktop on no named display
    SpaceID space = 0;  ///< Desktop only
    QRectF crop;        ///< regions only
};

/// The desktops a desktop source may name, and which is in front on each display.
struct DesktopChoices {
    std::vector<std::shared_ptr<OVSource>> desktops;  ///< one per desktop and display
    std::function<SpaceID(DisplayID)> currentSpace;   ///< none: no desktop is known in front
};

/// A parsed source, or why the text names none.
struct SourceSpecResult {
    std::optional<SourceSpec> spec;
    QString error;
};

/// Reads a source from its command-line form.
SourceSpecResult ParseSourceSpec(const QString& text);

/// The source record for a parsed source, or why nothing on screen matches it.
struct ResolvedSource {
    std::shared_ptr<OVSource> source;
    QString error;
};

/// Finds what a parsed source names in the shareable content and makes its source record.
ResolvedSource ResolveSourceSpec(const SourceSpec& spec, const ShareableContent& content,
                                 const std::vector<ScreenInfo>& screens,
                                 const DesktopChoices& desktops = {});
