#pragma once

#include "desktop/DesktopComposition.h"

#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

/// What a refresh of the scene needs to know of its producer at that moment.
struct SceneContext {
    DisplayID display = 0;
    SpaceID space = 0;
    QRectF displayFrame;              ///< global points
    std::optional<QVariantMap> seed;  ///< the source's own seed (first layout only)
    bool hasRegions = false;          ///< region clients are subscribed
    QRectF captureViewport;           ///< display-local union of what clients show
    bool hasLastImage = false;        ///< a composed image is on show
    double now = 0;                   ///< media clock
    double holdDesktopUntil = 0;      ///< no composition before this time
};

/// What a refresh asks of its producer afterwards.
struct SceneOutcome {
    bool requestMissingHandles = false;  ///< fetch content again soon: a handle is missing
    bool beginWindowMotion = false;      ///< a single window moved in front
    bool stopMotion = false;             ///< forget any window motion
    std::optional<double> holdDesktopUntil;
};

/// Which windows a desktop holds, back to front, with frames, owners and capture handles, and
/// whether it may be read as the desktop in front. Fuses the desktop seed, the on-screen window
/// list, the shareable content and each window's desktops, waiting out slides and lists that lag
/// behind each other. Main thread only; compositions read the published scene.
class DesktopSceneCatalogue {
  public:
    /// Rebuilds the layout and, when trusted, publishes the scene. `rows` are an on-screen list
    /// taken by the caller; none: read it here.
    SceneOutcome refresh(const SceneContext& context, const ShareableContent& content,
                         const std::optional<std::vector<WindowRow>>& rows);

    /// Moves one window of the composed scene to the row's bounds, without a rebuild, when that
    /// is safe: the window is known, verified and not still, has the row's owner, is on this
    /// desktop alone, kept its size and still touches the display, and the desktop is in the
    /// phase `foreground` says. The window's old frame when it was moved; none otherwise.
    std::optional<QRectF> applyWindowTranslation(const WindowRow& row, bool foreground,
                                                 DisplayID display, SpaceID space,
                                                 const QRectF& displayFrame);

    /// Forgets that the scene may be composed (a desktop switch or a wider viewport).
    void invalidate() { _canRenderScene = false; }
    /// True while a changed layout waits to settle.
    bool hasPendingLayout() const { return _pendingLayoutOrder.has_value(); }
    /// Forgets the layout waiting to settle (a desktop switch).
    void dropPendingLayout();
    /// The on-screen list last accepted for a desktop in front.
    const std::vector<WindowRow>& sampledScreenRows() const { return _sampledScreenRows; }
    /// Keeps a newer on-screen list that changed nothing but a translated window's place.
    void setSampledScreenRows(std::vector<WindowRow> rows) { _sampledScreenRows = std::move(rows); }
    /// Forgets the on-screen list (the producer stopped).
    void clearSampledScreenRows() { _sampledScreenRows.clear(); }
    /// Raises the revision: what is composed changed.
    void raiseRevision() { ++_sceneRevision; }

    /// Windows to compose, back-most first.
    const std::vector<WindowID>& frameOrder() const { return _frameOrder; }
    /// Their frames.
    const WindowRects& frameRects() const { return _frameRects; }
    /// Their handles.
    const WindowHandles& frameWindows() const { return _frameWindows; }
    /// The still windows.
    const std::set<WindowID>& frozen() const { return _frozenDesktopIDs; }
    /// The windows confirmed to belong to the desktop now.
    const std::set<WindowID>& verified() const { return _verifiedWindows; }
    /// True when the scene was built as in front.
    bool foreground() const { return _sceneForeground; }
    /// True when the scene is complete enough to compose.
    bool canRender() const { return _canRenderScene; }
    /// Raised whenever what is composed changes.
    unsigned long long revision() const { return _sceneRevision; }
    /// The desktop's wallpaper; null when none is known.
    const QImage& wallpaper() const { return _desktopWallpaper; }
    /// True once a layout was accepted.
    bool hasSourceLayout() const { return _hasSourceLayout; }
    /// The accepted layout's windows, back-most first.
    const std::vector<WindowID>& spaceOrder() const { return _spaceOrder; }
    /// The accepted layout's frames, global points.
    const WindowRects& spaceFrames() const { return _spaceFrames; }

  private:
    bool regionStillMatches(const SceneContext& context, const std::vector<WindowID>& order,
                            const WindowRects& frames, const std::map<WindowID, ProcessID>& owners,
                            const std::set<WindowID>& still) const;
    /// Makes the picture at a local file the wallpaper; false when there is none to read.
    bool loadWallpaper(const QUrl& url);
    void prune(SpaceID space, const WindowHandles& index);

    bool _hasSourceLayout = false;
    bool _usesScopedBackgroundLayout = false;
    std::vector<WindowID> _spaceOrder;
    WindowRects _spaceFrames;
    WindowHandles _spaceWindows;
    std::set<WindowID> _frozenDesktopIDs;
    std::map<WindowID, int> _missingWindowSamples;
    unsigned _mixedSamples = 0;
    std::vector<WindowID> _mixedOrder;
    std::optional<std::vector<WindowID>> _pendingLayoutOrder;
    WindowRects _pendingLayoutRects;
    std::map<WindowID, ProcessID> _pendingLayoutOwners;
    double _pendingLayoutSince = 0;
    std::vector<WindowRow> _sampledScreenRows;
    QUrl _wallpaperURL;
    QImage _desktopWallpaper;

    std::vector<WindowID> _frameOrder;
    WindowRects _frameRects;
    WindowHandles _frameWindows;
    std::set<WindowID> _verifiedWindows;
    std::map<WindowID, ProcessID> _sceneOwners;
    bool _sceneForeground = false;
    bool _canRenderScene = false;
    unsigned long long _sceneRevision = 0;
};

/// True when two window lists differ at most in the bounds of one window; that window's new row
/// goes to `changed` (left empty when nothing moved). Rows are compared by number, owner, level,
/// sharing and alpha, then bounds.
bool SingleWindowTranslation(const std::optional<std::vector<WindowRow>>& before,
                             const std::optional<std::vector<WindowRow>>& after,
                             std::optional<WindowRow>& changed);

/// True when a layout change looks like desktops sliding: two windows of different processes
/// moved sideways together by the same 8 points or more.
bool LayoutSlidesBetweenSpaces(const std::vector<WindowID>& order, const WindowRects& oldFrames,
                               const WindowRects& newFrames, const WindowHandles& handles);
