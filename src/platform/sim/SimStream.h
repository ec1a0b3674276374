#pragma once

#include "platform/CaptureStream.h"

#include <mutex>
#include <vector>

class Clock;
class SimScene;
class SimStreamScript;

/// A capture stream of the simulated platform. While running it renders its filter from the
/// scene once per minimum frame interval of the platform clock and hands the picture to its
/// outputs on their queues: Complete when the picture changed since the last frame, Idle
/// (without an image) otherwise, Suspended while the session's screen is unavailable. Start,
/// stop and update completions run on the service's worker queue, never inline. Where the scene
/// offers presentation, a stream shown in a surface hands out presented samples without an image
/// and keeps the last picture it drew there.
class SimStream final : public CaptureStream, public std::enable_shared_from_this<SimStream> {
  public:
    /// Interval used when the configuration sets no minimum (it must be positive for pacing).
    static constexpr double kDefaultInterval = 1.0 / 60.0;

    SimStream(ContentFilter filter, StreamConfiguration configuration,
              std::weak_ptr<StreamDelegate> delegate, std::shared_ptr<SimScene> scene,
              std::weak_ptr<Clock> clock, std::weak_ptr<SerialQueue> worker,
              std::shared_ptr<SimStreamScript> script);

    MaybeError addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                               std::shared_ptr<SerialQueue> queue) override;
    void startCapture(StreamCompletion completion) override;
    void stopCapture(StreamCompletion completion) override;
    void updateConfiguration(const StreamConfiguration& configuration,
                             StreamCompletion completion) override;
    void updateContentFilter(const ContentFilter& filter, StreamCompletion completion) override;
    bool supportsPresentation() const override;
    /// As the script says.
    bool sendsOnlyChanges() const override;
    void setPresentation(const StreamPresentation& presentation,
                         StreamCompletion completion) override;

    /// The filter now in effect.
    ContentFilter filter() const;
    /// The configuration now in effect (a held update is not yet in effect).
    StreamConfiguration configuration() const;
    /// True between a successful start and a stop.
    bool isRunning() const;
    /// Number of configuration updates asked for.
    int updateCount() const;
    /// Number of held configuration updates.
    std::size_t heldUpdateCount() const;
    /// Number of samples handed to outputs.
    int deliveredFrames() const;
    /// Number of outputs added.
    std::size_t outputCount() const;
    /// The presentation in effect; window 0 while frames are handed out.
    StreamPresentation presentation() const;
    /// Frames drawn into the presentation's window so far.
    int presentedFrames() const;
    /// The last picture drawn into the presentation's window, at the configured size.
    QImage presentedPicture() const;

    /// Stops the running stream and tells its delegate, as the service does when the source
    /// goes away or the user stops sharing.
    void stopWithError(const PlatformError& error);
    /// Hands one sample of the source at `size` with `status` to the outputs at once, running or
    /// not.
    void pushFrame(FrameStatus status, QSize size);
    /// Applies and answers every held configuration update.
    void releaseHeldUpdates();

  private:
    struct Output {
        std::weak_ptr<StreamOutput> output;
        StreamOutputType type;
        std::shared_ptr<SerialQueue> queue;
    };
    struct HeldUpdate {
        StreamConfiguration configuration;
        StreamCompletion completion;
    };

    void onWorker(std::function<void()> work, const StreamCompletion& fallback);
    MaybeError startFailure() const;
    void scheduleTick(int generation);
    void tick(int generation);
    void deliver(const SampleBuffer& sample, bool forced, int generation);
    void drainOutputs();

    std::shared_ptr<SimScene> _scene;
    std::weak_ptr<Clock> _clock;
    std::weak_ptr<SerialQueue> _worker;
    std::shared_ptr<SimStreamScript> _script;
    std::weak_ptr<StreamDelegate> _delegate;

    mutable std::mutex _lock;
    ContentFilter _filter;
    StreamConfiguration _configuration;
    std::vector<Output> _outputs;
    std::vector<HeldUpdate> _held;
    bool _running = false;
    int _generation = 0;  ///< frames and ticks of an earlier run carry an older one
    QImage _last;         ///< the previous frame's picture; null before the first
    int _updates = 0;
    int _delivered = 0;
    StreamPresentation _presentation;
    int _presented = 0;
    QImage _presentedPicture;
};
