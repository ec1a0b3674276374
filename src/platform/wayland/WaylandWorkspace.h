#pragma once

#include "platform/Workspace.h"

#include <map>
#include <memory>
#include <mutex>

class PortalColorScheme;
class WaylandOutputList;

/// The workspace on Wayland, as far as a client can know it: this process and others from
/// /proc, opening locations with xdg-open, the portal's colour scheme, and notices of changed
/// screens and colour schemes on the main thread. Which application or window is in front, and
/// other clients' windows, icons and wallpapers, the compositor does not tell.
class WaylandWorkspace final : public Workspace {
  public:
    /// Tells of changes of `outputs` as ScreenParametersDidChange. Made on the main thread.
    explicit WaylandWorkspace(WaylandOutputList& outputs);
    ~WaylandWorkspace() override;

    std::optional<WorkspaceApplication> frontmostApplication() override { return std::nullopt; }
    std::optional<WindowID> activeWindow() override { return std::nullopt; }
    bool isApplicationHidden(ProcessID pid) override;
    bool openLocation(const QUrl& location) override;
    std::optional<QUrl> desktopImageURL(DisplayID display) override;
    /// The process's name from /proc; no window class, which Wayland does not tell of others.
    std::optional<WorkspaceApplication> runningApplication(ProcessID pid) override;
    QImage applicationIcon(ProcessID pid) override;
    void readColorScheme(std::function<void(std::optional<bool>)> answer) override;
    ProcessID currentProcessIdentifier() override;
    std::optional<ProcessStartTime> processStartTime(ProcessID pid) override;
    QString applicationPath(ProcessID pid) override;
    int observe(WorkspaceEvent event, std::function<void()> notice) override;
    void removeObserver(int token) override;

  private:
    /// Observers, shared with notices in flight so that a late notice finds removed ones gone.
    struct Observers {
        std::mutex lock;
        int nextToken = 1;
        std::map<int, std::pair<WorkspaceEvent, std::function<void()>>> byToken;
    };
    /// Calls the observers of `event`, on the main thread.
    static void deliver(const std::weak_ptr<Observers>& observers, WorkspaceEvent event);

    WaylandOutputList& _outputs;
    std::shared_ptr<Observers> _observers = std::make_shared<Observers>();
    std::unique_ptr<PortalColorScheme> _portal;  // made on first use, on the main thread
};
