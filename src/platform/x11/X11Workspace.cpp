#include "platform/x11/X11Workspace.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QProcess>

X11Workspace::X11Workspace(std::shared_ptr<const X11Connection> connection, QString displayName)
    : _reader(connection),
      _monitors(connection),
      _wallpaper(connection, X11Wallpaper::defaultFolder()),
      _displayName(std::move(displayName)) {}

X11Workspace::~X11Workspace() {
    std::lock_guard guard(_watcherLock);
    _watcher.reset();
}

bool X11AllWindowsHidden(const std::vector<X11WindowFacts>& windows, ProcessID pid) {
    bool any = false;
    for (const X11WindowFacts& f : windows) {
        if (f.pid != pid) {
            continue;
        }
        if (!f.stateHidden) {
            return false;
        }
        any = true;
    }
    return any;
}

std::optional<WorkspaceApplication> X11Workspace::frontmostApplication() {
    WindowID active = _reader.activeWindow();
    if (active == 0) {
        return std::nullopt;
    }
    auto facts = _reader.read({active});
    if (facts.empty() || facts.front().pid <= 0) {
        return std::nullopt;
    }
    const X11WindowFacts& f = facts.front();
    WorkspaceApplication app;
    app.processIdentifier = f.pid;
    app.bundleIdentifier = f.wmClass;
    app.localizedName = X11OwnerName(f);
    app.hidden = X11AllWindowsHidden(_reader.readClients(), f.pid);
    app.active = true;
    return app;
}

std::optional<WindowID> X11Workspace::activeWindow() {
    WindowID active = _reader.activeWindow();
    return active == 0 ? std::nullopt : std::optional<WindowID>(active);
}

bool X11Workspace::isApplicationHidden(ProcessID pid) {
    return X11AllWindowsHidden(_reader.readClients(), pid);
}

bool X11Workspace::openLocation(const QUrl& location) {
    if (!location.isValid() || location.isEmpty() || location.scheme().isEmpty()) {
        return false;
    }
    // One argument, no shell: the location is never interpreted as a command line.
    return QProcess::startDetached(QStringLiteral("xdg-open"),
                                   {location.toString(QUrl::FullyEncoded)});
}

std::optional<QUrl> X11Workspace::desktopImageURL(DisplayID display) {
    for (const X11Monitor& m : _monitors.monitors()) {
        if (m.displayID == display) {
            return _wallpaper.fileFor(m.rect);
        }
    }
    return std::nullopt;
}

ProcessID X11Workspace::currentProcessIdentifier() {
    return ProcessID(getpid());
}

int X11Workspace::observe(WorkspaceEvent event, std::function<void()> notice) {
    {
        std::lock_guard guard(_watcherLock);
        if (!_watcher) {
            std::weak_ptr<Observers> observers = _observers;
            _watcher = X11EventWatcher::start(_displayName, [observers](WorkspaceEvent e) {
                if (auto strong = observers.lock()) {
                    deliver(strong, e);
                }
            });
        }
    }
    std::lock_guard guard(_observers->lock);
    int token = _observers->nextToken++;
    _observers->byToken.emplace(token, std::make_pair(event, std::move(notice)));
    return token;
}

void X11Workspace::removeObserver(int token) {
    std::lock_guard guard(_observers->lock);
    _observers->byToken.erase(token);
}

void X11Workspace::deliver(const std::shared_ptr<Observers>& observers, WorkspaceEvent event) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    std::vector<int> tokens;
    {
        std::lock_guard guard(observers->lock);
        for (const auto& [token, entry] : observers->byToken) {
            if (entry.first == event) {
                tokens.push_back(token);
            }
        }
    }
    if (tokens.empty()) {
        return;
    }
    std::weak_ptr<Observers> weak = observers;
    QMetaObject::invokeMethod(
        app,
        [weak, tokens] {
            for (int token : tokens) {
                std::function<void()> notice;
                if (auto strong = weak.lock()) {
                    std::lock_guard guard(strong->lock);
                    auto it = strong->byToken.find(token);
                    if (it == strong->byToken.end()) {
                        continue;  // removed while the notice was on its way
                    }
                    notice = it->second.second;
                } else {
                    return;
                }
                notice();
            }
        },
        Qt::QueuedConnection);
}
