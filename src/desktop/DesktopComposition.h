#pragma once

#include "platform/PlatformError.h"
#include "platform/ShareableContent.h"
#include "platform/WindowRow.h"

#include <QImage>
#include <QRectF>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class OVDesktopMotionRenderer;
class SerialQueue;

/// Window numbers to their frames (global points, top-left origin).
using WindowRects = std::map<WindowID, QRectF>;
/// Window numbers to their capture handles.
using WindowHandles = std::map<WindowID, ShareableWindow>;
/// Window numbers to pictures.
using WindowImages = std::map<WindowID, QImage>;

/// Everything one composition of a desktop needs, copied from the scene when it starts.
struct DesktopFrameRequest {
    std::vector<WindowID> windows;  ///< to compose, back-most first
    WindowRects rects;
    WindowHandles handles;
    std::set<WindowID> frozen;  ///< still windows
    std::set<WindowID> live;    ///< verified to belong to the desktop now
    bool foreground = false;    ///< the scene was built as in front
    QRectF display;             ///< the display's frame, global points
    QRectF viewport;            ///< what to compose, display-local points
    DisplayID displayID = 0;
    SpaceID space = 0;
    double scale = 1;  ///< 1 or 2 pixels per point
    QImage wallpaper;  ///< null: none
    unsigned epoch = 0;
    std::set<WindowID> regionWindows;  ///< windows over a region client's area
    bool auditShared = false;          ///< read shared still windows again
    bool motion = false;               ///< window motion is being tracked
};

/// One composed frame, or none with the capture error that explains it (if any).
struct DesktopFrameResult {
    QImage image;  ///< null: no frame
    MaybeError error;
    bool unchanged = false;  ///< the same pictures in the same places as the previous frame
};

/// One window's read: its picture, else the error, else nothing.
struct IndependentRead {
    QImage image;
    MaybeError error;
};

/// The windows of one desktop composed over its wallpaper, each from its own still picture, with
/// still and failed windows served from a cache of earlier pictures. While a window moves, the
/// moving windows come from the cache and are read again in the background, two at a time.
/// Lives with its producer; everything but construction runs on the producer's frame queue.
class DesktopComposer : public std::enable_shared_from_this<DesktopComposer> {
  public:
    /// Told of a refusal to capture met by a background read, with the epoch it was read for.
    using RefusalHandler = std::function<void(const MaybeError& error, unsigned epoch)>;

    /// `epoch` is the producer's frame epoch, read at every check to notice a stale frame;
    /// `queue` the frame queue that background reads report back to (none: no such reads).
    explicit DesktopComposer(std::shared_ptr<const std::atomic<unsigned>> epoch,
                             std::weak_ptr<SerialQueue> queue = {});
    ~DesktopComposer();

    DesktopComposer(const DesktopComposer&) = delete;
    DesktopComposer& operator=(const DesktopComposer&) = delete;

    /// Composes one frame of the request's viewport; none when it must be skipped.
    DesktopFrameResult compose(const DesktopFrameRequest& request);
    /// Where refusals met by background reads go; set before the first composition.
    void setRefusalHandler(RefusalHandler handler) { _refusal = std::move(handler); }

    /// The windows whose pictures are kept, for tests and statistics.
    std::vector<WindowID> cachedWindows() const;
    /// How many window pictures were read from the capture service so far.
    unsigned long long reads() const { return _reads; }
    /// How many frames the motion renderer composed.
    unsigned long long motionFrames() const { return _motionFrames; }

  private:
    struct Entry {
        QImage image;
        QRectF frame;
        ProcessID pid = 0;
        double updated = 0;
        double scale = 1;
        unsigned long long serial = 0;  ///< tells a replaced entry from the one it replaced
    };
    /// What a background read of moving windows needs to know of the frame that asked for it.
    struct MotionRefresh {
        std::vector<WindowID> windows;
        std::map<WindowID, unsigned long long> entries;  ///< the cache entries it may replace
        WindowHandles handles;
        WindowRects rects;
        double scale = 1;
        DisplayID display = 0;
        SpaceID space = 0;
        bool foreground = false;
        unsigned epoch = 0;
    };
    bool stale(const DesktopFrameRequest& request) const;
    bool phaseFails(const DesktopFrameRequest& request, bool quiet) const;
    void upkeep(const DesktopFrameRequest& request);
    void store(WindowID window, const QImage& image, const QRectF& frame, ProcessID pid,
               double scale);
    void refreshSurfacesDuringMotion(const std::vector<WindowID>& moving,
                                     const DesktopFrameRequest& request);
    void motionRefreshed(const MotionRefresh& refresh,
                         const std::map<WindowID, IndependentRead>& results);

    std::shared_ptr<const std::atomic<unsigned>> _epoch;
    std::weak_ptr<SerialQueue> _queue;
    RefusalHandler _refusal;
    std::map<WindowID, Entry> _cache;
    unsigned long long _serial = 0;
    unsigned long long _reads = 0;
    unsigned long long _motionFrames = 0;
    bool _motionRefreshBusy = false;
    std::unique_ptr<OVDesktopMotionRenderer> _motionRenderer;  ///< made on first use
    std::vector<qint64> _lastSignature;  ///< what the previous frame was drawn from
    QImage _lastFrame;
    QImage _lastPlatformFrame;  ///< the previous frame the platform composed
};

/// The live rows and desktops of some windows, read together at one moment: what a frame checks
/// its windows against.
struct LiveWindows {
    std::map<WindowID, WindowRow> rows;
    std::map<WindowID, std::vector<SpaceID>> spaces;

    /// The window's live row; none when it is gone.
    std::optional<WindowRow> row(WindowID window) const;
    /// The window's desktops; empty when unknown.
    std::vector<SpaceID> spacesOf(WindowID window) const;
};

/// The live rows and desktops of the listed windows, in two batched reads.
LiveWindows ReadLiveWindows(const std::vector<WindowID>& windows);

/// True when a window may be read as part of a desktop: it has a handle, the live row's owner is
/// the handle's process, it allows capture, its desktops hold `space`, and it is on that desktop
/// alone unless shared windows are allowed.
bool LayerBelongsToSource(WindowID window, SpaceID space,
                          const std::optional<ShareableWindow>& handle, const LiveWindows& live,
                          bool sharedAllowed);

/// True when a desktop's frames may be trusted now: in front, that it is the stable front desktop
/// (or simply the current one where slides cannot be observed); in the background, that the
/// display is not sliding.
bool SourcePhaseAllowsRegion(DisplayID display, SpaceID space, bool foreground);

/// The live rows of the listed windows, by number.
std::map<WindowID, WindowRow> GeometryForWindowIDs(const std::vector<WindowID>& windows);

/// True when a quiet frame of `width` × `height` pixels is worth composing on the platform side:
/// above about 640 × 360 pixels the per-window reads and the drawing here cost more than one
/// composition on the platform and one read of the result.
bool DesktopWorthPlatformComposition(int width, int height);

/// A still picture of one window wherever it is, `points` × `scale` pixels (at least 2 each);
/// null without error when still capture is missing or the answer takes over 2 s.
QImage CopyIndependentImage(const ShareableWindow& window, const QSizeF& points, double scale,
                            MaybeError& error);

/// Reads several windows' still pictures at once, each at its frame's size times `scale`.
std::map<WindowID, IndependentRead> ReadIndependentLayers(const std::vector<WindowID>& windows,
                                                          const WindowHandles& handles,
                                                          const WindowRects& rects, double scale);

/// True when the picture of a window with frame `layer` is fully opaque over `region`.
bool OpaqueRegionOfLayer(const QImage& image, const QRectF& layer, const QRectF& region);

/// Draws a desktop: black, the wallpaper filling the display, then each window's picture in its
/// place, back to front; the viewport (display-local points) fills `width` × `height` pixels.
QImage RasterizeDesktop(const std::vector<WindowID>& order, const WindowImages& images,
                        const WindowRects& rects, const QImage& wallpaper, int width, int height,
                        const QRectF& display, const QRectF& viewport);
