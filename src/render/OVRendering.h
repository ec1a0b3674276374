#pragma once

#include "platform/PlatformTypes.h"

#include <QVariantMap>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class OVRenderSession;

/// Collects the windows every capture announces through "OVRenderTargets", merges them into one
/// ascending list and hands it to the render session. One for the application's life.
class OVRendering {
  public:
    /// Observes the announcements and feeds `session`.
    explicit OVRendering(std::shared_ptr<OVRenderSession> session);
    /// Stops observing and finishes.
    ~OVRendering();

    OVRendering(const OVRendering&) = delete;
    OVRendering& operator=(const OVRendering&) = delete;

    /// Takes one capture's announcement: its "ids" replace what it said before; an empty list
    /// withdraws it.
    void targets(const void* capture, const QVariantMap& userInfo);
    /// Ends the session once; later announcements are ignored.
    void finish();
    /// The session.
    const std::shared_ptr<OVRenderSession>& session() const { return _session; }
    /// How many captures have windows announced now.
    std::size_t owners() const;

  private:
    std::shared_ptr<OVRenderSession> _session;
    mutable std::mutex _lock;
    std::map<const void*, std::vector<WindowID>> _owners;
    bool _finished = false;
    int _token = 0;
};
