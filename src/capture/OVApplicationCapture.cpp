/*
 * Keeps a canvas filled with one tile per usable window of a single process, and starts, stops and
 * retries a window capture for each. A repeating timer drives refreshProgramWindows, which checks
 * the process and the first-frame deadlines and then asks for the shareable windows. The answer
 * passes through windowsAnswered to updateWindows, which brings the tiles into line, starts
 * captures that are due and lays out the grid. Tile captures report back through callbacks into
 * the same shared tile state. A refused screen access can stop everything from inside a tile's
 * failure, so _active is looked at again after such calls.
 */
#include "capture/OVApplicationCapture.h"

#include "capture/ApplicationTileLayout.h"
#include "catalogue/Spaces.h"
#include "catalogue/WindowCatalogue.h"
#include "core/Localization.h"
#include "platform/Platform.h"

#include <cmath>
#include <limits>
#include <set>

namespace {
constexpr double kRefreshInterval = 1.0;
// Seconds a tile's capture has to show its first frame. OVCapture sets no watchdog of its own for
// a window source, so the refresh does the checking.
constexpr double kFirstFrameDeadline = 6.0;

double MediaTime() {
    return CurrentPlatform().clock().uptime();
}

std::shared_ptr<OVLayer> MaskingLayer() {
    std::shared_ptr<OVLayer> layer = OVLayer::make();
    layer->setMasksToBounds(true);
    return layer;
}
}  // namespace

std::shared_ptr<OVApplicationCapture> OVApplicationCapture::make(std::shared_ptr<OVSource> source,
                                                                 std::shared_ptr<OVLayer> canvas) {
    // Owned by a shared_ptr from the start, because start and the callbacks use weak_from_this,
    // which yields an empty pointer for an object that no shared_ptr owns.
    return std::shared_ptr<OVApplicationCapture>(
        new OVApplicationCapture(std::move(source), std::move(canvas)));
}

// The base class is initialised first and takes copies of both pointers; only then may they be
// moved into the members. The process is looked up once, here, so that later refreshes have a
// fixed identity to compare with. If none is found, _owner stays empty and the first refresh ends
// the capture.
OVApplicationCapture::OVApplicationCapture(std::shared_ptr<OVSource> source,
                                           std::shared_ptr<OVLayer> canvas)
    : OVCapture(source, canvas), _program(std::move(source)), _canvas(std::move(canvas)) {
    const std::optional<RunningApplication> application = _program->application();
    if (application && application->processID > 0) {
        Workspace& workspace = CurrentPlatform().workspace();
        _owner = workspace.runningApplication(application->processID);
        _ownerStarted = workspace.processStartTime(application->processID);
    }
}

OVApplicationCapture::~OVApplicationCapture() {
    _catalogTimer.reset();
    for (auto& [window, tile] : _tiles) {
        if (tile->capture) {
            tile->capture->stop();
        }
    }
}

void OVApplicationCapture::start() {
    if (_active) {
        return;
    }
    _active = true;
    // Forgets the last text, so that the first status after a restart is reported even if it
    // equals the one from before.
    _message.reset();
    std::weak_ptr<OVCapture> weak = weak_from_this();
    _catalogTimer =
        std::make_unique<RepeatingTimer>(CurrentPlatform().clock(), kRefreshInterval, [weak] {
            if (auto self = std::static_pointer_cast<OVApplicationCapture>(weak.lock())) {
                self->refreshProgramWindows();
            }
        });
    // The timer first fires after a full interval; this call asks for the windows without that
    // wait.
    refreshProgramWindows();
}

// Leaves the tiles, their layers and the order in place, and resets the retry state so that the
// next start may try the tiles at once. Also reached through stopForCaptureError, in the midst of
// a refresh or a tile's failure.
void OVApplicationCapture::stop() {
    _enumerating = false;
    _active = false;
    // An answer still on its way carries the old number, and windowsAnswered drops it. That is why
    // _enumerating can be cleared above without two answers being taken.
    ++_epoch;
    _catalogTimer.reset();
    for (auto& [window, tile] : _tiles) {
        tile->holdFrameAndStop();
        tile->retryAt = 0;
        tile->failures = 0;
        tile->failureText.clear();
    }
}

// Decides whether the process found at construction is still there. One that was not found, is
// this very process, has terminated or was replaced under the same number counts as gone. A start
// time or identifier missing on either side proves nothing and does not end the capture.
bool OVApplicationCapture::ownerGone() const {
    if (!_owner) {
        return true;
    }
    Workspace& workspace = CurrentPlatform().workspace();
    const ProcessID pid = _owner->processIdentifier;
    if (pid == workspace.currentProcessIdentifier()) {
        return true;
    }
    const std::optional<WorkspaceApplication> now = workspace.runningApplication(pid);
    if (!now) {
        return true;  // terminated
    }
    // The number handed to another process. An application without windows reports no
    // identifier, so only two known identifiers are compared.
    const std::optional<ProcessStartTime> started = workspace.processStartTime(pid);
    if (_ownerStarted && started && *started != *_ownerStarted) {
        return true;
    }
    return !now->bundleIdentifier.isEmpty() && !_owner->bundleIdentifier.isEmpty() &&
           now->bundleIdentifier != _owner->bundleIdentifier;
}

void OVApplicationCapture::clearCanvas() {
    for (auto& [window, tile] : _tiles) {
        tile->layer->removeFromSuperlayer();
        if (tile->pendingLayer) {
            tile->pendingLayer->removeFromSuperlayer();
        }
    }
    _tiles.clear();
    _order.clear();
}

void OVApplicationCapture::refreshProgramWindows() {
    if (!_active) {
        return;
    }
    if (ownerGone()) {
        // stop comes first because clearCanvas drops the tiles without stopping their captures.
        // The text goes through status, which, unlike reportTileStatus, still reports once _active
        // is false.
        stop();
        clearCanvas();
        status(T(QStringLiteral("Application closed")));
        return;
    }
    const double now = MediaTime();
    // A copy: a failure may change the tiles.
    const auto tiles = _tiles;
    for (const auto& [window, tile] : tiles) {
        // A deadline of 0 means that no frame is awaited. A capture started at 100 s has until 106
        // s, and the first refresh at or after that counts it as failed.
        if (tile->firstFrameDeadline > 0 && now >= tile->firstFrameDeadline) {
            tileFailed(tile, std::nullopt);  // the first frame never came
            if (!_active) {
                return;
            }
        }
    }
    // One request at a time: while an answer is outstanding, ticks still check the owner and the
    // deadlines but do not ask again.
    if (_enumerating) {
        return;
    }
    _enumerating = true;
    const unsigned long long epoch = _epoch;
    std::weak_ptr<OVCapture> weak = weak_from_this();
    Shareable([weak, epoch](std::optional<ShareableContent> content, MaybeError error) {
        if (auto self = std::static_pointer_cast<OVApplicationCapture>(weak.lock())) {
            self->windowsAnswered(epoch, std::move(content), std::move(error));
        }
    });
}

void OVApplicationCapture::windowsAnswered(unsigned long long epoch,
                                           std::optional<ShareableContent> content,
                                           MaybeError error) {
    // A stale answer leaves _enumerating alone, since the flag may belong to a newer request made
    // after a restart.
    if (epoch != _epoch || !_active) {
        return;
    }
    _enumerating = false;
    if (content && !error) {
        if (ownerGone()) {
            refreshProgramWindows();  // ends the capture
            return;
        }
        updateWindows(content->windows);
        return;
    }
    if (!stopForCaptureError(error)) {
        status(error && !error->localizedDescription.isEmpty()
                   ? error->localizedDescription
                   : T(QStringLiteral("Source unavailable")));
    }
}

// Works in a fixed order: drop the tiles whose windows are gone, start those that are due, then
// renew the layers, the grid and the status. _owner is dereferenced without a test; that holds
// because windowsAnswered calls this only after ownerGone has returned false.
void OVApplicationCapture::updateWindows(const std::vector<ShareableWindow>& windows) {
    const std::optional<RunningApplication> application = _program->application();
    const QString bundle = application ? application->bundleIdentifier : QString();
    const std::set<SpaceID> visible = OVVisibleSpaces();
    const ProcessID pid = _owner->processIdentifier;
    const bool hidden = CurrentPlatform().workspace().isApplicationHidden(pid);

    // Keyed by window number, which gives the ascending tile order; a number listed twice keeps
    // its first entry.
    std::map<WindowID, ShareableWindow> wanted;
    for (const ShareableWindow& w : windows) {
        if (!OVSelectableWindow(w) || !w.owningApplication ||
            w.owningApplication->processID != pid) {
            continue;
        }
        if (!bundle.isEmpty() && w.owningApplication->bundleIdentifier != bundle) {
            continue;
        }
        if (OVWindowIsAvailable(w, visible, hidden)) {
            wanted.emplace(w.windowID, w);
        }
    }
    std::vector<WindowID> order;
    for (const auto& [id, w] : wanted) {
        order.push_back(id);  // ascending window number
    }

    for (auto it = _tiles.begin(); it != _tiles.end();) {
        if (wanted.count(it->first) > 0) {
            ++it;
            continue;
        }
        std::shared_ptr<OVApplicationTile> gone = it->second;
        it = _tiles.erase(it);
        gone->holdFrameAndStop();
        gone->heldCapture.reset();
    }

    const double now = MediaTime();
    const QSizeF canvas = _canvas->frame().size();
    for (WindowID id : order) {
        const ShareableWindow& w = wanted.at(id);
        std::shared_ptr<OVApplicationTile>& slot = _tiles[id];
        if (!slot) {
            slot = std::make_shared<OVApplicationTile>();
            slot->layer = MaskingLayer();
        }
        std::shared_ptr<OVApplicationTile> tile = slot;
        // It takes a change from off screen to on screen. A window that stays visible after its
        // fourth failure keeps the infinite retryAt, which the test below does not pass.
        if (!tile->wasOnScreen && w.isOnScreen && std::isinf(tile->retryAt)) {
            tile->failures = 0;  // back on screen: fresh tries for a tile that gave up
            tile->retryAt = 0;
        }
        tile->wasOnScreen = w.isOnScreen;
        if (!tile->capture && now >= tile->retryAt) {
            // The scale is set when a capture starts, from the number of tiles at that moment; a
            // capture already running keeps its own as others come and go.
            startTile(tile, w, TileCaptureScale(canvas.width(), w.frame.width(), order.size()));
            if (!_active) {
                return;
            }
        }
    }

    // The new list replaces the sublayers, so this is also where the layers of dropped tiles leave
    // the canvas.
    if (order != _order) {
        _order = order;
        std::vector<std::shared_ptr<OVLayer>> layers;
        for (WindowID id : _order) {
            layers.push_back(_tiles.at(id)->layer);
        }
        _canvas->setSublayers(std::move(layers));
    }
    layout();
    reportTileStatus();
}

// Gives the tile a Window source of its own and an OVCapture to draw it. The callbacks are set
// before start, because OVCapture hands windowFirstFrame and windowFailure to its track at that
// point.
void OVApplicationCapture::startTile(const std::shared_ptr<OVApplicationTile>& tile,
                                     const ShareableWindow& window, double scale) {
    auto source = std::make_shared<OVSource>();
    source->setKind(OVSourceKind::Window);
    source->setName(window.title);
    source->setWindow(window);
    source->setSize(window.frame.size());
    source->setCaptureScale(scale);
    tile->source = source;

    std::shared_ptr<OVLayer> target = tile->layer;
    // The old picture stays in the tile's layer while the new capture draws into one outside the
    // canvas; windowFirstFrame then swaps the two.
    if (tile->heldCapture) {
        tile->pendingLayer = MaskingLayer();
        tile->pendingLayer->setFrame(tile->layer->frame());
        target = tile->pendingLayer;
    }
    std::shared_ptr<OVCapture> capture = OVCapture::make(source, target);
    capture->setFps(fps());
    capture->setKeepsRendering(keepsRendering());
    tile->firstFrameDeadline = MediaTime() + kFirstFrameDeadline;

    std::weak_ptr<OVCapture> weakSelf = weak_from_this();
    std::weak_ptr<OVApplicationTile> weakTile = tile;
    std::weak_ptr<OVCapture> weakCapture = capture;
    // Compares the captures as well as finding the tile: a late report from a capture that has
    // since been replaced must not count against the new one.
    capture->windowFailure = [weakSelf, weakTile, weakCapture](MaybeError error) {
        auto self = std::static_pointer_cast<OVApplicationCapture>(weakSelf.lock());
        auto t = weakTile.lock();
        if (self && t && t->capture && t->capture == weakCapture.lock()) {
            self->tileFailed(t, std::move(error));
        }
    };
    capture->windowFirstFrame = [weakSelf, weakTile, weakCapture] {
        auto self = std::static_pointer_cast<OVApplicationCapture>(weakSelf.lock());
        auto t = weakTile.lock();
        if (!self || !t || !self->_active || !t->capture || t->capture != weakCapture.lock()) {
            return;
        }
        t->firstFrameDeadline = 0;
        t->showingCurrent = true;
        t->failures = 0;
        t->retryAt = 0;
        t->failureText.clear();
        // Exchanges the layer at the same position, so _order stays valid, and lets go of the held
        // picture only after the new one is in the canvas.
        if (t->pendingLayer) {
            std::vector<std::shared_ptr<OVLayer>> layers = self->_canvas->sublayers();
            for (auto& layer : layers) {
                if (layer == t->layer) {
                    layer = t->pendingLayer;
                }
            }
            self->_canvas->setSublayers(std::move(layers));
            t->layer = std::move(t->pendingLayer);
            t->pendingLayer.reset();
            t->heldCapture.reset();
        }
        self->reportTileStatus();
    };
    capture->frameShown = [weakSelf](double changed, double shown) {
        auto self = weakSelf.lock();
        if (self && self->frameShown) {
            self->frameShown(changed, shown);
        }
    };
    // Assigned before it starts, so that a failure reported at once finds it.
    tile->capture = capture;
    capture->start();
}

void OVApplicationCapture::tileFailed(const std::shared_ptr<OVApplicationTile>& tile,
                                      MaybeError error) {
    if (!_active || !tile->capture) {
        return;
    }
    if (stopForCaptureError(error)) {
        return;
    }
    tile->holdFrameAndStop();
    tile->failures += 1;
    // A third failure at 50 s gives a retryAt of 54. The fourth adds infinity, which updateWindows
    // recognises with isinf.
    tile->retryAt = MediaTime() + TileRetryDelay(tile->failures);
    tile->failureText = error && !error->localizedDescription.isEmpty()
                            ? error->localizedDescription
                            : T(QStringLiteral("Source unavailable"));
    reportTileStatus();
}

// One tile with a current picture is enough to clear the text. Otherwise the failure text of the
// highest window number that has one is shown, or an empty text while first frames are awaited.
void OVApplicationCapture::reportTileStatus() {
    if (!_active) {
        return;
    }
    if (_tiles.empty()) {
        status(T(QStringLiteral("No windows to display")));
        return;
    }
    QString text;
    for (const auto& [window, tile] : _tiles) {
        if (tile->showingCurrent) {
            status(QString());
            return;
        }
        if (!tile->failureText.isEmpty()) {
            text = tile->failureText;
        }
    }
    status(text);
}

void OVApplicationCapture::status(const QString& text) {
    if (_message && *_message == text) {
        return;
    }
    _message = text;
    say(text);
}

void OVApplicationCapture::layout() {
    const QSizeF bounds = _canvas->frame().size();
    std::vector<QSizeF> sizes;
    std::vector<std::shared_ptr<OVApplicationTile>> shown;
    for (WindowID id : _order) {
        auto found = _tiles.find(id);
        if (found == _tiles.end()) {
            continue;  // dropped during this refresh; the new order comes with it
        }
        shown.push_back(found->second);
        const std::shared_ptr<OVApplicationTile>& tile = found->second;
        // The tile's capture updates the size in this source when the window is resized, so the
        // grid follows at the next layout.
        sizes.push_back(tile->source ? tile->source->size() : tile->layer->frame().size());
    }
    const TileGrid grid = LayoutTiles(sizes, bounds);
    // Runs over the cells, not the tiles: empty bounds give no cells, and the layers then keep
    // their frames.
    for (std::size_t k = 0; k < grid.cells.size(); ++k) {
        const std::shared_ptr<OVApplicationTile>& tile = shown[k];
        tile->layer->setFrame(grid.cells[k]);
        if (tile->pendingLayer) {
            tile->pendingLayer->setFrame(grid.cells[k]);
        }
        if (tile->heldCapture) {
            tile->heldCapture->layout();
        }
        if (tile->capture) {
            tile->capture->layout();
        }
    }
}

// Reaches the captures already running; one started later takes the rate from fps() in startTile.
void OVApplicationCapture::setFps(long long fps) {
    OVCapture::setFps(fps);
    for (auto& [window, tile] : _tiles) {
        if (tile->capture) {
            tile->capture->setFps(fps);
        }
    }
}

void OVApplicationCapture::setKeepsRendering(bool keep) {
    OVCapture::setKeepsRendering(keep);
    for (auto& [window, tile] : _tiles) {
        if (tile->capture) {
            tile->capture->setKeepsRendering(keep);
        }
    }
}
