#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>

/// The process's notifications by name ("OVSourceSize", …), posted and observed on the main thread.
/// An observer may name an object and then hears only posts about that object.
class NotificationCenter {
  public:
    /// The process-wide center.
    static NotificationCenter& defaultCenter();

    /// Calls `handler` for every later post of `name` (about `object`, when not null); returns a
    /// token for removal.
    int addObserver(const QString& name, const void* object,
                    std::function<void(const void* object)> handler);
    /// As above, for a handler that also reads what the post carries.
    int addObserver(const QString& name, const void* object,
                    std::function<void(const void* object, const QVariantMap& userInfo)> handler);
    /// Stops an observation; unknown tokens are ignored.
    void removeObserver(int token);
    /// Tells the observers of `name` about `object`, in the order they were added.
    void post(const QString& name, const void* object, const QVariantMap& userInfo = {});

  private:
    struct Observer {
        QString name;
        const void* object = nullptr;
        std::function<void(const void*, const QVariantMap&)> handler;
    };
    std::map<int, Observer> _observers;
    int _nextToken = 1;
};
