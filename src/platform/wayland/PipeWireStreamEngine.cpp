/*
 * Runs one PipeWire node as a capture stream, from connecting and agreeing on a format to scaled
 * pictures handed to the outputs. Callers take the loop's lock and PipeWire's callbacks run on the
 * loop's thread, so the session is shared under that lock; `_lock` covers posted work and the
 * hand-over of the connection. A buffer passes from process() to deliverIfDue(), directly or by
 * way of the pace timer, and on to deliver(). A failure is first only marked, then a later turn of
 * the loop closes the session and reports it.
 */
#include "platform/wayland/PipeWireStreamEngine.h"

#include "platform/SerialQueue.h"
#include "platform/wayland/ImagePool.h"
#include "platform/wayland/PipeWireConnection.h"
#include "platform/wayland/PipeWireVideoParams.h"
#include "platform/wayland/VideoBufferFacts.h"
#include "platform/wayland/VideoFrameScaler.h"

#include <fcntl.h>
#include <linux/dma-buf.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <list>

namespace {
// A stream that is not linked to its node by then never will be: no session manager links it.
constexpr int kStartTimeoutSeconds = 5;
constexpr int kDefaultPoolSize = 4;
constexpr int kMaxPoolSize = 8;

// Splits nanoseconds into seconds and rest: 1500000000 becomes {1, 500000000}. Zero and negative
// waits become one nanosecond, which fires almost at once.
timespec TimespecOf(std::chrono::nanoseconds duration) {
    const auto ns = std::max<std::int64_t>(duration.count(), 1);  // zero would disarm the timer
    return timespec{time_t(ns / 1000000000), long(ns % 1000000000)};
}
}  // namespace

/// A DMA-BUF plane mapped for reading; pw_stream maps memory buffers itself, never these.
struct DmaBufMapping {
    // MAP_FAILED, not null, marks a mapping that was never made, so the destructor leaves it
    // alone.
    void* base = MAP_FAILED;
    std::size_t length = 0;
    // Borrowed from the PipeWire buffer and never closed here; kept for the sync calls around each
    // read.
    int fd = -1;
    const std::uint8_t* data = nullptr;  ///< the plane's first byte (base + mapoffset)

    ~DmaBufMapping() {
        if (base != MAP_FAILED) {
            munmap(base, length);
        }
    }
};

// Everything that belongs to one run, made by openSession() and dropped by closeSession(). A
// restart therefore begins without a format, a kept picture or a pacing history. The hooks are
// linked into PipeWire's listener lists, so they must be removed before this memory goes.
struct PipeWireStreamEngine::Session {
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    spa_hook coreListener{};
    pw_registry* registry = nullptr;
    spa_hook registryListener{};
    spa_source* paceTimer = nullptr;
    spa_source* startTimer = nullptr;
    StreamCompletion startCompletion;  ///< until the stream flows or fails
    bool failed = false;               ///< stopped by itself; torn down once its notice runs

    std::optional<RawVideoFormat> format;
    QSize sourceSize;
    std::unique_ptr<ImagePool> pool;
    VideoFrameScaler scaler;  ///< used on the loop's thread only
    // A list, because buffers keep the address of their mapping in `user_data`: it must not move
    // when others are added or removed.
    std::list<DmaBufMapping> mappings;

    pw_buffer* latest = nullptr;  ///< the newest picture, kept to pace it and to rescale it
    bool undelivered = false;     ///< `latest` has not been handed out yet
    Clock::time_point changedAt;  ///< when the first undelivered change arrived
    // Empty before the first delivery and after a resize, which lets the next picture out without
    // waiting.
    std::optional<Clock::time_point> lastDelivery;
};

/// The C callbacks PipeWire calls, forwarded to the engine on its event thread.
struct PipeWireStreamEvents {
    // `data` is the plain engine pointer given at registration and keeps nothing alive. The
    // listeners and timers have to be removed under the loop's lock before the engine is gone.
    static PipeWireStreamEngine& E(void* data) { return *static_cast<PipeWireStreamEngine*>(data); }

    static void stateChanged(void* data, pw_stream_state, pw_stream_state state,
                             const char* error) {
        PipeWireStreamEngine& engine = E(data);
        auto* session = engine._session.get();
        if (session == nullptr || session->failed) {
            return;
        }
        // The completion doubles as the "still starting" mark: a stream that pauses and flows
        // again finds it empty and answers nobody twice.
        if (state == PW_STREAM_STATE_STREAMING && session->startCompletion) {
            // Left armed, this timer would fail a stream that is flowing well once the start
            // timeout ran out.
            if (session->startTimer != nullptr) {
                pw_loop_destroy_source(pw_thread_loop_get_loop(engine._connection->threadLoop()),
                                       session->startTimer);
                session->startTimer = nullptr;
            }
            // Posted instead of called: the completion is the caller's code and may stop the
            // stream, which must not be destroyed inside its own state callback.
            engine.post(
                [completion = std::move(session->startCompletion)] { completion(std::nullopt); });
            // A moved-from function has no specified content; clearing it makes the later tests
            // for a pending start reliable.
            session->startCompletion = nullptr;
        } else if (state == PW_STREAM_STATE_ERROR) {
            engine.fail(MakeStreamError(
                kStreamErrorFailedToStart,
                QStringLiteral("The screen-cast stream failed: %1.")
                    .arg(QString::fromUtf8(error != nullptr ? error : "unknown error"))));
        } else if (state == PW_STREAM_STATE_UNCONNECTED) {
            // The session manager drops a stream whose node it cannot find.
            engine.fail(
                MakeStreamError(kStreamErrorFailedToStart,
                                session->startCompletion
                                    ? QStringLiteral("The screen-cast node %1 cannot be linked.")
                                          .arg(engine._nodeId)
                                    : QStringLiteral("The screen-cast stream was disconnected.")));
        }
    }
    static void paramChanged(void* data, uint32_t id, const spa_pod* param) {
        // A null param only says that the format is being cleared, so the last known format stays
        // until a new one comes.
        if (id == SPA_PARAM_Format && param != nullptr) {
            E(data).formatChanged(param);
        }
    }
    static void addBuffer(void* data, pw_buffer* buffer) { E(data).addBuffer(buffer); }
    static void removeBuffer(void* data, pw_buffer* buffer) { E(data).removeBuffer(buffer); }
    static void process(void* data) { E(data).process(); }
    static void coreError(void* data, uint32_t id, int, int res, const char* message) {
        if (id != PW_ID_CORE) {
            return;  // an object's error: the stream's own reaches its state
        }
        E(data).fail(MakeStreamError(
            kStreamErrorFailedToStart,
            res == -EPIPE ? QStringLiteral("The connection to PipeWire was lost.")
                          : QStringLiteral("PipeWire failed: %1.")
                                .arg(QString::fromUtf8(message != nullptr ? message : ""))));
    }
    static void globalRemove(void* data, uint32_t id) {
        PipeWireStreamEngine& engine = E(data);
        // The registry reports every object that leaves the daemon; only the captured node ends
        // the stream.
        if (id == engine._nodeId) {
            engine.fail(MakeStreamError(kStreamErrorNoCaptureSource,
                                        QStringLiteral("The shared screen content is gone.")));
        }
    }
    // May fire when nothing is left to send; deliverIfDue() checks all its conditions again.
    static void paceTimer(void* data, uint64_t) { E(data).deliverIfDue(); }
    static void startTimer(void* data, uint64_t) {
        E(data).fail(MakeStreamError(
            kStreamErrorFailedToStart,
            QStringLiteral("The screen-cast stream was not linked to its source (is a PipeWire "
                           "session manager running?).")));
    }
    static void wake(void* data, uint64_t) {
        // The posted work may let the last owner go; the engine outlives this call. None left:
        // its destructor waits for the loop to tear everything down.
        if (auto self = E(data).weak_from_this().lock()) {
            self->runPosted();
        }
    }

    static const pw_stream_events kStream;
    static const pw_core_events kCore;
    static const pw_registry_events kRegistry;
};

// Value-initialised first, so the events not named here stay null and PipeWire skips them.
const pw_stream_events PipeWireStreamEvents::kStream = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = stateChanged;
    events.param_changed = paramChanged;
    events.add_buffer = addBuffer;
    events.remove_buffer = removeBuffer;
    events.process = process;
    return events;
}();

const pw_core_events PipeWireStreamEvents::kCore = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = coreError;
    return events;
}();

const pw_registry_events PipeWireStreamEvents::kRegistry = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global_remove = globalRemove;
    return events;
}();

// Duplicates the caller's socket, so the caller can close its own at any time; close-on-exec keeps
// the copy out of programs the process starts. Nothing is connected before start().
PipeWireStreamEngine::PipeWireStreamEngine(int remoteFd, std::uint32_t nodeId,
                                           StreamConfiguration configuration,
                                           std::weak_ptr<StreamDelegate> delegate)
    : _remoteFd(remoteFd >= 0 ? fcntl(remoteFd, F_DUPFD_CLOEXEC, 0) : -1),
      _nodeId(nodeId),
      _delegate(std::move(delegate)),
      _configuration(configuration) {}

// Usually the stream has shut the engine down already; the second call then finds no connection
// and returns.
PipeWireStreamEngine::~PipeWireStreamEngine() {
    shutdown();
    if (_remoteFd >= 0) {
        ::close(_remoteFd);
    }
}

MaybeError PipeWireStreamEngine::addOutput(std::weak_ptr<StreamOutput> output,
                                           StreamOutputType type,
                                           std::shared_ptr<SerialQueue> queue) {
    return _outputs.add(std::move(output), type, std::move(queue));
}

// Makes the connection on the first start and keeps it across stop(), so a later start only opens
// a new session on it.
MaybeError PipeWireStreamEngine::connect() {
    std::lock_guard guard(_lock);
    if (_connection) {
        return std::nullopt;
    }
    int fd = -1;
    if (_remoteFd >= 0) {
        // The context closes the socket it is given; ours stays for the next start.
        fd = fcntl(_remoteFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            return MakeStreamError(kStreamErrorFailedToStart,
                                   QStringLiteral("The PipeWire remote cannot be used."));
        }
    }
    QString error;
    std::unique_ptr<PipeWireConnection> connection = PipeWireConnection::open(fd, &error);
    if (!connection) {
        return MakeStreamError(kStreamErrorFailedToStart, error);
    }
    // Here the loop's lock is taken while `_lock` is held. That works because nothing of this
    // engine runs on the new loop yet; once the connection is published, the order is the loop's
    // lock first, then `_lock`.
    PipeWireConnection::Lock lock(*connection);
    // The wake event belongs to the connection, not to a session, so work posted during a run can
    // still be carried out after that session has closed.
    _wake = pw_loop_add_event(pw_thread_loop_get_loop(connection->threadLoop()),
                              PipeWireStreamEvents::wake, this);
    _connection = std::move(connection);
    return std::nullopt;
}

// Answers inline when the start fails right away. Otherwise the completion waits in the session
// until the stream flows, fails, times out or is stopped.
void PipeWireStreamEngine::start(StreamCompletion completion) {
    MaybeError error = connect();
    if (!error) {
        PipeWireConnection::Lock lock(*_connection);
        // A session that failed but is not torn down yet also counts as running here.
        if (_session) {
            error = MakeStreamError(kStreamErrorFailedToStart,
                                    QStringLiteral("The stream is already running."));
        } else {
            error = openSession();
            if (!error) {
                // Still under the loop's lock, so the loop's thread cannot report a state before
                // the completion is in place.
                _session->startCompletion = std::move(completion);
                return;
            }
        }
    }
    // The loop's lock has been released by now, so the completion does not run under a lock taken
    // here.
    if (completion) {
        completion(error);
    }
}

// Needs the loop's lock and no open session. On failure it closes whatever it had made, so the
// caller finds `_session` empty again and only has to pass the error on.
MaybeError PipeWireStreamEngine::openSession() {
    pw_loop* loop = pw_thread_loop_get_loop(_connection->threadLoop());
    pw_core* core = _connection->core();
    _session = std::make_unique<Session>();
    Session& s = *_session;
    pw_core_add_listener(core, &s.coreListener, &PipeWireStreamEvents::kCore, this);
    s.registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    // Without a registry the stream still works; it just gets no notice from there when the node
    // disappears.
    if (s.registry != nullptr) {
        pw_registry_add_listener(s.registry, &s.registryListener, &PipeWireStreamEvents::kRegistry,
                                 this);
    }
    // pw_stream_new takes over these properties, also when it fails, so they are not freed here.
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                             "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr);
    s.stream = pw_stream_new(core, "overpane-capture", props);
    if (s.stream == nullptr) {
        closeSession();
        return MakeStreamError(kStreamErrorFailedToStart,
                               QStringLiteral("The screen-cast stream cannot be made."));
    }
    // Attached before connecting, so that no state or format change is missed.
    pw_stream_add_listener(s.stream, &s.streamListener, &PipeWireStreamEvents::kStream, this);

    // The offered formats are built inside this stack memory, and `params` only points into it:
    // both have to last until pw_stream_connect returns.
    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    std::vector<const spa_pod*> params = BuildVideoFormatOffer(&builder);
    // Never reconnected elsewhere: when the node goes, the float must not show another source.
    const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                       PW_STREAM_FLAG_DONT_RECONNECT);
    const int result = pw_stream_connect(s.stream, PW_DIRECTION_INPUT, _nodeId, flags,
                                         params.data(), std::uint32_t(params.size()));
    if (result < 0) {
        closeSession();
        return MakeStreamError(kStreamErrorFailedToStart,
                               QStringLiteral("The screen-cast stream cannot connect: %1.")
                                   .arg(QString::fromUtf8(spa_strerror(result))));
    }
    // Created unarmed; armPaceTimer() sets it when a picture comes too early.
    s.paceTimer = pw_loop_add_timer(loop, PipeWireStreamEvents::paceTimer, this);
    s.startTimer = pw_loop_add_timer(loop, PipeWireStreamEvents::startTimer, this);
    timespec timeout{kStartTimeoutSeconds, 0};
    // Relative and without a repeat interval: it fires once, unless the stream flows or closes
    // first.
    pw_loop_update_timer(loop, s.startTimer, &timeout, nullptr, false);
    return std::nullopt;
}

// Needs the loop's lock and copes with a half-opened session. It answers no one: a caller that
// owes an answer to a pending start has to move `startCompletion` out first, because resetting the
// session drops it.
void PipeWireStreamEngine::closeSession() {
    if (!_session) {
        return;
    }
    Session& s = *_session;
    pw_loop* loop = pw_thread_loop_get_loop(_connection->threadLoop());
    // Timers go before the stream and the session, since their callbacks reach for both.
    if (s.paceTimer != nullptr) {
        pw_loop_destroy_source(loop, s.paceTimer);
    }
    if (s.startTimer != nullptr) {
        pw_loop_destroy_source(loop, s.startTimer);
    }
    if (s.stream != nullptr) {
        // Without the listener nothing of ours runs while it goes; the mappings go with s.
        spa_hook_remove(&s.streamListener);
        pw_stream_destroy(s.stream);
    }
    if (s.registry != nullptr) {
        spa_hook_remove(&s.registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(s.registry));
    }
    spa_hook_remove(&s.coreListener);
    // Outdates what the closed run left behind: a failure or delivery check made at generation 2
    // now compares with 3 and does nothing.
    ++_generation;
    _session.reset();
}

// Closes the session but keeps the connection. The completions are called only after the loop's
// lock is released.
void PipeWireStreamEngine::stop(StreamCompletion completion) {
    PipeWireConnection* connection = nullptr;
    {
        // Held only to read the pointer. Keeping it while waiting for the loop's lock could
        // deadlock with the loop's thread, which takes `_lock` in post().
        std::lock_guard guard(_lock);
        connection = _connection.get();
    }
    bool wasRunning = false;
    StreamCompletion pendingStart;
    if (connection != nullptr) {
        PipeWireConnection::Lock lock(*connection);
        // After a failure the stream counts as not running, even when its teardown is still
        // queued. That queued teardown then sees a newer generation and reports nothing.
        wasRunning = _session && !_session->failed;
        if (_session) {
            // Taken before closeSession() destroys it, so a start that never finished still gets
            // its answer.
            pendingStart = std::move(_session->startCompletion);
        }
        closeSession();
    }
    if (pendingStart) {
        pendingStart(MakeStreamError(kStreamErrorUserStopped,
                                     QStringLiteral("The stream was stopped before it started.")));
    }
    if (!wasRunning) {
        if (completion) {
            completion(MakeStreamError(kStreamErrorAttemptToStopStreamState,
                                       QStringLiteral("The stream is not running.")));
        }
        return;
    }
    completeAfterDeliveries(std::move(completion));
}

// Applies the configuration at once, also between runs. A change of the frame interval alone needs
// no rebuilding: deliverIfDue() reads the interval anew each time.
void PipeWireStreamEngine::update(const StreamConfiguration& configuration,
                                  StreamCompletion completion) {
    PipeWireConnection* connection = nullptr;
    {
        std::lock_guard guard(_lock);
        connection = _connection.get();
    }
    if (connection == nullptr) {
        _configuration = configuration;  // not started: no other thread reads it yet
    } else {
        PipeWireConnection::Lock lock(*connection);
        // The queue depth counts as a resize because the pool's capacity comes from it. Before a
        // format is known the pool made here is provisional; formatChanged() replaces it.
        const bool resized = configuration.width != _configuration.width ||
                             configuration.height != _configuration.height ||
                             configuration.queueDepth != _configuration.queueDepth;
        _configuration = configuration;
        if (_session && !_session->failed && resized) {
            resetPool();
            if (_session->latest != nullptr) {
                // The picture shown now, at the new size, even when nothing changes.
                if (!_session->undelivered) {
                    // Sending the same picture again counts as a change made now. A picture still
                    // waiting keeps the time it arrived.
                    _session->changedAt = Clock::now();
                }
                _session->undelivered = true;
                // Forgetting the last delivery skips the pacing, so the new size shows without
                // waiting out the interval.
                _session->lastDelivery.reset();
                deliverIfDue();
            }
        }
    }
    if (completion) {
        completion(std::nullopt);
    }
}

// Ends session, wake event and connection; a repeated call finds no connection and returns.
void PipeWireStreamEngine::shutdown() {
    PipeWireConnection* current = nullptr;
    {
        std::lock_guard guard(_lock);
        current = _connection.get();
    }
    if (current == nullptr) {
        return;
    }
    // Declared outside the block so that the connection outlives the loop's lock: ending it inside
    // would destroy the loop while it is still locked.
    std::unique_ptr<PipeWireConnection> connection;
    {
        PipeWireConnection::Lock lock(*current);
        closeSession();
        if (_wake != nullptr) {
            pw_loop_destroy_source(pw_thread_loop_get_loop(current->threadLoop()), _wake);
            _wake = nullptr;
        }
        std::lock_guard guard(_lock);
        // Posted failures carry a plain `this`, so none may stay queued past the shutdown.
        _posted.clear();
        connection = std::move(_connection);
    }
    // This can be the loop's own thread, for instance when a completion run from there lets the
    // last owner go; the connection is then ended on another thread.
    RetirePipeWireConnection(std::move(connection));
}

// Queues work for a later turn of the loop's thread. Several posts may end in a single wake-up,
// which is why runPosted() drains the whole queue.
void PipeWireStreamEngine::post(std::function<void()> work) {
    {
        std::lock_guard guard(_lock);
        _posted.push_back(std::move(work));
    }
    if (_wake != nullptr && _connection) {
        pw_loop_signal_event(pw_thread_loop_get_loop(_connection->threadLoop()), _wake);
    }
}

// Swaps the queue out and runs the items without `_lock`, so an item can post more; the outer loop
// picks that up in the same wake-up. Items already swapped out still run when one of them shuts
// the engine down, and a failure among them then finds no session. The caller keeps the engine
// alive meanwhile.
void PipeWireStreamEngine::runPosted() {
    for (;;) {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard guard(_lock);
            work.swap(_posted);
        }
        if (work.empty()) {
            return;
        }
        for (auto& item : work) {
            item();
        }
    }
}

// Needs the loop's lock or its thread. The first failure wins: the flag blocks later ones and also
// stops process() and deliverIfDue() until the session is torn down.
void PipeWireStreamEngine::fail(const PlatformError& error) {
    if (!_session || _session->failed) {
        return;
    }
    _session->failed = true;
    // Torn down and told from a later turn of the loop: never inside the stream's own callback.
    post([this, generation = _generation.load(), error] { finishFailure(generation, error); });
}

// Tells exactly one party at most: the start completion if the start is still open, otherwise the
// delegate.
void PipeWireStreamEngine::finishFailure(int generation, const PlatformError& error) {
    // With a stop and a new start in between, a new session is open under a higher generation; an
    // old failure must not close it.
    if (generation != _generation || !_session) {
        return;  // stopped in the meantime
    }
    StreamCompletion pendingStart = std::move(_session->startCompletion);
    closeSession();
    if (pendingStart) {
        pendingStart(error);
        return;
    }
    // The delegate is handed a reference to the stream, so both must still exist; if either is
    // gone, nobody is told.
    auto delegate = _delegate.lock();
    auto stream = _stream.lock();
    if (delegate && stream) {
        delegate->streamDidStop(*stream, error);
    }
}

// Can run more than once in a session, as when the shared window changes size; format, source size
// and pool are then replaced together.
void PipeWireStreamEngine::formatChanged(const spa_pod* param) {
    Session& s = *_session;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) {
        fail(MakeStreamError(kStreamErrorFailedToStart,
                             QStringLiteral("The screen-cast format cannot be read.")));
        return;
    }
    // Empty when the agreed format is none the scaler view can describe; the stream then fails
    // instead of guessing at the pixels.
    s.format = RawVideoFormatOf(info.format);
    if (!s.format || info.size.width == 0 || info.size.height == 0) {
        fail(MakeStreamError(kStreamErrorFailedToStart,
                             QStringLiteral("The screen-cast source offers no usable format.")));
        return;
    }
    // Caps each side at 16384 before the conversion to int, so a reported width of 20000 becomes
    // 16384.
    s.sourceSize = QSize(int(std::min<std::uint32_t>(info.size.width, 1u << 14)),
                         int(std::min<std::uint32_t>(info.size.height, 1u << 14)));
    resetPool();
    // Answers the new format with the buffer parameters wanted for it. As with the format offer,
    // they live in this stack memory until the call returns.
    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    std::vector<const spa_pod*> params = BuildVideoBufferParams(&builder);
    pw_stream_update_params(s.stream, params.data(), std::uint32_t(params.size()));
}

// Replaces the pool as a whole, since a pool holds one size only. Images already handed out live
// on, because QImage shares its pixel data by reference count.
void PipeWireStreamEngine::resetPool() {
    Session& s = *_session;
    QSize size(_configuration.width, _configuration.height);
    // Both sides must be positive: 1280 by 0 falls back to the full source size.
    if (size.width() <= 0 || size.height() <= 0) {
        size = s.sourceSize;
    }
    // A depth of 0 gives 4 kept images, 3 gives 3, and 12 is cut to 8.
    int capacity = _configuration.queueDepth > 0 ? _configuration.queueDepth : kDefaultPoolSize;
    s.pool = std::make_unique<ImagePool>(size, std::min(capacity, kMaxPoolSize));
}

void PipeWireStreamEngine::addBuffer(pw_buffer* buffer) {
    Session& s = *_session;
    // Null means "no mapping" to removeBuffer() and deliverIfDue(), so it is set before any early
    // return.
    buffer->user_data = nullptr;
    spa_buffer* b = buffer->buffer;
    if (b->n_datas < 1 || b->datas[0].type != SPA_DATA_DmaBuf) {
        return;  // memory buffers: pw_stream mapped them (MAP_BUFFERS)
    }
    // A DMA-BUF is read through a linear mapping. One that cannot be mapped (GPU memory
    // without CPU access) stays unmapped, and the stream stops with an error when it comes.
    const spa_data& d = b->datas[0];
    DmaBufMapping& mapping = s.mappings.emplace_back();
    // mmap takes page-aligned offsets only, so the mapping starts at the file's beginning and
    // includes the part before the plane. With a mapoffset of 4096 and a maxsize of 8294400 it
    // spans 8298496 bytes, and `data` points 4096 bytes in.
    mapping.length = std::size_t(d.mapoffset) + d.maxsize;
    mapping.fd = int(d.fd);
    mapping.base = mmap(nullptr, mapping.length, PROT_READ, MAP_SHARED, mapping.fd, 0);
    if (mapping.base == MAP_FAILED) {
        s.mappings.pop_back();
        return;
    }
    mapping.data = static_cast<const std::uint8_t*>(mapping.base) + d.mapoffset;
    buffer->user_data = &mapping;
}

void PipeWireStreamEngine::removeBuffer(pw_buffer* buffer) {
    Session& s = *_session;
    // The buffer is about to go, so a picture kept in it is forgotten, even one not sent yet; a
    // pace timer still pending then finds nothing to deliver.
    if (s.latest == buffer) {
        s.latest = nullptr;
        s.undelivered = false;
    }
    auto* mapping = static_cast<DmaBufMapping*>(buffer->user_data);
    if (mapping != nullptr) {
        // Erasing the entry runs its destructor, which unmaps the memory.
        s.mappings.remove_if([mapping](const DmaBufMapping& m) { return &m == mapping; });
        buffer->user_data = nullptr;
    }
}

namespace {

// Collects what the buffer says about itself for ShowsNewPicture() to judge. Reads the first data
// block, so the caller must have checked that there is one.
VideoBufferFacts FactsOf(const spa_buffer& buffer) {
    VideoBufferFacts facts;
    const spa_chunk& chunk = *buffer.datas[0].chunk;
    facts.chunkSize = chunk.size;
    facts.chunkCorrupted = (chunk.flags & SPA_CHUNK_FLAG_CORRUPTED) != 0;
    facts.chunkEmpty = (chunk.flags & SPA_CHUNK_FLAG_EMPTY) != 0;
    auto* header = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(&buffer, SPA_META_Header, sizeof(spa_meta_header)));
    if (header != nullptr) {
        facts.headerCorrupted = (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0;
        facts.headerGap = (header->flags & SPA_META_HEADER_FLAG_GAP) != 0;
    }
    // Without damage information the count keeps its initial value, which is not the same as a
    // source reporting zero regions.
    if (spa_meta* damage = spa_buffer_find_meta(&buffer, SPA_META_VideoDamage)) {
        int regions = 0;
        spa_meta_region* region = nullptr;
        spa_meta_for_each(region, damage) {
            // The first invalid region ends the list: two valid ones followed by an empty one
            // count as 2, whatever the array's length.
            if (!spa_meta_region_is_valid(region)) {
                break;
            }
            ++regions;
        }
        facts.damagedRegions = regions;
    }
    return facts;
}

// Gives a null rectangle when the source sends no usable crop. Sizes are capped at 16384 like the
// source size.
QRect CropOf(const spa_buffer& buffer) {
    auto* crop = static_cast<const spa_meta_region*>(
        spa_buffer_find_meta_data(&buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
    if (crop == nullptr || !spa_meta_region_is_valid(crop)) {
        return {};
    }
    return QRect(crop->region.position.x, crop->region.position.y,
                 int(std::min<std::uint32_t>(crop->region.size.width, 1u << 14)),
                 int(std::min<std::uint32_t>(crop->region.size.height, 1u << 14)));
}

}  // namespace

// Empties the stream's queue and keeps only the newest real picture. If A, B and C wait and B
// shows nothing new, B goes straight back, C replaces A, and C is sent with the arrival time of A,
// the first change not yet shown.
void PipeWireStreamEngine::process() {
    Session* s = _session.get();
    if (s == nullptr || s->failed) {
        return;
    }
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(s->stream)) {
        if (buffer->buffer->n_datas < 1 || !ShowsNewPicture(FactsOf(*buffer->buffer))) {
            pw_stream_queue_buffer(s->stream, buffer);  // the picture shown is still current
            continue;
        }
        if (s->latest != nullptr) {
            // Each dequeued buffer must go back to the stream sooner or later, or the source runs
            // out of buffers to fill; only `latest` is held on to.
            pw_stream_queue_buffer(s->stream, s->latest);  // dropped: a newer one came
        }
        s->latest = buffer;
        if (!s->undelivered) {
            s->undelivered = true;
            s->changedAt = Clock::now();
        }
    }
    deliverIfDue();
}

// Reached from process(), the pace timer and update(), with the loop's lock held. Returns without
// effect unless a picture waits and the format is known.
void PipeWireStreamEngine::deliverIfDue() {
    Session* s = _session.get();
    if (s == nullptr || s->failed || !s->undelivered || s->latest == nullptr || !s->format) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // With an interval of 40 ms a picture is on time from 35 ms after the last delivery: one at 36
    // ms goes out, one at 30 ms waits 5 ms more.
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(_configuration.minimumFrameInterval()));
    // An eighth of an interval early is still on time, so a source at the stream's own rate
    // loses no frame to jitter.
    if (s->lastDelivery && now < *s->lastDelivery + interval - interval / 8) {
        // `undelivered` stays set, so the timer sends whatever picture is newest by then.
        armPaceTimer(*s->lastDelivery + interval - interval / 8 - now);
        return;
    }

    const spa_buffer& buffer = *s->latest->buffer;
    const spa_data& d = buffer.datas[0];
    const std::uint8_t* memory = nullptr;
    int syncFd = -1;
    if (d.type == SPA_DATA_DmaBuf) {
        // No mapping means mmap failed in addBuffer(); `memory` then stays null and the stream
        // fails below.
        if (auto* mapping = static_cast<DmaBufMapping*>(s->latest->user_data)) {
            memory = mapping->data;
            syncFd = mapping->fd;
        }
    } else if (d.type == SPA_DATA_MemFd || d.type == SPA_DATA_MemPtr) {
        memory = static_cast<const std::uint8_t*>(d.data);
    }
    if (memory == nullptr) {
        fail(MakeStreamError(kStreamErrorFailedToStart,
                             QStringLiteral("The screen-cast source sends buffers that cannot be "
                                            "read (GPU memory without a linear mapping).")));
        return;
    }
    // The source writes these numbers, so they are checked against the buffer. With a maxsize of
    // 1000, offset 200 and size 900, only 800 bytes remain and the view gets size 0. Testing the
    // offset first keeps the unsigned subtraction from wrapping.
    const spa_chunk& chunk = *d.chunk;
    VideoFrameView view;
    view.memory = memory;
    // Only the chunk's bytes hold the picture; a chunk reaching past the buffer is refused.
    view.memorySize = chunk.offset <= d.maxsize && chunk.size <= d.maxsize - chunk.offset
                          ? std::size_t(chunk.offset) + chunk.size
                          : 0;
    view.offset = chunk.offset;
    // A stride of zero is taken as rows without padding at four bytes a pixel: 7680 bytes for a
    // width of 1920.
    view.stride = chunk.stride != 0 ? chunk.stride : std::int64_t(s->sourceSize.width()) * 4;
    view.size = s->sourceSize;
    view.format = *s->format;
    view.crop = CropOf(buffer);

    QImage image = s->pool->acquire();
    // DMA-BUF reads by the CPU have to be bracketed by a start and an end sync, which keep its
    // caches in step with what the device wrote.
    if (syncFd >= 0) {
        dma_buf_sync sync{DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ};
        ioctl(syncFd, DMA_BUF_IOCTL_SYNC, &sync);
    }
    std::optional<QString> refused = s->scaler.scale(view, image);
    // Ends the access before the result is looked at, so a refused frame closes the bracket too.
    if (syncFd >= 0) {
        dma_buf_sync sync{DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ};
        ioctl(syncFd, DMA_BUF_IOCTL_SYNC, &sync);
    }
    if (refused) {
        fail(MakeStreamError(
            kStreamErrorFailedToStart,
            QStringLiteral("The screen-cast source sent a broken frame: %1").arg(*refused)));
        return;
    }
    s->undelivered = false;
    // Uses the time from before the scaling, so slow scaling does not stretch the interval.
    s->lastDelivery = now;
    // The pool keeps a reference to the same pixels and hands the image out again only when no
    // receiver holds it any more.
    s->pool->recycle(image);
    deliver(std::move(image), s->changedAt);
}

// Arms the timer for one shot after `wait`. Arming again replaces the earlier setting, so a burst
// of early pictures leaves one timer pending.
void PipeWireStreamEngine::armPaceTimer(Clock::duration wait) {
    timespec value = TimespecOf(std::chrono::duration_cast<std::chrono::nanoseconds>(wait));
    pw_loop_update_timer(pw_thread_loop_get_loop(_connection->threadLoop()), _session->paceTimer,
                         &value, nullptr, false);
}

void PipeWireStreamEngine::deliver(QImage image, Clock::time_point changed) {
    SampleBuffer sample;
    // Shared and const: every holder of the sample sees the same pixels without copying them.
    sample.imageBuffer = std::make_shared<const PixelBuffer>(PixelBuffer{std::move(image)});
    sample.status = FrameStatus::Complete;
    // When the change this frame shows arrived: latency is measured from there.
    sample.presentationTime = std::chrono::duration<double>(changed.time_since_epoch()).count();
    // Remembers the run this frame belongs to. The check handed along turns false once the session
    // closes, and its weak pointer does not keep the engine alive for a delivery still queued.
    const int generation = _generation;
    std::weak_ptr<PipeWireStreamEngine> weak = weak_from_this();
    _outputs.deliver(sample, _stream, [weak, generation] {
        auto self = weak.lock();
        return self && self->_generation == generation;
    });
}

// Answers a stop through the outputs instead of inline; an empty completion is accepted and
// ignored.
void PipeWireStreamEngine::completeAfterDeliveries(StreamCompletion completion) {
    _outputs.afterDeliveries([completion] {
        if (completion) {
            completion(std::nullopt);
        }
    });
}
