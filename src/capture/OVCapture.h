#pragma once

#include "capture/MainThreadTimer.h"
#include "capture/OVLayer.h"
#include "capture/OVTrack.h"
#include "core/OVSource.h"
#include "platform/WindowServer.h"

#include <atomic>
#include <map>
#include <set>

/// How a capture in desktop mode gets its pictures: it joins whatever composes that desktop.
/// The desktop floor makes one and hands it to the capture before it starts.
class DesktopPath {
  public:
    virtual ~DesktopPath() = default;
    /// The capture started: join the desktop's producer and show what it has.
    virtual void start() = 0;
    /// The capture stopped: leave the producer.
    virtual void stop() = 0;
    /// The capture's frame rate or rendering wish changed.
    virtual void settingsChanged() = 0;
    /// The root layer changed size: place the picture again.
    virtual void layout() = 0;
};

/// Turns one source record into a live picture inside its owner's layer: one stream track for a
/// window, a region of a window or a display; it watches the window's size, keeps a display
/// capture's application filter current, retries a failed display capture with a growing delay
/// and reports status texts. Main thread only.
class OVCapture : public std::enable_shared_from_this<OVCapture> {
  public:
    /// Makes a controller for `source` drawing into `root` (which it sets to clip its sublayers).
    static std::shared_ptr<OVCapture> make(std::shared_ptr<OVSource> source,
                                           std::shared_ptr<OVLayer> root);
    virtual ~OVCapture();

    OVCapture(const OVCapture&) = delete;
    OVCapture& operator=(const OVCapture&) = delete;

    /// Status to show; the empty text clears it.
    std::function<void(const QString&)> report;
    /// A window track failed (unset: `report` gets the error's description).
    std::function<void(MaybeError)> windowFailure;
    /// A window track showed its first frame.
    std::function<void()> windowFirstFrame;
    /// Called once with the first desktop image shown.
    std::function<void(const QImage&)> desktopFirstFrame;
    /// Every frame shown, with when its change arrived and when it was shown (see
    /// OVTrack::frameShown); for measurements.
    std::function<void(double changed, double shown)> frameShown;

    /// True for a desktop, and for a region fixed on a desktop (no window).
    bool spaceMode() const;
    /// Starts capturing; nothing when already running.
    virtual void start();
    /// Stops capturing; the last picture stays in the root layer.
    virtual void stop();
    /// True between start and stop.
    virtual bool isRunning() const { return _running; }
    /// The frame rate.
    long long fps() const { return _fps; }
    /// Changes the frame rate of every track.
    virtual void setFps(long long fps);
    /// True when the source windows are asked to keep rendering while covered.
    bool keepsRendering() const { return _keepRendering; }
    /// Asks (or stops asking) the source windows to keep rendering while covered.
    virtual void setKeepsRendering(bool keep);
    /// The windows this capture needs kept rendering while covered: its window while it runs
    /// and keeps rendering; none otherwise (a desktop's producer announces its own).
    std::vector<WindowID> renderTargets() const;
    /// Announces `renderTargets` as "OVRenderTargets" (user info "ids"), about this capture.
    void updateRendering();
    /// Gives a desktop-mode capture the path its pictures come through.
    void setDesktopPath(std::shared_ptr<DesktopPath> path) { _desktopPath = std::move(path); }
    /// The root layer the picture is drawn in.
    const std::shared_ptr<OVLayer>& root() const { return _root; }
    /// The desktop shown (desktop mode); 0 when none.
    SpaceID pinnedSpace() const { return _pinnedSpace; }
    /// Fits the picture into the root layer, centred with its aspect kept.
    virtual void layout();

    /// The source shown.
    const std::shared_ptr<OVSource>& source() const { return _source; }
    /// The track under a key (0 for a single source); none when there is none.
    std::shared_ptr<OVTrack> track(int key = 0) const;
    /// The current generation: raised by start, stop and session changes.
    unsigned long long generation() const { return _generation; }
    /// The display retry back-off in seconds; 0 after a first frame.
    double monitorRetryDelay() const { return _monitorRetryDelay; }

  protected:
    OVCapture(std::shared_ptr<OVSource> source, std::shared_ptr<OVLayer> root);
    /// Passes a status text to `report`.
    void say(const QString& text) const;
    /// Stops for good when the error means that the user refused or stopped capture, or access
    /// was withdrawn, and says so; false (nothing done) for any other failure.
    bool stopForCaptureError(MaybeError error);

  private:
    void startSingle(const ContentFilter& filter);
    void startMonitor(unsigned long long generation);
    void monitorChecked(unsigned long long generation, std::optional<ShareableContent> content,
                        MaybeError error);
    void monitorFailed(MaybeError error, unsigned long long generation);
    void grantFailed(MaybeError error, bool hadFrames, unsigned long long generation);
    void scheduleMonitor(unsigned long long generation, double delay);
    void refreshWindowSize();
    void noteCropOutside();
    QSizeF contentSize() const;
    double shownScale() const;
    void applyShownScale(const std::shared_ptr<OVTrack>& track, double wanted, bool force);
    void scheduleShownScale();

    std::shared_ptr<OVSource> _source;
    std::shared_ptr<OVLayer> _root;
    std::shared_ptr<DesktopPath> _desktopPath;
    std::map<int, std::shared_ptr<OVTrack>> _tracks;
    std::vector<std::shared_ptr<OVTrack>> _ordered;
    SpaceID _pinnedSpace = 0;
    unsigned long long _generation = 0;
    bool _running = false;
    long long _fps = 30;
    bool _keepRendering = false;  ///< set by the owner; previews never ask
    std::unique_ptr<RepeatingTimer> _geometryTimer;
    double _monitorRetryDelay = 0;
    bool _monitorRetryScheduled = false;
    bool _monitorNeedsRestart = false;
    bool _monitorReported = false;
    bool _monitorExcludes = false;
    std::set<ProcessID> _monitorFilterPIDs;
    std::atomic<unsigned> _frameEpoch{0};
    unsigned long long _scaleRequest = 0;  ///< the newest wait for the size on show to settle
    bool _cropOutside = false;  ///< the status line says the region is outside the window
    double _deviceScale = 1;    ///< device pixels per point of the source's screen
    bool _announced = false;    ///< the last announcement named windows
};

/// Posts "OVRenderTargets" about `poster` with `ids` under "ids".
void AnnounceRenderTargets(const void* poster, const std::vector<WindowID>& ids);

/// The identifiers, in their given order, whose frame in `frames` meets `area`; an identifier
/// without a frame is left out.
std::vector<WindowID> WindowIDsInArea(const std::vector<WindowID>& ids,
                                      const std::map<WindowID, QRectF>& frames, const QRectF& area);

/// Device pixels per point of the screen showing most of `area` (global points, top-left
/// origin); that of the main screen when none does.
double DeviceScaleFor(const QRectF& area, const std::vector<ScreenInfo>& screens);

/// True when the screen cannot be captured now: no session, a locked screen, or a session that is
/// not on the console.
bool SessionUnavailable();
/// True when the error, or one under it, says the user refused or stopped capture.
bool UserStoppedCapture(const MaybeError& error);
/// True for this application's own processes: its process, or an application with this
/// application's identifier (its helper processes).
bool IsCaptureApplication(const std::optional<RunningApplication>& application);
/// The identifier under which the window list reports this application's windows.
QString OwnApplicationIdentifier();
