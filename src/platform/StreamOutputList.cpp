/*
 * Keeps a stream's outputs under a lock and passes samples to them through their queues.
 * Deliveries work on a copy of the list, so the lock is not held while queueing, and an output
 * added meanwhile gets only later samples.
 */
#include "platform/StreamOutputList.h"

#include "platform/SerialQueue.h"

#include <set>

MaybeError StreamOutputList::add(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                                 std::shared_ptr<SerialQueue> queue) {
    if (!queue) {
        return MakeStreamError(kStreamErrorFailedToStart, QStringLiteral("No queue for output."));
    }
    std::lock_guard guard(_lock);
    _outputs.push_back(Output{std::move(output), type, std::move(queue)});
    return std::nullopt;
}

std::vector<StreamOutputList::Output> StreamOutputList::snapshot() const {
    std::lock_guard guard(_lock);
    return _outputs;
}

void StreamOutputList::deliver(const SampleBuffer& sample, std::weak_ptr<CaptureStream> stream,
                               std::function<bool()> current) const {
    for (const Output& target : snapshot()) {
        if (target.type != StreamOutputType::Screen) {
            continue;
        }
        // Stream and output are captured weakly, so a waiting sample keeps neither alive.
        target.queue->async([stream, output = target.output, sample, current] {
            if (current && !current()) {
                return;  // stopped after this frame was made
            }
            // Holding both strong references through the call keeps either object from being
            // destroyed during it.
            auto owner = stream.lock();
            auto receiver = output.lock();
            if (owner && receiver) {
                receiver->streamDidOutput(*owner, sample, StreamOutputType::Screen);
            }
        });
    }
}

void StreamOutputList::afterDeliveries(std::function<void()> done) const {
    // Outputs sharing a queue count once, so that queue gets a single marker.
    std::set<std::shared_ptr<SerialQueue>> queues;
    for (const Output& output : snapshot()) {
        queues.insert(output.queue);
    }
    AfterQueuesDrain(queues, std::move(done));
}
