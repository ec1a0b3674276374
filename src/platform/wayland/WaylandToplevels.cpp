/*
 * Collects the events of each window handle and turns them into a list, then into shareable
 * windows and window-list rows. Setters write only to a handle's pending half; done() copies that
 * to the current half, which is all that list() shows. Outputs are kept as numeric keys and
 * translated to names when a handle is applied or an output's name changes, so names and enter
 * events may come in either order. Events for an unknown id are ignored.
 */
#include "platform/wayland/WaylandToplevels.h"

#include <algorithm>

// Ids start at 1, which leaves 0 free to mean no window.
WindowID WaylandToplevels::add() {
    const WindowID id = _next++;
    _handles[id].pending.id = id;
    return id;
}

void WaylandToplevels::setTitle(WindowID id, const QString& title) {
    if (auto found = _handles.find(id); found != _handles.end()) {
        found->second.pending.title = title;
    }
}

void WaylandToplevels::setAppId(WindowID id, const QString& appId) {
    if (auto found = _handles.find(id); found != _handles.end()) {
        found->second.pending.appId = appId;
    }
}

void WaylandToplevels::setState(WindowID id, bool activated, bool minimized) {
    if (auto found = _handles.find(id); found != _handles.end()) {
        found->second.pending.activated = activated;
        found->second.pending.minimized = minimized;
    }
}

void WaylandToplevels::enterOutput(WindowID id, quint32 output) {
    if (auto found = _handles.find(id); found != _handles.end()) {
        std::vector<quint32>& outputs = found->second.pendingOutputs;
        // A repeated enter keeps the output's first place. The order counts, because
        // WaylandShareableWindows takes the frame from the earliest output it can match.
        if (std::find(outputs.begin(), outputs.end(), output) == outputs.end()) {
            outputs.push_back(output);
        }
    }
}

void WaylandToplevels::leaveOutput(WindowID id, quint32 output) {
    if (auto found = _handles.find(id); found != _handles.end()) {
        std::erase(found->second.pendingOutputs, output);
    }
}

bool WaylandToplevels::done(WindowID id) {
    auto found = _handles.find(id);
    if (found == _handles.end()) {
        return false;
    }
    Handle& h = found->second;
    // Copied, not moved: the compositor sends only what changed, so the pending half must keep the
    // rest for the next done.
    WaylandToplevel next = h.pending;
    next.outputs = names(h.pendingOutputs);
    // The first done always counts as a change, even with no title. Later, a title set to "A"
    // again when it was "A" already compares equal and gives false.
    const bool changed = !h.listed || next != h.current;
    h.current = std::move(next);
    h.outputs = h.pendingOutputs;
    h.listed = true;
    return changed;
}

bool WaylandToplevels::close(WindowID id) {
    auto found = _handles.find(id);
    if (found == _handles.end()) {
        return false;
    }
    // A handle closed before its first done was never in the list, so its going is no change.
    const bool listed = found->second.listed;
    _handles.erase(found);
    return listed;
}

bool WaylandToplevels::setOutputName(quint32 output, const QString& name) {
    _outputNames[output] = name;
    // A name that comes after the enter event still reaches the listed windows.
    bool changed = false;
    for (auto& [id, h] : _handles) {
        // Looks at the applied outputs, not the pending ones, so an enter or leave still waiting
        // for its done does not show early. Handles not yet listed get the name in done().
        if (h.listed && std::find(h.outputs.begin(), h.outputs.end(), output) != h.outputs.end()) {
            h.current.outputs = names(h.outputs);
            changed = true;
        }
    }
    return changed;
}

bool WaylandToplevels::removeOutput(quint32 output) {
    _outputNames.erase(output);
    bool changed = false;
    for (auto& [id, h] : _handles) {
        // The key is removed from both halves; left in the pending one, the next done() would
        // bring it back to the applied outputs.
        std::erase(h.pendingOutputs, output);
        if (std::erase(h.outputs, output) > 0 && h.listed) {
            h.current.outputs = names(h.outputs);
            changed = true;
        }
    }
    return changed;
}

std::vector<WaylandToplevel> WaylandToplevels::list() const {
    std::vector<WaylandToplevel> listed;
    for (const auto& [id, h] : _handles) {
        if (h.listed) {
            listed.push_back(h.current);
        }
    }
    return listed;
}

// Outputs without a name so far are left out, so the result can be shorter than the input: keys 3
// and 5 with only 5 named "DP-1" give just "DP-1".
QStringList WaylandToplevels::names(const std::vector<quint32>& outputs) const {
    QStringList named;
    for (quint32 output : outputs) {
        if (auto found = _outputNames.find(output); found != _outputNames.end()) {
            named << found->second;
        }
    }
    return named;
}

QString WaylandApplicationName(const QString& appId) {
    const QString last = appId.section(QLatin1Char('.'), -1);
    // An id without a dot is its own last part, so "foot" stays "foot"; one that ends in a dot has
    // an empty last part and is returned whole.
    return last.isEmpty() ? appId : last;
}

std::vector<ShareableWindow> WaylandShareableWindows(const std::vector<WaylandToplevel>& toplevels,
                                                     const std::vector<WaylandOutput>& outputs,
                                                     const QString& ownAppId, ProcessID ownPid) {
    // Sorts pointers into `toplevels`, which saves copying the windows; they hold because the
    // vector is not changed here.
    std::vector<const WaylandToplevel*> order;
    for (const WaylandToplevel& t : toplevels) {
        order.push_back(&t);
    }
    // The protocol tells no stacking: the active window is in front, newer ones above older.
    std::stable_sort(order.begin(), order.end(),
                     [](const WaylandToplevel* a, const WaylandToplevel* b) {
                         // Ids count up, so a higher id is a newer window. With ids 1, 2 and 3 and
                         // window 2 active, the order becomes 2, 3, 1.
                         if (a->activated != b->activated) {
                             return a->activated;
                         }
                         return a->id > b->id;
                     });
    std::vector<ShareableWindow> windows;
    for (const WaylandToplevel* t : order) {
        ShareableWindow w;
        w.windowID = t->id;
        w.title = t->title;
        w.isActive = t->activated;
        for (const QString& name : t->outputs) {
            const auto output =
                std::find_if(outputs.begin(), outputs.end(),
                             [&](const WaylandOutput& o) { return o.name == name; });
            // An output name the toolkit does not list is passed over for the next one. If none
            // matches, the frame stays empty and the window counts as off screen below.
            if (output != outputs.end()) {
                w.frame = output->geometry;
                break;
            }
        }
        w.isOnScreen = !t->minimized && !w.frame.isEmpty();
        RunningApplication app;
        app.bundleIdentifier = t->appId;
        app.applicationName = WaylandApplicationName(t->appId);
        // The check for an empty ownAppId keeps windows that report no app id from being taken for
        // the application's own.
        if (!ownAppId.isEmpty() && t->appId == ownAppId) {
            app.processID = ownPid;
        }
        w.owningApplication = app;
        windows.push_back(std::move(w));
    }
    return windows;
}

// An unknown process or an empty frame is left unset in the row instead of being written as a
// zero. Alpha and sharing state are the same in each row, as the source windows carry neither.
std::vector<WindowRow> WaylandWindowRows(const std::vector<ShareableWindow>& windows) {
    std::vector<WindowRow> rows;
    for (const ShareableWindow& w : windows) {
        WindowRow row;
        row.number = w.windowID;
        if (w.owningApplication && w.owningApplication->processID > 0) {
            row.ownerPID = w.owningApplication->processID;
        }
        if (!w.frame.isEmpty()) {
            row.bounds = w.frame;
        }
        row.layer = w.windowLayer;
        row.alpha = 1.0;
        row.sharingState = 1;
        row.isOnscreen = w.isOnScreen;
        if (w.owningApplication) {
            row.ownerName = w.owningApplication->applicationName;
        }
        row.name = w.title;
        rows.push_back(std::move(row));
    }
    return rows;
}
