/*
 * Runs one screen cast from request to stop, through the phases Idle, AskingPortal, Running and
 * Stopped. startCapture sends askPortal to the main thread, portalAnswered builds the PipeWire
 * stream from the grant, and samples then reach the outputs through ForwardingOutput. Outputs and
 * configuration given earlier are kept and applied when that stream is made. An end nobody asked
 * for can be told by PipeWire or by the portal, and reportStop lets only the first through to the
 * delegate. _lock guards the shared state; askPortal and portalAnswered check _phase again because
 * a stop may have come in between.
 */
#include "platform/wayland/WaylandCastStream.h"

#include "platform/wayland/PipeWireStream.h"
#include "platform/wayland/PortalScreenCast.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {

// When the node goes, PipeWire may tell before the portal's Closed signal says the user ended
// the sharing: the stop waits this long for it, so the user's act is reported as such.
constexpr int kPortalCloseGraceMs = 500;

bool OnMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Runs `work` on the main thread: now when already there, else queued.
void OnMain(std::function<void()> work) {
    if (OnMainThread()) {
        work();
    } else if (QCoreApplication* app = QCoreApplication::instance()) {
        // A caller on another thread returns before the work has run, so queued work must hold or
        // check again whatever it uses.
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    }
}

PlatformError StoppedBeforeStart() {
    return MakeStreamError(kStreamErrorUserStopped,
                           QStringLiteral("The stream was stopped before it started."));
}

}  // namespace

void WaylandCastStream::ForwardingOutput::streamDidOutput(CaptureStream& stream,
                                                          const SampleBuffer& sample,
                                                          StreamOutputType type) {
    (void)stream;
    // Both pointers are weak: the stream owns this forwarder through _outputs, so a strong one
    // back would be a cycle that keeps the stream alive. A sample that arrives after either has
    // gone is dropped.
    auto outer = _outer.lock();
    auto target = _target.lock();
    if (outer && target) {
        target->streamDidOutput(*outer, sample, type);
    }
}

std::shared_ptr<WaylandCastStream> WaylandCastStream::make(QDBusConnection bus,
                                                           unsigned sourceTypes,
                                                           QString restoreToken,
                                                           const StreamConfiguration& configuration,
                                                           std::weak_ptr<StreamDelegate> delegate) {
    // std::make_shared cannot reach the private constructor. The object must be shared all the
    // same, because the callbacks rely on shared_from_this and weak_from_this.
    return std::shared_ptr<WaylandCastStream>(new WaylandCastStream(
        std::move(bus), sourceTypes, std::move(restoreToken), configuration, std::move(delegate)));
}

WaylandCastStream::WaylandCastStream(QDBusConnection bus, unsigned sourceTypes,
                                     QString restoreToken, const StreamConfiguration& configuration,
                                     std::weak_ptr<StreamDelegate> delegate)
    : _bus(std::move(bus)),
      _delegate(std::move(delegate)),
      _sourceTypes(sourceTypes),
      _restoreToken(std::move(restoreToken)),
      _configuration(configuration) {}

WaylandCastStream::~WaylandCastStream() {
    if (_pipeWire) {
        _pipeWire->stopCapture(nullptr);
    }
    // The pointer is copied because the queued work may run after this object is gone and must not
    // touch its members.
    if (PortalScreenCast* portal = _portal) {
        // The client is a QObject of the main thread: it closes the session and goes there.
        OnMain([portal] {
            portal->close();
            delete portal;
        });
    }
}

MaybeError WaylandCastStream::addStreamOutput(std::weak_ptr<StreamOutput> output,
                                              StreamOutputType type,
                                              std::shared_ptr<SerialQueue> queue) {
    if (type != StreamOutputType::Screen) {
        return MakeStreamError(kStreamErrorFailedToStart,
                               QStringLiteral("A screen cast carries pictures only."));
    }
    if (!queue) {
        return MakeStreamError(kStreamErrorFailedToStart, QStringLiteral("No queue for output."));
    }
    std::shared_ptr<CaptureStream> pipeWire;
    std::shared_ptr<ForwardingOutput> forwarder;
    {
        std::lock_guard guard(_lock);
        // Null until the portal has granted: the output then only waits in _outputs and
        // portalAnswered wires it. Looking and adding under one lock means an output is wired by
        // one side or the other, not by both or neither.
        pipeWire = _pipeWire;
        if (pipeWire) {
            forwarder = std::make_shared<ForwardingOutput>(output, weak_from_this());
        }
        // The entry owns the forwarder; the PipeWire stream is handed a weak pointer, so without
        // this the forwarder would vanish on return.
        _outputs.push_back({output, type, queue, forwarder});
    }
    return pipeWire ? pipeWire->addStreamOutput(forwarder, type, std::move(queue)) : std::nullopt;
}

void WaylandCastStream::startCapture(StreamCompletion completion) {
    {
        std::lock_guard guard(_lock);
        if (_phase != Phase::Idle) {
            if (completion) {
                completion(MakeStreamError(kStreamErrorFailedToStart,
                                           QStringLiteral("The stream was started already.")));
            }
            return;
        }
        // Set before the work is queued, so that a second start is refused even while the first
        // still waits for the main thread. No path leads back to Idle: a stream starts at most
        // once.
        _phase = Phase::AskingPortal;
    }
    std::shared_ptr<WaylandCastStream> self = shared_from_this();
    OnMain([self, completion = std::move(completion)]() mutable {
        self->askPortal(std::move(completion));
    });
}

void WaylandCastStream::askPortal(StreamCompletion completion) {
    std::unique_lock guard(_lock);
    // A stop may have come between queueing and now; then the portal is not asked at all.
    if (_phase != Phase::AskingPortal) {
        guard.unlock();
        if (completion) {
            completion(StoppedBeforeStart());
        }
        return;
    }
    _portal = new PortalScreenCast(_bus);
    PortalScreenCast* portal = _portal;
    const PortalCastRequest request{_sourceTypes, _configuration.showsCursor, _restoreToken};
    // Released before the client is called: its handlers take the same lock, which is not
    // recursive.
    guard.unlock();

    // Weak, because the client belongs to the stream: handlers holding the stream strongly would
    // keep the destructor, which deletes the client, from running.
    std::weak_ptr<WaylandCastStream> weak = weak_from_this();
    portal->setStoppedHandler([weak](const PlatformError& error) {
        if (auto self = weak.lock()) {
            self->portalStopped(error);
        }
    });
    // The client reports nothing once closed, which the destructor does before it goes.
    portal->start(request, [weak, completion = std::move(completion)](
                               std::optional<PortalCast> cast, MaybeError error) {
        if (auto self = weak.lock()) {
            self->portalAnswered(std::move(cast), std::move(error), completion);
        }
    });
}

void WaylandCastStream::portalAnswered(std::optional<PortalCast> cast, MaybeError error,
                                       StreamCompletion completion) {
    std::unique_lock guard(_lock);
    if (_phase != Phase::AskingPortal) {
        guard.unlock();
        if (completion) {
            completion(StoppedBeforeStart());
        }
        return;
    }
    if (!cast) {
        _phase = Phase::Stopped;
        guard.unlock();
        if (completion) {
            completion(error
                           ? *error
                           : MakeStreamError(kStreamErrorFailedToStart,
                                             QStringLiteral("The desktop portal shared nothing.")));
        }
        return;
    }
    // Kept as a member because fileDescriptor() gives out the number without ownership, and the
    // descriptor is closed when its last QDBusUnixFileDescriptor goes.
    _remote = cast->remote;
    const QString granted = cast->restoreToken;
    if (!granted.isEmpty()) {
        _restoreToken = granted;
    }
    std::shared_ptr<PipeWireStream> pipeWire =
        PipeWireStream::make(_remote.fileDescriptor(), cast->stream.nodeId, _configuration,
                             std::weak_ptr<StreamDelegate>(weak_from_this()));
    for (Output& o : _outputs) {
        o.forwarder = std::make_shared<ForwardingOutput>(o.output, weak_from_this());
        if (MaybeError failed = pipeWire->addStreamOutput(o.forwarder, o.type, o.queue)) {
            _phase = Phase::Stopped;
            guard.unlock();
            if (completion) {
                completion(failed);
            }
            return;
        }
    }
    _pipeWire = pipeWire;
    _phase = Phase::Running;
    guard.unlock();

    // The lock is free here, so the delegate may call back into the stream. It hears of the token
    // before capture starts; an empty one is not passed on, and the earlier token stays.
    if (!granted.isEmpty()) {
        if (auto delegate = _delegate.lock()) {
            delegate->streamDidGrantRestoreToken(*this, granted);
        }
    }
    pipeWire->startCapture(std::move(completion));
}

void WaylandCastStream::stopCapture(StreamCompletion completion) {
    std::unique_lock guard(_lock);
    // The phase before the stop decides the answer when there is no PipeWire stream: a stop while
    // the portal is being asked succeeds, one from Idle or Stopped gets an error.
    const Phase was = _phase;
    _phase = Phase::Stopped;
    _stopRequested = true;
    std::shared_ptr<CaptureStream> pipeWire = _pipeWire;
    PortalScreenCast* portal = _portal;
    guard.unlock();
    if (portal != nullptr) {
        std::weak_ptr<WaylandCastStream> weak = weak_from_this();
        OnMain([weak, portal] {
            // Closed only while the stream lives: its destructor deletes the client.
            if (auto self = weak.lock()) {
                portal->close();
            }
        });
    }
    if (pipeWire) {
        pipeWire->stopCapture(std::move(completion));
    } else if (completion) {
        completion(was == Phase::AskingPortal
                       ? std::nullopt
                       : MaybeError(MakeStreamError(kStreamErrorAttemptToStopStreamState,
                                                    QStringLiteral("The stream is not running."))));
    }
}

void WaylandCastStream::updateConfiguration(const StreamConfiguration& configuration,
                                            StreamCompletion completion) {
    std::shared_ptr<CaptureStream> pipeWire;
    {
        std::lock_guard guard(_lock);
        // Stored in both cases: before the grant, portalAnswered makes the PipeWire stream with
        // whatever is here.
        _configuration = configuration;
        pipeWire = _pipeWire;
    }
    if (pipeWire) {
        pipeWire->updateConfiguration(configuration, std::move(completion));
    } else if (completion) {
        completion(std::nullopt);  // taken when the PipeWire stream is made
    }
}

void WaylandCastStream::updateContentFilter(const ContentFilter& filter,
                                            StreamCompletion completion) {
    // A monitor's cast is the whole monitor whatever a display filter leaves out or lets in, so
    // a new list of applications changes nothing; anything else would need another grant.
    const bool display = filter.kind != ContentFilter::Kind::DesktopIndependentWindow &&
                         filter.kind != ContentFilter::Kind::SystemGrant;
    if (completion) {
        completion(display && (_sourceTypes & kPortalSourceMonitor) != 0
                       ? MaybeError()
                       : MaybeError(MakeStreamError(
                             kStreamErrorFailedToStart,
                             QStringLiteral("A screen cast cannot change what it shows."))));
    }
}

void WaylandCastStream::streamDidStop(CaptureStream& stream, const PlatformError& error) {
    (void)stream;
    // A refusal or a user's stop is already the final word and goes out at once; another error may
    // only be the first sign of the user ending the session, so it waits.
    if (IsRefusedOrStoppedByUser(error)) {
        reportStop(error);
        return;
    }
    std::weak_ptr<WaylandCastStream> weak = weak_from_this();
    OnMain([weak, error] {
        // A single-shot timer needs the event loop of the thread that sets it, hence the move to
        // the main thread first.
        QTimer::singleShot(kPortalCloseGraceMs, QCoreApplication::instance(), [weak, error] {
            if (auto self = weak.lock()) {
                self->reportStop(error);  // no-op when the portal told of the user's stop first
            }
        });
    });
}

// With the node lost at 0 ms and this call at 100 ms, the delegate gets the portal's error now,
// and the timer at 500 ms finds _stopReported set and returns.
void WaylandCastStream::portalStopped(const PlatformError& error) {
    std::shared_ptr<CaptureStream> pipeWire;
    {
        std::lock_guard guard(_lock);
        _phase = Phase::Stopped;
        pipeWire = _pipeWire;
    }
    if (pipeWire) {
        pipeWire->stopCapture(nullptr);
    }
    reportStop(error);
}

void WaylandCastStream::reportStop(const PlatformError& error) {
    {
        std::lock_guard guard(_lock);
        if (_stopReported || _stopRequested) {
            return;  // told once; a stop asked for is no news to the delegate
        }
        _stopReported = true;
    }
    if (auto delegate = _delegate.lock()) {
        delegate->streamDidStop(*this, error);
    }
}
