#pragma once

#include "platform/CaptureService.h"
#include "platform/sim/SimStreamScript.h"

#include <atomic>
#include <mutex>

class Clock;
class SimScene;
class SimStream;

/// The capture service of the simulated platform: content lists, streams and still images drawn
/// from the scene. Every answer comes from its worker queue, never inline; with capture refused,
/// content requests and stream starts fail with kStreamErrorUserDeclined.
class SimCaptureService final : public CaptureService {
  public:
    SimCaptureService(std::shared_ptr<SimScene> scene, std::shared_ptr<Clock> clock);
    ~SimCaptureService() override;

    void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                             ShareableContentCompletion completion) override;
    std::shared_ptr<CaptureStream> makeStream(const ContentFilter& filter,
                                              const StreamConfiguration& configuration,
                                              std::weak_ptr<StreamDelegate> delegate) override;
    bool hasStillCapture() const override;
    void captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                      StillImageCompletion completion) override;
    bool supportsIgnoreShadowsSingleWindow() const override;
    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;
    unsigned long long screenChangeCount() override { return _screenChanges.load(); }
    bool hasSystemChooser() const override { return _systemChooser.load(); }
    /// Answers, from the worker, with the scripted answer of the chooser.
    void chooseWithSystemDialog(SystemChoiceCompletion completion) override;

    /// Says whether the system has a chooser of its own (false by default, as on X11).
    void setSystemChooser(bool present) { _systemChooser = present; }
    /// What the system chooser answers next and after: a grant, or an error (a refusal).
    void scriptSystemChoice(std::optional<SystemChoice> choice, MaybeError error = std::nullopt);
    /// Number of times the system chooser was asked for.
    int systemChooserRequests() const { return _chooserRequests.load(); }

    /// Failures and holds applied to every stream.
    SimStreamScript& script() { return *_script; }
    /// Number of streams made so far, alive or not.
    int streamsMade() const { return _streamsMade.load(); }
    /// The streams still alive (held by someone), oldest first.
    std::vector<std::shared_ptr<SimStream>> streams() const;
    /// Applies and answers the held configuration updates of every stream.
    void releaseHeldUpdates();
    /// Waits until every answer queued so far has been given.
    void drain();
    /// Sets the count of screen changes it reports (0, the default: it cannot say).
    void setScreenChangeCount(unsigned long long count) { _screenChanges = count; }
    /// Number of permission requests so far.
    int accessRequestCount() const;
    /// Number of shareable-content requests so far.
    int contentRequestCount() const { return _contentRequests.load(); }
    /// Keeps content answers back until released, so that a test can hand them out in any
    /// order (false: answers flow again; those held stay held).
    void holdContentAnswers(bool hold);
    /// Gives the held content answer at that position (0 the oldest) on the calling thread;
    /// false when there is none.
    bool releaseContentAnswer(std::size_t index);
    /// Number of content answers held back.
    std::size_t heldContentAnswers() const;
    /// Stops the streams of a destroyed window or a removed display with "no capture source".
    void sourceRemoved(std::optional<WindowID> window, std::optional<DisplayID> display);

  private:
    std::shared_ptr<SimScene> _scene;
    std::shared_ptr<Clock> _clock;
    std::shared_ptr<SimStreamScript> _script;
    std::shared_ptr<SerialQueue> _worker;
    mutable std::mutex _lock;
    mutable std::vector<std::weak_ptr<SimStream>> _streams;
    int _accessRequests = 0;
    std::atomic<unsigned long long> _screenChanges{0};
    std::atomic<int> _contentRequests{0};
    std::atomic<bool> _systemChooser{false};
    std::atomic<int> _chooserRequests{0};
    std::atomic<int> _streamsMade{0};
    std::optional<SystemChoice> _systemChoice;  ///< under _lock
    MaybeError _systemChoiceError;              ///< under _lock
    /// Content answers kept back, shared with the worker's jobs.
    struct HeldAnswers {
        std::mutex lock;
        bool holding = false;
        std::vector<std::function<void()>> answers;
    };
    std::shared_ptr<HeldAnswers> _heldAnswers = std::make_shared<HeldAnswers>();
};
