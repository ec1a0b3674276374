#pragma once

#include "platform/CaptureStream.h"
#include "platform/StreamOutputList.h"
#include "platform/x11/X11Redirects.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

class X11StreamCanvas;
class X11WindowTarget;
class X11StreamContent;
class X11RenderFormats;

/// The working part of a live X11 stream: one thread with a connection of its own that composes
/// the content on the server after damage, at most once per minimum frame interval, reads it
/// through shared memory and hands the frames to the outputs. Requests from other threads are
/// queued to that thread; their completions run there.
class X11StreamEngine : public std::enable_shared_from_this<X11StreamEngine> {
  public:
    /// An engine for `filter` on the display `displayName`, holding redirects in `redirects`.
    X11StreamEngine(QString displayName, std::shared_ptr<X11Redirects> redirects,
                    ContentFilter filter, StreamConfiguration configuration,
                    std::weak_ptr<StreamDelegate> delegate);
    ~X11StreamEngine();

    X11StreamEngine(const X11StreamEngine&) = delete;
    X11StreamEngine& operator=(const X11StreamEngine&) = delete;

    /// The stream that outputs and the delegate are told about.
    void setStream(std::weak_ptr<CaptureStream> stream) { _stream = std::move(stream); }
    /// Adds an output (see CaptureStream::addStreamOutput).
    MaybeError addOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                         std::shared_ptr<SerialQueue> queue);
    /// Starts capturing; the completion runs on the engine's thread.
    void start(StreamCompletion completion);
    /// Stops capturing; the completion runs after the last frame was handed to every output.
    void stop(StreamCompletion completion);
    /// Applies a new size and frame interval from the next frame.
    void update(const StreamConfiguration& configuration, StreamCompletion completion);
    /// Shows another filter from the next frame.
    void updateFilter(const ContentFilter& filter, StreamCompletion completion);
    /// Composes every frame into the presentation's window instead of reading it back; window 0
    /// reads frames back again. The completion runs on the engine's thread.
    void present(const StreamPresentation& presentation, StreamCompletion completion);
    /// Stops everything and ends the thread; waits for it unless called on it.
    void shutdown();

  private:
    using Clock = std::chrono::steady_clock;
    struct Session;  ///< what exists while capturing: connection, content, canvas

    void post(std::function<void()> command);
    void run();
    void runCommands();
    MaybeError open();
    void close();
    bool handleEvents();
    /// Notes that a new frame is due, remembering when the first undelivered change came.
    void markDirty();
    std::optional<Clock::duration> frameIfDue();
    void deliver(QImage image);
    void deliverPresented(Clock::time_point shown);
    void deliverSample(const SampleBuffer& sample);
    MaybeError makeTarget();
    void stopWithError(const PlatformError& error);
    void completeAfterDeliveries(StreamCompletion completion);
    MaybeError makeCanvas();

    const QString _displayName;
    const std::shared_ptr<X11Redirects> _redirects;
    const std::weak_ptr<StreamDelegate> _delegate;
    std::weak_ptr<CaptureStream> _stream;
    StreamOutputList _outputs;

    std::mutex _lock;  ///< guards the members up to _threadStarted
    std::deque<std::function<void()>> _commands;
    bool _exit = false;
    bool _threadStarted = false;
    std::thread _thread;
    int _wakeFd = -1;
    std::atomic<int> _generation{0};  ///< frames of an earlier run carry an older one

    // The engine thread's own state.
    ContentFilter _filter;
    StreamConfiguration _configuration;
    std::unique_ptr<Session> _session;
    bool _dirty = false;
    Clock::time_point _dirtySince;     ///< when the first change not yet delivered arrived
    StreamPresentation _presentation;  ///< where frames are shown; window 0: they are read back
};
