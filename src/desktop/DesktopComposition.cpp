/*
 * Builds the picture of a desktop, or of a viewport on it, from its wallpaper and its windows' own
 * pictures. After phase checks and a clean-up of the cache, a frame is either composed by the
 * platform in one go or gathered window by window, from fresh reads and the cache, and drawn here.
 * Freshly read pictures are used only if newer window rows still place their windows on the space.
 * In motion, a background task renews cached pictures and hands them back through the serial
 * queue. The cache has no lock, so compose must run on that same queue.
 */
#include "desktop/DesktopComposition.h"

#include "capture/OVCapture.h"
#include "catalogue/Spaces.h"
#include "catalogue/WindowCatalogue.h"
#include "desktop/OVDesktopMotionRenderer.h"
#include "platform/Platform.h"
#include "platform/SerialQueue.h"

#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>

namespace {

// Seconds, counted for each request: a frame that reads several windows one after another can wait
// this long for each of them.
constexpr double kStillAnswerWait = 2.0;
// Moving windows read again in the background per frame, the longest unread first.
constexpr std::size_t kMotionRefreshes = 2;
// Below this many output pixels (640 × 360) the windows' pictures are small, reads of undamaged
// windows are answered from memory, and drawing them here is cheap; above it each window's read
// and the drawing grow with the picture, while the platform composes all of them in one pass.
constexpr long long kPlatformCompositionPixels = 640LL * 360LL;

bool Contains(const std::set<WindowID>& set, WindowID window) {
    return set.count(window) != 0;
}

std::optional<ShareableWindow> HandleOf(const WindowHandles& handles, WindowID window) {
    auto found = handles.find(window);
    return found == handles.end() ? std::nullopt : std::optional<ShareableWindow>(found->second);
}

// Gives 0 for a handle without an owning application, so such a handle matches only a row or cache
// entry that also says 0.
ProcessID ProcessOf(const ShareableWindow& handle) {
    return handle.owningApplication ? handle.owningApplication->processID : 0;
}

// An unknown window gets an empty rectangle. OpaqueRegionOfLayer refuses an empty layer, so such a
// window never ends the front-to-back walk.
QRectF RectOf(const WindowRects& rects, WindowID window) {
    auto found = rects.find(window);
    return found == rects.end() ? QRectF() : found->second;
}

// Starts an image request and waits for its answer, at most kStillAnswerWait; false when none
// came in time. A late answer lands in shared state, never in a frame that has moved on.
bool AwaitImage(const std::function<void(StillImageCompletion)>& start, QImage& image,
                MaybeError& error) {
    // Owned jointly by the waiting call and the completion, because the completion can run after
    // the wait has given up and this function's locals are gone.
    struct Answer {
        std::mutex lock;
        std::condition_variable arrived;
        bool done = false;
        QImage image;
        MaybeError error;
    };
    auto answer = std::make_shared<Answer>();
    start([answer](QImage picture, MaybeError failure) {
        std::lock_guard guard(answer->lock);
        answer->image = std::move(picture);
        answer->error = std::move(failure);
        answer->done = true;
        answer->arrived.notify_all();
    });
    // Taken only after start has returned, so a completion that runs at once on this thread does
    // not deadlock.
    std::unique_lock guard(answer->lock);
    // The predicate covers an answer that came before the wait began and a wake-up without one. On
    // a timeout image and error stay as they were passed in, so the callers here see a null image
    // and no error.
    if (!answer->arrived.wait_for(guard, std::chrono::duration<double>(kStillAnswerWait),
                                  [&] { return answer->done; })) {
        return false;
    }
    image = answer->image;
    error = answer->error;
    return true;
}

// The request's windows composed by the platform at `width` × `height` pixels; none when it
// could not (the error, if any, says why).
QImage ComposeOnPlatform(const DesktopFrameRequest& request, int width, int height,
                         MaybeError& error) {
    DesktopCompositionRequest composition;
    composition.width = width;
    composition.height = height;
    composition.displayID = request.displayID;
    composition.display = request.display;
    // The request's viewport is relative to the display's top left corner, while window rectangles
    // are global. With a display at (1440, 0), a viewport at (100, 50) is asked for at (1540, 50).
    composition.viewport = request.viewport.translated(request.display.topLeft());
    // The platform's own desktop background is the picture the scene was given.
    composition.background = !request.wallpaper.isNull();
    // The request lists its windows from the back to the front, and the layers keep that order.
    for (WindowID window : request.windows) {
        composition.layers.push_back({window, RectOf(request.rects, window)});
    }
    QImage image;
    AwaitImage(
        [&](StillImageCompletion done) {
            CurrentPlatform().capture().composeDesktop(composition, std::move(done));
        },
        image, error);
    return image;
}

}  // namespace

std::optional<WindowRow> LiveWindows::row(WindowID window) const {
    auto found = rows.find(window);
    return found == rows.end() ? std::nullopt : std::optional<WindowRow>(found->second);
}

std::vector<SpaceID> LiveWindows::spacesOf(WindowID window) const {
    auto found = spaces.find(window);
    return found == spaces.end() ? std::vector<SpaceID>() : found->second;
}

// Joins two reads: rows come keyed by window number, spaces by position in the list. If fewer
// space lists come back than windows were asked for, the rest get none and LayerBelongsToSource
// turns them down.
LiveWindows ReadLiveWindows(const std::vector<WindowID>& windows) {
    LiveWindows live;
    live.rows = GeometryForWindowIDs(windows);
    const std::vector<std::vector<SpaceID>> spaces = WindowSpacesOfEach(windows);
    for (std::size_t i = 0; i < windows.size() && i < spaces.size(); ++i) {
        live.spaces[windows[i]] = spaces[i];
    }
    return live;
}

// Decides from one reading of the rows whether a window may be shown as part of a space. Handle
// and row must name the same process, as a window number alone does not prove that both mean the
// same window. A window on spaces 3 and 5 belongs to space 3 only with sharedAllowed; one on space
// 3 alone belongs either way.
bool LayerBelongsToSource(WindowID window, SpaceID space,
                          const std::optional<ShareableWindow>& handle, const LiveWindows& live,
                          bool sharedAllowed) {
    const std::optional<WindowRow> row = live.row(window);
    if (!handle || !row || !row->ownerPID || *row->ownerPID != ProcessOf(*handle)) {
        return false;
    }
    // A stated sharing state of 0 refuses the window; a row that states none passes this test.
    if (row->sharingState && *row->sharingState == 0) {
        return false;
    }
    const std::vector<SpaceID> spaces = live.spacesOf(window);
    if (std::find(spaces.begin(), spaces.end(), space) == spaces.end()) {
        return false;
    }
    return sharedAllowed || spaces.size() == 1;
}

// A foreground space has to be the one on show, judged by OVStableForegroundSpace where
// transitions can be observed and by a plain comparison where they cannot. For a background space
// it is enough that the display is not animating, and the space argument plays no part.
bool SourcePhaseAllowsRegion(DisplayID display, SpaceID space, bool foreground) {
    if (foreground) {
        return OVCanObserveDisplayTransitions() ? OVStableForegroundSpace(display, space)
                                                : CurrentSpace(display) == space;
    }
    return !OVDisplayIsAnimating(display);
}

// Keyed by window number, so the order of the rows does not matter to callers. A window without a
// row is absent from the map, and of two rows with the same number the first is kept.
std::map<WindowID, WindowRow> GeometryForWindowIDs(const std::vector<WindowID>& windows) {
    std::vector<WindowID> reversed(windows.rbegin(), windows.rend());
    std::map<WindowID, WindowRow> rows;
    // Owners, places and sharing are all a frame checks: no titles.
    for (const WindowRow& row : CurrentPlatform().windowServer().windowDescriptions(
             reversed, kWindowListOptionLayoutOnly)) {
        if (row.number) {
            rows.emplace(*row.number, row);
        }
    }
    return rows;
}

// Multiplied as long long so that large sizes do not overflow int. The limit itself is not enough:
// 640 × 360 gives 230400 and false, 1280 × 720 gives 921600 and true.
bool DesktopWorthPlatformComposition(int width, int height) {
    return (long long)width * height > kPlatformCompositionPixels;
}

// Blocks until the picture comes or the wait runs out. Missing support for still capture and a
// timeout both give a null image without an error, so callers must test the image and not just the
// error.
QImage CopyIndependentImage(const ShareableWindow& window, const QSizeF& points, double scale,
                            MaybeError& error) {
    CaptureService& service = CurrentPlatform().capture();
    if (!service.hasStillCapture()) {
        return {};
    }
    StreamConfiguration configuration;
    // Points become pixels, at least 2 each way: 300.4 points at scale 2 give 601, and an empty
    // rectangle gives 2 × 2.
    configuration.width = std::max(2, int(std::lround(points.width() * scale)));
    configuration.height = std::max(2, int(std::lround(points.height() * scale)));
    configuration.showsCursor = false;
    configuration.ignoreShadowsSingleWindow = service.supportsIgnoreShadowsSingleWindow();
    QImage image;
    AwaitImage(
        [&](StillImageCompletion done) {
            service.captureImage(ContentFilter::independentWindow(window), configuration,
                                 std::move(done));
        },
        image, error);
    return image;
}

// Reads several windows at the same time, so the wait is about that of the slowest and not the
// sum. A window without a handle still gets an entry, with a null image; an empty list gives an
// empty map.
std::map<WindowID, IndependentRead> ReadIndependentLayers(const std::vector<WindowID>& windows,
                                                          const WindowHandles& handles,
                                                          const WindowRects& rects, double scale) {
    std::map<WindowID, IndependentRead> results;
    auto readOne = [&](WindowID window) {
        IndependentRead read;
        if (std::optional<ShareableWindow> handle = HandleOf(handles, window)) {
            read.image =
                CopyIndependentImage(*handle, RectOf(rects, window).size(), scale, read.error);
        }
        return read;
    };
    if (windows.size() == 1) {
        results.emplace(windows.front(), readOne(windows.front()));
        return results;
    }
    std::vector<std::future<IndependentRead>> reads;
    reads.reserve(windows.size());
    for (WindowID window : windows) {
        reads.push_back(std::async(std::launch::async, readOne, window));
    }
    // Collecting the futures before returning also keeps the references held by readOne valid for
    // as long as its threads run.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        results.emplace(windows[i], reads[i].get());
    }
    return results;
}

// Tells whether a window's picture hides what is behind it in the region: each picture pixel there
// must have full alpha. Doubtful cases count as not opaque, which costs no more than reading
// further windows. For a layer of 100 × 50 at (10, 10) with a 200 × 100 picture, a region of 30 ×
// 10 at (20, 20) covers 60 × 20 pixels from (20, 20).
bool OpaqueRegionOfLayer(const QImage& image, const QRectF& layer, const QRectF& region) {
    if (image.isNull() || layer.isEmpty() || !layer.contains(region)) {
        return false;
    }
    if (!image.hasAlphaChannel()) {
        return true;
    }
    const double sx = image.width() / layer.width();
    const double sy = image.height() / layer.height();
    const QRectF pixels((region.x() - layer.x()) * sx, (region.y() - layer.y()) * sy,
                        region.width() * sx, region.height() * sy);
    // Rounded outward, then kept inside the picture: a frame edge must not read past it.
    const QRect cut = pixels.toAlignedRect().intersected(image.rect());
    if (cut.isEmpty()) {
        return false;
    }
    // Both ARGB32 formats keep alpha in the same bits and are read as they are; another format
    // must be converted first, or the scan lines would be misread as QRgb.
    const QImage argb = image.format() == QImage::Format_ARGB32_Premultiplied ||
                                image.format() == QImage::Format_ARGB32
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = cut.top(); y <= cut.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = cut.left(); x <= cut.right(); ++x) {
            if (qAlpha(line[x]) != 255) {
                return false;
            }
        }
    }
    return true;
}

// Paints in points relative to the display, which the painter's transform turns into output
// pixels. The order must start with the rearmost window, since later pictures cover earlier ones.
QImage RasterizeDesktop(const std::vector<WindowID>& order, const WindowImages& images,
                        const WindowRects& rects, const QImage& wallpaper, int width, int height,
                        const QRectF& display, const QRectF& viewport) {
    QImage frame(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Set before the translation, so a point is first shifted by the viewport's corner and then
    // scaled. With a viewport 100 wide at x 50 and a frame 200 wide, point 50 lands on pixel 0 and
    // point 150 on 200. An empty viewport is left unscaled to avoid a division by zero.
    if (viewport.width() > 0 && viewport.height() > 0) {
        painter.scale(frame.width() / viewport.width(), frame.height() / viewport.height());
    }
    painter.translate(-viewport.x(), -viewport.y());
    const QRectF local(0, 0, display.width(), display.height());
    painter.fillRect(local, Qt::black);
    // The larger ratio makes the wallpaper cover the display without changing its shape, and
    // centring splits the overhang evenly. A 1000 × 1000 picture on a 1000 × 500 display gets fill
    // 1 and starts at y -250.
    if (!wallpaper.isNull() && wallpaper.width() > 0 && wallpaper.height() > 0) {
        const double fill =
            std::max(local.width() / wallpaper.width(), local.height() / wallpaper.height());
        QRectF placed(0, 0, wallpaper.width() * fill, wallpaper.height() * fill);
        placed.moveCenter(local.center());
        painter.drawImage(placed, wallpaper);
    }
    for (WindowID window : order) {
        auto image = images.find(window);
        auto rect = rects.find(window);
        // A window without a picture or a place is left out and does not fail the frame.
        if (image == images.end() || image->second.isNull() || rect == rects.end()) {
            continue;
        }
        painter.drawImage(rect->second.translated(-display.topLeft()), image->second);
    }
    painter.end();
    return frame;
}

// The epoch is read here and never changed. The queue is held weakly, so the composer does not
// keep it alive; once it is gone no background refresh starts.
DesktopComposer::DesktopComposer(std::shared_ptr<const std::atomic<unsigned>> epoch,
                                 std::weak_ptr<SerialQueue> queue)
    : _epoch(std::move(epoch)), _queue(std::move(queue)) {}

DesktopComposer::~DesktopComposer() = default;

std::vector<WindowID> DesktopComposer::cachedWindows() const {
    std::vector<WindowID> windows;
    for (const auto& [window, entry] : _cache) {
        windows.push_back(window);
    }
    return windows;
}

// A request carries the epoch it was made under, and any difference means its answer is no longer
// wanted. It is tested again and again because a single read can take seconds.
bool DesktopComposer::stale(const DesktopFrameRequest& request) const {
    return _epoch->load() != request.epoch;
}

// A quiet frame skips only the phase test; the epoch, the capture permission and the session count
// for both kinds.
bool DesktopComposer::phaseFails(const DesktopFrameRequest& request, bool quiet) const {
    if (!quiet && !SourcePhaseAllowsRegion(request.displayID, request.space, request.foreground)) {
        return true;
    }
    return stale(request) || !CurrentPlatform().capture().preflightScreenCaptureAccess() ||
           SessionUnavailable();
}

// Drops the cached pictures that cannot serve this request, and has to run before compose looks
// any of them up.
void DesktopComposer::upkeep(const DesktopFrameRequest& request) {
    const std::set<WindowID> composing(request.windows.begin(), request.windows.end());
    for (auto it = _cache.begin(); it != _cache.end();) {
        const WindowID window = it->first;
        const Entry& entry = it->second;
        const QRectF rect = RectOf(request.rects, window);
        const bool frozen = Contains(request.frozen, window);
        // In motion, a live window that is not frozen keeps its picture while scale and size are
        // unchanged, wherever it has moved. Otherwise the stored frame must equal the new
        // rectangle: an 800 × 600 window going from x 100 to 140 keeps its entry in motion and
        // loses it in a still frame.
        const bool needsRefreshing =
            !(request.motion && !frozen && Contains(request.live, window) &&
              entry.scale == request.scale && entry.frame.size() == rect.size());
        const std::optional<ShareableWindow> handle = HandleOf(request.handles, window);
        // Frozen windows stay cached even when this request does not compose them. The handle is
        // tested first because the next condition dereferences it; an entry from another process
        // is dropped.
        const bool wanted = handle && (Contains(composing, window) || frozen);
        const bool keep =
            wanted && entry.pid == ProcessOf(*handle) && (!needsRefreshing || entry.frame == rect);
        it = keep ? std::next(it) : _cache.erase(it);
    }
}

// Produces one frame, or a result without an image when the request is out of date or a window
// cannot be verified. Freshly read pictures enter the cache only after the last check, so a
// dropped frame adds nothing to it.
DesktopFrameResult DesktopComposer::compose(const DesktopFrameRequest& request) {
    DesktopFrameResult result;
    const QRectF wholeDisplay(0, 0, request.display.width(), request.display.height());
    const bool wholeView = request.viewport == wholeDisplay;
    const bool quiet = wholeView && !request.motion && request.regionWindows.empty();
    if (phaseFails(request, quiet)) {
        return result;
    }
    upkeep(request);

    const LiveWindows rows = ReadLiveWindows(request.windows);
    const bool observable = OVCanObserveDisplayTransitions();
    // In an audit, frozen windows on two or more spaces are not simply taken from the cache; this
    // needs a stable foreground space.
    const bool auditStable = request.auditShared && request.foreground &&
                             OVStableForegroundSpace(request.displayID, request.space);
    // Says whether a window on several spaces may be taken: not for a background space, and for a
    // foreground one whenever transitions can be observed. Where they cannot, a region window must
    // be on this space alone.
    auto sharedAllowed = [&](WindowID window) {
        if (!request.foreground || observable) {
            return request.foreground;
        }
        return !Contains(request.regionWindows, window);
    };
    auto belongs = [&](WindowID window, const LiveWindows& from, bool shared) {
        return LayerBelongsToSource(window, request.space, HandleOf(request.handles, window), from,
                                    shared);
    };
    auto cached = [&](WindowID window) -> QImage {
        auto found = _cache.find(window);
        return found == _cache.end() ? QImage() : found->second.image;
    };
    const QRectF global = request.viewport.translated(request.display.topLeft());
    // The current space is compared directly because phaseFails leaves out the phase test for
    // quiet frames.
    auto checksFail = [&] {
        return stale(request) ||
               (request.foreground && CurrentSpace(request.displayID) != request.space) ||
               phaseFails(request, quiet);
    };
    const int width = std::max(1, int(std::lround(request.scale * request.viewport.width())));
    const int height = std::max(1, int(std::lround(request.scale * request.viewport.height())));

    // Which path a frame takes: a quiet frame (whole view, nothing moving, no region windows)
    // of a big picture whose every window would be read afresh is composed by the platform in
    // one go; small pictures, frames served in part from cached pictures and every other frame
    // read each window and draw them here. The walk and the checks are the same for both; a
    // platform frame that fails its verification or its composition falls back to the reads.
    if (quiet && DesktopWorthPlatformComposition(width, height) &&
        CurrentPlatform().capture().hasDesktopComposition()) {
        bool eligible = true;
        std::set<WindowID> shared;
        // One window that would not be read afresh, or does not belong, ends the loop and rules
        // the platform out. A frozen window outside the audit qualifies only if it is live and has
        // no cached picture. A request without windows stays eligible.
        for (auto it = request.windows.rbegin(); eligible && it != request.windows.rend(); ++it) {
            const WindowID window = *it;
            const bool frozen = Contains(request.frozen, window);
            const bool live = Contains(request.live, window);
            const bool audited = frozen && auditStable && rows.spacesOf(window).size() >= 2;
            if (audited) {
                shared.insert(window);
            }
            const bool readAfresh = (frozen && !audited) ? cached(window).isNull() && live : live;
            eligible = readAfresh && belongs(window, rows, sharedAllowed(window));
        }
        if (eligible) {
            if (stale(request)) {
                return {};
            }
            MaybeError error;
            const QImage frame = ComposeOnPlatform(request, width, height, error);
            // A stop by the user ends the frame here, because falling back to the reads would ask
            // for capture again.
            if (UserStoppedCapture(error)) {
                result.error = error;
                return result;
            }
            // Composing may have taken up to two seconds, so the windows are judged by new rows
            // and not by those that made the frame eligible.
            const LiveWindows now = ReadLiveWindows(request.windows);
            const bool verified =
                !frame.isNull() &&
                std::all_of(request.windows.begin(), request.windows.end(), [&](WindowID window) {
                    return belongs(window, now, sharedAllowed(window)) &&
                           (!Contains(shared, window) ||
                            OVStableForegroundSpace(request.displayID, request.space));
                });
            if (verified) {
                if (checksFail()) {
                    return {};
                }
                // Drawn elsewhere from pictures this side never saw, so only its pixels tell
                // that it is the frame on show; showing it again would be a change on screen
                // of its own and keep the producer from resting.
                _lastSignature.clear();
                // With signature and frame both gone, the next frame drawn here cannot count as
                // unchanged.
                _lastFrame = QImage();
                result.unchanged = frame == _lastPlatformFrame;
                _lastPlatformFrame = frame;
                result.image = frame;
                return result;
            }
        }
    }

    WindowImages fresh;                // read in this frame
    std::set<WindowID> shared;         // still windows read again in an audit
    std::vector<WindowID> motionList;  // moving windows served from the cache
    std::map<WindowID, IndependentRead> batch;
    std::vector<WindowID> composed;  // front to back
    std::optional<WindowID> stopper;

    // Goes from front to back so that a partial view can stop at the first window that hides the
    // rest; the windows behind it are then never read.
    for (auto it = request.windows.rbegin(); it != request.windows.rend(); ++it) {
        const WindowID window = *it;
        if (stale(request)) {
            return {};
        }
        const bool frozen = Contains(request.frozen, window);
        const bool live = Contains(request.live, window);
        const bool region = Contains(request.regionWindows, window);
        bool readAfresh = false;
        if (frozen && auditStable && rows.spacesOf(window).size() >= 2) {
            shared.insert(window);
            readAfresh = live;
        } else if (frozen) {
            readAfresh = cached(window).isNull() && live;
        } else if (!request.motion) {
            readAfresh = live;
        } else {
            // One window that is not live, differs in size from the request or is also on another
            // space voids the whole motion frame. Its position is not compared, as a moving window
            // changes it.
            const std::optional<WindowRow> row = rows.row(window);
            const QRectF rect = RectOf(request.rects, window);
            if (!live || !row || !row->bounds || row->bounds->size() != rect.size() ||
                !belongs(window, rows, false)) {
                return {};
            }
            // A cached picture at the right scale serves at once and may be renewed after the
            // frame, so motion waits only for windows that have none.
            auto entry = _cache.find(window);
            if (entry != _cache.end() && entry->second.updated > 0 &&
                entry->second.scale == request.scale) {
                motionList.push_back(window);
            } else {
                readAfresh = true;
            }
        }
        if (readAfresh && belongs(window, rows, sharedAllowed(window))) {
            // Still windows outside the regions, and frozen ones where transitions can be
            // observed, are read alone. The others go through the batch, which can fetch the
            // window behind at the same time.
            const bool single = (!request.motion && !region) || (frozen && observable);
            IndependentRead read;
            if (single) {
                if (std::optional<ShareableWindow> handle = HandleOf(request.handles, window)) {
                    read.image = CopyIndependentImage(*handle, RectOf(request.rects, window).size(),
                                                      request.scale, read.error);
                    ++_reads;
                }
            } else {
                // A window already fetched together with the one in front of it is not read twice.
                if (batch.count(window) == 0) {
                    std::vector<WindowID> pair{window};
                    auto behind = std::next(it);
                    if (behind != request.windows.rend()) {
                        const WindowID next = *behind;
                        const bool nextShared = request.foreground && observable;
                        // The window behind joins only as a live, unfrozen region window that
                        // belongs here. In a partial view it stays out if its rectangle contains
                        // the whole viewport.
                        if (Contains(request.regionWindows, next) &&
                            !Contains(request.frozen, next) && Contains(request.live, next) &&
                            belongs(next, rows, nextShared) &&
                            (wholeView || !RectOf(request.rects, next).contains(global))) {
                            pair.push_back(next);
                        }
                    }
                    auto reads =
                        ReadIndependentLayers(pair, request.handles, request.rects, request.scale);
                    _reads += reads.size();
                    for (const auto& [id, answer] : reads) {
                        if (UserStoppedCapture(answer.error)) {
                            result.error = answer.error;
                            return result;
                        }
                    }
                    batch.insert(reads.begin(), reads.end());
                }
                read = batch[window];
            }
            if (UserStoppedCapture(read.error)) {
                result.error = read.error;
                return result;
            }
            // An ordinary failure does not end the frame by itself: a cached picture can stand in,
            // and the result may then hold both an image and an error.
            if (!read.image.isNull()) {
                fresh[window] = read.image;
            } else if (read.error) {
                result.error = read.error;
            }
        }
        const QImage image = fresh.count(window) ? fresh[window] : cached(window);
        if (image.isNull()) {
            return {result.image, result.error};
        }
        composed.push_back(window);
        // Remembered because the windows behind it stay unread, which matters if this picture is
        // rejected later.
        if (!wholeView && OpaqueRegionOfLayer(image, RectOf(request.rects, window), global)) {
            stopper = window;
            break;
        }
    }

    // Verification against fresh rows: a window that left the desktop meanwhile is not shown.
    std::vector<WindowID> checked;
    for (const auto& [window, image] : fresh) {
        checked.push_back(window);
    }
    checked.insert(checked.end(), motionList.begin(), motionList.end());
    const LiveWindows now = ReadLiveWindows(checked);
    // These windows were served from the cache and have nothing else to fall back on, so one that
    // changed its size or space voids the frame.
    for (WindowID window : motionList) {
        const std::optional<WindowRow> row = now.row(window);
        if (!belongs(window, now, false) || !row || !row->bounds ||
            row->bounds->size() != RectOf(request.rects, window).size()) {
            return {};
        }
    }
    for (auto it = fresh.begin(); it != fresh.end();) {
        const WindowID window = it->first;
        bool ok = belongs(window, now, sharedAllowed(window));
        if (ok && Contains(shared, window)) {
            ok = OVStableForegroundSpace(request.displayID, request.space);
        }
        if (ok) {
            ++it;
            continue;
        }
        const QImage fallback = cached(window);
        if (fallback.isNull()) {
            return {};
        }
        // The windows behind the stopper were never read. If its older picture is not opaque over
        // the viewport, what should show through is unknown, so there is no frame.
        if (stopper == window &&
            !OpaqueRegionOfLayer(fallback, RectOf(request.rects, window), global)) {
            return {};
        }
        it = fresh.erase(it);  // rejected pictures are neither shown nor kept
    }

    if (checksFail()) {
        return {};
    }
    WindowImages images;
    for (WindowID window : composed) {
        images[window] = fresh.count(window) ? fresh[window] : cached(window);
    }
    const std::vector<WindowID> order(composed.rbegin(), composed.rend());
    // The platform hands back the very same picture for a window nothing was drawn into: when
    // every picture and place is as before, the frame is too, and nobody needs to draw it again.
    std::vector<qint64> signature{width, height, request.wallpaper.cacheKey(),
                                  qint64(std::llround(request.viewport.x() * 64)),
                                  qint64(std::llround(request.viewport.y() * 64))};
    // Each window adds six numbers in drawing order, so adding, removing or restacking windows
    // changes the signature. Places count in steps of 1/64 point: 10.5 becomes 672, and a much
    // smaller shift can go unnoticed.
    for (WindowID window : order) {
        const QRectF rect = RectOf(request.rects, window);
        signature.insert(
            signature.end(),
            {qint64(window), images[window].cacheKey(), qint64(std::llround(rect.x() * 64)),
             qint64(std::llround(rect.y() * 64)), qint64(std::llround(rect.width() * 64)),
             qint64(std::llround(rect.height() * 64))});
    }
    const bool same = signature == _lastSignature && !_lastFrame.isNull();
    QImage frame;
    if (same) {
        frame = _lastFrame;
    } else if (request.motion && wholeView) {
        if (!_motionRenderer) {
            _motionRenderer = std::make_unique<OVDesktopMotionRenderer>();
        }
        // The last two arguments are output pixels per point. A null frame from the renderer is
        // not final: RasterizeDesktop then draws the same pictures.
        frame = _motionRenderer->render(
            images, request.rects, order, request.wallpaper, request.display, request.viewport,
            width / request.viewport.width(), height / request.viewport.height());
        _motionFrames += frame.isNull() ? 0 : 1;
    }
    if (frame.isNull()) {
        frame = RasterizeDesktop(order, images, request.rects, request.wallpaper, width, height,
                                 request.display, request.viewport);
    }
    // Drawing takes time too, so the request is tested once more before anything is stored or
    // shown.
    if (checksFail() || frame.isNull()) {
        return {};
    }
    // Pictures that came from the cache are not stored again, as that would give them a new time
    // and serial although nothing was read.
    for (const auto& [window, image] : fresh) {
        const std::optional<ShareableWindow> handle = HandleOf(request.handles, window);
        store(window, image, RectOf(request.rects, window), handle ? ProcessOf(*handle) : 0,
              request.scale);
    }
    _lastSignature = std::move(signature);
    _lastFrame = frame;
    result.unchanged = same;
    result.image = std::move(frame);
    refreshSurfacesDuringMotion(motionList, request);
    return result;
}

// Replaces the whole entry and numbers it anew. The serial lets motionRefreshed tell whether the
// entry it asked about is still the same one.
void DesktopComposer::store(WindowID window, const QImage& image, const QRectF& frame,
                            ProcessID pid, double scale) {
    _cache[window] = Entry{image, frame, pid, CurrentPlatform().clock().uptime(), scale, ++_serial};
}

// Renews a few cached pictures off the queue, one refresh at a time. Of three windows last read at
// 5, 3 and 4 seconds, those from 3 and 4 are read now and the one from 5 comes first next time.
void DesktopComposer::refreshSurfacesDuringMotion(const std::vector<WindowID>& moving,
                                                  const DesktopFrameRequest& request) {
    std::shared_ptr<SerialQueue> queue = _queue.lock();
    if (moving.empty() || _motionRefreshBusy || !queue) {
        return;
    }
    std::vector<WindowID> oldest = moving;
    // Indexing the cache would insert a missing entry, but the moving windows were served from it
    // in this very frame and so have one.
    std::stable_sort(oldest.begin(), oldest.end(), [this](WindowID a, WindowID b) {
        return _cache[a].updated < _cache[b].updated;
    });
    oldest.resize(std::min(oldest.size(), kMotionRefreshes));
    MotionRefresh refresh;
    refresh.windows = oldest;
    // Marked as read now, so that the next refresh takes the next ones.
    const double now = CurrentPlatform().clock().uptime();
    for (WindowID window : oldest) {
        Entry& entry = _cache[window];
        entry.updated = now;
        // Marking the time leaves the serial alone, so the answer can still be matched to this
        // entry.
        refresh.entries[window] = entry.serial;
        // A missing handle would throw here; moving windows have passed LayerBelongsToSource,
        // which demands one.
        refresh.handles[window] = request.handles.at(window);
        refresh.rects[window] = RectOf(request.rects, window);
    }
    refresh.scale = request.scale;
    refresh.display = request.displayID;
    refresh.space = request.space;
    refresh.foreground = request.foreground;
    refresh.epoch = request.epoch;
    _motionRefreshBusy = true;

    // Weak, so a read under way does not keep the composer alive. The composer must be owned by a
    // shared_ptr, or this pointer is empty.
    std::weak_ptr<DesktopComposer> weak = weak_from_this();
    std::weak_ptr<SerialQueue> weakQueue = queue;
    std::shared_ptr<const std::atomic<unsigned>> epoch = _epoch;
    // The pool thread works on copies and the atomic epoch and does not touch the composer's
    // members.
    QThreadPool::globalInstance()->start([weak, weakQueue, epoch, refresh] {
        std::map<WindowID, IndependentRead> results;
        if (epoch->load() == refresh.epoch && !SessionUnavailable() &&
            CurrentPlatform().capture().preflightScreenCaptureAccess() &&
            SourcePhaseAllowsRegion(refresh.display, refresh.space, refresh.foreground)) {
            const LiveWindows live = ReadLiveWindows(refresh.windows);
            std::vector<WindowID> readable;
            for (WindowID window : refresh.windows) {
                const std::optional<WindowRow> row = live.row(window);
                // This test fails for a window without a row, so the row can be dereferenced after
                // it.
                if (LayerBelongsToSource(window, refresh.space, HandleOf(refresh.handles, window),
                                         live, false) &&
                    row->bounds && row->bounds->size() == RectOf(refresh.rects, window).size()) {
                    readable.push_back(window);
                }
            }
            results =
                ReadIndependentLayers(readable, refresh.handles, refresh.rects, refresh.scale);
        }
        // Posted even when nothing was read, because motionRefreshed is what clears the busy mark.
        if (std::shared_ptr<SerialQueue> queue = weakQueue.lock()) {
            queue->async([weak, refresh, results] {
                if (std::shared_ptr<DesktopComposer> self = weak.lock()) {
                    self->motionRefreshed(refresh, results);
                }
            });
        }
    });
}

// Takes over the answers of a background refresh. The busy mark is cleared ahead of the early
// return, or no later refresh could start.
void DesktopComposer::motionRefreshed(const MotionRefresh& refresh,
                                      const std::map<WindowID, IndependentRead>& results) {
    _motionRefreshBusy = false;
    _reads += results.size();
    // The read and the wait in the queue took time, so the conditions tested on the pool thread
    // are tested again.
    if (_epoch->load() != refresh.epoch || results.empty() || SessionUnavailable() ||
        !CurrentPlatform().capture().preflightScreenCaptureAccess() ||
        !SourcePhaseAllowsRegion(refresh.display, refresh.space, refresh.foreground)) {
        return;
    }
    std::vector<WindowID> read;
    for (const auto& [window, answer] : results) {
        read.push_back(window);
    }
    const LiveWindows live = ReadLiveWindows(read);
    for (const auto& [window, answer] : results) {
        // The refusal is passed on with the refresh's own epoch, and the remaining answers are
        // still looked at.
        if (UserStoppedCapture(answer.error)) {
            if (_refusal) {
                _refusal(answer.error, refresh.epoch);
            }
            continue;
        }
        if (answer.image.isNull()) {
            continue;
        }
        // Only over the very entry it was asked for: a window read again meanwhile, moved to
        // another size or gone from the desktop keeps what it has.
        auto entry = _cache.find(window);
        const std::optional<WindowRow> row = live.row(window);
        const QRectF rect = RectOf(refresh.rects, window);
        // If the entry had serial 7 when the refresh began and was stored again as 9 since, the
        // answer is the older picture and is dropped.
        if (entry == _cache.end() || entry->second.serial != refresh.entries.at(window) || !row ||
            !row->bounds || row->bounds->size() != rect.size() ||
            !LayerBelongsToSource(window, refresh.space, HandleOf(refresh.handles, window), live,
                                  false)) {
            continue;
        }
        // The rectangle is the one from the start of the refresh and may lag behind the window; in
        // motion upkeep compares only its size, so the entry stays usable.
        store(window, answer.image, rect, entry->second.pid, refresh.scale);
    }
}
