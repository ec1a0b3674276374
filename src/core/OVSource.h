#pragma once

#include "platform/ShareableContent.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <mutex>
#include <optional>

/// What a float shows, numbered as history records store it.
enum class OVSourceKind : qint64 {
    Window = 0,       ///< one window
    Desktop = 1,      ///< one desktop of one display, with wallpaper and windows
    Region = 2,       ///< part of a window, or a fixed part of a desktop
    Display = 3,      ///< everything one display shows
    Application = 4,  ///< all windows of one application, tiled
};

/// A source kind read from a stored number, or the reason it is not one.
struct OVSourceKindResult {
    std::optional<OVSourceKind> kind;
    QString error;  ///< user-facing; empty when `kind` is set
};

/// Reads a source kind number, refusing numbers that name no kind.
OVSourceKindResult ParseSourceKind(qint64 value);

class OVSource;

/// True for a window granted in the system's own chooser: shown through its grant alone.
bool OVIsGrantedWindow(const OVSource& source);

/// Makes the desktop seed of a display's desktop; none when it cannot be made now.
using DesktopSeedMaker = std::function<std::optional<QVariantMap>(DisplayID, SpaceID)>;

/// A source record: what a float shows and at what size. Made and changed on the main thread;
/// every field reads whole from any thread. Shared through std::shared_ptr.
class OVSource {
  public:
    OVSource() = default;
    OVSource(const OVSource&) = delete;
    OVSource& operator=(const OVSource&) = delete;

    /// Installs the process's maker of desktop seeds (set once at start).
    static void SetDesktopSeedMaker(DesktopSeedMaker maker);

    /// Which kind of source.
    OVSourceKind kind() const;
    /// Sets the kind.
    void setKind(OVSourceKind kind);
    /// Name shown in the float's title, menus and history.
    QString name() const;
    /// Sets the name.
    void setName(const QString& name);
    /// The captured window (Window kind, Region on a window, an application tile).
    std::optional<ShareableWindow> window() const;
    /// Sets the window.
    void setWindow(std::optional<ShareableWindow> window);
    /// The captured application (Application kind).
    std::optional<RunningApplication> application() const;
    /// Sets the application.
    void setApplication(std::optional<RunningApplication> application);
    /// The captured display, or the display of a desktop or fixed region.
    std::optional<ShareableDisplay> display() const;
    /// Sets the display.
    void setDisplay(std::optional<ShareableDisplay> display);
    /// Part of the source to show, relative to it; the zero rectangle means all of it.
    QRectF crop() const;
    /// Sets the crop.
    void setCrop(const QRectF& crop);
    /// Size of the whole source in points when it was chosen.
    QSizeF size() const;
    /// Sets the size.
    void setSize(const QSizeF& size);
    /// Pixels per point to capture at; 0 means the usual 2.
    double captureScale() const;
    /// Sets the capture scale.
    void setCaptureScale(double scale);
    /// Desktop identifier for Desktop sources and fixed regions; 0 when none.
    SpaceID space() const;
    /// Sets the desktop identifier.
    void setSpace(SpaceID space);
    /// The capture service's latest grant for this display or granted window (the desktop
    /// portal's restore token), which spares the user choosing it again; empty when none.
    QString restoreToken() const;
    /// Sets the grant.
    void setRestoreToken(const QString& token);
    /// For a window granted in the system's own chooser, which names no window the window
    /// server lists: the lasting name that tells this grant from others; empty otherwise.
    QString grantIdentifier() const;
    /// Sets the grant's name.
    void setGrantIdentifier(const QString& identifier);

    /// The stored desktop seed. When there is none and the seed is loaded on demand, makes it
    /// first (with the display's identifier, 0 without a display, and the desktop) and stores
    /// the result; the on-demand flag stays, so a later read tries again while it is missing.
    std::optional<QVariantMap> desktopSeed() const;
    /// Stores the seed and stops loading it on demand.
    void setDesktopSeed(std::optional<QVariantMap> seed);
    /// True while the seed is to be made on first use.
    bool loadsDesktopSeedOnDemand() const;
    /// Sets whether the seed is made on first use.
    void setLoadsDesktopSeedOnDemand(bool onDemand);

  private:
    // Fields, and separately the seed: making a seed may take a while on a capture queue, and
    // must not hold up readers of the crop on a frame queue.
    mutable std::mutex _lock;
    OVSourceKind _kind = OVSourceKind::Window;
    QString _name;
    std::optional<ShareableWindow> _window;
    std::optional<RunningApplication> _application;
    std::optional<ShareableDisplay> _display;
    QRectF _crop;
    QSizeF _size;
    double _captureScale = 0;
    SpaceID _space = 0;
    QString _restoreToken;
    QString _grantIdentifier;

    mutable std::mutex _seedLock;
    mutable std::optional<QVariantMap> _desktopSeed;
    bool _loadsDesktopSeedOnDemand = false;
};
