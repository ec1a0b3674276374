#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

/// Source kinds of the screen cast portal, as its bit mask numbers them.
enum PortalSourceType : unsigned {
    kPortalSourceMonitor = 1,
    kPortalSourceWindow = 2,
    kPortalSourceVirtual = 4,
};

/// Cursor modes of the screen cast portal, as its bit mask numbers them.
enum PortalCursorMode : unsigned {
    kPortalCursorHidden = 1,
    kPortalCursorEmbedded = 2,
    kPortalCursorMetadata = 4,
};

/// The portal keeps a granted selection until the user revokes it.
inline constexpr unsigned kPortalPersistUntilRevoked = 2;

/// The first portal version that knows restore tokens and persist modes.
inline constexpr unsigned kPortalVersionWithRestore = 4;

/// What a caller asks the portal to share: the kinds the user may choose from, the cursor, and
/// the token of an earlier grant (empty when there is none).
struct PortalCastRequest {
    unsigned sourceTypes = kPortalSourceMonitor | kPortalSourceWindow;
    bool showCursor = true;
    QString restoreToken;
};

/// What the portal says it can do (its ScreenCast properties); zero masks mean it did not say.
struct PortalCapabilities {
    unsigned version = 0;
    unsigned sourceTypes = 0;
    unsigned cursorModes = 0;
};

/// The options of one SelectSources call, decided from a request and the portal's capabilities.
struct PortalSelection {
    unsigned types = 0;
    std::optional<unsigned> cursorMode;   ///< none: leave it to the portal's default
    std::optional<unsigned> persistMode;  ///< none: the portal is too old to persist
    QString restoreToken;                 ///< empty: none to send
};

/// One PipeWire stream the portal started: its node and what the portal told about it.
struct PortalStream {
    unsigned nodeId = 0;
    std::optional<QSize> size;       ///< compositor coordinates, when given
    std::optional<QPoint> position;  ///< compositor coordinates, monitors only, when given
    unsigned sourceType = 0;         ///< 0 when the portal did not say
    QString id;                      ///< stable across restored sessions, when given
};

/// The results of a started session: the stream and the token that restores it next time.
struct PortalStartResults {
    PortalStream stream;
    QString restoreToken;  ///< empty when the portal granted no persistence
};
