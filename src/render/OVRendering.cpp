/*
 * Turns separate announcements from several captures into one list for the render session. Each
 * announcement replaces its capture's entry in a map, the whole map is merged again, and the
 * result is queued to the session. The mutex guards the map and the finished flag, while the
 * session itself is reached through its own queue.
 */
#include "render/OVRendering.h"

#include "core/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "render/OVRenderSession.h"

#include <QVariantList>
#include <set>

OVRendering::OVRendering(std::shared_ptr<OVRenderSession> session) : _session(std::move(session)) {
    _token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("OVRenderTargets"), nullptr,
        [this](const void* capture, const QVariantMap& userInfo) { targets(capture, userInfo); });
}

OVRendering::~OVRendering() {
    // The observer captured a bare this, so it is removed before the members go.
    NotificationCenter::defaultCenter().removeObserver(_token);
    finish();
}

void OVRendering::targets(const void* capture, const QVariantMap& userInfo) {
    std::vector<WindowID> merged;
    {
        std::lock_guard guard(_lock);
        if (_finished) {
            return;
        }
        std::vector<WindowID> ids;
        for (const QVariant& id : userInfo.value(QStringLiteral("ids")).toList()) {
            ids.push_back(WindowID(id.toULongLong()));
        }
        // A missing "ids" value also gives an empty list and so withdraws the capture.
        if (ids.empty()) {
            _owners.erase(capture);
        } else {
            _owners[capture] = std::move(ids);
        }
        // The set sorts and drops duplicates: {7, 3} and {3, 9} give 3, 7, 9. Window 3 stays
        // listed until both captures drop it.
        std::set<WindowID> all;
        for (const auto& [owner, list] : _owners) {
            all.insert(list.begin(), list.end());
        }
        merged.assign(all.begin(), all.end());
    }
    std::weak_ptr<OVRenderSession> weak = _session;
    _session->queue()->async([weak, merged = std::move(merged)]() mutable {
        if (auto session = weak.lock()) {
            session->applyTargets(std::move(merged));
        }
    });
}

void OVRendering::finish() {
    {
        std::lock_guard guard(_lock);
        if (_finished) {
            return;
        }
        _finished = true;
        _owners.clear();
    }
    // Held until it ran: the helper must hear the end of its input whatever happens to this.
    std::shared_ptr<OVRenderSession> session = _session;
    _session->queue()->async([session] { session->finish(); });
}

std::size_t OVRendering::owners() const {
    std::lock_guard guard(_lock);
    return _owners.size();
}
