#pragma once

#include "platform/Workspace.h"
#include "platform/x11/X11EventWatcher.h"
#include "platform/x11/X11MonitorReader.h"
#include "platform/x11/X11Wallpaper.h"
#include "platform/x11/X11WindowReader.h"

#include <atomic>
#include <map>
#include <mutex>

/// The workspace over X11: the active window's application, minimised applications, opening
/// locations with xdg-open, the root window's wallpaper, and desktop and activation notices
/// delivered on the Qt main thread.
class PortalColorScheme;

class X11Workspace final : public Workspace {
  public:
    /// Reads through `connection`; the watcher opens `displayName` on first observation.
    X11Workspace(std::shared_ptr<const X11Connection> connection, QString displayName);
    ~X11Workspace() override;

    std::optional<WorkspaceApplication> frontmostApplication() override;
    std::optional<WindowID> activeWindow() override;
    bool isApplicationHidden(ProcessID pid) override;
    bool openLocation(const QUrl& location) override;
    std::optional<QUrl> desktopImageURL(DisplayID display) override;
    std::optional<WorkspaceApplication> runningApplication(ProcessID pid) override;
    QImage applicationIcon(ProcessID pid) override;
    void readColorScheme(std::function<void(std::optional<bool>)> answer) override;
    ProcessID currentProcessIdentifier() override;
    std::optional<ProcessStartTime> processStartTime(ProcessID pid) override;
    QString applicationPath(ProcessID pid) override;
    int observe(WorkspaceEvent event, std::function<void()> notice) override;
    void removeObserver(int token) override;

    /// Grows `counter` whenever the desktop in front changes, before observers hear of it, so
    /// that what they read then is not a kept answer from before. Set before the first observer.
    void setDesktopChanges(std::shared_ptr<std::atomic<unsigned long long>> counter) {
        _desktopChanges = std::move(counter);
    }

    /// The wallpaper reader (for tests).
    X11Wallpaper& wallpaper() { return _wallpaper; }

  private:
    /// Observers, shared with notices in flight so that a late notice finds removed ones gone.
    struct Observers {
        std::mutex lock;
        int nextToken = 1;
        std::map<int, std::pair<WorkspaceEvent, std::function<void()>>> byToken;
    };
    static void deliver(const std::shared_ptr<Observers>& observers, WorkspaceEvent event);
    /// Starts the event watcher unless it runs.
    void watch();

    std::shared_ptr<const X11Connection> _x;
    xcb_atom_t _netWmIcon = XCB_ATOM_NONE;
    X11WindowReader _reader;
    X11MonitorReader _monitors;
    X11Wallpaper _wallpaper;
    QString _displayName;
    std::shared_ptr<Observers> _observers = std::make_shared<Observers>();
    std::mutex _watcherLock;
    std::unique_ptr<X11EventWatcher> _watcher;
    std::shared_ptr<std::atomic<unsigned long long>> _desktopChanges;
    std::unique_ptr<PortalColorScheme> _portal;  // made on first use, on the main thread
};

/// True when every listed window of the process is minimised (and it has at least one).
bool X11AllWindowsHidden(const std::vector<X11WindowFacts>& windows, ProcessID pid);

/// True while a process with that id exists (also when it belongs to another user).
bool X11ProcessExists(ProcessID pid);

/// Length read of _NET_WM_ICON, in 32-bit units: icons are a few hundred kilobytes at most, and
/// the usual property length would cut the larger ones off.
inline constexpr uint32_t kX11IconLongLength = 1 << 22;

/// The image of a _NET_WM_ICON value (width, height, then width x height ARGB cardinals, repeated)
/// whose larger side is nearest `side` (on a tie the smaller image), premultiplied; null when
/// the value holds no well-formed image.
QImage X11IconNearest(const std::vector<uint32_t>& value, int side);
