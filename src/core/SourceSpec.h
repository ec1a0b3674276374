#pragma once

#include "core/OVSource.h"
#include "platform/WindowServer.h"

#include <QRectF>
#include <memory>

/// A source named on the command line: `window:ID`, `display:ID` or
/// `region:window:ID:X,Y,W,H` (a crop in points relative to the window).
struct SourceSpec {
    enum class Kind { Window, Display, WindowRegion };
    Kind kind = Kind::Window;
    quint32 id = 0;
    QRectF crop;  ///< WindowRegion only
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
                                 const std::vector<ScreenInfo>& screens);
