/*
 * Answers questions about applications, icons and the wallpaper from X properties and /proc, and
 * passes desktop events on to registered observers. Questions about an application match its
 * client windows by pid. Events take another path: watch() starts one watcher on the first
 * observation or wallpaper request, its callback updates the wallpaper and the desktop counter,
 * and deliver() then queues the notices on the application object's thread. Callbacks hold the
 * observer table weakly, so an event that outlives the workspace finds nothing to call.
 */
#include "platform/x11/X11Workspace.h"

#include "platform/ProcFacts.h"
#include "platform/PortalColorScheme.h"

#include <signal.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {
// The side an application icon is wanted at (card footers, menus).
constexpr int kIconSide = 64;

// The kernel ends the name with a newline, hence the trim, and cuts it to 15 characters. The
// result is empty when the process has gone.
QString ExecutableName(ProcessID pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(comm.readAll()).trimmed();
}
}  // namespace

X11Workspace::X11Workspace(std::shared_ptr<const X11Connection> connection, QString displayName)
    : _x(connection),
      _netWmIcon(connection->internAtom("_NET_WM_ICON")),
      _reader(connection),
      _monitors(connection),
      _wallpaper(connection, X11Wallpaper::defaultFolder()),
      _displayName(std::move(displayName)) {}

// The watcher's callback holds a plain pointer to the wallpaper member, so the watcher must end
// while that member still exists.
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

bool X11ProcessExists(ProcessID pid) {
    // Zero and negative ids must stop here, because kill() takes them as process groups rather
    // than one process.
    if (pid <= 0) {
        return false;
    }
    // Signal 0 delivers nothing and only checks the target; EPERM means that the process exists
    // but may not be signalled.
    if (kill(pid_t(pid), 0) == 0 || errno == EPERM) {
        return true;
    }
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

QImage X11IconNearest(const std::vector<uint32_t>& value, int side) {
    size_t best = 0;
    int bestSide = 0;
    size_t at = 0;
    // The bounds check below keeps `at` from passing the end, so this unsigned subtraction cannot
    // wrap.
    while (value.size() - at >= 2) {
        const uint64_t width = value[at];
        const uint64_t height = value[at + 1];
        const uint64_t pixels = width * height;
        // The product of two 32-bit sides fits in 64 bits, so a huge size cannot wrap round to a
        // small one and pass. The loop condition guarantees the two header cells subtracted here.
        if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
            pixels > value.size() - at - 2) {
            break;  // a malformed entry: nothing after it can be trusted
        }
        const int larger = int(std::max(width, height));
        const int distance = std::abs(larger - side);
        const int bestDistance = std::abs(bestSide - side);
        // For side 64, icons of 48 and 80 are both 16 away and the 48 wins in either order; an
        // icon of 60 would beat both. A bestSide of 0 means that nothing has been chosen yet.
        if (bestSide == 0 || distance < bestDistance ||
            (distance == bestDistance && larger < bestSide)) {
            best = at;
            bestSide = larger;
        }
        // Steps over the two size cells and the pixels: a 16 x 16 entry at 0 puts the next one at
        // 258.
        at += 2 + pixels;
    }
    if (bestSide == 0) {
        return {};
    }
    const int width = int(value[best]);
    const int height = int(value[best + 1]);
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull()) {
        return {};
    }
    const uint32_t* pixels = value.data() + best + 2;
    for (int y = 0; y < height; ++y) {
        std::copy_n(pixels + size_t(y) * width, width,
                    reinterpret_cast<uint32_t*>(image.scanLine(y)));
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::optional<WorkspaceApplication> X11Workspace::frontmostApplication() {
    WindowID active = _reader.activeWindow();
    if (active == 0) {
        return std::nullopt;
    }
    auto facts = _reader.read({active});
    // The active window can close between the two reads, and a window need not state its process.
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

// True means that xdg-open was started, not that it managed to open the location. A relative
// location such as "notes.txt" has no scheme and is refused.
bool X11Workspace::openLocation(const QUrl& location) {
    if (!location.isValid() || location.isEmpty() || location.scheme().isEmpty()) {
        return false;
    }
    // One argument, no shell: the location is never interpreted as a command line.
    return QProcess::startDetached(QStringLiteral("xdg-open"),
                                   {location.toString(QUrl::FullyEncoded)});
}

std::optional<QUrl> X11Workspace::desktopImageURL(DisplayID display) {
    watch();  // pictures are kept until the change notice says a new one was set
    for (const X11Monitor& m : _monitors.monitors()) {
        if (m.displayID == display) {
            return _wallpaper.fileFor(m.rect);
        }
    }
    return std::nullopt;
}

std::optional<WorkspaceApplication> X11Workspace::runningApplication(ProcessID pid) {
    if (!X11ProcessExists(pid)) {
        return std::nullopt;
    }
    // One list serves the name, the hidden state and the active check, so the three agree with
    // each other.
    const std::vector<X11WindowFacts> clients = _reader.readClients();
    WorkspaceApplication app;
    app.processIdentifier = pid;
    for (const X11WindowFacts& f : clients) {
        if (f.pid == pid) {
            app.bundleIdentifier = f.wmClass;
            app.localizedName = X11OwnerName(f);
            break;
        }
    }
    if (app.localizedName.isEmpty()) {
        app.localizedName = ExecutableName(pid);  // a process without client windows
    }
    app.hidden = X11AllWindowsHidden(clients, pid);
    const WindowID active = _reader.activeWindow();
    app.active =
        active != 0 && std::any_of(clients.begin(), clients.end(), [&](const X11WindowFacts& f) {
            return f.window == active && f.pid == pid;
        });
    return app;
}

std::optional<ProcessStartTime> X11Workspace::processStartTime(ProcessID pid) {
    return ReadProcessStartTime(pid);
}

QString X11Workspace::applicationPath(ProcessID pid) {
    return ReadExecutablePath(pid);
}

QImage X11Workspace::applicationIcon(ProcessID pid) {
    if (pid <= 0 || _netWmIcon == XCB_ATOM_NONE) {
        return {};
    }
    // Sends the requests for all the windows before waiting for a reply, so the waits overlap
    // instead of adding up.
    std::vector<xcb_get_property_cookie_t> cookies;
    for (const X11WindowFacts& f : _reader.readClients()) {
        if (f.pid == pid) {
            cookies.push_back(xcb_get_property(_x->xcb(), 0, f.window, _netWmIcon,
                                               XCB_ATOM_CARDINAL, 0, kX11IconLongLength));
        }
    }
    QImage icon;
    for (xcb_get_property_cookie_t cookie : cookies) {
        X11PropertyReply reply = CollectProperty(*_x, cookie);  // collect all: none may leak
        // The first window with a usable icon decides; later replies are still collected but not
        // decoded.
        if (icon.isNull()) {
            icon = X11IconNearest(reply.cardinals(), kIconSide);
        }
    }
    return icon;
}

void X11Workspace::readColorScheme(std::function<void(std::optional<bool>)> answer) {
    if (!_portal) {
        std::weak_ptr<Observers> observers = _observers;
        _portal = std::make_unique<PortalColorScheme>([observers] {
            if (auto strong = observers.lock()) {
                deliver(strong, WorkspaceEvent::ColorSchemeDidChange);
            }
        });
    }
    _portal->read(std::move(answer));
}

ProcessID X11Workspace::currentProcessIdentifier() {
    return ProcessID(getpid());
}

// Callers may repeat this freely: the lock and the check keep it to one watcher, and a start that
// gave none is tried again on the next call.
void X11Workspace::watch() {
    std::lock_guard guard(_watcherLock);
    if (_watcher) {
        return;
    }
    std::weak_ptr<Observers> observers = _observers;
    // The watcher goes before the wallpaper does (see the destructor), so it may call it.
    X11Wallpaper* wallpaper = &_wallpaper;
    // The counter is copied when the watcher starts, so one set after that does not reach the
    // callback.
    std::shared_ptr<std::atomic<unsigned long long>> desktops = _desktopChanges;
    _watcher =
        X11EventWatcher::start(_displayName, [observers, wallpaper, desktops](WorkspaceEvent e) {
            // The wallpaper and the counter are updated before delivery, so that an observer
            // asking again from its notice does not get the earlier answer.
            if (e == WorkspaceEvent::DesktopImageDidChange) {
                wallpaper->rootPixmapChanged();
            }
            if (e == WorkspaceEvent::ActiveSpaceDidChange && desktops) {
                desktops->fetch_add(1);
            }
            if (auto strong = observers.lock()) {
                deliver(strong, e);
            }
        });
}

int X11Workspace::observe(WorkspaceEvent event, std::function<void()> notice) {
    watch();
    std::lock_guard guard(_observers->lock);
    int token = _observers->nextToken++;
    _observers->byToken.emplace(token, std::make_pair(event, std::move(notice)));
    return token;
}

// After removal on the application's thread, a notice still queued is skipped. On another thread,
// a notice already copied out by deliver() may still run once.
void X11Workspace::removeObserver(int token) {
    std::lock_guard guard(_observers->lock);
    _observers->byToken.erase(token);
}

// Works in two steps: it collects the matching tokens on the calling thread, then looks each one
// up again on the application's thread. Without an application object the event is dropped.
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
                // Runs a copy with the lock released, so a notice may add or remove observers,
                // itself included, without deadlock.
                notice();
            }
        },
        Qt::QueuedConnection);
}
