#pragma once

#include "platform/PlatformTypes.h"
#include "render/RenderHelperLauncher.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class SerialQueue;

/// The wire form of a list of windows for the render helper: "[101,2045]" and a line feed.
QByteArray EncodeRenderTargets(const std::vector<WindowID>& ids);

/// Runs the render helper and feeds it the current list of windows to keep rendering: starts it
/// on the first non-empty list, tells it each new list, lets it go 0.35 s after the list became
/// empty, and restarts it with a doubling delay (0.25 s up to 8 s) when it dies or cannot start.
/// Every operation runs on the session's own serial queue.
class OVRenderSession : public std::enable_shared_from_this<OVRenderSession> {
  public:
    /// What the session is doing, for tests and diagnostics.
    struct State {
        bool helperRunning = false;
        long long helperPid = 0;  ///< of the running helper; 0 when none
        bool inputOpen = false;
        std::optional<std::vector<WindowID>> targets;
        bool writing = false;
        bool pending = false;
        bool finished = false;
        bool idleClose = false;
        bool retryScheduled = false;
        double backoff = 0;
        unsigned long long launches = 0;    ///< helpers started so far
        std::optional<int> lastExitStatus;  ///< of the last helper reaped
    };

    /// Makes a session starting helpers through `launcher`, timing with `clock`, and asking
    /// `permitted` (on its queue) whether the screen may be captured before starting one.
    static std::shared_ptr<OVRenderSession> make(std::shared_ptr<RenderHelperLauncher> launcher,
                                                 Clock& clock, std::function<bool()> permitted);
    ~OVRenderSession();

    OVRenderSession(const OVRenderSession&) = delete;
    OVRenderSession& operator=(const OVRenderSession&) = delete;

    /// The session's queue ("Overpane.render-notifications").
    const std::shared_ptr<SerialQueue>& queue() const { return _queue; }
    /// Called on the queue with the helper's process identifier and exit status when one ends.
    std::function<void(long long pid, int status)> helperEnded;

    // All of the following run on the queue only.
    /// Takes a new wanted list (ascending, distinct).
    void applyTargets(std::vector<WindowID> targets);
    /// Sends the list when it changed and nothing is being written; starts a helper when needed.
    void writeIfNeeded();
    /// Starts a helper; false when it could not be started.
    bool startHelper();
    /// The helper of launch number `launch` ended with `status`.
    void helperExited(unsigned long long launch, int status);
    /// Tries again after the next back-off delay.
    void retryLater();
    /// Closes the helper's input at once.
    void closeInput();
    /// Ends the session for good; the helper then restores every window and exits.
    void finish();
    /// The state now.
    State state() const;

    /// The state, read on the queue from any other thread.
    State stateNow();

  private:
    OVRenderSession(std::shared_ptr<RenderHelperLauncher> launcher, Clock& clock,
                    std::function<bool()> permitted);
    void written(unsigned long long launch, bool ok);
    void later(double seconds, std::function<void(OVRenderSession&)> work);
    bool listEmpty() const { return !_targets || _targets->empty(); }

    std::shared_ptr<RenderHelperLauncher> _launcher;
    Clock& _clock;
    std::function<bool()> _permitted;
    std::shared_ptr<SerialQueue> _queue;
    std::shared_ptr<RenderHelperChild> _helper;
    unsigned long long _launch = 0;  ///< number of the current (or last) helper
    bool _inputOpen = false;
    std::optional<std::vector<WindowID>> _targets;
    bool _writing = false;
    bool _pending = false;
    bool _finished = false;
    bool _idleClose = false;
    bool _retryScheduled = false;
    unsigned long long _idleRevision = 0;
    double _backoff = 0;
    double _launchedAt = 0;
    std::optional<int> _lastExitStatus;
    bool _launchErrorSaid = false;
};
