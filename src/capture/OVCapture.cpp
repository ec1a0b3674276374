/*
 * Shows one source, a window, a display, a region or a desktop, in a root layer and keeps its
 * stream going. start picks the path: a desktop goes to _desktopPath, a window straight to
 * startSingle, and a display through startMonitor and monitorChecked, which choose a content
 * filter first. Track 0 holds the stream, and replacing it is how a display capture restarts.
 * Delayed and asynchronous work carries the _generation it was begun under and does nothing once
 * stop or a new start has moved that number on. Layout fits the picture into the root and adjusts
 * the capture scale after the size has settled.
 */
#include "capture/OVCapture.h"

#include "catalogue/WindowCatalogue.h"
#include "core/Localization.h"
#include "core/NotificationCenter.h"
#include "core/RunMain.h"
#include "core/SourceGeometry.h"
#include "platform/Platform.h"

#include <QCoreApplication>

#include <algorithm>

namespace {
constexpr double kWindowCheckInterval = 1.0;
// Seconds a display stream has to deliver its first frame before it is built anew.
constexpr double kFirstFrameWatchdog = 5.0;
constexpr double kLongestRetry = 16.0;
// A pinch or a live resize changes the size on show at every step; the stream follows once the
// steps have paused this long, not at each one.
constexpr double kScaleSettleDelay = 0.2;

// Small changes of the size on show are not worth a new stream configuration.
bool ScaleWorthChanging(double current, double wanted) {
    // A current scale of 0 or less counts as not yet set. From 1.0, a wish for 1.05 is ignored
    // while one for 0.85 is taken.
    return current <= 0 || std::abs(wanted / current - 1) > 0.1;
}
}  // namespace

// Falls back to the first screen when none shows the area, as with an empty one, and to 1 when
// there are no screens or the factor is not positive. Callers can therefore multiply by the result
// without a test.
double DeviceScaleFor(const QRectF& area, const std::vector<ScreenInfo>& screens) {
    const std::optional<ScreenInfo> most = ScreenShowingMost(area, screens);
    const double scale = most              ? most->backingScaleFactor
                         : screens.empty() ? 1.0
                                           : screens.front().backingScaleFactor;
    return scale > 0 ? scale : 1.0;
}

bool SessionUnavailable() {
    return SessionScreenUnavailable(CurrentPlatform().session().copyCurrentSession());
}

bool UserStoppedCapture(const MaybeError& error) {
    return error && IsRefusedOrStoppedByUser(*error);
}

QString OwnApplicationIdentifier() {
    // Qt's window class is the application name ("overpane"), as the window list reports it.
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("overpane") : name;
}

// Matches by process number or by identifier, so a second running instance of this application
// counts as well. An unknown application does not.
bool IsCaptureApplication(const std::optional<RunningApplication>& application) {
    if (!application) {
        return false;
    }
    if (application->processID == CurrentPlatform().workspace().currentProcessIdentifier()) {
        return true;
    }
    const QString own = OwnApplicationIdentifier();
    return !own.isEmpty() && own == application->bundleIdentifier;
}

std::shared_ptr<OVCapture> OVCapture::make(std::shared_ptr<OVSource> source,
                                           std::shared_ptr<OVLayer> root) {
    return std::shared_ptr<OVCapture>(new OVCapture(std::move(source), std::move(root)));
}

// The Space is read from the source once, here; start refuses a desktop whose Space is 0.
OVCapture::OVCapture(std::shared_ptr<OVSource> source, std::shared_ptr<OVLayer> root)
    : _source(std::move(source)), _root(std::move(root)) {
    _pinnedSpace = _source->space();
    _root->setMasksToBounds(true);
}

OVCapture::~OVCapture() {
    _geometryTimer.reset();
    for (auto& [key, track] : _tracks) {
        track->stop();
    }
    if (_announced) {
        // Withdrawn here, not left to whoever keeps the list to notice that this capture is gone.
        AnnounceRenderTargets(this, {});
    }
}

void AnnounceRenderTargets(const void* poster, const std::vector<WindowID>& ids) {
    QVariantList list;
    for (WindowID id : ids) {
        list.append(QVariant::fromValue<qulonglong>(id));
    }
    NotificationCenter::defaultCenter().post(QStringLiteral("OVRenderTargets"), poster,
                                             {{QStringLiteral("ids"), list}});
}

// Keeps the order of `ids` and leaves out those without a known frame. Touching edges do not count
// as inside: a frame that ends at x = 100 misses an area that begins there.
std::vector<WindowID> WindowIDsInArea(const std::vector<WindowID>& ids,
                                      const std::map<WindowID, QRectF>& frames,
                                      const QRectF& area) {
    std::vector<WindowID> inside;
    for (WindowID id : ids) {
        auto frame = frames.find(id);
        if (frame != frames.end() && frame->second.intersects(area)) {
            inside.push_back(id);
        }
    }
    return inside;
}

// Names the window that should go on rendering while it is captured, which applies to a Window
// source or a region cut from a window. The list is empty when the capture is stopped, the setting
// is off or a desktop is shown.
std::vector<WindowID> OVCapture::renderTargets() const {
    if (!isRunning() || !_keepRendering || spaceMode()) {
        return {};
    }
    const std::optional<ShareableWindow> window = _source->window();
    if (window &&
        (_source->kind() == OVSourceKind::Window || _source->kind() == OVSourceKind::Region)) {
        return {window->windowID};
    }
    return {};
}

// Posts the list again at each call while there is something to announce, and posts an empty list
// once when that ends.
void OVCapture::updateRendering() {
    const std::vector<WindowID> ids = renderTargets();
    if (ids.empty() && !_announced) {
        return;  // nothing was announced, so nothing to withdraw
    }
    _announced = !ids.empty();
    AnnounceRenderTargets(this, ids);
}

std::shared_ptr<OVTrack> OVCapture::track(int key) const {
    auto found = _tracks.find(key);
    return found == _tracks.end() ? nullptr : found->second;
}

void OVCapture::say(const QString& text) const {
    if (report) {
        report(text);
    }
}

bool OVCapture::spaceMode() const {
    const OVSourceKind kind = _source->kind();
    return kind == OVSourceKind::Desktop || (kind == OVSourceKind::Region && !_source->window());
}

void OVCapture::start() {
    if (_running) {
        return;
    }
    _running = true;
    // Asynchronous steps of this run compare their copy of the number with _generation, so results
    // from an earlier run are dropped.
    const unsigned long long generation = ++_generation;
    const std::optional<ShareableWindow> shownWindow = _source->window();
    const std::optional<ShareableDisplay> shownDisplay = _source->display();
    // Must be known before startSingle, which derives the track's first output scale from it.
    _deviceScale = DeviceScaleFor(shownWindow    ? shownWindow->frame
                                  : shownDisplay ? shownDisplay->frame
                                                 : QRectF(),
                                  CurrentPlatform().windowServer().screens());
    if (spaceMode()) {
        if (_pinnedSpace == 0 || !_source->display()) {
            say(T(QStringLiteral("Cannot identify the selected Space.")));
        } else if (_desktopPath) {
            _desktopPath->start();
        } else {
            // Nothing that composes desktops was given to this capture.
            say(T(QStringLiteral("Live desktops are not available in this version.")));
        }
        return;
    }
    const std::optional<ShareableWindow> window = _source->window();
    if (!window) {
        startMonitor(generation);
        return;
    }
    startSingle(ContentFilter::independentWindow(*window));
    _cropOutside = false;  // said again after a restart, whose resume cleared the status line
    noteCropOutside();
    std::weak_ptr<OVCapture> weak = weak_from_this();
    // Windows are watched by asking once a second, for closing as well as for resizing. The timer
    // is owned by this object, hence the weak pointer in its closure.
    _geometryTimer =
        std::make_unique<RepeatingTimer>(CurrentPlatform().clock(), kWindowCheckInterval, [weak] {
            if (auto self = weak.lock()) {
                self->refreshWindowSize();
            }
        });
}

// Builds a fresh track, wires its callbacks and puts it in the place of the old one. The order
// matters: the old picture is copied before the old track stops, and callbacks and layer are in
// place before the new stream starts.
void OVCapture::startSingle(const ContentFilter& filter) {
    std::shared_ptr<OVTrack> track = OVTrack::make();
    track->setOutputScale(_source->captureScale());
    // Forced, because a new track needs its scale even when the change would be too small to
    // bother a running stream. Has no effect if the source asks for a scale of its own.
    applyShownScale(track, shownScale(), true);
    std::weak_ptr<OVCapture> weak = weak_from_this();
    if (!_source->window()) {  // a display, or a region fixed on one
        const unsigned long long generation = _generation;
        // Carry the picture over so that a restart does not flash.
        std::shared_ptr<OVTrack> old = this->track(0);
        track->layer()->setContents(old ? old->layer()->contents() : nullptr);
        track->layer()->setContentsRect(old ? old->layer()->contentsRect() : QRectF(0, 0, 1, 1));
        const bool granted = OVIsGrantedWindow(*_source);
        std::weak_ptr<OVTrack> weakFailing = track;
        track->failure = [weak, weakFailing, generation, granted](MaybeError error) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            if (granted) {
                auto failing = weakFailing.lock();
                // An empty firstFrame callback is read as a sign that a frame has arrived; the
                // watchdog below reads it the same way.
                self->grantFailed(std::move(error), failing && !failing->firstFrame, generation);
            } else {
                self->monitorFailed(std::move(error), generation);
            }
        };
        // The next stream of this display, and a float restored later, ask with the newest.
        track->restoreTokenGranted = [weak](const QString& token) {
            if (auto self = weak.lock()) {
                self->_source->setRestoreToken(token);
                NotificationCenter::defaultCenter().post(QStringLiteral("OVSourceRestoreToken"),
                                                         self->_source.get());
            }
        };
        track->firstFrame = [weak] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // A frame proves the stream works, so the next failure begins again with the shortest
            // delay.
            self->_monitorRetryDelay = 0;
            self->_monitorNeedsRestart = false;
            if (self->_monitorReported) {
                self->say(QString());
            }
            self->_monitorReported = false;
        };
        std::weak_ptr<OVTrack> weakTrack = track;
        // A granted window is cast again only by the user: a new session could ask them.
        if (!granted) {
            RunMainAfter(
                CurrentPlatform().clock(), kFirstFrameWatchdog, [weak, weakTrack, generation] {
                    auto self = weak.lock();
                    auto watched = weakTrack.lock();
                    // Gives up quietly if the run has ended, the track was replaced, a frame has
                    // come or a failure was already reported; the last of these has its own retry.
                    if (!self || !watched || self->_generation != generation ||
                        self->track(0) != watched || !watched->firstFrame || watched->failed() ||
                        watched->waitsForChange()) {
                        return;  // a stream of changes sends its first when the screen changes
                    }
                    // Without this flag monitorChecked would find a track whose stream has not
                    // failed and leave the silent stream running.
                    self->_monitorNeedsRestart = true;
                    self->monitorFailed(std::nullopt, generation);
                });
        }
    } else {
        // The callbacks are copied now, so an owner such as OVApplicationCapture has to set them
        // before start; a later assignment does not reach this track.
        track->firstFrame = windowFirstFrame;
        if (windowFailure) {
            track->failure = windowFailure;
        } else {
            // A copy of `report` is captured, so this path does not need the capture itself. An
            // end without an error reports an empty text.
            auto reportNow = report;
            track->failure = [reportNow](MaybeError error) {
                if (reportNow) {
                    reportNow(error ? error->localizedDescription : QString());
                }
            };
        }
    }
    track->setCrop(_source->crop());
    // Through the controller, so that a measurement attached later still hears every frame.
    track->frameShown = [weak](double changed, double shown) {
        auto self = weak.lock();
        if (self && self->frameShown) {
            self->frameShown(changed, shown);
        }
    };

    if (std::shared_ptr<OVTrack> old = this->track(0)) {
        old->stop();
    }
    _tracks[0] = track;
    _ordered = {track};
    _root->setSublayers({track->layer()});
    // Gives the new layer its frame before the stream starts.
    layout();
    track->start(filter, _source->size(), _fps);
    updateRendering();
}

void OVCapture::startMonitor(unsigned long long generation) {
    if (OVIsGrantedWindow(*_source)) {
        // The grant is all there is to it: no list of windows or displays names it.
        startSingle(ContentFilter::systemGrant(_source->restoreToken()));
        return;
    }
    std::weak_ptr<OVCapture> weak = weak_from_this();
    Shareable([weak, generation](std::optional<ShareableContent> content, MaybeError error) {
        if (auto self = weak.lock()) {
            self->monitorChecked(generation, std::move(content), std::move(error));
        }
    });
}

// Takes the answer to startMonitor's request, and runs again at each retry or renewal. Depending
// on the current track it starts a new stream, changes the filter of the running one or leaves it
// as it is.
void OVCapture::monitorChecked(unsigned long long generation,
                               std::optional<ShareableContent> content, MaybeError error) {
    if (!_running || _generation != generation) {
        return;
    }
    // Matched by display number, and the fresh entry is used for the filter in place of the one
    // stored in the source. A display that is missing goes the way of a failure and is looked for
    // again later.
    const std::optional<ShareableDisplay> wanted = _source->display();
    std::optional<ShareableDisplay> display;
    if (content && wanted) {
        for (const ShareableDisplay& d : content->displays) {
            if (d.displayID == wanted->displayID) {
                display = d;
                break;
            }
        }
    }
    if (!display) {
        monitorFailed(error, generation);
        return;
    }
    // Gathered from window owners first and then from the application list, whose entry wins where
    // both name a process.
    std::map<ProcessID, RunningApplication> running;
    for (const ShareableWindow& w : content->windows) {
        if (w.owningApplication && w.owningApplication->processID > 0) {
            running[w.owningApplication->processID] = *w.owningApplication;
        }
    }
    for (const RunningApplication& a : content->applications) {
        if (a.processID > 0) {
            running[a.processID] = a;
        }
    }
    const ProcessID own = CurrentPlatform().workspace().currentProcessIdentifier();
    // Either way this application's own windows stay out of the picture. With own process 10 and
    // others 20 and 30 listed, 10 is excluded; if 10 is not listed, there is nothing to exclude,
    // so 20 and 30 are included by name.
    const bool excludes = running.count(own) > 0;
    std::vector<RunningApplication> chosen;
    std::set<ProcessID> pids;
    for (const auto& [pid, application] : running) {
        if (IsCaptureApplication(application) == excludes) {
            chosen.push_back(application);
            pids.insert(pid);
        }
    }
    ContentFilter filter = excludes
                               ? ContentFilter::displayExcludingApplications(*display, chosen, {})
                               : ContentFilter::displayIncludingApplications(*display, chosen, {});
    filter.restoreToken = _source->restoreToken();

    std::shared_ptr<OVTrack> current = track(0);
    if (!current || !current->stream() || current->failed() || _monitorNeedsRestart) {
        _monitorNeedsRestart = false;
        _monitorExcludes = excludes;
        _monitorFilterPIDs = pids;
        // The flag, mode and process set are recorded before this call, so the next check compares
        // against what the new stream was started with.
        startSingle(filter);
    } else if (_monitorExcludes != excludes || _monitorFilterPIDs != pids) {
        std::weak_ptr<OVCapture> weak = weak_from_this();
        std::shared_ptr<CaptureStream> stream = current->stream();
        stream->updateContentFilter(
            filter, [weak, generation, stream, excludes, pids](MaybeError updateError) {
                // The answer is taken to the main thread before capture state is touched. The
                // stream is compared too, since the track may have been replaced meanwhile.
                RunMain([weak, generation, stream, excludes, pids, updateError] {
                    auto self = weak.lock();
                    if (!self || self->_generation != generation) {
                        return;
                    }
                    std::shared_ptr<OVTrack> now = self->track(0);
                    if (!now || now->stream() != stream) {
                        return;
                    }
                    if (updateError) {
                        self->_monitorNeedsRestart = true;
                        self->monitorFailed(updateError, generation);
                        return;
                    }
                    // Recorded only once the stream has accepted the filter; until then a further
                    // check still sees the difference.
                    self->_monitorExcludes = excludes;
                    self->_monitorFilterPIDs = pids;
                });
            });
    }
    if (!excludes) {
        // An include list must be renewed as applications start.
        scheduleMonitor(generation, std::max(_monitorRetryDelay, 1.0));
    }
}

// Reports the failure and plans another try, unless the user stopped the capture or access is
// missing, in which case stopForCaptureError has ended it.
void OVCapture::monitorFailed(MaybeError error, unsigned long long generation) {
    if (!_running || _generation != generation) {
        return;
    }
    if (stopForCaptureError(error)) {
        return;
    }
    _monitorReported = true;
    say(error ? error->localizedDescription : T(QStringLiteral("Source unavailable")));
    // Successive failures wait 1, 2, 4, 8 and then 16 seconds; the lower limit turns the initial 0
    // into 1.
    _monitorRetryDelay = std::clamp(_monitorRetryDelay * 2, 1.0, kLongestRetry);
    scheduleMonitor(generation, _monitorRetryDelay);
}

// Ends the capture with no further try, unlike monitorFailed: a new session could ask the user
// again.
void OVCapture::grantFailed(MaybeError error, bool hadFrames, unsigned long long generation) {
    if (!_running || _generation != generation || stopForCaptureError(error)) {
        return;
    }
    stop();
    // A granted window's cast ends when the window closes; before a frame, the error says why.
    say(hadFrames || !error || error->localizedDescription.isEmpty()
            ? T(QStringLiteral("Source window closed"))
            : error->localizedDescription);
}

// Keeps at most one check pending per run. A request made while one waits is dropped, even if its
// delay is shorter.
void OVCapture::scheduleMonitor(unsigned long long generation, double delay) {
    if (_monitorRetryScheduled || !_running || _generation != generation) {
        return;
    }
    _monitorRetryScheduled = true;
    std::weak_ptr<OVCapture> weak = weak_from_this();
    RunMainAfter(CurrentPlatform().clock(), delay, [weak, generation] {
        auto self = weak.lock();
        // Tested before the flag is cleared: a timer left over from an earlier run must not clear
        // the flag of a check that belongs to the current one.
        if (!self || self->_generation != generation || !self->_running) {
            return;
        }
        self->_monitorRetryScheduled = false;
        // Passing no error still tests whether screen access is granted, so a withdrawn permission
        // ends the retries.
        if (!self->stopForCaptureError(std::nullopt)) {
            self->startMonitor(generation);
        }
    });
}

// Returns true if it has ended the capture, after which the caller must leave its state alone.
// That happens when the user refused or stopped it, or when access is missing whatever the error.
// stop is virtual, so an application capture stops its tiles here.
bool OVCapture::stopForCaptureError(MaybeError error) {
    if (!UserStoppedCapture(error) && CurrentPlatform().capture().preflightScreenCaptureAccess()) {
        return false;
    }
    stop();
    say(error && !error->localizedDescription.isEmpty()
            ? error->localizedDescription
            : T(QStringLiteral("Allow screen recording in System Settings.")));
    return true;
}

void OVCapture::refreshWindowSize() {
    const std::optional<ShareableWindow> window = _source->window();
    if (!_running || !window) {
        return;
    }
    const std::vector<WindowRow> rows = CurrentPlatform().windowServer().windowList(
        kWindowListOptionIncludingWindow, window->windowID);
    const ProcessID owner = window->owningApplication ? window->owningApplication->processID : 0;
    // A window number can pass to another process, so the owner has to match too. An unknown owner
    // is compared as 0 on both sides.
    if (rows.empty() || rows.front().ownerPID.value_or(0) != owner) {
        stop();
        say(T(QStringLiteral("Source window closed")));
        return;
    }
    updateRendering();
    const std::optional<QRectF> bounds = rows.front().bounds;
    // Without usable bounds the last known size stays in force.
    if (!bounds || bounds->isEmpty()) {
        return;
    }
    if (std::shared_ptr<OVTrack> current = track(0)) {
        current->resizeWindow(bounds->size());
    }
    if (bounds->size() != _source->size()) {
        // Set before layout, which reads the size back through contentSize. The post tells
        // listeners of the change.
        _source->setSize(bounds->size());
        layout();
        NotificationCenter::defaultCenter().post(QStringLiteral("OVSourceSize"), _source.get());
    }
    noteCropOutside();
}

// Speaks only when the state changes, as it is called at each window check; returning inside
// clears the text.
void OVCapture::noteCropOutside() {
    const bool outside = CropOutside(_source->size(), _source->crop());
    if (outside == _cropOutside) {
        return;
    }
    _cropOutside = outside;
    // The whole window shows meanwhile; say why the region is not what the float shows.
    say(outside ? T(QStringLiteral("Region outside the window")) : QString());
}

// A desktop path is told that the settings changed; other captures announce or withdraw their
// window. When stopped, the value is just kept for the next start.
void OVCapture::setKeepsRendering(bool keep) {
    _keepRendering = keep;
    if (_desktopPath && _running) {
        _desktopPath->settingsChanged();
    } else if (_running) {
        updateRendering();
    }
}

void OVCapture::setFps(long long fps) {
    _fps = fps;
    if (_desktopPath && _running) {
        _desktopPath->settingsChanged();
    }
    for (const auto& track : _ordered) {
        track->retime(fps);
    }
}

// The crop counts only if it lies within the source; otherwise the whole source is measured, which
// matches what is shown.
QSizeF OVCapture::contentSize() const {
    const QRectF crop = _source->crop();
    return crop.isEmpty() || CropOutside(_source->size(), crop) ? _source->size() : crop.size();
}

void OVCapture::layout() {
    if (_desktopPath && spaceMode()) {
        _desktopPath->layout();
        return;
    }
    // Fits the content in the root, centred and undistorted. Content of 1600 x 900 in bounds of
    // 800 x 600 gives a scale of 0.5, a frame of 800 x 450 and an offset of (0, 75). The lower
    // limit of 1 guards the divisions against an empty size.
    const QSizeF content = contentSize();
    const QSizeF bounds = _root->frame().size();
    const double scale = std::min(bounds.width() / std::max(content.width(), 1.0),
                                  bounds.height() / std::max(content.height(), 1.0));
    const QSizeF fitted = content * scale;
    const QPointF offset((bounds.width() - fitted.width()) / 2,
                         (bounds.height() - fitted.height()) / 2);
    for (const auto& track : _ordered) {
        track->layer()->setFrame(QRectF(offset, fitted));
    }
    scheduleShownScale();
}

void OVCapture::scheduleShownScale() {
    if (_source->captureScale() > 0) {
        return;
    }
    // Each step starts the wait afresh: only the last one of a gesture is applied.
    const unsigned long long request = ++_scaleRequest;
    const double wanted = shownScale();
    const bool differs = std::any_of(_ordered.begin(), _ordered.end(), [&](const auto& track) {
        return ScaleWorthChanging(track->outputScale(), wanted);
    });
    // The number has already moved on, so a gesture that returns to about the old size also
    // cancels the change still waiting.
    if (!differs) {
        return;
    }
    std::weak_ptr<OVCapture> weak = weak_from_this();
    RunMainAfter(CurrentPlatform().clock(), kScaleSettleDelay, [weak, request] {
        auto self = weak.lock();
        if (!self || self->_scaleRequest != request) {
            return;
        }
        // Measured anew, since content or bounds may have changed during the wait.
        const double settled = self->shownScale();
        for (const auto& track : self->_ordered) {
            self->applyShownScale(track, settled, false);
        }
    });
}

// Pixels to capture per point of the source. With a device scale of 2, content of 1600 x 900 in
// 800 x 600 fits at 0.5 and gives 1.0; in 4000 x 2250 it would give 5 and is held at 2. With
// either size empty there is no fit to compute, and the device scale is used.
double OVCapture::shownScale() const {
    const QSizeF content = contentSize();
    const QSizeF bounds = _root->frame().size();
    if (bounds.isEmpty() || content.isEmpty()) {
        return _deviceScale;
    }
    const double fit =
        std::min(bounds.width() / content.width(), bounds.height() / content.height());
    // Never more pixels than the source has, never so few that a picture collapses.
    return std::clamp(fit * _deviceScale, 0.05, _deviceScale);
}

void OVCapture::applyShownScale(const std::shared_ptr<OVTrack>& track, double wanted, bool force) {
    if (_source->captureScale() > 0) {
        return;  // the source asks for a scale of its own
    }
    if (force || ScaleWorthChanging(track->outputScale(), wanted)) {
        track->setOutputScale(wanted);
    }
}

// May be called when already stopped. The root's sublayers are left untouched, and retry state is
// cleared so that the next start begins with the shortest delay.
void OVCapture::stop() {
    _running = false;
    ++_frameEpoch;
    _monitorRetryScheduled = false;
    _monitorNeedsRestart = false;
    _monitorReported = false;
    _monitorRetryDelay = 0;
    // Outstanding answers, watchdogs and retries carry the old number and do nothing when they
    // arrive.
    ++_generation;
    _geometryTimer.reset();
    for (auto& [key, track] : _tracks) {
        track->stop();
    }
    if (_desktopPath && spaceMode()) {
        _desktopPath->stop();
    }
    // Without the old track, a later start builds its picture from nothing, and layout has no
    // stale layer to move.
    if (!spaceMode()) {
        _tracks.clear();
        _ordered.clear();
    }
    // Last, so that a window announced for rendering is withdrawn once the capture has stopped.
    updateRendering();
}
