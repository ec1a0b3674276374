#pragma once

#include "platform/CaptureStream.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/// The outputs of one live stream and the hand-over of its samples to them, each on its own
/// queue. Safe to use from any thread.
class StreamOutputList {
  public:
    /// Adds an output for one sample type; an error when it has no queue.
    MaybeError add(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                   std::shared_ptr<SerialQueue> queue);
    /// Queues `sample` to every screen output as coming from `stream`; on the queue, a sample for
    /// which `current` answers false (the stream stopped after it was made) is dropped.
    void deliver(const SampleBuffer& sample, std::weak_ptr<CaptureStream> stream,
                 std::function<bool()> current) const;
    /// Calls `done` once every output's queue has run what was queued on it so far.
    void afterDeliveries(std::function<void()> done) const;

  private:
    struct Output {
        std::weak_ptr<StreamOutput> output;
        StreamOutputType type;
        std::shared_ptr<SerialQueue> queue;
    };
    std::vector<Output> snapshot() const;

    mutable std::mutex _lock;
    std::vector<Output> _outputs;
};
