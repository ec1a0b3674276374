/*
 * Runs one capture stream on a thread of its own: requests become queued commands, and that thread
 * runs them, reads X events and makes the frames. An event or a command marks the picture dirty;
 * frameIfDue() then waits out the frame interval, has the content composed, and either reads it
 * back from a canvas or draws it straight into a presentation window. Session holds what is tied
 * to the X connection and exists only between open() and close(). _lock covers the command queue
 * and the exit and started flags, and an eventfd wakes the thread from poll().
 */
#include "platform/x11/X11StreamEngine.h"

#include "platform/x11/X11FramePacer.h"

#include "platform/SerialQueue.h"
#include "platform/x11/X11DisplayContent.h"
#include "platform/x11/X11StreamCanvas.h"
#include "platform/x11/X11WindowContent.h"
#include "platform/x11/X11WindowTarget.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {
// How long to wait before trying again when every segment is still held by the consumer.
constexpr std::chrono::milliseconds kHeldRetry{4};
// Segments per stream when the configuration asks for none or too many.
constexpr int kDefaultQueueDepth = 4;
constexpr int kMaxQueueDepth = 8;
}  // namespace

struct X11StreamEngine::Session {
    std::shared_ptr<X11Connection> x;
    std::unique_ptr<X11RenderFormats> formats;
    std::unique_ptr<X11StreamContent> content;
    std::unique_ptr<X11StreamCanvas> canvas;
    /// The window frames are shown in, when presenting: then there is no canvas to read back.
    std::unique_ptr<X11WindowTarget> target;
    std::optional<Clock::time_point> notBefore;  ///< held buffers: no frame before this
    X11FramePacer pacer;
};

X11StreamEngine::X11StreamEngine(QString displayName, std::shared_ptr<X11Redirects> redirects,
                                 ContentFilter filter, StreamConfiguration configuration,
                                 std::weak_ptr<StreamDelegate> delegate)
    : _displayName(std::move(displayName)),
      _redirects(std::move(redirects)),
      _delegate(std::move(delegate)),
      _wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      _filter(std::move(filter)),
      _configuration(configuration) {}

X11StreamEngine::~X11StreamEngine() {
    if (_thread.joinable()) {
        _thread.detach();  // only when shutdown was never asked for; the thread holds us
    }
    if (_wakeFd >= 0) {
        ::close(_wakeFd);
    }
}

MaybeError X11StreamEngine::addOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                                      std::shared_ptr<SerialQueue> queue) {
    return _outputs.add(std::move(output), type, std::move(queue));
}

void X11StreamEngine::start(StreamCompletion completion) {
    // Raw `this` is enough in the commands: the thread that runs them holds a shared pointer to
    // the engine until run() returns.
    post([this, completion = std::move(completion)] {
        MaybeError error;
        if (_session) {
            error = MakeStreamError(kStreamErrorFailedToStart,
                                    QStringLiteral("The stream is already running."));
        } else {
            error = open();
        }
        if (completion) {
            completion(error);
        }
    });
}

void X11StreamEngine::stop(StreamCompletion completion) {
    post([this, completion = std::move(completion)] {
        const bool wasRunning = _session != nullptr;
        close();
        if (!wasRunning) {
            if (completion) {
                completion(MakeStreamError(kStreamErrorAttemptToStopStreamState,
                                           QStringLiteral("The stream is not running.")));
            }
            return;
        }
        // A successful stop is reported through the outputs, after the deliveries already handed
        // to them, whereas the error above is answered at once.
        completeAfterDeliveries(completion);
    });
}

void X11StreamEngine::update(const StreamConfiguration& configuration,
                             StreamCompletion completion) {
    post([this, configuration, completion = std::move(completion)] {
        const StreamConfiguration old = _configuration;
        // Stored first because makeCanvas() reads the size and depth from here. It replaces the
        // canvas only on success, so after a failure the old canvas still matches the restored
        // configuration. A new frame rate needs no more than this line, since frameIfDue() reads
        // it anew.
        _configuration = configuration;
        MaybeError error;
        // While a window shows the frames at its own size there is no canvas to resize.
        if (_session && _session->canvas &&
            (configuration.width != old.width || configuration.height != old.height ||
             configuration.queueDepth != old.queueDepth)) {
            error = makeCanvas();
            if (error) {
                _configuration = old;
            } else {
                markDirty();  // a frame of the new size even when nothing changes
            }
        }
        if (completion) {
            completion(error);
        }
    });
}

void X11StreamEngine::updateFilter(const ContentFilter& filter, StreamCompletion completion) {
    post([this, filter, completion = std::move(completion)] {
        MaybeError error;
        if (_session) {
            error = _session->content->setFilter(filter);
        } else if (filter.kind == ContentFilter::Kind::DesktopIndependentWindow ||
                   _filter.kind == ContentFilter::Kind::DesktopIndependentWindow) {
            // With no session there is no content to ask, so the change is refused when either the
            // present or the new filter is a single window. One display filter may replace another
            // and is used by the next open().
            error = MakeStreamError(kStreamErrorFailedToStart,
                                    QStringLiteral("A window stream cannot change what it shows."));
        }
        if (!error) {
            _filter = filter;
            _dirty = _session != nullptr;
        }
        if (completion) {
            completion(error);
        }
    });
}

void X11StreamEngine::present(const StreamPresentation& presentation, StreamCompletion completion) {
    post([this, presentation, completion = std::move(completion)] {
        const StreamPresentation old = _presentation;
        _presentation = presentation;
        MaybeError error;
        if (_session && _session->target && old.window == presentation.window &&
            old.size == presentation.size && old.source == presentation.source) {
            // The same window, drawn anew.
            _session->target->setOpacity(presentation.opacity);
            _session->target->setCorners(presentation.clip, presentation.cornerRadius);
            markDirty();
        } else if (_session) {
            error = makeTarget();
            if (error) {
                _presentation = old;
                // makeTarget() has already dropped the former target, so going back means building
                // it again from the restored presentation. The caller still gets the first error.
                makeTarget();
            } else {
                markDirty();  // shown at once in its new place
            }
        }
        if (completion) {
            completion(error);
        }
    });
}

MaybeError X11StreamEngine::makeTarget() {
    _session->target.reset();
    // Frames handed out are whole; the window shows only its part.
    _session->content->setSourceRect(_presentation.window != 0 ? _presentation.source
                                                               : QRectF(0, 0, 1, 1));
    if (_presentation.window == 0) {
        // Frames are read back, from the canvas.
        return _session->canvas ? std::nullopt : makeCanvas();
    }
    // Nothing is read back while the window shows the frames: no shared memory is held for it.
    _session->canvas.reset();
    QString error;
    _session->target =
        X11WindowTarget::make(_session->x, *_session->formats, xcb_window_t(_presentation.window),
                              _presentation.size, &error);
    if (!_session->target) {
        return MakeStreamError(kStreamErrorFailedToStart, error);
    }
    _session->target->setOpacity(_presentation.opacity);
    _session->target->setCorners(_presentation.clip, _presentation.cornerRadius);
    return std::nullopt;
}

void X11StreamEngine::shutdown() {
    bool started = false;
    {
        std::lock_guard guard(_lock);
        // Set under the lock, so that post() has either queued its command before this or drops
        // it, and cannot start a thread after `started` was read.
        _exit = true;
        started = _threadStarted;
    }
    if (!started) {
        return;
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(_wakeFd, &one, sizeof one);
    if (_thread.get_id() == std::this_thread::get_id()) {
        _thread.detach();  // the last owner let go from a callback on the thread itself
    } else if (_thread.joinable()) {
        _thread.join();
    }
}

void X11StreamEngine::post(std::function<void()> command) {
    {
        std::lock_guard guard(_lock);
        if (_exit) {
            return;
        }
        _commands.push_back(std::move(command));
        if (!_threadStarted) {
            _threadStarted = true;
            // The thread starts with the first command. Its own shared pointer keeps the engine
            // alive until run() returns, so letting go of the engine elsewhere does not end it.
            _thread = std::thread([self = shared_from_this()] { self->run(); });
        }
    }
    // The eventfd keeps its count until it is read, so a write that lands before the thread
    // reaches poll() makes that poll() return at once.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(_wakeFd, &one, sizeof one);
}

void X11StreamEngine::run() {
    for (;;) {
        runCommands();
        {
            std::lock_guard guard(_lock);
            if (_exit) {
                break;
            }
        }
        int timeoutMs = -1;
        if (_session) {
            handleEvents();
            std::optional<Clock::duration> wait;
            if (_session) {
                wait = frameIfDue();
            }
            // Replies read while making the frame may have brought events along.
            if (_session && handleEvents()) {
                // Those events came from xcb's own queue, which poll() cannot see. They may have
                // marked the picture dirty, so the wait just worked out no longer holds and the
                // pass starts over.
                continue;
            }
            if (wait) {
                // Rounded up: 3.2 ms left becomes 4, and 0.4 becomes 1. Rounded down, 0.4 would
                // give a timeout of 0 and the loop would spin until the frame is due.
                timeoutMs = int(std::chrono::ceil<std::chrono::milliseconds>(*wait).count());
            }
        }
        pollfd fds[2] = {{_wakeFd, POLLIN, 0}, {-1, POLLIN, 0}};
        if (_session) {
            fds[1].fd = xcb_get_file_descriptor(_session->x->xcb());
        }
        if (poll(fds, _session ? 2 : 1, timeoutMs) > 0 && (fds[0].revents & POLLIN)) {
            // One read resets the counter however many posts raised it. runCommands() empties the
            // whole queue, so one wake-up serves them all.
            uint64_t count = 0;
            [[maybe_unused]] ssize_t read = ::read(_wakeFd, &count, sizeof count);
        }
    }
    close();
}

void X11StreamEngine::runCommands() {
    for (;;) {
        std::function<void()> command;
        {
            std::lock_guard guard(_lock);
            if (_commands.empty()) {
                return;
            }
            command = std::move(_commands.front());
            _commands.pop_front();
        }
        // Run with the lock released, so that a completion can call start(), stop() or another
        // posting method without deadlock. The command it posts is picked up by this same loop.
        command();
    }
}

MaybeError X11StreamEngine::open() {
    // Built in a local first: until the content has opened, each early return destroys it and
    // leaves _session empty. makeTarget() works on _session, so the session is installed before
    // that call and cleared by hand if it fails.
    auto session = std::make_unique<Session>();
    session->x = X11Connection::open(_displayName);
    if (!session->x) {
        return MakeStreamError(kStreamErrorFailedToStart,
                               QStringLiteral("The X display cannot be opened for capture."));
    }
    const X11Connection& x = *session->x;
    if (!x.hasComposite() || !x.hasRender() || !x.hasDamage()) {
        return MakeStreamError(
            kStreamErrorFailedToStart,
            QStringLiteral("Live capture needs the X server's Composite, Render and Damage "
                           "extensions."));
    }
    if (!x.hasShm()) {
        return MakeStreamError(
            kStreamErrorFailedToStart,
            QStringLiteral("Live capture needs shared memory with a local X server."));
    }
    std::optional<X11RenderFormats> formats = X11RenderFormats::query(x);
    if (!formats) {
        return MakeStreamError(kStreamErrorFailedToStart,
                               QStringLiteral("The X server has no picture formats for capture."));
    }
    session->formats = std::make_unique<X11RenderFormats>(*formats);
    if (_filter.kind == ContentFilter::Kind::DesktopIndependentWindow) {
        if (!_filter.window) {
            return MakeStreamError(kStreamErrorNoCaptureSource,
                                   QStringLiteral("The filter names no window."));
        }
        session->content = std::make_unique<X11WindowContent>(
            session->x, _redirects, *session->formats, _filter.window->windowID);
    } else {
        session->content =
            std::make_unique<X11DisplayContent>(session->x, _redirects, *session->formats, _filter);
    }
    if (MaybeError error = session->content->open()) {
        return error;
    }
    _session = std::move(session);
    if (MaybeError error = makeTarget()) {
        _session.reset();
        return error;
    }
    markDirty();  // the first frame at once
    return std::nullopt;
}

void X11StreamEngine::close() {
    // Content first: it gives up the redirect holds and frees its pictures on a live connection.
    if (_session) {
        if (_session->target && _session->content && _session->content->showing()) {
            // Nobody draws into the window after a stop: it keeps the last picture itself.
            X11StreamContent& content = *_session->content;
            _session->target->freeze(
                [&content](X11ComposeTarget& still) { return content.compose(still); });
        }
        _session->content.reset();
        _session->target.reset();
        _session->canvas.reset();
        _session.reset();
    }
    // Samples handed out earlier carry the old number, so their check in deliverSample() answers
    // false from here on.
    ++_generation;
    _dirty = false;
}

MaybeError X11StreamEngine::makeCanvas() {
    QSize size(_configuration.width, _configuration.height);
    // One missing side is enough to take both from the source: 1280 x 0 on an 800 x 600 window
    // gives 800 x 600, not a scaled height.
    if (size.width() <= 0 || size.height() <= 0) {
        size = _session->content->naturalSize();
    }
    int depth = _configuration.queueDepth;
    if (depth <= 0) {
        depth = kDefaultQueueDepth;
    }
    depth = std::min(depth, kMaxQueueDepth);
    QString error;
    auto canvas = X11StreamCanvas::make(_session->x, *_session->formats, size, depth,
                                        _session->content->opaque(), &error);
    if (!canvas) {
        return MakeStreamError(kStreamErrorFailedToStart, error);
    }
    _session->canvas = std::move(canvas);  // frames of the old size stay valid while held
    return std::nullopt;
}

// Keeps the time of the first change since the last frame. With changes at 0, 5 and 10 ms and a
// frame at 16 ms, the frame is stamped 0, so its latency covers the longest wait.
void X11StreamEngine::markDirty() {
    if (!_dirty) {
        _dirtySince = Clock::now();
    }
    _dirty = true;
}

bool X11StreamEngine::handleEvents() {
    bool any = false;
    while (_session) {
        xcb_generic_event_t* event = xcb_poll_for_event(_session->x->xcb());
        if (event == nullptr) {
            break;
        }
        any = true;
        if ((event->response_type & 0x7F) == XCB_EXPOSE && _session->target &&
            reinterpret_cast<xcb_expose_event_t*>(event)->window == _session->target->window()) {
            std::free(event);
            markDirty();  // the window lost what the last frame drew
            continue;
        }
        X11StreamContent::Change change = _session->content->handle(*event);
        std::free(event);
        if (change == X11StreamContent::Change::Dirty) {
            markDirty();
        } else if (change == X11StreamContent::Change::Gone) {
            // goneError() returns its error by value, so it outlives the content, which close()
            // destroys before the delegate hears of it.
            stopWithError(_session->content->goneError());
        }
    }
    // xcb_poll_for_event() returns null both when nothing is waiting and when the connection is
    // broken, so the two are told apart here.
    if (_session && xcb_connection_has_error(_session->x->xcb())) {
        stopWithError(MakeStreamError(kStreamErrorFailedToStart,
                                      QStringLiteral("The connection to the X server was lost.")));
    }
    return any;
}

// An empty result means sleep until an event or a command comes. A duration means come back after
// that long, with the picture still dirty.
std::optional<X11StreamEngine::Clock::duration> X11StreamEngine::frameIfDue() {
    if (!_dirty || !_session->content->showing()) {
        return std::nullopt;  // nothing changed, or nothing to show: wait for events only
    }
    const Clock::time_point now = Clock::now();
    if (_session->notBefore && now < *_session->notBefore) {
        return *_session->notBefore - now;
    }
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(_configuration.minimumFrameInterval()));
    if (const Clock::duration wait = _session->pacer.wait(now, interval); wait > wait.zero()) {
        return wait;
    }
    if (_session->target) {
        // The server draws the frame where it is shown: nothing is read back.
        X11StreamContent& content = *_session->content;
        if (_session->target->draw(
                [&content](X11ComposeTarget& target) { return content.compose(target); })) {
            xcb_flush(_session->x->xcb());
            _session->pacer.delivered(now, interval);
            deliverPresented(Clock::now());
        }
        _dirty = false;
        return std::nullopt;
    }
    if (!_session->content->compose(*_session->canvas)) {
        _dirty = false;
        return std::nullopt;
    }
    X11ShmRing::Read read = _session->canvas->read();
    if (read.allHeld) {
        // The consumer still shows every segment: skip this frame and try again shortly.
        const Clock::duration retry = std::max<Clock::duration>(interval, kHeldRetry);
        // With an interval of 16.7 ms the retry comes after 16.7 ms; with 2 ms it comes after 4.
        // _dirty stays set, so the retry composes again and shows the newest content.
        _session->notBefore = now + retry;
        return retry;
    }
    // Clearing the flag after the read loses nothing: changes that came meanwhile still wait as
    // events, and the handleEvents() call that follows sets it again.
    _dirty = false;
    _session->notBefore.reset();
    _session->pacer.delivered(now, interval);
    if (!read.image.isNull()) {
        deliver(std::move(read.image));
    }
    return std::nullopt;
}

void X11StreamEngine::deliver(QImage image) {
    SampleBuffer sample;
    sample.imageBuffer = std::make_shared<const PixelBuffer>(PixelBuffer{std::move(image)});
    sample.status = FrameStatus::Complete;
    // When the change that this frame shows arrived: latency is measured from there.
    sample.presentationTime = std::chrono::duration<double>(_dirtySince.time_since_epoch()).count();
    deliverSample(sample);
}

// `shown` is taken once the drawing requests are flushed, so it marks when they left for the
// server, not when it drew them. Both times are seconds on one clock: a change at 5.000 shown at
// 5.012 took 12 ms.
void X11StreamEngine::deliverPresented(Clock::time_point shown) {
    SampleBuffer sample;
    sample.status = FrameStatus::Complete;
    sample.presented = true;
    sample.presentationTime = std::chrono::duration<double>(_dirtySince.time_since_epoch()).count();
    sample.shownTime = std::chrono::duration<double>(shown.time_since_epoch()).count();
    deliverSample(sample);
}

void X11StreamEngine::deliverSample(const SampleBuffer& sample) {
    // The check holds the engine weakly, so a waiting sample does not keep it alive, and answers
    // false once the engine is gone or close() has moved _generation on. A frame of generation 3
    // is thus refused even after the stream has started again.
    const int generation = _generation;
    std::weak_ptr<X11StreamEngine> weak = weak_from_this();
    _outputs.deliver(sample, _stream, [weak, generation] {
        auto self = weak.lock();
        return self && self->_generation == generation;
    });
}

void X11StreamEngine::stopWithError(const PlatformError& error) {
    // Closed before the delegate is told, so a start() posted from its callback finds no session
    // and can open a new one.
    close();
    auto delegate = _delegate.lock();
    // Held for the length of the callback. If this proves to be the last owner, the stream is
    // destroyed here on the engine's thread, and shutdown() detaches instead of joining.
    auto stream = _stream.lock();
    if (delegate && stream) {
        delegate->streamDidStop(*stream, error);
    }
}

void X11StreamEngine::completeAfterDeliveries(StreamCompletion completion) {
    _outputs.afterDeliveries([completion] {
        if (completion) {
            completion(std::nullopt);
        }
    });
}
