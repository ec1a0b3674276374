#pragma once

#include "capture/MainThreadTimer.h"
#include "core/OVSource.h"
#include "desktop/DesktopSceneCatalogue.h"

#include <QString>
#include <atomic>
#include <memory>
#include <set>
#include <vector>

class OVDesktopClient;
class SerialQueue;

/// Composes one desktop of one display for every float that shows it: at the highest frame
/// rate they ask for, over the union of the areas they show, handing each image to each of them
/// at its own rate. Lives while a client holds it. Main thread, except the composition itself.
class OVDesktopProducer : public std::enable_shared_from_this<OVDesktopProducer> {
  public:
    /// The producer of that desktop and display, made (and registered) when there is none.
    static std::shared_ptr<OVDesktopProducer> forSource(const OVSource& source);
    /// The registry's key of a display and desktop ("display/desktop").
    static QString key(DisplayID display, SpaceID space);
    /// The live producer under a key; none when there is none.
    static std::shared_ptr<OVDesktopProducer> find(const QString& key);
    ~OVDesktopProducer();

    OVDesktopProducer(const OVDesktopProducer&) = delete;
    OVDesktopProducer& operator=(const OVDesktopProducer&) = delete;

    /// Adds a client and shows it what there is; starts composing when not yet running.
    void join(const std::shared_ptr<OVDesktopClient>& client);
    /// Removes a client; the last one leaving stops the producer.
    void leave(const OVDesktopClient* client);
    /// Recomputes the area, regions, rate and rendering wish from the clients.
    void updateDesktopClients();
    /// One timer tick: composes a frame when one is due.
    void captureDesktopFrame();
    /// Fetches the shareable content and refreshes the scene.
    void refreshSpace();
    /// The desktop in front changed.
    void spaceChanged();
    /// Samples the window layout when due: a single window that only moved is moved in the
    /// scene at once; any other change rebuilds the scene.
    void sampleDesktopLayout(double now);
    /// Starts or extends window motion.
    void beginWindowMotion();
    /// True while a moving window is being followed.
    bool isTrackingWindowMotion() const;

    /// True between the first join and the last leave.
    bool isRunning() const { return _running; }
    /// The composition rate.
    long long fps() const { return _fps; }
    /// The display-local rectangle composed.
    QRectF captureViewport() const { return _captureViewport; }
    /// The most recent image and the rectangle it covers.
    const QImage& lastImage() const { return _lastDesktopImage; }
    /// The rectangle the last image covers.
    QRectF lastViewport() const { return _lastDesktopViewport; }
    /// True while the waiting message is on show.
    bool waiting() const { return _desktopWaiting; }
    /// How many compositions were started.
    unsigned long long compositions() const { return _compositions; }
    /// True when a client wishes the sources kept rendering.
    bool keepRendering() const { return _keepRendering; }
    /// The windows of the desktop its clients need kept rendering while covered: those meeting
    /// the composed area, while running, wished and the session is usable.
    std::vector<WindowID> renderTargets() const;
    /// Announces `renderTargets` as "OVRenderTargets" about this producer.
    void updateRendering();
    /// The scene.
    const DesktopSceneCatalogue& scene() const { return _scene; }
    /// How many window pictures the composer has read (from the frame queue's view).
    unsigned long long windowReads() const;
    /// How many frames were composed for a moving window (from the frame queue's view).
    unsigned long long motionFrames() const;
    /// How many layout samples were read.
    unsigned long long layoutSamples() const { return _layoutSamples; }
    /// How many of them rebuilt the scene instead of moving one window in it.
    unsigned long long sampledRebuilds() const { return _sampledRebuilds; }

  private:
    OVDesktopProducer(QString key, std::shared_ptr<OVSource> source);
    void start();
    void stop();
    void report(const QString& text);
    void refreshed(std::optional<ShareableContent> content, MaybeError error,
                   unsigned long long generation);
    void apply(const SceneOutcome& outcome);
    SceneContext sceneContext(double now) const;
    void requestMissingWindowHandles();
    void publishDesktopImage(const QImage& image, const QRectF& viewport);
    void sessionChanged(bool locked);
    bool stopForCaptureError(const MaybeError& error);
    double composeScale() const;
    std::vector<std::shared_ptr<OVDesktopClient>> clients() const;

    QString _key;
    std::shared_ptr<OVSource> _source;
    DisplayID _display = 0;
    SpaceID _pinnedSpace = 0;
    std::vector<std::weak_ptr<OVDesktopClient>> _desktopClients;
    std::shared_ptr<SerialQueue> _frameQueue;
    std::shared_ptr<DesktopComposer> _composer;
    std::unique_ptr<RepeatingTimer> _frameTimer;
    std::unique_ptr<RepeatingTimer> _geometryTimer;
    DesktopSceneCatalogue _scene;
    QImage _lastDesktopImage;
    QRectF _lastDesktopViewport;
    QRectF _captureViewport;
    std::vector<QRectF> _subscribedRegions;
    long long _fps = 30;
    double _deviceScale = 1;  ///< device pixels per point of the display
    bool _keepRendering = false;
    bool _announced = false;  ///< the last announcement named windows
    bool _running = false;
    bool _refreshing = false;
    bool _frameBusy = false;
    bool _desktopWaiting = false;
    bool _sessionUnavailable = false;
    double _nextCaptureTime = 0;
    double _nextSharedAudit = 0;
    double _holdDesktopUntil = 0;
    double _nextRosterRequest = 0;
    unsigned long long _generation = 0;
    unsigned long long _compositions = 0;
    // What the last composition started from; a tick that finds all of it unchanged does nothing.
    unsigned long long _composedChangeCount = 0;
    unsigned long long _composedRevision = 0;
    double _composedScale = 0;
    QRectF _composedViewport;
    std::shared_ptr<std::atomic<unsigned>> _frameEpoch;
    // Window motion.
    std::optional<ShareableContent> _desktopRoster;  ///< the content the scene was last built from
    std::optional<std::vector<WindowRow>> _sampledParkedRows;
    double _motionUntil = 0;
    double _nextLayoutSample = 0;
    unsigned long long _sampledChangeCount = 0;
    unsigned long long _layoutSamples = 0;
    unsigned long long _sampledRebuilds = 0;
    int _spaceToken = -1;
    int _lockToken = -1;
};
