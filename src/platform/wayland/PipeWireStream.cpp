/*
 * Puts the CaptureStream interface in front of a shared engine that does the work. The stream owns
 * the engine, while the engine refers back to the stream for its outputs and delegate, so make()
 * has to join the two after both exist.
 */
#include "platform/wayland/PipeWireStream.h"

#include "platform/wayland/PipeWireStreamEngine.h"

std::shared_ptr<PipeWireStream> PipeWireStream::make(int remoteFd, std::uint32_t nodeId,
                                                     const StreamConfiguration& configuration,
                                                     std::weak_ptr<StreamDelegate> delegate) {
    auto engine = std::make_shared<PipeWireStreamEngine>(remoteFd, nodeId, configuration,
                                                         std::move(delegate));
    std::shared_ptr<PipeWireStream> stream(new PipeWireStream(engine));
    engine->setStream(stream);
    return stream;
}

// Shuts down explicitly, because dropping this reference need not destroy the engine: a wake
// callback in progress holds one of its own.
PipeWireStream::~PipeWireStream() {
    _engine->shutdown();
}

MaybeError PipeWireStream::addStreamOutput(std::weak_ptr<StreamOutput> output,
                                           StreamOutputType type,
                                           std::shared_ptr<SerialQueue> queue) {
    return _engine->addOutput(std::move(output), type, std::move(queue));
}

void PipeWireStream::startCapture(StreamCompletion completion) {
    _engine->start(std::move(completion));
}

void PipeWireStream::stopCapture(StreamCompletion completion) {
    _engine->stop(std::move(completion));
}

void PipeWireStream::updateConfiguration(const StreamConfiguration& configuration,
                                         StreamCompletion completion) {
    _engine->update(configuration, std::move(completion));
}

// Refuses every filter and answers inline, before returning; the running capture is not touched.
void PipeWireStream::updateContentFilter(const ContentFilter& filter, StreamCompletion completion) {
    (void)filter;
    if (completion) {
        completion(MakeStreamError(kStreamErrorFailedToStart,
                                   QStringLiteral("A screen-cast stream cannot change what it "
                                                  "shows.")));
    }
}
