#pragma once

#include "platform/Workspace.h"

#include <map>
#include <mutex>

/// Keeps the observers of workspace and lock notices and calls them on the main thread.
/// A notice posted before an observer is removed is dropped when it arrives afterwards.
class SimNotifier {
  public:
    SimNotifier();

    /// Observes one workspace event; returns a token.
    int observeWorkspace(WorkspaceEvent event, std::function<void()> notice);
    /// Observes lock changes; returns a token.
    int observeLock(std::function<void(bool locked)> changed);
    /// Stops the observation of either kind.
    void remove(int token);

    /// Queues the event to every observer of it.
    void postWorkspace(WorkspaceEvent event);
    /// Queues a lock change to every lock observer.
    void postLock(bool locked);

  private:
    struct Observers {
        std::mutex lock;
        int next = 1;
        std::map<int, std::pair<WorkspaceEvent, std::function<void()>>> workspace;
        std::map<int, std::function<void(bool)>> locks;
    };
    std::shared_ptr<Observers> _observers;
};

/// Runs `work` on the Qt main thread: queued when an application object exists, else at once.
void SimRunOnMain(std::function<void()> work);
