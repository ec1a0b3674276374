/*
 * Answers capture requests from a simulated scene by queueing jobs on one worker, so completions
 * arrive later on that worker and not inside the request. Content answers can instead be parked in
 * a shared list and handed out one at a time by the caller. Streams are given the same scene,
 * clock, worker and script, and are remembered weakly, so they live as long as someone else holds
 * them. The stream list, the access-request count and the scripted chooser answer share one lock,
 * and the parked answers have their own. Completions and stream calls are made with neither lock
 * held.
 */
#include "platform/sim/SimCaptureService.h"

#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "platform/sim/SimPicture.h"
#include "platform/sim/SimScene.h"
#include "platform/sim/SimStream.h"

namespace {
PlatformError Declined() {
    return MakeStreamError(kStreamErrorUserDeclined,
                           QStringLiteral("The user declined screen capture."));
}
}  // namespace

SimCaptureService::SimCaptureService(std::shared_ptr<SimScene> scene, std::shared_ptr<Clock> clock)
    : _scene(std::move(scene)),
      _clock(std::move(clock)),
      _script(std::make_shared<SimStreamScript>()),
      _worker(SerialQueue::make(QStringLiteral("local.ovpane.sim-capture"))) {}

SimCaptureService::~SimCaptureService() {
    // Lets queued jobs finish before the members go. The jobs capture the scene and the held
    // answers by shared pointer, not `this`.
    _worker->drain();
}

void SimCaptureService::getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                                            ShareableContentCompletion completion) {
    // Counted on the calling thread before queueing, so refused, failed and held requests count
    // too.
    _contentRequests.fetch_add(1);
    _worker->async([scene = _scene, held = _heldAnswers, excludingDesktopWindows,
                    onScreenWindowsOnly, completion] {
        // The outcome is fixed here and delivered separately: a held answer shows the scene as it
        // was when this job ran, even if the scene changes before its release. Refusal is checked
        // first and so hides a content error.
        std::function<void()> answer;
        if (!scene->captureAllowed()) {
            answer = [completion] { completion(std::nullopt, Declined()); };
        } else if (auto error = scene->shareableContentError()) {
            answer = [completion, error] { completion(std::nullopt, error); };
        } else {
            answer = [completion, content = scene->shareableContent(excludingDesktopWindows,
                                                                    onScreenWindowsOnly)] {
                completion(content, std::nullopt);
            };
        }
        {
            // The lock covers just the decision to park. The completion below runs unlocked, so it
            // may call holdContentAnswers or heldContentAnswers without deadlocking on this
            // non-recursive mutex.
            std::lock_guard guard(held->lock);
            if (held->holding) {
                held->answers.push_back(std::move(answer));
                return;
            }
        }
        answer();
    });
}

void SimCaptureService::holdContentAnswers(bool hold) {
    std::lock_guard guard(_heldAnswers->lock);
    // The flag is read when a job runs, not when the request is made, so a request still waiting
    // in the queue is held as well.
    _heldAnswers->holding = hold;
}

bool SimCaptureService::releaseContentAnswer(std::size_t index) {
    std::function<void()> answer;
    {
        std::lock_guard guard(_heldAnswers->lock);
        if (index >= _heldAnswers->answers.size()) {
            return false;
        }
        // Taken out under the lock, so two callers cannot give the same answer. Later answers move
        // down one place: with three held, releasing index 1 turns the old index 2 into index 1.
        answer = std::move(_heldAnswers->answers[index]);
        _heldAnswers->answers.erase(_heldAnswers->answers.begin() + std::ptrdiff_t(index));
    }
    answer();
    return true;
}

std::size_t SimCaptureService::heldContentAnswers() const {
    std::lock_guard guard(_heldAnswers->lock);
    return _heldAnswers->answers.size();
}

std::shared_ptr<CaptureStream> SimCaptureService::makeStream(
    const ContentFilter& filter, const StreamConfiguration& configuration,
    std::weak_ptr<StreamDelegate> delegate) {
    auto stream = std::make_shared<SimStream>(filter, configuration, std::move(delegate), _scene,
                                              _clock, _worker, _script);
    ++_streamsMade;
    std::lock_guard guard(_lock);
    // Dropping dead entries here keeps the list from growing with each stream made; appending
    // keeps it in order of age.
    std::erase_if(_streams, [](const std::weak_ptr<SimStream>& s) { return s.expired(); });
    _streams.push_back(stream);
    return stream;
}

bool SimCaptureService::hasStillCapture() const {
    return _scene->stillCaptureAvailable();
}

void SimCaptureService::captureImage(const ContentFilter& filter,
                                     const StreamConfiguration& configuration,
                                     StillImageCompletion completion) {
    _worker->async([scene = _scene, filter, configuration, completion] {
        // These checks run on the worker, so they see the scene at that moment and not at the time
        // of the call. The first that fails decides the error: availability, then permission, then
        // the content itself.
        if (!scene->stillCaptureAvailable()) {
            completion(QImage(),
                       MakeStreamError(kStreamErrorFailedToStart,
                                       QStringLiteral("Still capture is not available.")));
            return;
        }
        if (!scene->captureAllowed()) {
            completion(QImage(), Declined());
            return;
        }
        std::optional<SimPicture> picture = scene->picture(filter);
        if (!picture) {
            completion(QImage(),
                       MakeStreamError(kStreamErrorNoCaptureSource,
                                       QStringLiteral("The content to capture is not available.")));
            return;
        }
        completion(RenderSimPicture(*picture, QSize(configuration.width, configuration.height)),
                   std::nullopt);
    });
}

void SimCaptureService::chooseWithSystemDialog(SystemChoiceCompletion completion) {
    ++_chooserRequests;
    std::optional<SystemChoice> choice;
    MaybeError error;
    {
        std::lock_guard guard(_lock);
        // Copied, not consumed: the same script answers later requests too, and a new script set
        // after this point does not alter this answer.
        choice = _systemChoice;
        error = _systemChoiceError;
    }
    // Without a chooser, whatever was scripted is replaced by an error. With one but nothing
    // scripted, an error is filled in, so the completion never gets neither a choice nor an error.
    if (!_systemChooser.load()) {
        choice.reset();
        error = MakeStreamError(kStreamErrorNoCaptureSource,
                                QStringLiteral("This desktop has no chooser of its own."));
    } else if (!choice && !error) {
        error = MakeStreamError(kStreamErrorFailedToStart,
                                QStringLiteral("The system chooser shared nothing."));
    }
    _worker->async([completion, choice, error] {
        if (completion) {
            // If both were scripted, the error wins and the choice is withheld.
            completion(error ? std::nullopt : choice, error);
        }
    });
}

void SimCaptureService::scriptSystemChoice(std::optional<SystemChoice> choice, MaybeError error) {
    std::lock_guard guard(_lock);
    _systemChoice = std::move(choice);
    _systemChoiceError = std::move(error);
}

bool SimCaptureService::supportsIgnoreShadowsSingleWindow() const {
    return _scene->supportsIgnoreShadows();
}

bool SimCaptureService::preflightScreenCaptureAccess() {
    return _scene->captureAllowed();
}

bool SimCaptureService::requestScreenCaptureAccess() {
    {
        std::lock_guard guard(_lock);
        // Counted whether or not access is allowed; the count is what sets a request apart from a
        // preflight, as both return the same answer.
        ++_accessRequests;
    }
    return _scene->captureAllowed();
}

std::vector<std::shared_ptr<SimStream>> SimCaptureService::streams() const {
    std::lock_guard guard(_lock);
    std::vector<std::shared_ptr<SimStream>> live;
    for (const auto& weak : _streams) {
        // Promoting to a shared pointer keeps the stream alive while the caller uses the list
        // after the lock is released.
        if (auto stream = weak.lock()) {
            live.push_back(std::move(stream));
        }
    }
    return live;
}

void SimCaptureService::releaseHeldUpdates() {
    for (const auto& stream : streams()) {
        stream->releaseHeldUpdates();
    }
}

void SimCaptureService::drain() {
    _worker->drain();
}

int SimCaptureService::accessRequestCount() const {
    std::lock_guard guard(_lock);
    return _accessRequests;
}

void SimCaptureService::sourceRemoved(std::optional<WindowID> window,
                                      std::optional<DisplayID> display) {
    for (const auto& stream : streams()) {
        ContentFilter filter = stream->filter();
        bool gone = false;
        if (filter.kind == ContentFilter::Kind::SystemGrant) {
            // A system grant is matched through its restore token, which the scene maps to the
            // window it granted.
            gone = window && _scene->grantedWindow(filter.restoreToken) == *window;
        } else if (filter.kind == ContentFilter::Kind::DesktopIndependentWindow) {
            gone = window && filter.window && filter.window->windowID == *window;
        } else {
            // Other kinds depend on their display alone: removing window 7 with no display given
            // stops a stream of window 7 but leaves display streams running.
            gone = display && filter.display && filter.display->displayID == *display;
        }
        if (gone) {
            stream->stopWithError(MakeStreamError(
                kStreamErrorNoCaptureSource, QStringLiteral("The content to capture went away.")));
        }
    }
}
