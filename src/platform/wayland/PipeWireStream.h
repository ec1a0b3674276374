#pragma once

#include "platform/CaptureStream.h"

#include <cstdint>

class PipeWireStreamEngine;

/// A live capture stream of a PipeWire screen-cast node (as the desktop portal hands one out):
/// each new picture scaled to the configured size, paced to the minimum frame interval, and
/// sent only when the source says something changed. See PipeWireStreamEngine for the work.
class PipeWireStream final : public CaptureStream {
  public:
    /// Makes a stream of node `nodeId` on the PipeWire remote `remoteFd` (duplicated; the caller
    /// keeps its own), or on the daemon of the environment's default socket when it is -1.
    static std::shared_ptr<PipeWireStream> make(int remoteFd, std::uint32_t nodeId,
                                                const StreamConfiguration& configuration,
                                                std::weak_ptr<StreamDelegate> delegate);
    /// Stops capturing and ends the stream's PipeWire thread.
    ~PipeWireStream() override;

    MaybeError addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                               std::shared_ptr<SerialQueue> queue) override;
    void startCapture(StreamCompletion completion) override;
    void stopCapture(StreamCompletion completion) override;
    void updateConfiguration(const StreamConfiguration& configuration,
                             StreamCompletion completion) override;
    /// A screen-cast node shows what the user picked in the portal: it cannot be changed here.
    void updateContentFilter(const ContentFilter& filter, StreamCompletion completion) override;

  private:
    explicit PipeWireStream(std::shared_ptr<PipeWireStreamEngine> engine)
        : _engine(std::move(engine)) {}

    std::shared_ptr<PipeWireStreamEngine> _engine;
};
