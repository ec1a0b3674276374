/*
 * Works out which windows of one desktop on one display should be composed, in what order and
 * where, and decides when that scene may be drawn. A refresh takes a layout from a seed or from
 * the on-screen rows, weighs signs of a slide between desktops, and commits it to the _space
 * members. It then publishes a copy in the _frame members and raises the scene revision when what
 * is drawn must be judged anew. A suspicious change stays pending across refreshes until it holds
 * still. A plain move of one window can skip the refresh: SingleWindowTranslation finds it and
 * applyWindowTranslation patches both copies.
 */
#include "desktop/DesktopSceneCatalogue.h"

#include "capture/OVCapture.h"
#include "catalogue/DesktopSeed.h"
#include "catalogue/Spaces.h"
#include "catalogue/WindowCatalogue.h"
#include "platform/Platform.h"

#include <cmath>

namespace {

// A changed layout that looks wrong must stay the same this long before it is believed.
constexpr double kSettleTime = 0.65;
// A window missing from every list is looked for this many more times before it goes.
constexpr int kMissingSamples = 3;
// Refreshes that must see the same mixed order before a desktop with a foreign window centred
// on it is believed to be in front.
constexpr unsigned kMixedSamples = 3;

// Gives 0 for a handle without an application, so two such handles compare as having the same
// owner.
ProcessID ProcessOf(const ShareableWindow& handle) {
    return handle.owningApplication ? handle.owningApplication->processID : 0;
}

bool Holds(const std::vector<SpaceID>& spaces, SpaceID space) {
    return std::find(spaces.begin(), spaces.end(), space) != spaces.end();
}

// A window without a handle gets no entry rather than owner 0; regionStillMatches relies on this
// to tell an unknown owner from a known one.
std::map<WindowID, ProcessID> OwnersOf(const std::vector<WindowID>& order,
                                       const WindowHandles& handles) {
    std::map<WindowID, ProcessID> owners;
    for (WindowID window : order) {
        auto handle = handles.find(window);
        if (handle != handles.end()) {
            owners[window] = ProcessOf(handle->second);
        }
    }
    return owners;
}

// A window without a handle counts as level 0, so MergePosition can still compare against it.
long long LevelOf(const WindowHandles& handles, WindowID window) {
    auto handle = handles.find(window);
    return handle == handles.end() ? 0 : handle->second.windowLayer;
}

// Where a still window of the old layout goes in the new one (an index in `order`): just behind
// the first window after it in the old order that the new one has; else just in front of the
// front-most window at its level or below; else at the back.
std::size_t MergePosition(const std::vector<WindowID>& order, const WindowHandles& handles,
                          const std::vector<WindowID>& oldOrder, WindowID window, long long level) {
    // A window that the old order lacks leaves both iterators at the end, which skips this search
    // and falls through to the levels. With old order A B C and new order A C, placing B looks for
    // C, finds it at index 1 and returns 1, giving A B C.
    auto old = std::find(oldOrder.begin(), oldOrder.end(), window);
    for (auto after = old == oldOrder.end() ? old : std::next(old); after != oldOrder.end();
         ++after) {
        auto found = std::find(order.begin(), order.end(), *after);
        if (found != order.end()) {
            return std::size_t(found - order.begin());
        }
    }
    // Scans from the front-most window down. With levels 0, 0, 3 and a window of level 0, index 2
    // is too high and index 1 fits, so the answer is 2: above its equals and below the higher
    // window.
    for (std::size_t i = order.size(); i-- > 0;) {
        if (LevelOf(handles, order[i]) <= level) {
            return i + 1;
        }
    }
    return 0;
}

}  // namespace

// Tells a desktop slide from ordinary moves: windows of at least two processes must have shifted
// sideways by nearly the same distance. Several windows of one process are not enough, because
// each group holds process numbers, not windows.
bool LayoutSlidesBetweenSpaces(const std::vector<WindowID>& order, const WindowRects& oldFrames,
                               const WindowRects& newFrames, const WindowHandles& handles) {
    std::map<long long, std::set<ProcessID>> groups;
    for (WindowID window : order) {
        auto old = oldFrames.find(window);
        auto updated = newFrames.find(window);
        auto handle = handles.find(window);
        // Windows that are new, gone, without a handle or below level 0 have no say in whether the
        // layout slides.
        if (old == oldFrames.end() || updated == newFrames.end() || handle == handles.end() ||
            handle->second.windowLayer < 0) {
            continue;
        }
        const double dx = updated->second.x() - old->second.x();
        const double dy = updated->second.y() - old->second.y();
        // A slide is horizontal and keeps sizes, so a shift under 8 points, a vertical drift above
        // 2 points or a resize rules the window out.
        if (std::abs(dx) < 8 || std::abs(dy) > 2 || updated->second.size() != old->second.size()) {
            continue;
        }
        // Shifts are grouped in steps of 4 points to absorb small differences: 100 and 101 both
        // give 25, while 102 gives 26. The sign is kept, so windows moving in opposite directions
        // never share a group.
        std::set<ProcessID>& group = groups[std::llround(dx * 0.25)];
        group.insert(ProcessOf(handle->second));
        if (group.size() >= 2) {
            return true;
        }
    }
    return false;
}

// Compares two window lists position by position, so a window added, removed or restacked makes it
// fail. True with an empty `changed` means that nothing moved. A resize also counts as changed
// bounds here; applyWindowTranslation is what rejects it.
bool SingleWindowTranslation(const std::optional<std::vector<WindowRow>>& before,
                             const std::optional<std::vector<WindowRow>>& after,
                             std::optional<WindowRow>& changed) {
    // Cleared before any check, so a failed comparison cannot leave a row from an earlier call
    // behind.
    changed.reset();
    if (!before || !after || before->size() != after->size()) {
        return false;
    }
    std::optional<WindowRow> moved;
    for (std::size_t i = 0; i < before->size(); ++i) {
        const WindowRow& a = (*before)[i];
        const WindowRow& b = (*after)[i];
        if (a.number != b.number || a.ownerPID != b.ownerPID || a.layer != b.layer ||
            a.sharingState != b.sharingState || a.alpha != b.alpha) {
            return false;
        }
        if (a.bounds != b.bounds) {
            // A second window with other bounds is more than a single move and needs a full
            // refresh.
            if (moved) {
                return false;
            }
            moved = b;
        }
    }
    changed = std::move(moved);
    return true;
}

// Moves one window of the published scene without a refresh and returns its previous frame.
// Nothing is written until every check has passed, so an empty answer leaves the scene as it was.
std::optional<QRectF> DesktopSceneCatalogue::applyWindowTranslation(const WindowRow& row,
                                                                    bool foreground,
                                                                    DisplayID display,
                                                                    SpaceID space,
                                                                    const QRectF& displayFrame) {
    if (!row.number) {
        return std::nullopt;
    }
    const WindowID window = *row.number;
    auto handle = _frameWindows.find(window);
    // The window must have been published with a handle, be live rather than still, and have been
    // verified as part of this desktop at the last publication.
    if (handle == _frameWindows.end() || _frozenDesktopIDs.count(window) != 0 ||
        _verifiedWindows.count(window) == 0) {
        return std::nullopt;
    }
    if (!row.ownerPID || *row.ownerPID != ProcessOf(handle->second)) {
        return std::nullopt;
    }
    // The list must hold exactly this desktop: a window shared between desktops, or one whose
    // desktops are unknown, is turned down.
    if (WindowSpaces(window) != std::vector<SpaceID>{space}) {
        return std::nullopt;
    }
    auto shown = _frameRects.find(window);
    // Only a move of the same size that keeps part of the window on the display is accepted; a
    // resized window would no longer fit its picture.
    if (!row.bounds || !row.bounds->isValid() || shown == _frameRects.end() ||
        row.bounds->size() != shown->second.size() || !row.bounds->intersects(displayFrame)) {
        return std::nullopt;
    }
    const SpaceID current = CurrentSpace(display);
    // The caller's idea of front or background must agree with the current desktop, and 0 means
    // that the current desktop is unknown.
    if (current == 0 || (current == space) != foreground) {
        return std::nullopt;
    }
    // In front, the desktop must be the stable one, or merely the current one where slides cannot
    // be observed. In the background it is enough that the display is not animating.
    const bool phase =
        foreground ? (OVCanObserveDisplayTransitions() ? OVStableForegroundSpace(display, space)
                                                       : current == space)
                   : !OVDisplayIsAnimating(display);
    if (!phase || SessionUnavailable()) {
        return std::nullopt;
    }
    const QRectF old = shown->second;
    // The revision stays: the same pictures are composed, one of them elsewhere.
    _spaceFrames[window] = *row.bounds;
    // The working and the published frames change together, so a later refresh that reads the same
    // bounds sees no difference for this window.
    _frameRects = _spaceFrames;
    return old;
}

// An empty pending order makes the next suspicious layout start its own wait, so the start time
// needs no reset here.
void DesktopSceneCatalogue::dropPendingLayout() {
    _pendingLayoutOrder.reset();
    _pendingLayoutRects.clear();
    _pendingLayoutOwners.clear();
}

// Tells whether the captured part of the display still shows the same windows as the published
// scene, with the same order, frames, owners and still state. Changes outside the viewport are
// ignored, which lets a region go on being drawn while other parts of the desktop change.
bool DesktopSceneCatalogue::regionStillMatches(const SceneContext& context,
                                               const std::vector<WindowID>& order,
                                               const WindowRects& frames,
                                               const std::map<WindowID, ProcessID>& owners,
                                               const std::set<WindowID>& still) const {
    const QRectF whole(0, 0, context.displayFrame.width(), context.displayFrame.height());
    // Without regions, or with a viewport over the whole display, there is no outside to ignore,
    // so the answer is no and the caller falls back on its full comparison.
    if (!context.hasRegions || context.captureViewport.isEmpty() ||
        context.captureViewport == whole) {
        return false;
    }
    // The viewport is local to the display while window frames are global. On a display whose
    // origin is at 1440, a viewport starting at 100 is compared at 1540.
    const QRectF global = context.captureViewport.translated(context.displayFrame.topLeft());
    auto over = [&](const std::vector<WindowID>& windows, const WindowRects& rects) {
        std::vector<WindowID> inside;
        for (WindowID window : windows) {
            auto rect = rects.find(window);
            if (rect != rects.end() && rect->second.intersects(global)) {
                inside.push_back(window);
            }
        }
        return inside;
    };
    const std::vector<WindowID> candidate = over(order, frames);
    // These lists keep the stacking order, so two windows that swap places over the region count
    // as a change.
    if (candidate != over(_frameOrder, _frameRects)) {
        return false;
    }
    for (WindowID window : candidate) {
        auto frame = frames.find(window);
        auto shown = _frameRects.find(window);
        auto owner = owners.find(window);
        auto sceneOwner = _sceneOwners.find(window);
        // `frame` needs no check for the end, since only windows with an entry in `frames` became
        // candidates.
        if (shown == _frameRects.end() || frame->second != shown->second) {
            return false;
        }
        // The owner must be known on both sides or on neither; only then are the process numbers
        // compared.
        if ((owner == owners.end()) != (sceneOwner == _sceneOwners.end()) ||
            (owner != owners.end() && owner->second != sceneOwner->second)) {
            return false;
        }
        if ((still.count(window) != 0) != (_frozenDesktopIDs.count(window) != 0)) {
            return false;
        }
    }
    return true;
}

// On failure the earlier wallpaper stays in place, and the result tells the caller whether to
// remember the address.
bool DesktopSceneCatalogue::loadWallpaper(const QUrl& url) {
    if (!url.isLocalFile()) {
        return false;
    }
    QImage picture(url.toLocalFile());
    if (picture.isNull()) {
        return false;
    }
    _desktopWallpaper = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return true;
}

// Drops windows that have moved to another desktop or no longer exist, for a layout that this
// refresh did not replace from the screen. One empty answer is not proof that a window is gone, so
// misses are counted across refreshes.
void DesktopSceneCatalogue::prune(SpaceID space, const WindowHandles& index) {
    std::set<WindowID> listed;
    for (const WindowRow& row : WindowGeometry()) {
        if (row.number) {
            listed.insert(*row.number);
        }
    }
    auto remove = [this](WindowID window) {
        _spaceOrder.erase(std::remove(_spaceOrder.begin(), _spaceOrder.end(), window),
                          _spaceOrder.end());
        _spaceFrames.erase(window);
        _spaceWindows.erase(window);
        _missingWindowSamples.erase(window);
    };
    // Iterates over a copy because `remove` erases from _spaceOrder.
    const std::vector<WindowID> order = _spaceOrder;
    for (WindowID window : order) {
        const std::vector<SpaceID> spaces = WindowSpaces(window);
        // An empty list means that the desktops are unknown, not that the window has moved, so it
        // goes on to the checks below.
        if (!spaces.empty() && !Holds(spaces, space)) {
            remove(window);  // it moved to another desktop
            continue;
        }
        // Any one sign of life, a row, a handle or a desktop, clears the count, so only misses in
        // a row add up.
        if (listed.count(window) != 0 || index.count(window) != 0 || !spaces.empty()) {
            _missingWindowSamples.erase(window);
            continue;
        }
        const std::vector<WindowRow> answer =
            CurrentPlatform().windowServer().windowList(kWindowListOptionIncludingWindow, window);
        if (answer.empty()) {
            // With a limit of 3, the first three misses keep the window and the fourth removes it.
            if (++_missingWindowSamples[window] > kMissingSamples) {
                remove(window);
            }
            continue;
        }
        auto old = _spaceWindows.find(window);
        // A number now held by another process stands for a different window, so the old entry
        // must go.
        if (old != _spaceWindows.end() && answer.front().ownerPID &&
            *answer.front().ownerPID != ProcessOf(old->second)) {
            remove(window);
        } else {
            _missingWindowSamples.erase(window);
        }
    }
}

// Runs one pass over the desktop: check the display, take a seed, read the screen, judge it, wait
// if needed, commit, publish. The screen's layout is written only in the commit phase, so a return
// before it leaves those rows unused, though a seed accepted in phase B is already stored.
SceneOutcome DesktopSceneCatalogue::refresh(const SceneContext& context,
                                            const ShareableContent& content,
                                            const std::optional<std::vector<WindowRow>>& given) {
    SceneOutcome outcome;
    const DisplayID D = context.display;
    const SpaceID S = context.space;
    const double now = context.now;

    // Phase A: preconditions.
    if (SessionUnavailable()) {
        return outcome;
    }
    if (OVDisplayIsAnimating(D)) {
        // The revision rises only on the step from drawable to not drawable, so repeated refreshes
        // during one animation do not keep raising it.
        if (_canRenderScene) {
            ++_sceneRevision;
        }
        _canRenderScene = false;
        outcome.stopMotion = true;
        return outcome;
    }
    const SpaceID C = CurrentSpace(D);
    bool stable = false;
    bool backgroundRefresh = false;
    std::vector<WindowRow> rows;
    // Only the current desktop has its rows read. For any other, `rows` stays empty, phase C finds
    // nothing and the scene cannot be judged as in front.
    if (C == S) {
        stable = OVStableForegroundSpace(D, S);
        rows = given
                   ? *given
                   : CurrentPlatform().windowServer().windowList(kWindowListOptionOnScreenOnly, 0);
    } else {
        // A background layout is read anew only where slides can be observed and none is running,
        // and after the hold that follows a switch between front and background.
        backgroundRefresh = C != 0 && OVCanObserveDisplayTransitions() &&
                            !OVDisplayIsAnimating(D) && now >= context.holdDesktopUntil;
    }
    WindowHandles index;
    std::set<WindowID> own;
    for (const ShareableWindow& window : content.windows) {
        // The capture application's own windows stay out of the index and hence out of the scene,
        // but are remembered so that their absence is not taken for a missing handle.
        if (IsCaptureApplication(window.owningApplication)) {
            own.insert(window.windowID);
        } else if (window.owningApplication) {
            index[window.windowID] = window;
        }
    }

    // Phase B: the seed's layout.
    bool layoutMoved = false;
    // The caller's seed only serves until a first layout exists; afterwards only a fresh
    // background seed can replace it.
    std::optional<QVariantMap> seed = _hasSourceLayout ? std::nullopt : context.seed;
    const bool seedInBackground =
        !seed || seed->value(QStringLiteral("background")).toLongLong() != 0;
    if (C != S && (seedInBackground || backgroundRefresh || _usesScopedBackgroundLayout)) {
        std::optional<QVariantMap> fresh = OVDesktopSeed(D, S);
        // A fresh seed that is not a background one is ignored, which leaves the caller's seed, if
        // any, in use.
        if (fresh && fresh->value(QStringLiteral("background")).toLongLong() != 0) {
            seed = fresh;
        }
    }
    // A seed for another desktop or display is skipped as a whole, wallpaper included.
    if (seed && seed->value(QStringLiteral("space")).toULongLong() == S &&
        seed->value(QStringLiteral("display")).toULongLong() == D) {
        std::vector<WindowID> order;
        WindowRects frames;
        WindowHandles handles;
        std::set<WindowID> still;
        bool incomplete = false;
        for (const QVariant& value : seed->value(QStringLiteral("items")).toList()) {
            const QVariantMap item = value.toMap();
            const WindowID window = WindowID(item.value(QStringLiteral("id")).toULongLong());
            auto handle = index.find(window);
            // A handle of another process means that the number has changed hands; such an item is
            // left out without making the seed incomplete.
            if (handle != index.end() &&
                ProcessOf(handle->second) == item.value(QStringLiteral("pid")).toLongLong()) {
                order.push_back(window);
                frames[window] = item.value(QStringLiteral("frame")).toRectF();
                handles[window] = handle->second;
                if (item.value(QStringLiteral("still")).toLongLong() != 0) {
                    still.insert(window);
                }
            } else if (handle == index.end()) {
                const long long level = item.value(QStringLiteral("level")).toLongLong();
                // A missing handle matters only for a foreign window from level 0 to the floating
                // level that is still on this desktop. One such window rejects the whole layout
                // and asks for new handles, rather than showing the desktop with a gap.
                if (level >= 0 && level <= kFloatingWindowLevel && own.count(window) == 0 &&
                    Holds(WindowSpaces(window), S)) {
                    incomplete = true;
                }
            }
        }
        if (incomplete) {
            outcome.requestMissingHandles = true;
        }
        const bool background = seed->value(QStringLiteral("background")).toLongLong() != 0;
        bool accepted = !incomplete;
        if (background && _hasSourceLayout) {
            // Still windows of the old layout that the background list leaves out keep their place.
            for (auto old = _spaceOrder.rbegin(); old != _spaceOrder.rend(); ++old) {
                const WindowID window = *old;
                auto oldHandle = _spaceWindows.find(window);
                // Only windows that were still, are absent from the new list and remain on this
                // desktop are carried over.
                if (_frozenDesktopIDs.count(window) == 0 || frames.count(window) != 0 ||
                    oldHandle == _spaceWindows.end() || !Holds(WindowSpaces(window), S)) {
                    continue;
                }
                auto current = index.find(window);
                if (current != index.end() &&
                    ProcessOf(current->second) != ProcessOf(oldHandle->second)) {
                    continue;
                }
                // The old order is walked from the front, so windows ahead of this one are already
                // placed. With old order A B C and only A listed, all at one level, C goes in
                // after A, and then B finds C at index 1, restoring A B C.
                order.insert(order.begin() + MergePosition(order, handles, _spaceOrder, window,
                                                           oldHandle->second.windowLayer),
                             window);
                frames[window] = _spaceFrames[window];
                handles[window] = oldHandle->second;
                still.insert(window);
            }
            // A list in which windows of two processes shifted alike was probably read during a
            // slide, so the old layout is kept.
            accepted = accepted && !LayoutSlidesBetweenSpaces(order, _spaceFrames, frames, handles);
        }
        if (accepted) {
            // Must be worked out before the members below are overwritten, since it compares with
            // the old frames and needs to know whether a layout existed before.
            layoutMoved = backgroundRefresh && _hasSourceLayout && !_sceneForeground &&
                          frames != _spaceFrames;
            _hasSourceLayout = true;
            _usesScopedBackgroundLayout = background;
            _frozenDesktopIDs = std::move(still);
            _spaceOrder = std::move(order);
            _spaceWindows = std::move(handles);
            _spaceFrames = std::move(frames);
        }
        const QUrl wallpaper = seed->value(QStringLiteral("wallpaper")).toUrl();
        // The address is recorded only after a successful load, so a picture that could not be
        // read is tried again when a later seed names it.
        if (!wallpaper.isEmpty() && wallpaper != _wallpaperURL && loadWallpaper(wallpaper)) {
            _wallpaperURL = wallpaper;
        }
    }

    // Phase C: the on-screen layout, back to front.
    const QRectF F = context.displayFrame;
    // These flags are the evidence for phases D and E: windows centred on the display that belong
    // here or elsewhere, a known window without desktops, a normal window without desktops, and a
    // window of this desktop without a handle.
    bool ownCentred = false;
    bool foreignCentred = false;
    bool vanished = false;
    bool orphan = false;
    bool handleMissing = false;
    std::vector<WindowID> screenOrder;
    WindowRects screenFrames;
    WindowHandles screenHandles;
    std::set<WindowID> screenStill;
    std::map<WindowID, std::vector<SpaceID>> spacesSeen;
    {
        std::vector<const WindowRow*> candidates;
        // The rows are walked in reverse because the scene is kept back-most first.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            // A missing alpha counts as opaque and a missing layer as 0, so incomplete rows are
            // kept; without a number or a valid frame a row cannot be used.
            if (!row->number || !row->bounds || !row->bounds->isValid() ||
                !row->bounds->intersects(F) || row->alpha.value_or(1) <= 0 ||
                row->layer.value_or(0) > kStatusWindowLevel ||
                (row->sharingState && *row->sharingState == 0)) {
                continue;
            }
            candidates.push_back(&*row);
        }
        std::vector<WindowID> numbers;
        for (const WindowRow* row : candidates) {
            numbers.push_back(*row->number);
        }
        // One batched question for all candidates; the answers are matched to them by index.
        const std::vector<std::vector<SpaceID>> spacesOfEach = WindowSpacesOfEach(numbers);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const WindowRow& row = *candidates[i];
            const WindowID window = *row.number;
            const std::vector<SpaceID>& spaces = spacesOfEach[i];
            spacesSeen[window] = spaces;
            const bool on = Holds(spaces, S);
            const std::size_t n = spaces.size();
            const long long level = row.layer.value_or(0);
            const bool isOwn = own.count(window) != 0;
            if (level <= kFloatingWindowLevel && F.contains(row.bounds->center())) {
                if (on) {
                    // Only a window on this desktop alone is evidence for it, as one shared
                    // between desktops would be on screen either way.
                    ownCentred |= n == 1;
                } else if (level == kNormalWindowLevel) {
                    foreignCentred |= n > 0;
                }
            }
            if (_spaceWindows.count(window) != 0 && n == 0) {
                vanished = true;
            }
            if (level == kNormalWindowLevel && n == 0 && !isOwn) {
                orphan = true;
            }
            auto handle = index.find(window);
            if (on && handle == index.end()) {
                if (level >= 0 && level <= kFloatingWindowLevel && !isOwn) {
                    handleMissing = true;
                }
                continue;
            }
            if (handle == index.end() || !on || !row.ownerPID ||
                *row.ownerPID != ProcessOf(handle->second)) {
                continue;
            }
            screenOrder.push_back(window);
            screenFrames[window] = *row.bounds;
            screenHandles[window] = handle->second;
            // Windows shared between desktops and those below level 0 join the scene as still
            // ones.
            if (n != 1 || level < 0) {
                screenStill.insert(window);
            }
        }
    }

    // Phase D: how far the screen can be trusted.
    if (SessionUnavailable()) {
        return outcome;
    }
    if (handleMissing) {
        outcome.requestMissingHandles = true;
    }
    if (C == S && ownCentred && foreignCentred && !vanished) {
        // Counts refreshes in a row with the same mixed order, starting at 1; another order starts
        // over. With a limit of 3, the third equal sample is the first to be believed.
        _mixedSamples = _mixedOrder == screenOrder ? _mixedSamples + 1 : 1;
        _mixedOrder = screenOrder;
    } else {
        _mixedSamples = 0;
        _mixedOrder.clear();
    }
    // The desktop may have changed while the rows were being read, so it is asked for again just
    // before the scene is declared in front.
    auto recheck = [&] { return CurrentSpace(D) == S; };
    bool fg = false;
    if (C == S && ownCentred) {
        if (vanished) {
            fg = false;
        } else if (!foreignCentred) {
            fg = recheck();
        } else if (_mixedSamples < kMixedSamples) {
            fg = false;
        } else if (!_hasSourceLayout) {
            fg = recheck();
        } else {
            // With a foreign window centred and a layout already known, every window of that
            // layout must also be on screen before the desktop counts as in front.
            const bool allListed = std::all_of(_spaceOrder.begin(), _spaceOrder.end(),
                                               [&](WindowID w) { return screenFrames.count(w); });
            fg = allListed && recheck();
        }
    } else if (C == S) {
        // With no window of its own in the centre, an almost empty desktop is believed only if it
        // is stable, nothing speaks against it and the list has at least one row.
        fg = stable && !orphan && !foreignCentred && !vanished && !rows.empty() && recheck();
    }
    const std::map<WindowID, ProcessID> screenOwners = OwnersOf(screenOrder, screenHandles);
    bool ownerChanged = false;
    for (const auto& [window, pid] : screenOwners) {
        auto old = _spaceWindows.find(window);
        ownerChanged |= old != _spaceWindows.end() && ProcessOf(old->second) != pid;
    }
    const bool changed = ownerChanged || screenOrder != _spaceOrder || screenFrames != _spaceFrames;

    // Phase E: a suspicious change must settle before it is believed.
    if (fg && _hasSourceLayout && changed) {
        const bool slide =
            LayoutSlidesBetweenSpaces(screenOrder, _spaceFrames, screenFrames, screenHandles);
        // Stability is asked for a second time here, so a slide that began after the first answer
        // still makes the change suspicious.
        bool suspicious = ownerChanged || slide || foreignCentred || handleMissing || orphan ||
                          !stable || !OVStableForegroundSpace(D, S);
        for (WindowID window : _spaceOrder) {
            // A known window that left the screen is suspicious when it also has no handle or no
            // known desktop, since the lists may then be incomplete.
            if (screenFrames.count(window) == 0 &&
                (index.count(window) == 0 || WindowSpaces(window).empty())) {
                suspicious = true;
            }
        }
        if (!suspicious) {
            layoutMoved = screenFrames != _spaceFrames;
        } else {
            // Only a change of what is pending restarts the wait: a slide that has stopped
            // moving is committed once it has stayed put.
            if (!_pendingLayoutOrder || *_pendingLayoutOrder != screenOrder ||
                _pendingLayoutRects != screenFrames || _pendingLayoutOwners != screenOwners) {
                _pendingLayoutOrder = screenOrder;
                _pendingLayoutRects = screenFrames;
                _pendingLayoutOwners = screenOwners;
                _pendingLayoutSince = now;
            }
            // A change first seen at 10.0 is still held back at 10.5 and goes on to the commit at
            // 10.7, provided that order, frames and owners stayed the same.
            if (now - _pendingLayoutSince < kSettleTime) {
                // During the wait a region may go on being drawn if nothing over it changed.
                // Otherwise drawing stops, and the revision rises once, on the first refresh that
                // stops it.
                if (!slide && !foreignCentred && _sceneForeground &&
                    regionStillMatches(context, screenOrder, screenFrames, screenOwners,
                                       screenStill)) {
                    _canRenderScene = true;
                } else if (_canRenderScene) {
                    ++_sceneRevision;
                    _canRenderScene = false;
                }
                return outcome;
            }
            // A layout that had to settle is put in place without asking for window motion.
            layoutMoved = false;
        }
    }

    // Phase F: commit.
    dropPendingLayout();
    if (fg) {
        for (const WindowRow& row : rows) {
            if (row.number && _spaceWindows.count(*row.number) != 0 &&
                index.count(*row.number) == 0) {
                return outcome;  // a known window lost its handle: wait for the next content
            }
        }
        _sampledScreenRows = rows;
        _spaceOrder = screenOrder;
        _spaceFrames = screenFrames;
        _spaceWindows = screenHandles;
        _frozenDesktopIDs = screenStill;
        _hasSourceLayout = true;
        _usesScopedBackgroundLayout = false;
        if (_desktopWallpaper.isNull()) {
            // The screen's picture: its location is not kept, so a seed's own one still loads.
            if (std::optional<QUrl> url = CurrentPlatform().workspace().desktopImageURL(D)) {
                loadWallpaper(*url);
            }
        }
        _missingWindowSamples.clear();
    } else if (_hasSourceLayout && !_usesScopedBackgroundLayout) {
        // A layout from a background seed is not pruned, because phase B asks for a new one while
        // another desktop is current.
        prune(S, index);
    }

    // Phase G: publish.
    if (!_hasSourceLayout) {
        return outcome;
    }
    std::set<WindowID> verified;
    {
        std::vector<WindowID> unknown;
        for (WindowID window : _spaceOrder) {
            // Phase C already read the desktops of the windows on screen, so only the others are
            // asked about.
            if (spacesSeen.count(window) == 0) {
                unknown.push_back(window);
            }
        }
        const std::vector<std::vector<SpaceID>> asked = WindowSpacesOfEach(unknown);
        for (std::size_t i = 0; i < unknown.size(); ++i) {
            spacesSeen[unknown[i]] = asked[i];
        }
        for (WindowID window : _spaceOrder) {
            const std::vector<SpaceID>& spaces = spacesSeen[window];
            // In front, a window shared with other desktops may count as verified; in the
            // background it must be on this desktop alone.
            if (Holds(spaces, S) && (fg || spaces.size() == 1)) {
                verified.insert(window);
            }
        }
    }
    const std::map<WindowID, ProcessID> owners = OwnersOf(_spaceOrder, _spaceWindows);
    const bool regionUnchanged =
        _sceneForeground == fg &&
        regionStillMatches(context, _spaceOrder, _spaceFrames, owners, _frozenDesktopIDs);
    // Changed membership, owners or front state always raise the revision. A change of order or
    // frames alone does not when it lies outside the region or is handled as window motion.
    if (verified != _verifiedWindows || owners != _sceneOwners || fg != _sceneForeground ||
        (!regionUnchanged && !layoutMoved &&
         (_frameOrder != _spaceOrder || _frameRects != _spaceFrames))) {
        ++_sceneRevision;
    }
    // A switch between front and background ends motion even if the layout moved as well, so the
    // two requests are never made together.
    if (_sceneForeground != fg) {
        outcome.stopMotion = true;
    } else if (layoutMoved && !regionUnchanged) {
        outcome.beginWindowMotion = true;
    }
    // The published copies are replaced only now, because the comparisons above need the previous
    // scene.
    _sceneOwners = owners;
    _frameOrder = _spaceOrder;
    _frameRects = _spaceFrames;
    _frameWindows = _spaceWindows;
    _verifiedWindows = std::move(verified);
    // Must come before _sceneForeground is updated, or the switch would go unnoticed. The 0.8 hold
    // is the time that phase A checks before it refreshes a background layout.
    if (context.hasLastImage && _sceneForeground != fg) {
        outcome.holdDesktopUntil = now + 0.8;
    }
    _sceneForeground = fg;
    _canRenderScene = true;
    return outcome;
}
