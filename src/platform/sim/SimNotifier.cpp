/*
 * Hands workspace and lock notices to registered observers through the Qt event loop. Observers
 * sit in a shared block guarded by a mutex; posting collects the matching tokens under that mutex
 * and sends one task per token through SimRunOnMain. The task looks its token up again when it
 * runs, which is how a removal made in the meantime takes effect.
 */
#include "platform/sim/SimNotifier.h"

#include <QCoreApplication>
#include <vector>

void SimRunOnMain(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to queue on, so the work runs inside
    // the call; callers must not hold a lock that the work needs.
    if (app == nullptr) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

SimNotifier::SimNotifier() : _observers(std::make_shared<Observers>()) {}

int SimNotifier::observeWorkspace(WorkspaceEvent event, std::function<void()> notice) {
    std::lock_guard guard(_observers->lock);
    // Both kinds draw from one counter, so a token is unique across the two maps and remove() can
    // erase it from both without knowing its kind.
    int token = _observers->next++;
    _observers->workspace.emplace(token, std::make_pair(event, std::move(notice)));
    return token;
}

int SimNotifier::observeLock(std::function<void(bool)> changed) {
    std::lock_guard guard(_observers->lock);
    int token = _observers->next++;
    _observers->locks.emplace(token, std::move(changed));
    return token;
}

void SimNotifier::remove(int token) {
    std::lock_guard guard(_observers->lock);
    _observers->workspace.erase(token);
    _observers->locks.erase(token);
}

void SimNotifier::postWorkspace(WorkspaceEvent event) {
    std::vector<int> tokens;
    {
        std::lock_guard guard(_observers->lock);
        for (const auto& [token, observer] : _observers->workspace) {
            if (observer.first == event) {
                tokens.push_back(token);
            }
        }
    }
    // Weak, so that a task still queued after the notifier is gone finds nothing and returns.
    std::weak_ptr<Observers> weak = _observers;
    for (int token : tokens) {
        SimRunOnMain([weak, token] {
            auto observers = weak.lock();
            if (!observers) {
                return;
            }
            std::function<void()> notice;
            {
                std::lock_guard guard(observers->lock);
                auto found = observers->workspace.find(token);
                if (found == observers->workspace.end()) {
                    return;
                }
                // Copied out so that the call happens without the lock; a notice may then call
                // remove(), even for its own token.
                notice = found->second.second;
            }
            notice();
        });
    }
}

void SimNotifier::postLock(bool locked) {
    std::vector<int> tokens;
    {
        std::lock_guard guard(_observers->lock);
        for (const auto& entry : _observers->locks) {
            tokens.push_back(entry.first);
        }
    }
    std::weak_ptr<Observers> weak = _observers;
    for (int token : tokens) {
        SimRunOnMain([weak, token, locked] {
            auto observers = weak.lock();
            if (!observers) {
                return;
            }
            std::function<void(bool)> changed;
            {
                std::lock_guard guard(observers->lock);
                auto found = observers->locks.find(token);
                if (found == observers->locks.end()) {
                    return;
                }
                changed = found->second;
            }
            changed(locked);
        });
    }
}
