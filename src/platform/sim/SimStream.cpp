/*
 * Plays a capture stream against the simulated scene. Starting, stopping and updating are posted
 * to the worker queue; while the stream runs, a clock timer makes one sample per frame interval,
 * and the sample is posted to the queue of every screen output. These threads share the state
 * under _lock, which is released before completions, the delegate or receivers are called.
 * Starting and stopping both advance a generation number that timers and queued samples carry, so
 * leftovers of an earlier run recognise themselves and do nothing.
 */
#include "platform/sim/SimStream.h"

#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "platform/sim/SimPicture.h"
#include "platform/sim/SimScene.h"
#include "platform/sim/SimStreamScript.h"

// The stream keeps the scene and the script alive, but holds the clock, worker and delegate
// weakly, so each use has to lock them first and cope with their being gone.
SimStream::SimStream(ContentFilter filter, StreamConfiguration configuration,
                     std::weak_ptr<StreamDelegate> delegate, std::shared_ptr<SimScene> scene,
                     std::weak_ptr<Clock> clock, std::weak_ptr<SerialQueue> worker,
                     std::shared_ptr<SimStreamScript> script)
    : _scene(std::move(scene)),
      _clock(std::move(clock)),
      _worker(std::move(worker)),
      _script(std::move(script)),
      _delegate(std::move(delegate)),
      _filter(std::move(filter)),
      _configuration(configuration) {}

// Runs on the caller's thread rather than on the worker. The queue is kept alive while the output
// is held weakly. Duplicates are not filtered: an output added twice gets every frame twice.
MaybeError SimStream::addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                                      std::shared_ptr<SerialQueue> queue) {
    if (MaybeError error = _script->addOutputError()) {
        return error;
    }
    if (!queue) {
        return MakeStreamError(kStreamErrorFailedToStart, QStringLiteral("No queue for output."));
    }
    std::lock_guard guard(_lock);
    _outputs.push_back(Output{std::move(output), type, std::move(queue)});
    return std::nullopt;
}

// The stream must already be owned by a shared_ptr, or shared_from_this() throws. The posted work
// holds that reference, so the stream lives until the work has run.
void SimStream::startCapture(StreamCompletion completion) {
    auto self = shared_from_this();
    onWorker(
        [self, completion] {
            // Called before _lock is taken, because the check locks it itself through isRunning()
            // and filter(). The gap between check and change is harmless: _running is changed only
            // in work on the serial worker.
            MaybeError error = self->startFailure();
            int generation = 0;
            if (!error) {
                std::lock_guard guard(self->_lock);
                self->_running = true;
                generation = ++self->_generation;
                // Forgetting the last picture makes the first one rendered in this run count as
                // new, even if the scene has not changed since the previous run.
                self->_last = QImage();
            }
            if (!error) {
                // The first frame comes one interval after the start, not at once.
                self->scheduleTick(generation);
            }
            if (completion) {
                completion(error);
            }
        },
        completion);
}

void SimStream::stopCapture(StreamCompletion completion) {
    auto self = shared_from_this();
    onWorker(
        [self, completion] {
            bool wasRunning = false;
            {
                std::lock_guard guard(self->_lock);
                wasRunning = self->_running;
                self->_running = false;
                // Clearing _running is not enough, since a quick restart sets it again. If run 1
                // is stopped (generation 2) and restarted (generation 3), a timer still carrying 1
                // finds a running stream but a different number, and returns.
                ++self->_generation;
            }
            // Comes after the lock is released, because queued deliveries take _lock themselves.
            // Timed samples still waiting there see the newer generation and skip their receiver;
            // frames from pushFrame() still go out.
            self->drainOutputs();
            if (completion) {
                completion(wasRunning
                               ? MaybeError()
                               : MakeStreamError(kStreamErrorAttemptToStopStreamState,
                                                 QStringLiteral("The stream is not running.")));
            }
        },
        completion);
}

void SimStream::updateConfiguration(const StreamConfiguration& configuration,
                                    StreamCompletion completion) {
    {
        std::lock_guard guard(_lock);
        // Counted when the call is made, so updates that later fail or are held count too.
        ++_updates;
    }
    auto self = shared_from_this();
    onWorker(
        [self, configuration, completion] {
            if (MaybeError error = self->_script->updateError()) {
                if (completion) {
                    completion(error);
                }
                return;
            }
            {
                std::lock_guard guard(self->_lock);
                // A held update keeps its completion unanswered until releaseHeldUpdates(). A
                // scripted error is checked earlier and therefore wins over holding.
                if (self->_script->holdUpdates()) {
                    self->_held.push_back(HeldUpdate{configuration, completion});
                    return;
                }
                // A timer already waiting keeps its old interval; the new one applies from the
                // next scheduleTick(). The new size is used by the next tick that reads the
                // configuration.
                self->_configuration = configuration;
            }
            if (completion) {
                completion(std::nullopt);
            }
        },
        completion);
}

void SimStream::updateContentFilter(const ContentFilter& filter, StreamCompletion completion) {
    auto self = shared_from_this();
    onWorker(
        [self, filter, completion] {
            MaybeError error;
            // The scene is asked whether it can show the new filter before anything changes, so a
            // failed update leaves the old filter in use.
            if (!self->_scene->picture(filter)) {
                error = MakeStreamError(kStreamErrorNoCaptureSource,
                                        QStringLiteral("The content to capture is not available."));
            } else {
                std::lock_guard guard(self->_lock);
                self->_filter = filter;
            }
            if (completion) {
                completion(error);
            }
        },
        completion);
}

ContentFilter SimStream::filter() const {
    std::lock_guard guard(_lock);
    return _filter;
}

StreamConfiguration SimStream::configuration() const {
    std::lock_guard guard(_lock);
    return _configuration;
}

bool SimStream::isRunning() const {
    std::lock_guard guard(_lock);
    return _running;
}

int SimStream::updateCount() const {
    std::lock_guard guard(_lock);
    return _updates;
}

std::size_t SimStream::heldUpdateCount() const {
    std::lock_guard guard(_lock);
    return _held.size();
}

bool SimStream::sendsOnlyChanges() const {
    return _script->sendsOnlyChanges();
}

bool SimStream::supportsPresentation() const {
    return _scene->offersPresentation();
}

void SimStream::setPresentation(const StreamPresentation& presentation,
                                StreamCompletion completion) {
    auto self = shared_from_this();
    onWorker(
        [self, presentation, completion] {
            MaybeError error = self->_script->presentationError();
            // Window 0 is accepted even when the scene offers no presentation, since it ends
            // presentation and sends the pictures to the outputs again.
            if (!error && presentation.window != 0 && !self->_scene->offersPresentation()) {
                error = MakeStreamError(kStreamErrorFailedToStart,
                                        QStringLiteral("This stream cannot show its frames."));
            }
            if (!error) {
                std::lock_guard guard(self->_lock);
                self->_presentation = presentation;
                self->_last = QImage();  // drawn anew in its new place
            }
            if (completion) {
                completion(error);
            }
        },
        completion);
}

StreamPresentation SimStream::presentation() const {
    std::lock_guard guard(_lock);
    return _presentation;
}

int SimStream::presentedFrames() const {
    std::lock_guard guard(_lock);
    return _presented;
}

// The last picture that went to a presentation window. It stays after presentation ends or the
// stream stops.
QImage SimStream::presentedPicture() const {
    std::lock_guard guard(_lock);
    return _presentedPicture;
}

int SimStream::deliveredFrames() const {
    std::lock_guard guard(_lock);
    return _delivered;
}

std::size_t SimStream::outputCount() const {
    std::lock_guard guard(_lock);
    return _outputs.size();
}

// Ends the run and tells the delegate why. A second error, or one arriving after stopCapture(),
// finds the stream not running and returns, so the delegate hears at most one error per run. It is
// told after the outputs are drained.
void SimStream::stopWithError(const PlatformError& error) {
    auto self = shared_from_this();
    onWorker(
        [self, error] {
            {
                std::lock_guard guard(self->_lock);
                if (!self->_running) {
                    return;
                }
                self->_running = false;
                ++self->_generation;
            }
            self->drainOutputs();
            if (auto delegate = self->_delegate.lock()) {
                delegate->streamDidStop(*self, error);
            }
        },
        {});
}

// Sends one frame at once from the caller's thread, outside the timer and even while the stream is
// stopped. Content that is gone gives a black picture of the requested size instead of an error.
// The picture is attached whatever the status, and _last is left alone, so the next tick compares
// as if this frame had not been sent.
void SimStream::pushFrame(FrameStatus status, QSize size) {
    std::optional<SimPicture> picture = _scene->picture(filter());
    QImage image;
    if (picture) {
        image = RenderSimPicture(*picture, size);
    } else {
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
    }
    SampleBuffer sample;
    sample.imageBuffer = std::make_shared<const PixelBuffer>(PixelBuffer{image});
    sample.status = status;
    if (auto clock = _clock.lock()) {
        sample.presentationTime = clock->uptime();
    }
    deliver(sample, true, 0);
}

void SimStream::releaseHeldUpdates() {
    auto self = shared_from_this();
    onWorker(
        [self] {
            std::vector<HeldUpdate> held;
            {
                std::lock_guard guard(self->_lock);
                // Swapping empties the list under the lock and lets the completions run after it.
                // Updates apply in order and the last one wins: widths 100 then 200 leave 200, yet
                // both completions report success.
                held.swap(self->_held);
                for (const HeldUpdate& update : held) {
                    self->_configuration = update.configuration;
                }
            }
            for (const HeldUpdate& update : held) {
                if (update.completion) {
                    update.completion(std::nullopt);
                }
            }
        },
        {});
}

// Posts work to the worker. If the worker is gone, the work is dropped and the fallback answers
// immediately on the caller's thread.
void SimStream::onWorker(std::function<void()> work, const StreamCompletion& fallback) {
    if (auto worker = _worker.lock()) {
        worker->async(std::move(work));
    } else if (fallback) {
        // The service is gone: nothing will ever answer, so say so now.
        fallback(MakeStreamError(kStreamErrorFailedToStart,
                                 QStringLiteral("The capture service is not available.")));
    }
}

// The order decides which error is reported when several apply: without permission, a running
// stream with a scripted error still answers that the user declined.
MaybeError SimStream::startFailure() const {
    if (!_scene->captureAllowed()) {
        return MakeStreamError(kStreamErrorUserDeclined,
                               QStringLiteral("The user declined screen capture."));
    }
    if (MaybeError scripted = _script->startError()) {
        return scripted;
    }
    if (isRunning()) {
        return MakeStreamError(kStreamErrorFailedToStart,
                               QStringLiteral("The stream is already running."));
    }
    if (!_scene->picture(filter())) {
        return MakeStreamError(kStreamErrorNoCaptureSource,
                               QStringLiteral("The content to capture is not available."));
    }
    return std::nullopt;
}

// Arms a single timer; tick() arms the next. Call it without _lock, which configuration() takes.
// Without a clock the frames simply cease and no error is reported.
void SimStream::scheduleTick(int generation) {
    auto clock = _clock.lock();
    if (!clock) {
        return;
    }
    double interval = configuration().minimumFrameInterval();
    std::weak_ptr<SimStream> weak = weak_from_this();
    // The timer holds the stream weakly, so a waiting tick does not keep it alive. An interval of
    // zero or less falls back to the default.
    clock->after(interval > 0 ? interval : kDefaultInterval, [weak, generation] {
        if (auto self = weak.lock()) {
            self->tick(generation);
        }
    });
}

void SimStream::tick(int generation) {
    ContentFilter filter;
    StreamConfiguration configuration;
    {
        std::lock_guard guard(_lock);
        if (!_running || generation != _generation) {
            return;
        }
        filter = _filter;
        configuration = _configuration;
    }
    std::optional<SimPicture> picture = _scene->picture(filter);
    if (!picture) {
        // Returning without a new timer ends the ticking here; the stop itself happens later on
        // the worker.
        stopWithError(MakeStreamError(kStreamErrorNoCaptureSource,
                                      QStringLiteral("The content to capture went away.")));
        return;
    }
    SampleBuffer sample;
    sample.status = FrameStatus::Idle;
    if (auto clock = _clock.lock()) {
        sample.presentationTime = clock->uptime();
    }
    // While the screen is locked or away, the service suspends pictures; they resume after.
    const bool suspended = SessionScreenUnavailable(_scene->sessionDictionary());
    if (suspended) {
        sample.status = FrameStatus::Suspended;
    }
    QImage image;
    // When suspended, stalled or not live, the image stays null, so the sample goes out without
    // pixels and keeps its Idle or Suspended status.
    if (picture->live && !suspended && !_script->stalled()) {
        image = RenderSimPicture(*picture, QSize(configuration.width, configuration.height));
    }
    {
        std::lock_guard guard(_lock);
        // Checked again because the stream may have been stopped or restarted while the picture
        // was rendered without the lock; an old tick must not overwrite _last of a new run.
        if (!_running || generation != _generation) {
            return;
        }
        // Pictures A, A, B go out as Complete, Idle, Complete; the repeated A carries no buffer.
        if (!image.isNull() && (_last.isNull() || image != _last)) {
            _last = image;
            sample.status = FrameStatus::Complete;
            sample.imageBuffer = std::make_shared<const PixelBuffer>(PixelBuffer{image});
        }
    }
    scheduleTick(generation);
    deliver(sample, false, generation);
}

void SimStream::deliver(const SampleBuffer& given, bool forced, int generation) {
    SampleBuffer sample = given;
    std::vector<Output> outputs;
    {
        std::lock_guard guard(_lock);
        // Working on a copy lets the samples be queued without the lock. An output added after
        // this point first gets the next frame.
        outputs = _outputs;
        // Frames with another status keep their buffer and go to the outputs as usual. A presented
        // frame is counted once here, however many outputs there are.
        if (_presentation.window != 0 && sample.imageBuffer &&
            sample.status == FrameStatus::Complete) {
            // Drawn where it is shown: only the fact and its times go out.
            ++_presented;
            _presentedPicture = sample.imageBuffer->surface;
            sample.imageBuffer.reset();
            sample.presented = true;
            if (auto clock = _clock.lock()) {
                sample.shownTime = clock->uptime();
            }
        }
    }
    std::weak_ptr<SimStream> weak = weak_from_this();
    for (const Output& target : outputs) {
        if (target.type != StreamOutputType::Screen) {
            continue;
        }
        target.queue->async([weak, output = target.output, sample, forced, generation] {
            auto self = weak.lock();
            auto receiver = output.lock();
            if (!self || !receiver) {
                return;
            }
            {
                std::lock_guard guard(self->_lock);
                // Tested again on the output's queue, since the run may have ended while the
                // sample waited. A forced frame skips the test, so its generation of 0 is never
                // compared.
                if (!forced && (!self->_running || generation != self->_generation)) {
                    return;  // stopped after this frame was made
                }
                // Counts calls to receivers, not pictures: one frame with two live screen outputs
                // adds 2, and Idle samples count as well.
                ++self->_delivered;
            }
            receiver->streamDidOutput(*self, sample, StreamOutputType::Screen);
        });
    }
}

// Copies the queues first so that _lock is free while they drain. Outputs sharing a queue cause it
// to be drained once for each of them.
void SimStream::drainOutputs() {
    std::vector<std::shared_ptr<SerialQueue>> queues;
    {
        std::lock_guard guard(_lock);
        for (const Output& output : _outputs) {
            queues.push_back(output.queue);
        }
    }
    for (const auto& queue : queues) {
        queue->drain();
    }
}
