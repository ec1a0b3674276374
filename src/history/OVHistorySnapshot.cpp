/*
 * Turns stored history entries back into live sources, or into a localised reason why that fails.
 * HistoryBatchPrecheck settles what can be answered without content; ResolveHistoryBatch then
 * builds one snapshot and runs resolve on each entry in turn. resolve fills in what all kinds
 * share and hands the source to one of four routes, chosen by the kind and by the keys the entry
 * has. Windows, displays and descriptions are fixed at construction, while desktop lists and
 * visible spaces are asked for at first need and then kept for the batch. Login, process and
 * application state is asked for live during matching.
 */
#include "history/OVHistorySnapshot.h"

#include "catalogue/Spaces.h"
#include "catalogue/WindowCatalogue.h"
#include "core/Localization.h"
#include "core/OVSource.h"
#include "history/HistoryTokens.h"
#include "platform/Platform.h"

#include <cmath>

namespace {

QString Text(const OVHistoryEntry& entry, const QString& key) {
    return entry.value(key).toString();
}

// The intersection of rectangles that don't overlap is empty and counts as 0, so two negative
// sides can't multiply into a positive area.
double Area(const QRectF& rect) {
    return rect.isEmpty() ? 0 : rect.width() * rect.height();
}

}  // namespace

// A missing value is no list and so never matches. With [800, 600] stored, 800.4 by 600 matches
// and 801 by 600 does not; NaN fails because its comparison is false.
bool SameSize(const QVariant& size, double width, double height) {
    if (size.typeId() != QMetaType::QVariantList) {
        return false;
    }
    const QVariantList pair = size.toList();
    if (pair.size() != 2 || !IsNumberValue(pair[0]) || !IsNumberValue(pair[1])) {
        return false;
    }
    return std::abs(pair[0].toDouble() - width) <= 0.5 &&
           std::abs(pair[1].toDouble() - height) <= 0.5;
}

// The null return type converts to an empty shared pointer, so a route can set its reason and
// leave in one statement.
std::nullptr_t Unavailable(QString* reason, const char* text) {
    if (reason != nullptr) {
        *reason = T(QString::fromUtf8(text));
    }
    return nullptr;
}

OVHistorySnapshot::OVHistorySnapshot(const ShareableContent& content,
                                     const QList<OVHistoryEntry>& records) {
    for (const ShareableWindow& window : content.windows) {
        _windows.emplace(window.windowID, window);
        if (window.owningApplication && window.owningApplication->processID > 0) {
            _apps[window.owningApplication->processID] = *window.owningApplication;
        }
    }
    // Runs after the windows on purpose: the assignment replaces what a window's owner gave for
    // the same process id, so the application list wins. Owners that appear only on windows stay.
    for (const RunningApplication& application : content.applications) {
        if (application.processID > 0) {
            _apps[application.processID] = application;
        }
    }
    std::vector<WindowID> named;
    for (const OVHistoryEntry& record : records) {
        const qint64 window = HistoryInteger(record, kHistoryWindow);
        // The range is tested on the 64-bit value before the cast, so an id such as 4294967296 is
        // dropped rather than cast to some other window's id.
        if (window > 0 && window <= qint64(UINT32_MAX)) {
            named.push_back(WindowID(window));
        }
    }
    if (!named.empty()) {
        for (const WindowRow& row : CurrentPlatform().windowServer().windowDescriptions(named)) {
            if (row.number) {
                _geometry[*row.number] = row;
            }
        }
    }
    _displays = content.displays;
}

const std::set<SpaceID>& OVHistorySnapshot::visibleSpaces() {
    // The optional tells "not asked yet" from an empty set, so an empty answer is kept too and not
    // asked for again.
    if (!_visibleSpaces) {
        _visibleSpaces = OVVisibleSpaces();
    }
    return *_visibleSpaces;
}

std::shared_ptr<OVSource> OVHistorySnapshot::resolve(const OVHistoryEntry& entry, QString* reason) {
    const qint64 kind = HistoryInteger(entry, kHistoryKind);
    // Must come before the cast below, which would otherwise make an enum value from any stored
    // number.
    if (kind < 0 || kind > 4) {
        return Unavailable(reason, TextKey("Source unavailable"));
    }
    auto source = std::make_shared<OVSource>();
    source->setKind(static_cast<OVSourceKind>(kind));
    source->setName(Text(entry, kHistoryName));
    source->setCrop(HistoryRectFromText(Text(entry, kHistoryCrop)));

    std::shared_ptr<OVSource> found;
    // The order of the tests matters. A grant decides for kind 0 even when a window key is
    // present, and a window key goes before the kind 4 and display tests. A region therefore
    // resolves against its window if it names one, else against its display. An entry with none of
    // these keys has nothing to look up.
    if (kind == 0 && entry.contains(kHistoryGrant)) {
        found = resolveGrant(entry, source, reason);
    } else if (entry.contains(kHistoryWindow)) {
        found = resolveWindow(entry, source, reason);
    } else if (kind == 4) {
        found = resolveApplication(entry, source, reason);
    } else if (entry.contains(kHistoryDisplayID)) {
        found = resolveDisplay(entry, source, reason);
    } else {
        return Unavailable(reason, TextKey("Select the source again"));
    }
    if (!found || kind != 2) {
        return found;
    }
    // A region must lie wholly in its source as it is now.
    const QRectF crop = found->crop();
    const QSizeF size = found->size();
    // Touching the edge is allowed. On a 1920 by 1080 source, a crop from x 1800 that is 200 wide
    // ends at 2000 and is refused; one 120 wide ends at 1920 and passes.
    if (crop.isEmpty() || crop.left() < 0 || crop.top() < 0 || crop.right() > size.width() ||
        crop.bottom() > size.height()) {
        return Unavailable(reason, TextKey("Source unavailable"));
    }
    return found;
}

// Proves identity first, then checks bounds, availability and size, so the reason given is that of
// the first test to fail. Window and process ids can be reused by the system, which is why
// matching numbers alone are not enough.
std::shared_ptr<OVSource> OVHistorySnapshot::resolveWindow(const OVHistoryEntry& entry,
                                                           const std::shared_ptr<OVSource>& source,
                                                           QString* reason) {
    const qint64 id = HistoryInteger(entry, kHistoryWindow);
    const qint64 pid = HistoryInteger(entry, kHistoryPID);
    const auto window =
        id > 0 && id <= qint64(UINT32_MAX) ? _windows.find(WindowID(id)) : _windows.end();
    const auto row = window != _windows.end() ? _geometry.find(window->first) : _geometry.end();
    // The owner must agree in both the shareable content and the window server's description. The
    // order of the tests keeps the end iterators from being dereferenced.
    const bool sameOwner = window != _windows.end() && pid > 0 &&
                           window->second.owningApplication &&
                           window->second.owningApplication->processID == pid &&
                           row != _geometry.end() && row->second.ownerPID == pid;
    const QString bundle = Text(entry, kHistoryBundle);
    const QString login = Text(entry, kHistoryLogin);
    const QString process = Text(entry, kHistoryProcess);
    // sameOwner has to be tested first, since the bundle test reads the window's owner. An entry
    // without a bundle skips that test, but one without a login or process token is refused: two
    // empty tokens would compare equal and prove nothing.
    if (!sameOwner ||
        (!bundle.isEmpty() && bundle != window->second.owningApplication->bundleIdentifier) ||
        login.isEmpty() || login != LoginToken() || process.isEmpty() ||
        process != ProcessToken(ProcessID(pid))) {
        return Unavailable(reason, TextKey("Source window closed"));
    }
    const std::optional<QRectF> bounds = row->second.bounds;
    if (!bounds || !std::isfinite(bounds->width()) || !std::isfinite(bounds->height())) {
        return Unavailable(reason, TextKey("Source unavailable"));
    }
    // A window on screen needs no further question. Only for the others are the application's
    // hidden state and the visible spaces looked up.
    if (!window->second.isOnScreen) {
        const bool hidden = CurrentPlatform()
                                .workspace()
                                .runningApplication(ProcessID(pid))
                                .value_or(WorkspaceApplication{})
                                .hidden;
        if (!OVWindowIsAvailable(window->second, visibleSpaces(), hidden)) {
            return Unavailable(reason, TextKey("Source unavailable"));
        }
    }
    if (!SameSize(entry.value(kHistorySize), bounds->width(), bounds->height())) {
        return Unavailable(reason, TextKey("Window size changed"));
    }
    source->setWindow(window->second);
    // Takes the live size, which may differ from the stored one by up to 0.5 each way.
    source->setSize(bounds->size());
    return source;
}

// Doesn't consult the snapshot, so a source returned here does not show that the window still
// exists.
std::shared_ptr<OVSource> OVHistorySnapshot::resolveGrant(const OVHistoryEntry& entry,
                                                          const std::shared_ptr<OVSource>& source,
                                                          QString* reason) {
    const QString grant = Text(entry, kHistoryGrant);
    if (grant.isEmpty() || !CurrentPlatform().capture().hasSystemChooser()) {
        return Unavailable(reason, TextKey("Select the source again"));
    }
    // Without a token the system asks again; with one it shows the window, or says it is gone.
    source->setGrantIdentifier(grant);
    source->setRestoreToken(Text(entry, kHistoryRestoreToken));
    const QVariantList size = entry.value(kHistorySize).toList();
    // Anything but two finite, positive numbers gives the fallback size: [0, 300] becomes 640 by
    // 400. Text that is no number converts to 0 and fails as well.
    if (size.size() == 2 && std::isfinite(size[0].toDouble()) &&
        std::isfinite(size[1].toDouble()) && size[0].toDouble() > 0 && size[1].toDouble() > 0) {
        source->setSize(QSizeF(size[0].toDouble(), size[1].toDouble()));
    } else {
        source->setSize(QSizeF(640, 400));
    }
    return source;
}

std::shared_ptr<OVSource> OVHistorySnapshot::resolveApplication(
    const OVHistoryEntry& entry, const std::shared_ptr<OVSource>& source, QString* reason) {
    const std::optional<RunningApplication> application = applicationForRecord(entry);
    if (!application) {
        return Unavailable(reason, TextKey("Application is not running"));
    }
    source->setApplication(application);
    // The display that shows most of its windows; the first to reach the most wins a tie.
    std::optional<ShareableDisplay> chosen;
    double best = 0;
    for (const auto& [id, window] : _windows) {
        if (!window.owningApplication ||
            window.owningApplication->processID != application->processID ||
            !OVSelectableWindow(window)) {
            continue;
        }
        for (const ShareableDisplay& display : _displays) {
            // Each window and display pair is compared alone; areas are not added up. One window
            // covering 800,000 on the second display beats three covering 300,000 each on the
            // first.
            const double area = Area(window.frame & display.frame);
            if (area > best) {
                best = area;
                chosen = display;
            }
        }
    }
    // With no overlap at all the display stays unset, yet the application still resolves, at the
    // fallback size.
    source->setDisplay(chosen);
    source->setSize(chosen ? chosen->frame.size() : QSizeF(640, 400));
    return source;
}

std::shared_ptr<OVSource> OVHistorySnapshot::resolveDisplay(const OVHistoryEntry& entry,
                                                            const std::shared_ptr<OVSource>& source,
                                                            QString* reason) {
    const QString uuid = Text(entry, kHistoryDisplay);
    const QString login = Text(entry, kHistoryLogin);
    const bool sameLogin = !login.isEmpty() && login == LoginToken();
    const qint64 stored = HistoryInteger(entry, kHistoryDisplayID);
    // Points into _displays, which doesn't change after construction, so it stays valid to the end
    // of the method.
    const ShareableDisplay* match = nullptr;
    for (const ShareableDisplay& display : _displays) {
        // A stored UUID decides alone: if no display has it, an equal display number doesn't help.
        // The number counts only for entries without a UUID, and only within the login that stored
        // it.
        const bool matches = !uuid.isEmpty() ? DisplayUUID(display.displayID) == uuid
                                             : sameLogin && stored == qint64(display.displayID);
        if (matches) {
            match = &display;
            break;
        }
    }
    if (match == nullptr) {
        return Unavailable(reason, TextKey("Display disconnected"));
    }
    source->setDisplay(*match);
    source->setSize(match->frame.size());
    source->setRestoreToken(Text(entry, kHistoryRestoreToken));
    if (entry.contains(kHistorySpace)) {
        auto cached = _spaces.find(match->displayID);
        // One query per display for the whole batch; an empty list is kept as well.
        if (cached == _spaces.end()) {
            cached = _spaces.emplace(match->displayID, OVSpaceIdentifiers(match->displayID)).first;
        }
        const std::map<SpaceID, QString>& spaces = cached->second;
        const QString spaceUUID = Text(entry, kHistorySpaceUUID);
        SpaceID space = 0;
        // As with displays, a stored UUID that is not listed is refused even if the desktop number
        // exists. The number is used only without a UUID and in the same login. A space of 0 means
        // none was found.
        if (!spaceUUID.isEmpty()) {
            // The map runs in desktop-number order, so the first is the same on every run.
            for (const auto& [number, listed] : spaces) {
                if (listed.compare(spaceUUID, Qt::CaseInsensitive) == 0) {
                    space = number;
                    break;
                }
            }
        } else if (const qint64 number = HistoryInteger(entry, kHistorySpace);
                   sameLogin && number > 0 && spaces.count(SpaceID(number)) > 0) {
            space = SpaceID(number);
        }
        if (space == 0) {
            return Unavailable(reason, TextKey("Desktop no longer exists"));
        }
        source->setSpace(space);
        if (source->kind() == OVSourceKind::Desktop) {
            source->setLoadsDesktopSeedOnDemand(true);  // as a desktop chosen in the gallery
        }
    }
    // A crop only fits the display size it was made for. If a display goes from 1920 by 1080 to
    // 2560 by 1440, its region entries are refused, while other entries resolve at the new size.
    if (source->kind() == OVSourceKind::Region &&
        !SameSize(entry.value(kHistorySize), match->frame.width(), match->frame.height())) {
        return Unavailable(reason, TextKey("Display size changed"));
    }
    return source;
}

// Goes through the applications once, looking for the exact process instance and counting looser
// matches on the way. An exact match returns at once, even after several candidates were counted.
std::optional<RunningApplication> OVHistorySnapshot::applicationForRecord(
    const OVHistoryEntry& entry) {
    const QString bundle = Text(entry, kHistoryBundle);
    const QString path = Text(entry, kHistoryPath);
    const QString login = Text(entry, kHistoryLogin);
    const QString process = Text(entry, kHistoryProcess);
    const qint64 pid = HistoryInteger(entry, kHistoryPID);
    Workspace& workspace = CurrentPlatform().workspace();
    int candidates = 0;
    std::optional<RunningApplication> candidate;
    for (const auto& [id, application] : _apps) {
        if (!bundle.isEmpty() && application.bundleIdentifier != bundle) {
            continue;
        }
        const std::optional<WorkspaceApplication> running = workspace.runningApplication(id);
        const QString token = ProcessToken(id);
        // Only the lack of both a workspace record and a process token counts as gone; either one
        // keeps the application in the running.
        if (!running && token.isEmpty()) {
            continue;  // gone
        }
        if (running && !running->bundleIdentifier.isEmpty() &&
            running->bundleIdentifier != application.bundleIdentifier) {
            continue;  // the process id went to another program
        }
        if (!path.isEmpty() && ApplicationPath(id) != path) {
            continue;
        }
        if (login == LoginToken() && pid == id && !process.isEmpty() && process == token) {
            return application;
        }
        // An entry with neither path nor bundle can match only exactly; otherwise every running
        // application would be a candidate.
        if (!path.isEmpty() || !bundle.isEmpty()) {
            ++candidates;
            candidate = application;
        }
    }
    // Two running copies of the same program give two candidates and so no result, as nothing
    // tells which one was meant.
    return candidates == 1 ? candidate : std::nullopt;
}

std::optional<OVHistoryResolution> HistoryBatchPrecheck(const QList<OVHistoryEntry>& entries) {
    // Comes before the permission test, so an empty batch succeeds without access.
    if (entries.isEmpty()) {
        return OVHistoryResolution{};
    }
    if (!CurrentPlatform().capture().preflightScreenCaptureAccess()) {
        OVHistoryResolution refused;
        for (const OVHistoryEntry& entry : entries) {
            refused.failures[Text(entry, kHistoryID)] =
                T(QStringLiteral("Screen recording access needed"));
        }
        return refused;
    }
    return std::nullopt;
}

OVHistoryResolution ResolveHistoryBatch(const QList<OVHistoryEntry>& entries,
                                        const std::optional<ShareableContent>& content) {
    OVHistoryResolution result;
    if (!content) {
        // Every entry gets an answer under its "id", so ids must be unique within a batch.
        for (const OVHistoryEntry& entry : entries) {
            result.failures[Text(entry, kHistoryID)] = T(QStringLiteral("Source unavailable"));
        }
        return result;
    }
    OVHistorySnapshot snapshot(*content, entries);
    for (const OVHistoryEntry& entry : entries) {
        const QString id = Text(entry, kHistoryID);
        // Declared inside the loop so that one entry's reason can't carry over to the next.
        QString reason;
        if (std::shared_ptr<OVSource> source = snapshot.resolve(entry, &reason)) {
            result.resolved[id] = std::move(source);
        } else {
            // Guarantees a text for each failure, also when no reason was set.
            result.failures[id] =
                reason.isEmpty() ? T(QStringLiteral("Source unavailable")) : reason;
        }
    }
    return result;
}
