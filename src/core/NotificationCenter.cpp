/*
 * Delivers named notifications by calling the handlers directly inside post(), which returns once
 * they have run. Observers sit in a map keyed by a rising token, so walking the map visits them in
 * the order they were added. No lock guards the map, so adding, removing and posting must stay on
 * one thread.
 */
#include "core/NotificationCenter.h"

#include <vector>

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

int NotificationCenter::addObserver(const QString& name, const void* object,
                                    std::function<void(const void*)> handler) {
    // The lambda takes two arguments, which selects the other overload; passing the one-argument
    // handler itself would recurse.
    return addObserver(name, object,
                       [handler = std::move(handler)](const void* posted, const QVariantMap&) {
                           handler(posted);
                       });
}

int NotificationCenter::addObserver(const QString& name, const void* object,
                                    std::function<void(const void*, const QVariantMap&)> handler) {
    const int token = _nextToken++;
    _observers.emplace(token, Observer{name, object, std::move(handler)});
    return token;
}

void NotificationCenter::removeObserver(int token) {
    _observers.erase(token);
}

void NotificationCenter::post(const QString& name, const void* object,
                              const QVariantMap& userInfo) {
    // Handlers may add or remove observers: walk a snapshot of the tokens, skipping removed ones.
    std::vector<int> tokens;
    for (const auto& [token, observer] : _observers) {
        if (observer.name == name && (observer.object == nullptr || observer.object == object)) {
            tokens.push_back(token);
        }
    }
    for (int token : tokens) {
        auto found = _observers.find(token);
        if (found != _observers.end()) {
            // Copied because a handler may remove its own observer, which would destroy the
            // function while it runs.
            auto handler = found->second.handler;
            handler(object, userInfo);
        }
    }
}
