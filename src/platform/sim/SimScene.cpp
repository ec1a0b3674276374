/*
 * Holds the state of a pretend desktop in memory: displays, desktops, windows, applications,
 * session and scripted failures. Tests change it through the setters, and the answering methods
 * work out window lists, desktop dictionaries and picture layers afresh from that state at each
 * call. One lock, _lock, guards it; the helpers whose names end in Locked take no lock themselves
 * and expect the caller to hold it. Workspace and lock events and the removal handler go out after
 * the lock is released, so that a listener can query the scene straight away. _windows holds the
 * windows by id while _stack holds the same ids front to back, so the two must change together.
 */
#include "platform/sim/SimScene.h"

#include <unistd.h>
#include <algorithm>

namespace {
// Windows at these levels are desktop elements (the desktop window and its icons).
constexpr long long kTopDesktopElementLevel = kDesktopWindowLevel + 20;

bool ListsWindow(const std::vector<ShareableWindow>& windows, WindowID id) {
    return std::any_of(windows.begin(), windows.end(),
                       [id](const ShareableWindow& w) { return w.windowID == id; });
}

bool ListsApplication(const std::vector<RunningApplication>& apps, ProcessID pid) {
    return std::any_of(apps.begin(), apps.end(),
                       [pid](const RunningApplication& a) { return a.processID == pid; });
}

// Whether a display filter lets a window through.
bool FilterShows(const ContentFilter& filter, const SimWindow& window) {
    // The window list of a filter holds exceptions to its main rule, and what an exception means
    // turns with the kind. With application 7 listed and its window 3 excepted, the including kind
    // shows the windows of 7 but not 3, while the excluding kind hides the windows of 7 but still
    // shows 3.
    bool excepted = ListsWindow(filter.windows, window.id);
    switch (filter.kind) {
        case ContentFilter::Kind::DisplayExcludingWindows:
            return !excepted;
        case ContentFilter::Kind::DisplayIncludingApplications:
            return ListsApplication(filter.applications, window.pid) && !excepted;
        case ContentFilter::Kind::DisplayExcludingApplications:
            return !ListsApplication(filter.applications, window.pid) || excepted;
        // These two kinds name a single window, which picture() handles before it ever looks at a
        // display, so nothing is let through for them here.
        case ContentFilter::Kind::DesktopIndependentWindow:
        case ContentFilter::Kind::SystemGrant:
            break;
    }
    return false;
}

// Carries both the pixels and the plain colour of the window. The rectangle and opacity come from
// the caller, because a window captured alone and one seen on a display need different values.
SimPictureLayer LayerOf(const SimWindow& window, const QRectF& rect, double alpha) {
    return SimPictureLayer{rect, window.pixels, window.colour, alpha};
}
}  // namespace

// Starts with the id of the real running process as the application's own; setCurrentProcessID()
// puts another in its place.
SimScene::SimScene() : _ownPID(ProcessID(::getpid())) {}

// Displays and desktops.

DisplayID SimScene::addDisplay(SimDisplay display) {
    {
        // The block ends the lock's scope before the event is posted below.
        std::lock_guard guard(_lock);
        if (display.id == 0) {
            display.id = _nextDisplay;
        }
        // Keeps the counter above every id handed in. After a display arrives with id 5, the next
        // one without an id gets at least 6 and so cannot collide with it.
        _nextDisplay = std::max(_nextDisplay, display.id + 1);
        // The made-up identifier ends in the display id as twelve hexadecimal digits, so it is the
        // same on each run: display 26 ends in 00000000001A.
        if (display.uuid.isEmpty()) {
            display.uuid = QStringLiteral("DA5B1A70-0000-4000-8000-%1")
                               .arg(display.id, 12, 16, QLatin1Char('0'))
                               .toUpper();
        }
        if (display.name.isEmpty()) {
            display.name = QStringLiteral("Display %1").arg(display.id);
        }
        // Order matters: the first display in the list counts as the main one throughout the
        // scene, so a display added later never takes that role while the first remains.
        _displays.push_back(display);
    }
    _notifier.postWorkspace(WorkspaceEvent::ScreenParametersDidChange);
    return display.id;
}

// Takes out the display with its current desktop and animation mark. An unknown id returns false,
// with no event and no call of the removal handler.
bool SimScene::removeDisplay(DisplayID display) {
    decltype(_removed) removed;
    {
        std::lock_guard guard(_lock);
        auto found = std::find_if(_displays.begin(), _displays.end(),
                                  [display](const SimDisplay& d) { return d.id == display; });
        if (found == _displays.end()) {
            return false;
        }
        _displays.erase(found);
        _current.erase(display);
        _animating.erase(display);
        // Only with separate spaces do desktops go away together with their display. With shared
        // spaces they belong to all displays, so they stay and the windows keep their places.
        if (_separate) {
            std::erase_if(_desktops,
                          [display](const SimDesktop& d) { return d.display == display; });
            for (auto& [id, window] : _windows) {
                // Drops the ids of desktops that were just erased, which is why it must follow the
                // erase above. A window left with no desktop still exists, but it is not on screen
                // unless it is on all desktops.
                std::erase_if(window.desktops, [this](SpaceID s) { return !desktopLocked(s); });
            }
        }
        // The handler is copied under the lock and called after it is released, since it may call
        // back into the scene.
        removed = _removed;
    }
    _notifier.postWorkspace(WorkspaceEvent::ScreenParametersDidChange);
    if (removed) {
        removed(std::nullopt, display);
    }
    return true;
}

// Moves or resizes the display alone: windows keep their bounds and desktops. The event is posted
// even when the frame is the same as before.
bool SimScene::setDisplayFrame(DisplayID display, const QRectF& frame) {
    {
        std::lock_guard guard(_lock);
        auto found = std::find_if(_displays.begin(), _displays.end(),
                                  [display](const SimDisplay& d) { return d.id == display; });
        if (found == _displays.end()) {
            return false;
        }
        found->frame = frame;
    }
    _notifier.postWorkspace(WorkspaceEvent::ScreenParametersDidChange);
    return true;
}

std::vector<SimDisplay> SimScene::displays() const {
    std::lock_guard guard(_lock);
    return _displays;
}

// Switches between one current desktop for all displays and one for each display, carrying over
// what was in front as far as possible. No event is posted, and setting the mode already in force
// changes nothing.
void SimScene::setScreensHaveSeparateSpaces(bool separate) {
    std::lock_guard guard(_lock);
    if (separate == _separate) {
        return;
    }
    _separate = separate;
    if (separate) {
        _current.clear();
        for (const SimDesktop& d : _desktops) {
            // Each display takes its first desktop, unless the shared current one is among its
            // own. With desktops 1 and 2 on display 1, desktop 3 on display 2 and 2 current,
            // display 1 first gets 1, then 2 replaces it, and display 2 gets 3.
            if (d.id == _sharedCurrent || !_current.contains(d.display)) {
                _current[d.display] = d.id;
            }
        }
    } else {
        DisplayID main = _displays.empty() ? 0 : _displays.front().id;
        auto found = _current.find(main);
        // Going back to shared spaces, the main display decides. If it has no current desktop the
        // first desktop of the list is used, and 0 stands for having none.
        _sharedCurrent = found != _current.end() ? found->second
                         : _desktops.empty()     ? 0
                                                 : _desktops.front().id;
    }
}

// A display of 0 means the main one. The new desktop goes to the end of the list and comes to the
// front only if nothing was current there before; otherwise switchToDesktop() has to bring it
// forward.
SpaceID SimScene::addDesktop(DisplayID display, int type) {
    std::lock_guard guard(_lock);
    if (display == 0 && !_displays.empty()) {
        display = _displays.front().id;
    }
    SimDesktop desktop;
    desktop.id = _nextDesktop++;
    desktop.display = display;
    desktop.type = type;
    desktop.uuid = QStringLiteral("5BACE000-0000-4000-8000-%1")
                       .arg(desktop.id, 12, 16, QLatin1Char('0'))
                       .toUpper();
    _desktops.push_back(desktop);
    if (_separate) {
        // The lookup creates an entry of 0 for a display that has none yet, so a missing entry and
        // an entry of 0 are treated alike.
        if (_current[display] == 0) {
            _current[display] = desktop.id;
        }
    } else if (_sharedCurrent == 0) {
        _sharedCurrent = desktop.id;
    }
    return desktop.id;
}

std::vector<SimDesktop> SimScene::desktops() const {
    std::lock_guard guard(_lock);
    return _desktops;
}

// Answers 0 both for an unknown display and for one without a current desktop. With shared spaces
// each known display gives the same answer.
SpaceID SimScene::currentDesktop(DisplayID display) const {
    std::lock_guard guard(_lock);
    if (!displayLocked(display)) {
        return 0;
    }
    if (!_separate) {
        return _sharedCurrent;
    }
    auto found = _current.find(display);
    return found == _current.end() ? 0 : found->second;
}

// With separate spaces only the display that owns the desktop switches. Switching to the desktop
// already in front succeeds without an event; an unknown desktop returns false.
bool SimScene::switchToDesktop(SpaceID space) {
    bool changed = false;
    {
        std::lock_guard guard(_lock);
        const SimDesktop* desktop = desktopLocked(space);
        if (!desktop) {
            return false;
        }
        // A reference, so that the assignment below reaches whichever record is in force, the
        // display's own or the shared one. The comparison has to come before that assignment.
        SpaceID& current = _separate ? _current[desktop->display] : _sharedCurrent;
        changed = current != space;
        current = space;
    }
    if (changed) {
        _notifier.postWorkspace(WorkspaceEvent::ActiveSpaceDidChange);
    }
    return true;
}

void SimScene::setDisplayAnimating(DisplayID display, bool animating) {
    std::lock_guard guard(_lock);
    if (animating) {
        _animating.insert(display);
    } else {
        _animating.erase(display);
    }
}

// Windows.

WindowID SimScene::addWindow(SimWindow window) {
    // Puts a window in front of the others in its layer and returns the id it really got, which
    // can differ from the one asked for.
    std::lock_guard guard(_lock);
    // An id that is already taken is replaced rather than overwriting the other window. The loop
    // skips numbers claimed by windows that were added with an id of their own.
    if (window.id == 0 || _windows.contains(window.id)) {
        while (_windows.contains(_nextWindow)) {
            ++_nextWindow;
        }
        window.id = _nextWindow++;
    }
    auto app = _apps.find(window.pid);
    if (app != _apps.end()) {
        if (window.ownerName.isEmpty()) {
            window.ownerName = app->second.name;
        }
        if (window.bundleIdentifier.isEmpty()) {
            window.bundleIdentifier = app->second.bundleIdentifier;
        }
    } else if (window.pid > 0) {
        // A window of an unknown process brings its application with it, so that lookups by
        // process id find one. Its start time comes from the launch counter, which makes it differ
        // from those given to other applications by the same counter.
        SimApplication implied{window.pid, window.bundleIdentifier, window.ownerName};
        implied.started = ProcessStartTime{1000 + ++_launches, 0};
        _apps[window.pid] = std::move(implied);
    }
    if (window.desktops.empty() && !window.onAllDesktops) {
        // A window that names no desktop goes to the one in front on the display under its centre.
        // If there is none it stays without a desktop and is off screen until it is given one.
        if (SpaceID space = frontDesktopAtLocked(window.bounds.center())) {
            window.desktops.push_back(space);
        }
    }
    _stack.insert(_stack.begin(), window.id);
    // The id is saved first because the next line moves the window away.
    WindowID id = window.id;
    _windows.emplace(id, std::move(window));
    return id;
}

std::optional<SimWindow> SimScene::window(WindowID id) const {
    std::lock_guard guard(_lock);
    auto found = _windows.find(id);
    if (found == _windows.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The change runs with the lock held, so it should work on the window it is given and not call the
// scene's locking methods. An unknown id returns false without running it.
bool SimScene::editWindow(WindowID id, const std::function<void(SimWindow&)>& change) {
    std::lock_guard guard(_lock);
    auto found = _windows.find(id);
    if (found == _windows.end()) {
        return false;
    }
    change(found->second);
    // Undoes any change of the id, because the map key and the entry in _stack still use the old
    // one.
    found->second.id = id;
    return true;
}

bool SimScene::setWindowBounds(WindowID id, const QRectF& bounds) {
    return editWindow(id, [&](SimWindow& w) { w.bounds = bounds; });
}

bool SimScene::setWindowPixels(WindowID id, const QImage& pixels) {
    return editWindow(id, [&](SimWindow& w) { w.pixels = pixels; });
}

bool SimScene::setWindowColour(WindowID id, const QColor& colour) {
    return editWindow(id, [&](SimWindow& w) {
        // Clears the picture as well, so that the layers made from this window carry the colour
        // with a null image.
        w.pixels = QImage();
        w.colour = colour;
    });
}

bool SimScene::setWindowMinimised(WindowID id, bool minimised) {
    return editWindow(id, [&](SimWindow& w) { w.minimised = minimised; });
}

// Moves the window to the front of _stack only. A window in a higher layer still comes before it,
// since orderLocked() sorts by layer first.
bool SimScene::raiseWindow(WindowID id) {
    std::lock_guard guard(_lock);
    auto found = std::find(_stack.begin(), _stack.end(), id);
    if (found == _stack.end()) {
        return false;
    }
    // Moves one entry to the front and shifts those before it back by one: raising 1 in the stack
    // 3, 2, 1 gives 1, 3, 2.
    std::rotate(_stack.begin(), found, found + 1);
    return true;
}

bool SimScene::lowerWindow(WindowID id) {
    std::lock_guard guard(_lock);
    auto found = std::find(_stack.begin(), _stack.end(), id);
    if (found == _stack.end()) {
        return false;
    }
    // The mirror of raising: lowering 3 in the stack 3, 2, 1 gives 2, 1, 3. Windows in lower
    // layers still come after it.
    std::rotate(found, found + 1, _stack.end());
    return true;
}

// Makes the window active, raises it and brings its application to the front. A minimised window
// stays minimised and the current desktop does not change.
bool SimScene::activateWindow(WindowID id) {
    ProcessID pid = 0;
    {
        std::lock_guard guard(_lock);
        auto found = _windows.find(id);
        if (found == _windows.end()) {
            return false;
        }
        pid = found->second.pid;
        _active = id;
    }
    // Called after the lock is released because this and the next call take it themselves; the
    // next one may also post the activation event.
    raiseWindow(id);
    setFrontmostApplication(pid);
    return true;
}

// Removes the window together with its place in the stack, its active mark and its occlusion mark,
// then tells the removal handler. Closing an id twice returns false the second time, without a
// second call of the handler.
bool SimScene::closeWindow(WindowID id) {
    decltype(_removed) removed;
    {
        std::lock_guard guard(_lock);
        if (_windows.erase(id) == 0) {
            return false;
        }
        // Has to go along with the map entry: orderLocked() looks up each id of the stack with
        // at(), which throws for one that is missing.
        std::erase(_stack, id);
        if (_active == id) {
            _active.reset();
        }
        _occlusionOff.erase(id);
        removed = _removed;
    }
    if (removed) {
        removed(id, std::nullopt);
    }
    return true;
}

std::vector<WindowID> SimScene::windowOrder() const {
    std::lock_guard guard(_lock);
    return orderLocked();
}

bool SimScene::isOnScreen(WindowID id) const {
    std::lock_guard guard(_lock);
    auto found = _windows.find(id);
    return found != _windows.end() && onScreenLocked(found->second);
}

// Applications and the workspace.

void SimScene::addApplication(SimApplication application) {
    std::lock_guard guard(_lock);
    if (!application.started) {
        // The same program told again keeps its start; another one under that id starts anew.
        auto known = _apps.find(application.pid);
        // Both the process id and the bundle identifier must match for the old start time to be
        // kept. This lets callers tell a reused process id from the same program still running.
        if (known != _apps.end() &&
            known->second.bundleIdentifier == application.bundleIdentifier) {
            application.started = known->second.started;
        } else {
            application.started = ProcessStartTime{1000 + ++_launches, 0};
        }
    }
    _apps[application.pid] = std::move(application);
}

std::optional<ProcessStartTime> SimScene::processStartTime(ProcessID pid) const {
    std::lock_guard guard(_lock);
    auto found = _apps.find(pid);
    return found == _apps.end() ? std::nullopt : found->second.started;
}

QString SimScene::applicationPath(ProcessID pid) const {
    std::lock_guard guard(_lock);
    auto found = _apps.find(pid);
    return found == _apps.end() ? QString() : found->second.path;
}

// Quits an application: its record goes first, then its windows are closed one by one, each with
// its own call of the removal handler. No activation event follows when it was frontmost; the
// scene just has no frontmost application then.
bool SimScene::terminateApplication(ProcessID pid) {
    std::vector<WindowID> windows;
    {
        std::lock_guard guard(_lock);
        if (_apps.erase(pid) == 0) {
            return false;
        }
        if (_frontmost == pid) {
            _frontmost.reset();
        }
        for (const auto& [id, window] : _windows) {
            if (window.pid == pid) {
                // Only collects the ids, since closeWindow() erases from the map this loop is
                // walking and takes the lock itself.
                windows.push_back(id);
            }
        }
    }
    for (WindowID id : windows) {
        closeWindow(id);  // outside the lock: removal handlers call back into the scene
    }
    return true;
}

std::optional<WorkspaceApplication> SimScene::runningApplication(ProcessID pid) const {
    std::lock_guard guard(_lock);
    auto found = _apps.find(pid);
    if (found == _apps.end()) {
        return std::nullopt;
    }
    const SimApplication& app = found->second;
    // The hidden flag is worked out by applicationHiddenLocked(), so an application whose windows
    // are all minimised is reported as hidden too.
    return WorkspaceApplication{app.pid, app.bundleIdentifier, app.name,
                                applicationHiddenLocked(pid), _frontmost == pid};
}

QImage SimScene::applicationIcon(ProcessID pid) const {
    std::lock_guard guard(_lock);
    auto found = _apps.find(pid);
    return found == _apps.end() ? QImage() : found->second.icon;
}

bool SimScene::setApplicationHidden(ProcessID pid, bool hidden) {
    std::lock_guard guard(_lock);
    auto found = _apps.find(pid);
    if (found == _apps.end()) {
        return false;
    }
    found->second.hidden = hidden;
    return true;
}

std::vector<SimApplication> SimScene::applications() const {
    std::lock_guard guard(_lock);
    std::vector<SimApplication> apps;
    for (const auto& entry : _apps) {
        apps.push_back(entry.second);
    }
    return apps;
}

void SimScene::setFrontmostApplication(std::optional<ProcessID> pid) {
    bool changed = false;
    {
        std::lock_guard guard(_lock);
        changed = _frontmost != pid;
        _frontmost = pid;
    }
    // Clearing the frontmost application posts nothing, and neither does setting the same one
    // again. The comparison was made under the lock, before the old value was overwritten.
    if (changed && pid) {
        _notifier.postWorkspace(WorkspaceEvent::DidActivateApplication);
    }
}

std::optional<WorkspaceApplication> SimScene::frontmostApplication() const {
    std::lock_guard guard(_lock);
    if (!_frontmost) {
        return std::nullopt;
    }
    auto found = _apps.find(*_frontmost);
    if (found == _apps.end()) {
        // A frontmost process that has no application record is still reported, with empty names,
        // rather than as no application at all.
        return WorkspaceApplication{*_frontmost, {}, {}, false, true};
    }
    const SimApplication& app = found->second;
    return WorkspaceApplication{app.pid, app.bundleIdentifier, app.name, app.hidden, true};
}

void SimScene::setActiveWindow(std::optional<WindowID> id) {
    std::lock_guard guard(_lock);
    _active = id;
}

std::optional<WindowID> SimScene::activeWindow() const {
    std::lock_guard guard(_lock);
    return _active;
}

bool SimScene::isApplicationHidden(ProcessID pid) const {
    std::lock_guard guard(_lock);
    return applicationHiddenLocked(pid);
}

// An application is hidden if its own record says so, or if it has windows and all of them are
// minimised. Two minimised windows make it hidden, one of the two restored makes it visible, and
// having no windows at all does not count as hidden.
bool SimScene::applicationHiddenLocked(ProcessID pid) const {
    // The scene's own process has a separate flag, set by setOwnApplicationHidden(), which works
    // even without an application record for it.
    if (pid == _ownPID && _ownHidden) {
        return true;
    }
    auto app = _apps.find(pid);
    if (app != _apps.end() && app->second.hidden) {
        return true;
    }
    bool any = false;
    for (const auto& [id, window] : _windows) {
        if (window.pid == pid) {
            if (!window.minimised) {
                return false;
            }
            any = true;
        }
    }
    return any;
}

void SimScene::setCurrentProcessID(ProcessID pid) {
    std::lock_guard guard(_lock);
    _ownPID = pid;
}

ProcessID SimScene::currentProcessID() const {
    std::lock_guard guard(_lock);
    return _ownPID;
}

void SimScene::setDesktopPicture(DisplayID display, const QUrl& url) {
    std::lock_guard guard(_lock);
    // An empty location removes the entry, so that desktopPicture() answers with no value instead
    // of an empty location.
    if (url.isEmpty()) {
        _pictures.erase(display);
    } else {
        _pictures[display] = url;
    }
}

std::optional<QUrl> SimScene::desktopPicture(DisplayID display) const {
    std::lock_guard guard(_lock);
    auto found = _pictures.find(display);
    if (found == _pictures.end()) {
        return std::nullopt;
    }
    return found->second;
}

void SimScene::setOpenLocationResult(bool result) {
    std::lock_guard guard(_lock);
    _openResult = result;
}

// Opens nothing: it records the location for openedLocations() and returns the scripted result.
// Attempts scripted to fail are recorded as well.
bool SimScene::openLocation(const QUrl& location) {
    std::lock_guard guard(_lock);
    _opened.push_back(location);
    return _openResult;
}

void SimScene::setScreenCaptureSettingsLocation(std::optional<QUrl> location) {
    std::lock_guard guard(_lock);
    _captureSettings = std::move(location);
}

std::optional<QUrl> SimScene::screenCaptureSettingsLocation() const {
    std::lock_guard guard(_lock);
    return _captureSettings;
}

// Compares without regard to case and returns the first match, or no value when there is none.
std::optional<ProcessID> SimScene::applicationWithIdentifier(
    const QString& bundleIdentifier) const {
    std::lock_guard guard(_lock);
    for (const auto& [pid, app] : _apps) {
        if (app.bundleIdentifier.compare(bundleIdentifier, Qt::CaseInsensitive) == 0) {
            return pid;
        }
    }
    return std::nullopt;
}

void SimScene::setOwnApplicationHidden(bool hidden) {
    std::lock_guard guard(_lock);
    _ownHidden = hidden;
}

std::vector<QUrl> SimScene::openedLocations() const {
    std::lock_guard guard(_lock);
    return _opened;
}

void SimScene::postScreenParametersChanged() {
    _notifier.postWorkspace(WorkspaceEvent::ScreenParametersDidChange);
}

// The application's own panels.

bool SimScene::setOnAllDesktops(WindowID id, bool all) {
    // 0 stands for no window throughout the scene, so it is refused here instead of being
    // remembered.
    if (id == 0) {
        return false;
    }
    std::lock_guard guard(_lock);
    auto found = _windows.find(id);
    if (found == _windows.end()) {
        if (all) {
            // A window the scene does not list still succeeds and is remembered by id, so that
            // onAllDesktops() can answer for it.
            _unlistedOnAllDesktops.insert(id);
        } else {
            _unlistedOnAllDesktops.erase(id);
        }
        return true;
    }
    SimWindow& window = found->second;
    if (!all) {
        // Like a window manager told the current desktop: it lands in front, wherever it was.
        window.desktops.clear();
        if (SpaceID space = frontDesktopAtLocked(window.bounds.center())) {
            window.desktops.push_back(space);
        }
    }
    window.onAllDesktops = all;
    return true;
}

bool SimScene::onAllDesktops(WindowID id) const {
    std::lock_guard guard(_lock);
    auto found = _windows.find(id);
    if (found != _windows.end()) {
        return found->second.onAllDesktops;
    }
    return _unlistedOnAllDesktops.contains(id);
}

// Does not ask whether the window is listed: the mark is kept by id alone, and only 0 is refused.
bool SimScene::setClickThrough(WindowID id, bool through) {
    if (id == 0) {
        return false;
    }
    std::lock_guard guard(_lock);
    if (through) {
        _clickThrough.insert(id);
    } else {
        _clickThrough.erase(id);
    }
    return true;
}

bool SimScene::clickThrough(WindowID id) const {
    std::lock_guard guard(_lock);
    return _clickThrough.contains(id);
}

void SimScene::setCompositorActive(bool active) {
    std::lock_guard guard(_lock);
    _compositorActive = active;
}

bool SimScene::compositorActive() const {
    std::lock_guard guard(_lock);
    return _compositorActive;
}

// Resolves a restore token to its window without taking the lock, because picture() needs it while
// already holding the lock. A window found here may have been closed since, so the caller still
// has to look it up.
std::optional<WindowID> SimScene::grantedWindowLocked(const QString& token) const {
    auto found = _grants.find(token);
    return found == _grants.end() ? std::nullopt : std::optional(found->second);
}

std::optional<WindowID> SimScene::grantedWindow(const QString& token) const {
    std::lock_guard guard(_lock);
    return grantedWindowLocked(token);
}

void SimScene::setGrantedWindow(const QString& token, WindowID window) {
    std::lock_guard guard(_lock);
    // Setting window 0 withdraws the grant, after which the token leads to no window.
    if (window == 0) {
        _grants.erase(token);
    } else {
        _grants[token] = window;
    }
}

void SimScene::setOffersPresentation(bool offers) {
    std::lock_guard guard(_lock);
    _offersPresentation = offers;
}

bool SimScene::offersPresentation() const {
    std::lock_guard guard(_lock);
    return _offersPresentation;
}

// Returns 0 when surfaces are not offered or there is no parent. The id comes from the same
// counter as window ids, but the surface is kept apart from _windows, so it appears in no window
// list and no picture.
WindowID SimScene::addPresentationSurface(WindowID parent) {
    std::lock_guard guard(_lock);
    if (!_offersPresentation || parent == 0) {
        return 0;
    }
    const WindowID id = _nextWindow++;
    _surfaces[id] = SimPresentationSurface{parent, {}, {}};
    return id;
}

void SimScene::placePresentationSurface(WindowID surface, const QRect& geometry,
                                        const QRegion& shape) {
    std::lock_guard guard(_lock);
    // An unknown surface is ignored, so placing one after it was removed does not bring it back.
    if (auto found = _surfaces.find(surface); found != _surfaces.end()) {
        found->second.geometry = geometry;
        found->second.shape = shape;
    }
}

void SimScene::removePresentationSurface(WindowID surface) {
    std::lock_guard guard(_lock);
    _surfaces.erase(surface);
}

std::map<WindowID, SimPresentationSurface> SimScene::presentationSurfaces() const {
    std::lock_guard guard(_lock);
    return _surfaces;
}

// Permission, session, failures.

void SimScene::setCaptureAllowed(bool allowed) {
    std::lock_guard guard(_lock);
    _captureAllowed = allowed;
}

bool SimScene::captureAllowed() const {
    std::lock_guard guard(_lock);
    return _captureAllowed;
}

// Posts a lock event only when the screen's availability flips, not on each change of state:
// moving between two states that SessionScreenUnavailable() judges alike stays silent.
void SimScene::setSessionState(SimSessionState state) {
    bool before = false;
    bool after = false;
    {
        std::lock_guard guard(_lock);
        // Builds the old dictionary in place because sessionDictionary() takes the lock that is
        // held here. It must be read before _session is overwritten, and its flags must stay in
        // step with that method.
        before = SessionScreenUnavailable(_session == SimSessionState::None
                                              ? std::nullopt
                                              : std::optional<SessionDictionary>(SessionDictionary{
                                                    _session == SimSessionState::Locked,
                                                    _session != SimSessionState::NotOnConsole}));
        _session = state;
    }
    after = SessionScreenUnavailable(sessionDictionary());
    if (before != after) {
        _notifier.postLock(after);
    }
}

void SimScene::setLoginSession(std::optional<LoginSessionIdentity> login) {
    std::lock_guard guard(_lock);
    _login = std::move(login);
}

std::optional<LoginSessionIdentity> SimScene::loginSession() const {
    std::lock_guard guard(_lock);
    return _login;
}

std::optional<SessionDictionary> SimScene::sessionDictionary() const {
    std::lock_guard guard(_lock);
    if (_session == SimSessionState::None) {
        return std::nullopt;
    }
    // The first flag is true only for Locked and the second is false only for NotOnConsole, so
    // Locked gives true and true, and NotOnConsole gives false and false.
    return SessionDictionary{_session == SimSessionState::Locked,
                             _session != SimSessionState::NotOnConsole};
}

void SimScene::setShareableContentError(std::optional<PlatformError> error) {
    std::lock_guard guard(_lock);
    _shareableError = std::move(error);
}

std::optional<PlatformError> SimScene::shareableContentError() const {
    std::lock_guard guard(_lock);
    return _shareableError;
}

void SimScene::setStillCaptureAvailable(bool available) {
    std::lock_guard guard(_lock);
    _stillCapture = available;
}

bool SimScene::stillCaptureAvailable() const {
    std::lock_guard guard(_lock);
    return _stillCapture;
}

void SimScene::setSupportsIgnoreShadows(bool supported) {
    std::lock_guard guard(_lock);
    _ignoreShadows = supported;
}

bool SimScene::supportsIgnoreShadows() const {
    std::lock_guard guard(_lock);
    return _ignoreShadows;
}

// Window-server functions.

void SimScene::setFunctionPresent(WindowServerFunction function, bool present) {
    std::lock_guard guard(_lock);
    if (present) {
        _absent.erase(function);
    } else {
        _absent.insert(function);
    }
}

// Only the functions marked as absent are stored, so one that was never mentioned counts as
// present.
bool SimScene::provides(WindowServerFunction function) const {
    std::lock_guard guard(_lock);
    return !_absent.contains(function);
}

void SimScene::setManagedDisplaySpacesOverride(std::optional<QVariantList> dictionaries) {
    std::lock_guard guard(_lock);
    _displaysOverride = std::move(dictionaries);
}

QVariantList SimScene::managedDisplaySpaces() const {
    std::lock_guard guard(_lock);
    // A scripted list replaces the whole answer, even an empty one or one that does not fit the
    // scene's displays, which lets tests feed odd dictionaries to the code that reads them.
    if (_displaysOverride) {
        return *_displaysOverride;
    }
    QVariantList list;
    if (_displays.empty()) {
        return list;
    }
    // Builds one display's dictionary. The current desktop is left out when it is 0, so readers
    // must cope with the key being absent, while the list of spaces is there even when empty.
    auto entry = [this](const QString& identifier, SpaceID current, auto&& belongs) {
        QVariantMap display;
        display.insert(QStringLiteral("Display Identifier"), identifier);
        if (current != 0) {
            display.insert(QStringLiteral("Current Space"), desktopDictionaryLocked(current));
        }
        QVariantList spaces;
        for (const SimDesktop& d : _desktops) {
            if (belongs(d)) {
                spaces.append(desktopDictionaryLocked(d.id));
            }
        }
        display.insert(QStringLiteral("Spaces"), spaces);
        return display;
    };
    // With shared spaces there is a single entry under the name "Main" that holds every desktop,
    // however many displays there are. With separate spaces each display has an entry under its
    // own identifier.
    if (!_separate) {
        list.append(
            entry(QStringLiteral("Main"), _sharedCurrent, [](const SimDesktop&) { return true; }));
        return list;
    }
    for (const SimDisplay& display : _displays) {
        auto current = _current.find(display.id);
        list.append(entry(display.uuid, current == _current.end() ? 0 : current->second,
                          [&display](const SimDesktop& d) { return d.display == display.id; }));
    }
    return list;
}

std::vector<SpaceID> SimScene::spacesForWindow(WindowID id) const {
    std::lock_guard guard(_lock);
    auto found = _windows.find(id);
    if (found == _windows.end()) {
        return {};
    }
    return spacesLocked(found->second);
}

// Lists the windows of one desktop front to back, whether or not that desktop is in front, which
// is why it does not use onScreenLocked(). Minimised windows and those of hidden applications are
// left out; an unknown desktop gives an empty list.
std::vector<WindowID> SimScene::windowsOnDesktop(SpaceID space) const {
    std::lock_guard guard(_lock);
    std::vector<WindowID> ids;
    if (!desktopLocked(space)) {
        return ids;
    }
    for (WindowID id : orderLocked()) {
        const SimWindow& w = _windows.at(id);
        auto app = _apps.find(w.pid);
        bool hidden = w.minimised || (app != _apps.end() && app->second.hidden);
        bool on = w.onAllDesktops ||
                  std::find(w.desktops.begin(), w.desktops.end(), space) != w.desktops.end();
        if (on && !hidden) {
            ids.push_back(id);
        }
    }
    return ids;
}

bool SimScene::displayIdentifierAnimating(const QString& identifier) const {
    std::lock_guard guard(_lock);
    // "Main" is the identifier used with shared spaces, so it is animating as soon as any display
    // is. Other identifiers are matched against the displays' own, without regard to case.
    if (identifier == QLatin1String("Main")) {
        return !_animating.empty();
    }
    for (const SimDisplay& d : _displays) {
        if (d.uuid.compare(identifier, Qt::CaseInsensitive) == 0) {
            return _animating.contains(d.id);
        }
    }
    return false;
}

// The result stays in force for that id, so each later call of switchOcclusion() for it answers
// the same until another one is set.
void SimScene::setOcclusionResult(WindowID id, int result) {
    std::lock_guard guard(_lock);
    _occlusionResults[id] = result;
}

int SimScene::switchOcclusion(WindowID id, bool enable) {
    std::lock_guard guard(_lock);
    // Counted before the outcome is known, so failed calls show up in occlusionCallCount() too.
    ++_occlusionCalls;
    int result = 0;
    // A scripted result comes before the check that the window exists: a scripted 0 makes the call
    // succeed even for an unknown window.
    if (auto scripted = _occlusionResults.find(id); scripted != _occlusionResults.end()) {
        result = scripted->second;
    } else if (!_windows.contains(id)) {
        result = 1001;  // the window server's "illegal argument"
    }
    // A failed call leaves the recorded state as it was. The set holds the windows whose occlusion
    // is switched off, so enabling removes an id and disabling adds it.
    if (result == 0) {
        if (enable) {
            _occlusionOff.erase(id);
        } else {
            _occlusionOff.insert(id);
        }
    }
    return result;
}

bool SimScene::occlusionDisabled(WindowID id) const {
    std::lock_guard guard(_lock);
    return _occlusionOff.contains(id);
}

std::set<WindowID> SimScene::occlusionDisabledWindows() const {
    std::lock_guard guard(_lock);
    return _occlusionOff;
}

int SimScene::occlusionCallCount() const {
    std::lock_guard guard(_lock);
    return _occlusionCalls;
}

// Answers.

std::vector<WindowRow> SimScene::windowRows(unsigned options, WindowID relativeTo) const {
    // Picks the windows first and filters and converts them afterwards, all under one lock so that
    // the rows agree with each other. The rows come front to back.
    std::lock_guard guard(_lock);
    std::vector<WindowID> order = orderLocked();
    std::vector<WindowID> chosen;
    bool including = options & kWindowListOptionIncludingWindow;
    bool above = options & kWindowListOptionOnScreenAboveWindow;
    bool below = options & kWindowListOptionOnScreenBelowWindow;
    if (above || below) {
        auto at = std::find(order.begin(), order.end(), relativeTo);
        for (auto it = order.begin(); it != order.end(); ++it) {
            // For the order 5, 3, 8 relative to 3, with all on screen, above picks 5 and below
            // picks 8. If the relative window is not in the order, every window counts as behind
            // it, so above picks none and below picks all on screen.
            bool isFront = at != order.end() && it < at;
            bool isBack = at == order.end() || it > at;
            if (it == at) {
                // The relative window itself is taken even when it is off screen; the on-screen
                // test applies only to the others.
                if (including) {
                    chosen.push_back(*it);
                }
            } else if (((above && isFront) || (below && isBack)) &&
                       onScreenLocked(_windows.at(*it))) {
                chosen.push_back(*it);
            }
        }
    } else if (including) {
        // Without above or below, the including option asks for that one window alone. An unknown
        // id gives no rows.
        if (_windows.contains(relativeTo)) {
            chosen.push_back(relativeTo);
        }
    } else {
        for (WindowID id : order) {
            if (!(options & kWindowListOptionOnScreenOnly) || onScreenLocked(_windows.at(id))) {
                chosen.push_back(id);
            }
        }
    }
    std::vector<WindowRow> rows;
    for (WindowID id : chosen) {
        const SimWindow& w = _windows.at(id);
        // Applied after the choice, so it can also drop a window that was asked for by id.
        if ((options & kWindowListExcludeDesktopElements) && w.layer <= kTopDesktopElementLevel) {
            continue;
        }
        rows.push_back(rowLocked(w, options));
    }
    return rows;
}

// The rows follow the order of the ids asked for, not the stacking order. Unknown ids are skipped,
// so the answer can be shorter than the request and must be matched by window number, not by
// position.
std::vector<WindowRow> SimScene::windowDescriptions(const std::vector<WindowID>& ids,
                                                    unsigned options) const {
    std::lock_guard guard(_lock);
    std::vector<WindowRow> rows;
    for (WindowID id : ids) {
        auto found = _windows.find(id);
        if (found != _windows.end()) {
            rows.push_back(rowLocked(found->second, options));
        }
    }
    return rows;
}

std::vector<ScreenInfo> SimScene::screens() const {
    std::lock_guard guard(_lock);
    std::vector<ScreenInfo> screens;
    if (_displays.empty()) {
        return screens;
    }
    double mainHeight = _displays.front().frame.height();
    for (const SimDisplay& d : _displays) {
        // Turns y upside down so that it counts upwards from the bottom of the main display. With
        // a main display 900 high, a second one 800 high with its top at 0 gets y = 900 - 800 =
        // 100.
        QRectF flipped(d.frame.x(), mainHeight - d.frame.bottom(), d.frame.width(),
                       d.frame.height());
        screens.push_back(ScreenInfo{d.id, flipped, flipped, d.name, d.scale});
    }
    return screens;
}

QRectF SimScene::displayBounds(DisplayID display) const {
    std::lock_guard guard(_lock);
    const SimDisplay* d = displayLocked(display);
    return d ? d->frame : QRectF();
}

std::optional<QString> SimScene::displayUUID(DisplayID display) const {
    std::lock_guard guard(_lock);
    const SimDisplay* d = displayLocked(display);
    if (!d) {
        return std::nullopt;
    }
    return d->uuid;
}

DisplayID SimScene::mainDisplayID() const {
    std::lock_guard guard(_lock);
    return _displays.empty() ? 0 : _displays.front().id;
}

bool SimScene::screensHaveSeparateSpaces() const {
    std::lock_guard guard(_lock);
    return _separate;
}

ShareableContent SimScene::shareableContent(bool excludingDesktopWindows, bool onScreenOnly) const {
    std::lock_guard guard(_lock);
    ShareableContent content;
    // Windows come front to back. Applications are listed from their own records below, so those
    // without windows or with hidden ones appear whatever the two flags say.
    for (WindowID id : orderLocked()) {
        const SimWindow& w = _windows.at(id);
        if (excludingDesktopWindows && w.layer <= kTopDesktopElementLevel) {
            continue;
        }
        if (onScreenOnly && !onScreenLocked(w)) {
            continue;
        }
        content.windows.push_back(shareableLocked(w));
    }
    for (const SimDisplay& d : _displays) {
        content.displays.push_back(
            ShareableDisplay{d.id, d.frame, int(d.frame.width()), int(d.frame.height())});
    }
    for (const auto& [pid, app] : _apps) {
        content.applications.push_back(RunningApplication{pid, app.bundleIdentifier, app.name});
    }
    return content;
}

// Describes what a capture with this filter would show, as layers and not as finished pixels. No
// value means that the target is gone, unlike a picture without layers, which means that the
// target exists but shows no window.
std::optional<SimPicture> SimScene::picture(const ContentFilter& filter) const {
    std::lock_guard guard(_lock);
    SimPicture picture;
    if (filter.kind == ContentFilter::Kind::DesktopIndependentWindow ||
        filter.kind == ContentFilter::Kind::SystemGrant) {
        const std::optional<WindowID> id = filter.kind == ContentFilter::Kind::SystemGrant
                                               ? grantedWindowLocked(filter.restoreToken)
                                           : filter.window ? std::optional(filter.window->windowID)
                                                           : std::nullopt;
        auto found = id ? _windows.find(*id) : _windows.end();
        if (found == _windows.end()) {
            return std::nullopt;
        }
        const SimWindow& w = found->second;
        auto app = _apps.find(w.pid);
        picture.size = w.bounds.size();
        // On-screen state is not asked here: a window on a desktop that is not in front still
        // counts as live. Only being minimised or belonging to a hidden application ends that, and
        // the layer is kept even then.
        picture.live = !w.minimised && !(app != _apps.end() && app->second.hidden);
        // A window that does not share its contents still gives a picture of the right size, only
        // with no layer. The layer starts at 0, 0 and is fully opaque, whatever the window's own
        // position and alpha.
        if (w.sharingState != 0) {
            picture.layers.push_back(LayerOf(w, QRectF(QPointF(0, 0), w.bounds.size()), 1.0));
        }
        return picture;
    }
    const SimDisplay* display = filter.display ? displayLocked(filter.display->displayID) : nullptr;
    if (!display) {
        return std::nullopt;
    }
    picture.size = display->frame.size();
    picture.background = display->background;
    std::vector<WindowID> order = orderLocked();
    // Goes from back to front so that layers later in the list lie over the earlier ones.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const SimWindow& w = _windows.at(*it);
        if (!onScreenLocked(w) || w.sharingState == 0 || w.alpha <= 0 ||
            !w.bounds.intersects(display->frame) || !FilterShows(filter, w)) {
            continue;
        }
        picture.layers.push_back(
            LayerOf(w, w.bounds.translated(-display->frame.topLeft()), w.alpha));
    }
    return picture;
}

void SimScene::setRemovalHandler(
    std::function<void(std::optional<WindowID>, std::optional<DisplayID>)> handler) {
    // There is one handler, and setting another replaces it. It gets either a window or a display,
    // with the other argument empty. As callers work on a copy, a removal already under way may
    // still call the old one.
    std::lock_guard guard(_lock);
    _removed = std::move(handler);
}

// Helpers under the lock.

const SimDesktop* SimScene::desktopLocked(SpaceID space) const {
    for (const SimDesktop& d : _desktops) {
        if (d.id == space) {
            return &d;
        }
    }
    return nullptr;
}

const SimDisplay* SimScene::displayLocked(DisplayID display) const {
    for (const SimDisplay& d : _displays) {
        if (d.id == display) {
            return &d;
        }
    }
    return nullptr;
}

// With separate spaces the desktop is compared with the current one of its own display, so several
// desktops can be in front at once; with shared spaces only one can.
bool SimScene::desktopInFrontLocked(SpaceID space) const {
    const SimDesktop* desktop = desktopLocked(space);
    if (!desktop) {
        return false;
    }
    if (!_separate) {
        return _sharedCurrent == space;
    }
    auto found = _current.find(desktop->display);
    return found != _current.end() && found->second == space;
}

// Decides by minimising, hiding and desktops alone. Bounds and alpha play no part, so a window
// placed outside all displays or fully transparent still counts as on screen; picture() checks
// those itself.
bool SimScene::onScreenLocked(const SimWindow& window) const {
    if (window.minimised) {
        return false;
    }
    auto app = _apps.find(window.pid);
    if (app != _apps.end() && app->second.hidden) {
        return false;
    }
    if (window.onAllDesktops) {
        return true;
    }
    return std::any_of(window.desktops.begin(), window.desktops.end(),
                       [this](SpaceID s) { return desktopInFrontLocked(s); });
}

std::vector<WindowID> SimScene::orderLocked() const {
    std::vector<WindowID> order = _stack;
    // Sorts by layer from high to low. The sort must be stable, as that keeps the order of _stack
    // within a layer: a stack of A in layer 0, B in layer 3 and C in layer 0 gives B, A, C.
    std::stable_sort(order.begin(), order.end(), [this](WindowID a, WindowID b) {
        return _windows.at(a).layer > _windows.at(b).layer;
    });
    return order;
}

WindowRow SimScene::rowLocked(const SimWindow& w, unsigned options) const {
    WindowRow row;
    row.number = w.id;
    row.ownerPID = w.pid;
    row.bounds = w.bounds;
    row.layer = w.layer;
    row.alpha = w.alpha;
    row.sharingState = w.sharingState;
    row.isOnscreen = onScreenLocked(w);
    // Left out as the X11 backend leaves them out, so that code reading layout rows for names
    // fails here too.
    if (!(options & kWindowListOptionLayoutOnly)) {
        row.ownerName = w.ownerName;
        row.name = w.title;
    }
    return row;
}

ShareableWindow SimScene::shareableLocked(const SimWindow& w) const {
    ShareableWindow shareable;
    shareable.windowID = w.id;
    shareable.frame = w.bounds;
    shareable.title = w.title;
    shareable.windowLayer = w.layer;
    shareable.isOnScreen = onScreenLocked(w);
    shareable.isActive = _active == w.id;
    // A window without a positive process id gets no owning application. Otherwise the
    // application's record comes before the names kept on the window, which serve only when the
    // record is gone.
    if (w.pid > 0) {
        auto app = _apps.find(w.pid);
        shareable.owningApplication =
            app != _apps.end()
                ? RunningApplication{w.pid, app->second.bundleIdentifier, app->second.name}
                : RunningApplication{w.pid, w.bundleIdentifier, w.ownerName};
    }
    return shareable;
}

QVariantMap SimScene::desktopDictionaryLocked(SpaceID space) const {
    QVariantMap dictionary;
    const SimDesktop* desktop = desktopLocked(space);
    if (!desktop) {
        return dictionary;
    }
    // Stored as qulonglong so that the variant has one fixed integer type whatever SpaceID is
    // defined as. An unknown desktop gives an empty dictionary instead.
    dictionary.insert(QStringLiteral("ManagedSpaceID"), QVariant::fromValue<qulonglong>(space));
    dictionary.insert(QStringLiteral("type"), desktop->type);
    dictionary.insert(QStringLiteral("uuid"), desktop->uuid);
    return dictionary;
}

// Finds the desktop in front at a point, or 0 if there is none. A point outside all displays falls
// back to the main one, and a point on an edge shared by two displays belongs to the one listed
// first.
SpaceID SimScene::frontDesktopAtLocked(const QPointF& point) const {
    const SimDisplay* display = _displays.empty() ? nullptr : &_displays.front();
    for (const SimDisplay& d : _displays) {
        if (d.frame.contains(point)) {
            display = &d;
            break;
        }
    }
    // With shared spaces the point does not matter, since one desktop is in front everywhere.
    if (!_separate) {
        return _sharedCurrent;
    }
    if (!display) {
        return 0;
    }
    auto found = _current.find(display->id);
    return found == _current.end() ? 0 : found->second;
}

std::vector<SpaceID> SimScene::spacesLocked(const SimWindow& window) const {
    std::vector<SpaceID> spaces;
    // Walks the scene's desktops rather than the window's own list, so the result is in desktop
    // order, has no duplicates and leaves out ids that no longer exist. A window on all desktops
    // gets every one.
    for (const SimDesktop& d : _desktops) {
        bool listed = std::find(window.desktops.begin(), window.desktops.end(), d.id) !=
                      window.desktops.end();
        if (window.onAllDesktops || listed) {
            spaces.push_back(d.id);
        }
    }
    return spaces;
}

void SimScene::setPrefersDark(std::optional<bool> dark) {
    {
        std::lock_guard guard(_lock);
        _prefersDark = dark;
    }
    // Posted on each call, even when the value stays the same, so listeners have to compare for
    // themselves.
    _notifier.postWorkspace(WorkspaceEvent::ColorSchemeDidChange);
}

std::optional<bool> SimScene::prefersDark() const {
    std::lock_guard guard(_lock);
    return _prefersDark;
}
