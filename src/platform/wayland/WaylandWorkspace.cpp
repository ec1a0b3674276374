/*
 * Answers questions about processes through kill and /proc, hands locations to xdg-open, and
 * passes on notices of changed screens and colour schemes. Both sources of change go through
 * deliver, which queues the work to the application object's thread and calls the matching
 * observers there. The observer list is shared state behind its own mutex; callbacks hold it
 * weakly, so a notice still queued when the workspace is destroyed finds nobody to call. The
 * portal is made by the first readColorScheme, so no colour scheme notice comes before that call.
 */
#include "platform/wayland/WaylandWorkspace.h"

#include "platform/PortalColorScheme.h"
#include "platform/ProcFacts.h"
#include "platform/wayland/WaylandOutputList.h"

#include <signal.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>

namespace {
// True while a process with that id exists (also when it belongs to another user).
bool ProcessExists(ProcessID pid) {
    // To kill, 0 and negative ids mean process groups: kill(0, 0) would succeed for the caller's
    // own group.
    if (pid <= 0) {
        return false;
    }
    // Signal 0 sends nothing and only checks the target; EPERM means it exists but may not be
    // signalled.
    if (kill(pid_t(pid), 0) == 0 || errno == EPERM) {
        return true;
    }
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}
}  // namespace

WaylandWorkspace::WaylandWorkspace(WaylandOutputList& outputs) : _outputs(outputs) {
    std::weak_ptr<Observers> observers = _observers;
    _outputs.setChanged(
        [observers] { deliver(observers, WorkspaceEvent::ScreenParametersDidChange); });
}

WaylandWorkspace::~WaylandWorkspace() {
    // The outputs are held by reference and used here, so they must outlive the workspace.
    _outputs.setChanged(nullptr);
}

bool WaylandWorkspace::isApplicationHidden(ProcessID pid) {
    (void)pid;
    return false;  // minimised windows of other clients are not told
}

bool WaylandWorkspace::openLocation(const QUrl& location) {
    // A location without a scheme, such as "notes.txt", is refused.
    if (!location.isValid() || location.isEmpty() || location.scheme().isEmpty()) {
        return false;
    }
    // One argument, no shell: the location is never interpreted as a command line.
    return QProcess::startDetached(QStringLiteral("xdg-open"),
                                   {location.toString(QUrl::FullyEncoded)});
}

std::optional<QUrl> WaylandWorkspace::desktopImageURL(DisplayID display) {
    (void)display;
    return std::nullopt;
}

std::optional<WorkspaceApplication> WaylandWorkspace::runningApplication(ProcessID pid) {
    if (!ProcessExists(pid)) {
        return std::nullopt;
    }
    WorkspaceApplication app;
    app.processIdentifier = pid;
    app.localizedName = ReadProcessName(pid);
    if (pid == currentProcessIdentifier()) {
        app.bundleIdentifier = QCoreApplication::applicationName();
    }
    return app;
}

QImage WaylandWorkspace::applicationIcon(ProcessID pid) {
    (void)pid;
    return {};
}

void WaylandWorkspace::readColorScheme(std::function<void(std::optional<bool>)> answer) {
    if (!_portal) {
        std::weak_ptr<Observers> observers = _observers;
        _portal = std::make_unique<PortalColorScheme>(
            [observers] { deliver(observers, WorkspaceEvent::ColorSchemeDidChange); });
    }
    _portal->read(std::move(answer));
}

ProcessID WaylandWorkspace::currentProcessIdentifier() {
    return ProcessID(getpid());
}

std::optional<ProcessStartTime> WaylandWorkspace::processStartTime(ProcessID pid) {
    return ReadProcessStartTime(pid);
}

QString WaylandWorkspace::applicationPath(ProcessID pid) {
    return ReadExecutablePath(pid);
}

int WaylandWorkspace::observe(WorkspaceEvent event, std::function<void()> notice) {
    std::lock_guard guard(_observers->lock);
    // Tokens count up and are not reused, so a late removal cannot hit a newer observer.
    const int token = _observers->nextToken++;
    _observers->byToken.emplace(token, std::make_pair(event, std::move(notice)));
    return token;
}

void WaylandWorkspace::removeObserver(int token) {
    std::lock_guard guard(_observers->lock);
    _observers->byToken.erase(token);
}

void WaylandWorkspace::deliver(const std::weak_ptr<Observers>& observers, WorkspaceEvent event) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    // Queued, so that an observer may add or remove observers while it is told.
    QMetaObject::invokeMethod(
        app,
        [observers, event] {
            // Only tokens are gathered here, so an observer added by a notice is not told of this
            // same event.
            std::vector<int> tokens;
            if (auto strong = observers.lock()) {
                std::lock_guard guard(strong->lock);
                for (const auto& [token, entry] : strong->byToken) {
                    if (entry.first == event) {
                        tokens.push_back(token);
                    }
                }
            }
            for (int token : tokens) {
                std::function<void()> notice;
                if (auto strong = observers.lock()) {
                    std::lock_guard guard(strong->lock);
                    // Looked up again for each token: if the notice of token 1 removes token 2,
                    // token 2 is skipped.
                    auto it = strong->byToken.find(token);
                    if (it == strong->byToken.end()) {
                        continue;  // removed by an earlier observer
                    }
                    // Copied so that the call runs after the lock is released; the mutex is not
                    // recursive, and a notice may call observe or removeObserver, even to remove
                    // itself.
                    notice = it->second.second;
                } else {
                    return;
                }
                notice();
            }
        },
        Qt::QueuedConnection);
}
