/*
 * Keeps one running composition per display and desktop and shares its images among the clients
 * that joined. Two timers drive it on the main thread: a slow one fetches shareable content and
 * rebuilds the scene, a fast one samples window positions and sends a request to the composer on a
 * serial queue. The result returns to the main thread and is published only if nothing it rests on
 * has changed. Three counters decide that: the generation for a run or desktop switch, the epoch
 * for frames in flight, the scene's revision for the layout.
 */
#include "desktop/OVDesktopProducer.h"

#include "capture/OVCapture.h"
#include "catalogue/DesktopSeed.h"
#include "catalogue/Spaces.h"
#include "catalogue/WindowCatalogue.h"
#include "core/Localization.h"
#include "core/RunMain.h"
#include "desktop/OVDesktopClient.h"
#include "platform/Platform.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {

constexpr double kGeometryInterval = 0.8;
constexpr double kWaitingNotice = 1.0;
constexpr double kHoldAfterSwitch = 0.8;
constexpr double kAuditInterval = 0.8;
constexpr double kRosterInterval = 0.25;
// Slack in seconds for comparing due times: a frame due at 10.0 is still taken by a tick at
// 9.9995.
constexpr double kTolerance = 0.001;
// Window motion: followed this long after the last move, sampled this often meanwhile;
// otherwise the layout is sampled less often, least for a desktop in the background.
constexpr double kMotionLinger = 0.35;
constexpr double kMotionSampleInterval = 1.0 / 24;
constexpr double kFrontSampleInterval = 0.1;
constexpr double kBackgroundSampleInterval = 0.16;
// Never composed at more pixels per point than this, nor at fewer than this.
constexpr double kLargestScale = 2;
constexpr double kSmallestScale = 0.125;

// The producers by key: keys held strongly, producers weakly; main thread only.
std::map<QString, std::weak_ptr<OVDesktopProducer>>& Registry() {
    static std::map<QString, std::weak_ptr<OVDesktopProducer>> registry;
    return registry;
}

double FrameInterval(long long fps) {
    // Zero and negative rates count as 1 and give a whole second; rates above 60 count as 60.
    return 1.0 / double(std::clamp<long long>(fps, 1, 60));
}

}  // namespace

QString OVDesktopProducer::key(DisplayID display, SpaceID space) {
    return QStringLiteral("%1/%2").arg(display).arg(space);
}

std::shared_ptr<OVDesktopProducer> OVDesktopProducer::find(const QString& key) {
    auto found = Registry().find(key);
    // An entry may outlive its producer; lock() then gives null and forSource() puts a new
    // producer in its place.
    return found == Registry().end() ? nullptr : found->second.lock();
}

std::shared_ptr<OVDesktopProducer> OVDesktopProducer::forSource(const OVSource& source) {
    const std::optional<ShareableDisplay> display = source.display();
    const DisplayID displayID = display ? display->displayID : 0;
    const QString name = key(displayID, source.space());
    // The seed and display of a later source with the same key are not looked at: the producer
    // keeps the record made for the first. The registry holds it only weakly, so the caller must
    // keep the result.
    if (std::shared_ptr<OVDesktopProducer> existing = find(name)) {
        return existing;
    }
    // The producer works on a record of its own for the whole desktop. A region's crop is left out
    // and comes in through the client instead, so regions and whole desktops can share one
    // producer.
    auto record = std::make_shared<OVSource>();
    record->setKind(OVSourceKind::Desktop);
    record->setSpace(source.space());
    record->setDisplay(display);
    if (display) {
        record->setSize(display->frame.size());
    }
    std::optional<QVariantMap> seed = source.desktopSeed();
    record->setDesktopSeed(seed ? seed : OVDesktopSeed(displayID, source.space()));
    std::shared_ptr<OVDesktopProducer> producer(new OVDesktopProducer(name, std::move(record)));
    Registry()[name] = producer;
    return producer;
}

OVDesktopProducer::OVDesktopProducer(QString key, std::shared_ptr<OVSource> source)
    : _key(std::move(key)),
      _source(std::move(source)),
      _frameQueue(SerialQueue::make(QStringLiteral("local.ovpane.desktop-frame"))),
      _frameEpoch(std::make_shared<std::atomic<unsigned>>(0)) {
    _display = _source->display() ? _source->display()->displayID : 0;
    _pinnedSpace = _source->space();
    // The epoch is atomic and shared because the main thread raises it while the composer works on
    // the frame queue.
    _composer = std::make_shared<DesktopComposer>(_frameEpoch, _frameQueue);
}

OVDesktopProducer::~OVDesktopProducer() {
    stop();
    if (_announced) {
        AnnounceRenderTargets(this, {});
    }
    auto found = Registry().find(_key);
    // A successor may have taken this key after the last strong reference went. Only an expired
    // entry is erased, so that a live successor stays registered.
    if (found != Registry().end() && found->second.expired()) {
        Registry().erase(found);
    }
    // The queue may still hold a composition that uses the composer; it holds its own reference.
}

std::vector<std::shared_ptr<OVDesktopClient>> OVDesktopProducer::clients() const {
    std::vector<std::shared_ptr<OVDesktopClient>> live;
    for (const auto& weak : _desktopClients) {
        // Strong references for as long as the caller's loop runs: a client that leaves meanwhile
        // is not destroyed under it, and the member list may change.
        if (auto client = weak.lock()) {
            live.push_back(client);
        }
    }
    return live;
}

unsigned long long OVDesktopProducer::windowReads() const {
    unsigned long long reads = 0;
    // The composer's counters belong to the frame queue, so the read waits its turn there, behind
    // a composition in flight.
    _frameQueue->sync([&] { reads = _composer->reads(); });
    return reads;
}

unsigned long long OVDesktopProducer::motionFrames() const {
    unsigned long long frames = 0;
    _frameQueue->sync([&] { frames = _composer->motionFrames(); });
    return frames;
}

void OVDesktopProducer::report(const QString& text) {
    for (const auto& client : clients()) {
        client->report(text);
    }
}

void OVDesktopProducer::join(const std::shared_ptr<OVDesktopClient>& client) {
    _desktopClients.push_back(client);
    // Before start(), so that the first refresh already knows the viewport and regions of this
    // client. With a producer already running, start() returns at once and this call alone takes
    // the client in.
    updateDesktopClients();
    start();
}

void OVDesktopProducer::leave(const OVDesktopClient* client) {
    // A frame in flight was composed for the old set of clients, so it is voided even when others
    // remain.
    ++*_frameEpoch;
    _desktopClients.erase(std::remove_if(_desktopClients.begin(), _desktopClients.end(),
                                         [client](const std::weak_ptr<OVDesktopClient>& weak) {
                                             auto locked = weak.lock();
                                             return !locked || locked.get() == client;
                                         }),
                          _desktopClients.end());
    if (!_desktopClients.empty()) {
        updateDesktopClients();
    } else {
        stop();
    }
}

void OVDesktopProducer::start() {
    if (_running) {
        return;
    }
    _running = true;
    // Callbacks still on their way from an earlier run carry the older number and are dropped.
    ++_generation;
    Platform& platform = CurrentPlatform();
    // Read once per start, not at every frame tick: the screen list is a server query.
    _deviceScale = DeviceScaleFor(_source->display() ? _source->display()->frame : QRectF(),
                                  platform.windowServer().screens());
    std::weak_ptr<OVDesktopProducer> weak = weak_from_this();
    // The refusal is passed to the main thread and checked there against the epoch, so one that
    // belongs to an older frame cannot stop the present run.
    _composer->setRefusalHandler([weak](const MaybeError& error, unsigned epoch) {
        RunMain([weak, error, epoch] {
            auto self = weak.lock();
            if (self && self->_running && self->_frameEpoch->load() == epoch) {
                self->stopForCaptureError(error);
            }
        });
    });
    _spaceToken = platform.workspace().observe(WorkspaceEvent::ActiveSpaceDidChange, [weak] {
        if (auto self = weak.lock()) {
            self->spaceChanged();
        }
    });
    _lockToken = platform.session().observeLockChanges([weak](bool locked) {
        if (auto self = weak.lock()) {
            self->sessionChanged(locked);
        }
    });
    refreshSpace();
    RunMainAfter(platform.clock(), kWaitingNotice, [weak] {
        auto self = weak.lock();
        // The flag outlasts the message: a client that starts later reads it through waiting() and
        // shows the same text. The first published image clears both.
        if (self && self->_running && self->_lastDesktopImage.isNull()) {
            self->_desktopWaiting = true;
            self->report(T(QStringLiteral("Waiting for the selected desktop")));
        }
    });
    _geometryTimer = std::make_unique<RepeatingTimer>(platform.clock(), kGeometryInterval, [weak] {
        if (auto self = weak.lock()) {
            self->refreshSpace();
        }
    });
}

// The last image and its viewport are kept, so a client that joins again has something to show at
// once. The busy flag is left alone too, because the composition in flight still comes back and
// clears it.
void OVDesktopProducer::stop() {
    if (!_running) {
        return;
    }
    _running = false;
    ++_generation;
    ++*_frameEpoch;
    _frameTimer.reset();
    _geometryTimer.reset();
    _refreshing = false;
    _scene.invalidate();
    _desktopRoster.reset();
    _sampledParkedRows.reset();
    _scene.clearSampledScreenRows();
    _motionUntil = 0;
    // The platform may already be gone when a producer is destroyed late; then there is nothing
    // left to unregister from.
    if (HasCurrentPlatform()) {
        if (_spaceToken >= 0) {
            CurrentPlatform().workspace().removeObserver(_spaceToken);
        }
        if (_lockToken >= 0) {
            CurrentPlatform().session().removeObserver(_lockToken);
        }
    }
    _spaceToken = _lockToken = -1;
    // Comes after the running flag is cleared: the target list is then empty, and windows
    // announced earlier are withdrawn.
    updateRendering();
}

std::vector<WindowID> OVDesktopProducer::renderTargets() const {
    if (!_running || !_keepRendering || _sessionUnavailable) {
        return {};
    }
    const std::vector<WindowID>& order = _scene.spaceOrder();
    if (order.empty()) {
        return {};
    }
    const QRectF display = _source->display() ? _source->display()->frame : QRectF();
    if (_captureViewport == QRectF(QPointF(0, 0), display.size())) {
        return order;
    }
    // The viewport is in display-local points and the frames are global, hence the shift by the
    // display's corner.
    return WindowIDsInArea(order, _scene.spaceFrames(),
                           _captureViewport.translated(display.topLeft()));
}

void OVDesktopProducer::updateRendering() {
    const std::vector<WindowID> ids = renderTargets();
    // With nothing announced before and nothing to announce, no call is made. An empty list goes
    // out once, to take back the previous one.
    if (ids.empty() && !_announced) {
        return;
    }
    _announced = !ids.empty();
    AnnounceRenderTargets(this, ids);
}

double OVDesktopProducer::composeScale() const {
    // Enough pixels for the largest float's picture: on a screen of 2 device pixels per point a
    // float over half the area's width needs 2, one smaller needs fewer than the area has.
    const double device = _deviceScale;
    double wanted = kSmallestScale;
    for (const auto& client : clients()) {
        const double width = client->area().width();
        if (width > 0) {
            // A float 400 points wide showing an area of 1440 at 2 device pixels per point wants
            // 0.556, which the rounding below lifts to 0.625. The most demanding client decides
            // for all.
            wanted = std::max(wanted, client->shownWidth() * device / width);
        }
    }
    // In steps of an eighth, so that a float being resized does not make every picture new.
    return std::clamp(std::ceil(wanted * 8) / 8, kSmallestScale, kLargestScale);
}

void OVDesktopProducer::updateDesktopClients() {
    const QRectF F = _source->display() ? _source->display()->frame : QRectF();
    const QRectF D(0, 0, F.width(), F.height());
    QRectF united;
    std::vector<QRectF> regions;
    long long rate = 1;
    bool wish = false;
    for (const auto& client : clients()) {
        const QRectF crop = client->crop();
        if (client->isRegion() && !crop.isEmpty()) {
            regions.push_back(crop.translated(F.topLeft()));
        }
        // Only the part on the display: a crop that runs past it after a change of resolution
        // still gets the part that exists.
        const QRectF area = crop.isEmpty() ? D : crop.intersected(D);
        if (!area.isEmpty()) {
            // One rectangle around all areas, gaps included: crops of 400 × 300 at (0, 0) and 200
            // × 200 at (1000, 500) give 1200 × 700.
            united = united.isNull() ? area : united.united(area);
        }
        // The fastest client sets the pace, and publishDesktopImage() thins the images out for
        // slower ones. With 5 and 30 frames a second the producer runs at 30.
        rate = std::max(rate, client->fps());
        wish = wish || client->keepRendering();
    }
    if (united != _captureViewport || regions != _subscribedRegions) {
        // A layout still settling was judged over the old area; over a larger one it may not
        // be composed until it has settled.
        if (_scene.hasPendingLayout() && !_captureViewport.contains(united)) {
            _scene.invalidate();
        }
        _subscribedRegions = std::move(regions);
        _captureViewport = united;
        // A new viewport or set of regions makes the frame in flight stale and keeps the next tick
        // from resting on the picture on show.
        _scene.raiseRevision();
    }
    _keepRendering = wish;
    updateRendering();
    // The timer is rebuilt only for a new rate or after a stop, so that a float that is merely
    // resized does not restart the rhythm. The due time of zero lets the next tick compose at
    // once.
    if (rate != _fps || !_frameTimer) {
        _fps = rate;
        _nextCaptureTime = 0;
        std::weak_ptr<OVDesktopProducer> weak = weak_from_this();
        _frameTimer = std::make_unique<RepeatingTimer>(CurrentPlatform().clock(),
                                                       FrameInterval(rate), [weak] {
                                                           if (auto self = weak.lock()) {
                                                               self->captureDesktopFrame();
                                                           }
                                                       });
    }
}

void OVDesktopProducer::refreshSpace() {
    if (!_running) {
        return;
    }
    _sessionUnavailable = SessionUnavailable();
    // One content request at a time; a timer tick that finds one still out is skipped, not queued.
    if (_sessionUnavailable || _refreshing) {
        return;
    }
    _refreshing = true;
    const unsigned long long generation = _generation;
    std::weak_ptr<OVDesktopProducer> weak = weak_from_this();
    Shareable([weak, generation](std::optional<ShareableContent> content, MaybeError error) {
        if (auto self = weak.lock()) {
            self->refreshed(std::move(content), std::move(error), generation);
        }
    });
}

void OVDesktopProducer::requestMissingWindowHandles() {
    const double now = CurrentPlatform().clock().uptime();
    // Requests that come sooner than 0.25 s after the last are dropped, not put off.
    if (!_running || now < _nextRosterRequest) {
        return;
    }
    _nextRosterRequest = now + kRosterInterval;
    std::weak_ptr<OVDesktopProducer> weak = weak_from_this();
    // After this refresh has finished with the content it has.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            if (auto self = weak.lock()) {
                self->refreshSpace();
            }
        },
        Qt::QueuedConnection);
}

void OVDesktopProducer::refreshed(std::optional<ShareableContent> content, MaybeError error,
                                  unsigned long long generation) {
    // Leaves before the refreshing flag is touched, since a newer request may be the one that
    // holds it.
    if (generation != _generation) {
        return;
    }
    _refreshing = false;
    _sessionUnavailable = SessionUnavailable();
    if (_sessionUnavailable) {
        return;
    }
    if (!content) {
        // An error that does not end the capture is reported, and the geometry timer tries again.
        if (!stopForCaptureError(error) && error) {
            report(error->localizedDescription);
        }
        return;
    }
    const double now = CurrentPlatform().clock().uptime();
    _desktopRoster = std::move(content);
    // The layout was just read; but while a window moves, the next frame needs its next place.
    if (now >= _motionUntil) {
        // Without this, captureDesktopFrame() below could read the same layout a second time at
        // once.
        _nextLayoutSample = now + kMotionSampleInterval;
    }
    apply(_scene.refresh(sceneContext(now), *_desktopRoster, std::nullopt));
    _sessionUnavailable = SessionUnavailable();
    if (!_sessionUnavailable && generation == _generation) {
        captureDesktopFrame();
    }
    updateRendering();
}

SceneContext OVDesktopProducer::sceneContext(double now) const {
    SceneContext context;
    context.display = _display;
    context.space = _pinnedSpace;
    context.displayFrame = _source->display() ? _source->display()->frame : QRectF();
    context.seed = _source->desktopSeed();
    context.hasRegions = !_subscribedRegions.empty();
    context.captureViewport = _captureViewport;
    context.hasLastImage = !_lastDesktopImage.isNull();
    context.now = now;
    context.holdDesktopUntil = _holdDesktopUntil;
    return context;
}

void OVDesktopProducer::apply(const SceneOutcome& outcome) {
    if (outcome.holdDesktopUntil) {
        _holdDesktopUntil = *outcome.holdDesktopUntil;
    }
    if (outcome.requestMissingHandles) {
        requestMissingWindowHandles();
    }
    // When both are asked for, stopping wins over beginning a motion.
    if (outcome.stopMotion) {
        _motionUntil = 0;
    } else if (outcome.beginWindowMotion) {
        beginWindowMotion();
    }
}

// Follows window positions between two content refreshes. A list that is unchanged, or in which
// one window moved, is settled by patching the scene; whatever else differs leads to a rebuild
// from the content last fetched. A held desktop, a layout not yet accepted or slides that cannot
// be observed put the sampling off.
void OVDesktopProducer::sampleDesktopLayout(double now) {
    if (!_desktopRoster || !_scene.hasSourceLayout() || now + kTolerance < _nextLayoutSample ||
        now < _holdDesktopUntil || !OVCanObserveDisplayTransitions()) {
        return;
    }
    // While a window moves, at least once a frame: a frame between two samples would show the
    // window where the last one saw it, so at more than 24 frames a second every other frame
    // would be lost. Counted from when this sample was due, like the frames, so that a tick that
    // comes a little late does not push the next sample past the next tick.
    const double interval = now < _motionUntil
                                ? std::min(kMotionSampleInterval, FrameInterval(_fps))
                            : _scene.foreground() ? kFrontSampleInterval
                                                  : kBackgroundSampleInterval;
    // Due at 10.000 with an interval of 0.042 and sampled at 10.010, the next is due at 10.042,
    // not 10.052. After a long pause the second term wins, so missed samples are not made up in a
    // burst.
    _nextLayoutSample = std::max(_nextLayoutSample + interval, now + interval / 2);
    // Where the platform counts changes on screen, an unchanged count means an unchanged list.
    const unsigned long long changes = CurrentPlatform().capture().screenChangeCount();
    // A count of zero cannot show that nothing changed, so the list is read. A layout waiting to
    // settle is sampled even on an unchanged screen, because it needs further looks to be
    // accepted.
    if (changes != 0 && changes == _sampledChangeCount && _scene.canRender() &&
        !_scene.hasPendingLayout()) {
        return;
    }
    _sampledChangeCount = changes;
    ++_layoutSamples;
    const bool stableFront = _scene.foreground() && OVStableForegroundSpace(_display, _pinnedSpace);
    // The background list is read only when the scene was built as background, another desktop is
    // current on the display and nothing slides. Otherwise the rows stay empty, and that is
    // remembered too.
    const bool skipBackground = _scene.foreground() || CurrentSpace(_display) == _pinnedSpace ||
                                OVDisplayIsAnimating(_display);
    std::optional<std::vector<WindowRow>> previous;
    std::optional<std::vector<WindowRow>> rows;
    if (stableFront) {
        previous = _scene.sampledScreenRows();
        rows = CurrentPlatform().windowServer().windowList(
            kWindowListOptionOnScreenOnly | kWindowListOptionLayoutOnly, 0);
    } else {
        previous = _sampledParkedRows;
        if (!skipBackground) {
            rows = OVRaisedWindowRows(_pinnedSpace, true);
        }
        _sampledParkedRows = rows;
    }
    std::optional<WindowRow> moved;
    if (_scene.canRender() && !_scene.hasPendingLayout() &&
        SingleWindowTranslation(previous, rows, moved)) {
        const QRectF F = _source->display() ? _source->display()->frame : QRectF();
        std::optional<QRectF> old;
        if (moved) {
            old = _scene.applyWindowTranslation(*moved, stableFront, _display, _pinnedSpace, F);
        }
        // Either nothing moved, or the one moved window could be patched in place. A move that the
        // scene refuses falls through to the rebuild.
        if (!moved || old) {
            if (old) {
                // Only a move that shows: one outside every float's area changes no picture.
                const QRectF G = _captureViewport.translated(F.topLeft());
                if (G.isEmpty() || old->intersects(G) || moved->bounds->intersects(G)) {
                    beginWindowMotion();
                }
                _composedChangeCount = 0;  // the same revision, composed in its new place
            }
            if (stableFront) {
                // The next sample is compared with this list. Were the old one kept, a window that
                // moved from 100 to 110 and then rested would still count as moving.
                _scene.setSampledScreenRows(std::move(*rows));
            }
            return;
        }
    }
    ++_sampledRebuilds;
    // Only a list from a desktop stably in front is passed on; without one, the scene reads its
    // own.
    apply(_scene.refresh(sceneContext(now), *_desktopRoster,
                         stableFront ? rows : std::optional<std::vector<WindowRow>>()));
}

void OVDesktopProducer::beginWindowMotion() {
    const double now = CurrentPlatform().clock().uptime();
    // The frame in flight was composed for the old place: it must not be shown after this one.
    if (now >= _motionUntil && !_lastDesktopImage.isNull() && _frameBusy) {
        ++*_frameEpoch;
    }
    // Each move extends the time: moves at 5.00 and 5.20 keep the motion alive until 5.55.
    _motionUntil = now + kMotionLinger;
    _composedChangeCount = 0;
}

bool OVDesktopProducer::isTrackingWindowMotion() const {
    if (_sessionUnavailable || !_scene.canRender() ||
        CurrentPlatform().clock().uptime() >= _motionUntil) {
        return false;
    }
    return SourcePhaseAllowsRegion(_display, _pinnedSpace, _scene.foreground());
}

bool OVDesktopProducer::stopForCaptureError(const MaybeError& error) {
    // Ends the capture when the user stopped it or screen capture access is missing, even without
    // an error. Any other failure returns false and leaves the producer running for another try.
    if (!UserStoppedCapture(error) && CurrentPlatform().capture().preflightScreenCaptureAccess()) {
        return false;
    }
    report(error ? error->localizedDescription : T(QStringLiteral("Source unavailable")));
    stop();
    return true;
}

void OVDesktopProducer::sessionChanged(bool locked) {
    _sessionUnavailable = locked || SessionUnavailable();
    _motionUntil = 0;
    // The producer keeps running while the session is unavailable: frames in flight are voided and
    // render targets withdrawn, but timers and observers stay, so an unlock needs only a refresh.
    if (_sessionUnavailable) {
        ++*_frameEpoch;
        updateRendering();
        return;
    }
    refreshSpace();
}

void OVDesktopProducer::spaceChanged() {
    if (!_running) {
        return;
    }
    ++*_frameEpoch;
    ++_generation;
    _scene.invalidate();
    _nextLayoutSample = 0;
    _motionUntil = 0;
    _scene.dropPendingLayout();
    // The hold keeps the old picture on show while the switch settles. With no picture yet there
    // is nothing to protect, and the first one is not delayed.
    if (!_lastDesktopImage.isNull()) {
        _holdDesktopUntil = CurrentPlatform().clock().uptime() + kHoldAfterSwitch;
    }
    // The request still out carries the old generation, so refreshed() will drop it without
    // clearing this flag. Left set, it would block the refresh below.
    _refreshing = false;
    refreshSpace();
}

void OVDesktopProducer::captureDesktopFrame() {
    if (!_running || _desktopClients.empty() || _sessionUnavailable) {
        return;
    }
    const double now = CurrentPlatform().clock().uptime();
    // Comes before the busy check, so that window positions are followed even while a composition
    // takes longer than a tick.
    sampleDesktopLayout(now);
    // At most one composition is in flight; ticks that find it busy are lost rather than piled up
    // on the queue.
    if (_frameBusy || _sessionUnavailable || !_scene.canRender() || _holdDesktopUntil > now) {
        return;
    }
    // With regions on a desktop in front, a frame is composed about every 0.8 s even when the
    // change count stands still.
    const bool audit =
        !_subscribedRegions.empty() && _scene.foreground() && now >= _nextSharedAudit;
    if (_nextCaptureTime > now + kTolerance) {
        return;
    }
    // Nothing drew, moved or went since the picture on show was composed: it is still right.
    const unsigned long long changes = CurrentPlatform().capture().screenChangeCount();
    const double scale = composeScale();
    if (changes != 0 && changes == _composedChangeCount && !audit && !_lastDesktopImage.isNull() &&
        _scene.revision() == _composedRevision && _captureViewport == _composedViewport &&
        _lastDesktopViewport == _captureViewport && scale == _composedScale) {
        return;
    }
    if (audit) {
        _nextSharedAudit = now + kAuditInterval;
    }
    // Counted from when this frame was due, so that ticks that come a little late do not make
    // the next one look early; after a longer pause, from now.
    _nextCaptureTime =
        std::max(_nextCaptureTime + FrameInterval(_fps), now + FrameInterval(_fps) / 2);
    _frameBusy = true;

    DesktopFrameRequest request;
    request.epoch = _frameEpoch->load();
    const unsigned long long revision = _scene.revision();
    const unsigned long long generation = _generation;
    const QRectF V = _captureViewport;
    if (V.isNull() || V.isEmpty()) {
        // No composition goes out from here, so no result would come back to clear the flag, and
        // every later tick would find it set.
        _frameBusy = false;
        return;
    }
    const QRectF F = _source->display() ? _source->display()->frame : QRectF();
    const QRectF G = V.translated(F.topLeft());
    const bool observable = OVCanObserveDisplayTransitions();
    for (WindowID window : _scene.frameOrder()) {
        auto rect = _scene.frameRects().find(window);
        if (rect == _scene.frameRects().end() || !rect->second.intersects(G)) {
            continue;
        }
        const bool inRegion =
            std::any_of(_subscribedRegions.begin(), _subscribedRegions.end(),
                        [&](const QRectF& r) { return rect->second.intersects(r); });
        // Windows outside all regions go in as they are; those that touch a region are also listed
        // apart. The order stays back to front.
        if (!inRegion) {
            request.windows.push_back(window);
            continue;
        }
        if (!observable) {
            const std::vector<SpaceID> spaces = WindowSpaces(window);
            // The window must be on this desktop and on no other: one that is on several, or for
            // which no desktop is reported, is left out.
            if (spaces != std::vector<SpaceID>{_pinnedSpace}) {
                continue;  // cannot tell which desktop it is on while slides go unseen
            }
        }
        request.windows.push_back(window);
        request.regionWindows.insert(window);
    }
    request.rects = _scene.frameRects();
    request.handles = _scene.frameWindows();
    request.frozen = _scene.frozen();
    request.live = _scene.verified();
    request.foreground = _scene.foreground();
    request.display = F;
    request.viewport = V;
    request.displayID = _display;
    request.space = _pinnedSpace;
    request.scale = scale;
    // The count was read before the composition begins. A change on screen while it runs gives a
    // different count, so a later tick composes again instead of resting on a picture that missed
    // it.
    _composedChangeCount = changes;
    _composedRevision = revision;
    _composedViewport = V;
    _composedScale = scale;
    request.wallpaper = _scene.wallpaper();
    request.auditShared = audit;
    request.motion = isTrackingWindowMotion();
    ++_compositions;

    std::weak_ptr<OVDesktopProducer> weak = weak_from_this();
    std::shared_ptr<DesktopComposer> composer = _composer;
    // The request is copied, so the scene may change on the main thread meanwhile. The composer is
    // held strongly and the producer weakly: a composition may finish after its producer is gone,
    // and is then dropped.
    _frameQueue->async([weak, composer, request, revision, generation] {
        DesktopFrameResult result = composer->compose(request);
        RunMain([weak, result, request, revision, generation] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Cleared before the checks below, because a discarded frame must free the next tick
            // as well.
            self->_frameBusy = false;
            // Only a frame that ends on show (or proves the one on show right) may let later
            // ticks rest; any other outcome composes again at the next one.
            const unsigned long long composedAt = std::exchange(self->_composedChangeCount, 0);
            // The generation shows a stop or desktop switch, the revision a changed scene or
            // viewport, the epoch a client that left, a motion that began or a lock.
            if (!self->_running || self->_generation != generation ||
                self->_scene.revision() != revision || self->_frameEpoch->load() != request.epoch ||
                self->_sessionUnavailable) {
                return;
            }
            if (result.image.isNull()) {
                self->stopForCaptureError(result.error);
                return;
            }
            // Desktops may have begun to slide since the request was made, so the phase is asked
            // again before a region or a moving window is shown.
            if ((!self->_subscribedRegions.empty() || request.motion) &&
                !SourcePhaseAllowsRegion(self->_display, self->_pinnedSpace,
                                         self->_scene.foreground())) {
                return;
            }
            // This is zero when a window moved during the composition, and the next tick then
            // composes its new place.
            self->_composedChangeCount = composedAt;
            if (result.unchanged && !self->_lastDesktopImage.isNull() &&
                self->_lastDesktopViewport == request.viewport) {
                return;  // the picture on show is still right
            }
            self->publishDesktopImage(result.image, request.viewport);
        });
    });
}

void OVDesktopProducer::publishDesktopImage(const QImage& image, const QRectF& viewport) {
    // Kept before delivery, for clients that join later and for the check that lets unchanged
    // ticks rest.
    _lastDesktopImage = image;
    _lastDesktopViewport = viewport;
    if (_desktopWaiting) {
        _desktopWaiting = false;
        report(QString());
    }
    const double now = CurrentPlatform().clock().uptime();
    for (const auto& client : clients()) {
        // Clients at the producer's rate get every image, slower ones only when due. At 10 frames
        // a second, a client served at 2.00 skips the images at 2.03 and 2.07 and takes the one at
        // 2.10.
        if (client->fps() >= _fps || client->nextDeliveryTime() <= now + kTolerance) {
            client->displayDesktopImage(image, viewport);
            client->setNextDeliveryTime(now + FrameInterval(client->fps()));
        }
    }
}
