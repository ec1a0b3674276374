#pragma once

#include "platform/CaptureStream.h"
#include "platform/StreamOutputList.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class PipeWireConnection;
class SerialQueue;
struct spa_source;

/// The work behind a PipeWireStream: a pw_stream consuming one screen-cast node on PipeWire's
/// event thread, each new picture scaled once to the configured size and handed to the outputs.
/// Every pw_* call runs with the connection's loop locked, so start, stop and update may come
/// from any thread.
class PipeWireStreamEngine : public std::enable_shared_from_this<PipeWireStreamEngine> {
  public:
    using Clock = std::chrono::steady_clock;

    /// An engine for node `nodeId` on the remote `remoteFd` (kept and duplicated per start; -1:
    /// the environment's default socket).
    PipeWireStreamEngine(int remoteFd, std::uint32_t nodeId, StreamConfiguration configuration,
                         std::weak_ptr<StreamDelegate> delegate);
    ~PipeWireStreamEngine();

    PipeWireStreamEngine(const PipeWireStreamEngine&) = delete;
    PipeWireStreamEngine& operator=(const PipeWireStreamEngine&) = delete;

    /// The stream handed to outputs and the delegate.
    void setStream(std::weak_ptr<CaptureStream> stream) { _stream = std::move(stream); }
    /// Adds an output (see CaptureStream::addStreamOutput).
    MaybeError addOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                         std::shared_ptr<SerialQueue> queue);
    /// Connects to the node; the completion runs once frames flow or the start failed.
    void start(StreamCompletion completion);
    /// Disconnects; the completion runs after the last frame reached every output queue.
    void stop(StreamCompletion completion);
    /// Takes a new size or frame interval; a new size shows the current picture again at once.
    void update(const StreamConfiguration& configuration, StreamCompletion completion);
    /// Disconnects and ends the event thread (the owner is going away).
    void shutdown();

  private:
    struct Session;

    MaybeError connect();
    MaybeError openSession();
    void closeSession();
    void post(std::function<void()> work);
    void runPosted();
    void fail(const PlatformError& error);
    void finishFailure(int generation, const PlatformError& error);
    void formatChanged(const struct spa_pod* param);
    void addBuffer(struct pw_buffer* buffer);
    void removeBuffer(struct pw_buffer* buffer);
    void process();
    void deliverIfDue();
    void armPaceTimer(Clock::duration wait);
    void resetPool();
    void deliver(QImage image, Clock::time_point changed);
    void completeAfterDeliveries(StreamCompletion completion);

    friend struct PipeWireStreamEvents;

    const int _remoteFd;
    const std::uint32_t _nodeId;
    std::weak_ptr<StreamDelegate> _delegate;
    std::weak_ptr<CaptureStream> _stream;

    std::mutex _lock;  ///< the posted work, and making the connection
    StreamOutputList _outputs;
    std::vector<std::function<void()>> _posted;
    std::unique_ptr<PipeWireConnection> _connection;  ///< made at the first start, kept
    spa_source* _wake = nullptr;                      ///< runs posted work on the event thread

    // Under the connection's loop lock.
    StreamConfiguration _configuration;
    std::unique_ptr<Session> _session;
    std::atomic<int> _generation{0};  ///< frames of an earlier run carry an older one
};
