/*
 * Gives callers a stream handle whose calls pass straight to a shared engine, which queues
 * everything but adding outputs for its own thread.
 */
#include "platform/x11/X11Stream.h"

#include "platform/x11/X11StreamEngine.h"

std::shared_ptr<X11Stream> X11Stream::make(const QString& displayName,
                                           std::shared_ptr<X11Redirects> redirects,
                                           const ContentFilter& filter,
                                           const StreamConfiguration& configuration,
                                           std::weak_ptr<StreamDelegate> delegate) {
    auto engine = std::make_shared<X11StreamEngine>(displayName, std::move(redirects), filter,
                                                    configuration, std::move(delegate));
    std::shared_ptr<X11Stream> stream(new X11Stream(engine));
    // The engine gets the stream only once both exist, since it names the stream to the outputs
    // and the delegate. It locks that reference at each use and so does not keep the stream alive.
    engine->setStream(stream);
    return stream;
}

X11Stream::~X11Stream() {
    // The engine's thread holds the engine too, so dropping the pointer would not end it.
    // shutdown() does, and waits for the thread unless this destructor runs on it.
    _engine->shutdown();
}

MaybeError X11Stream::addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                                      std::shared_ptr<SerialQueue> queue) {
    return _engine->addOutput(std::move(output), type, std::move(queue));
}

void X11Stream::startCapture(StreamCompletion completion) {
    _engine->start(std::move(completion));
}

void X11Stream::stopCapture(StreamCompletion completion) {
    _engine->stop(std::move(completion));
}

void X11Stream::updateConfiguration(const StreamConfiguration& configuration,
                                    StreamCompletion completion) {
    _engine->update(configuration, std::move(completion));
}

void X11Stream::updateContentFilter(const ContentFilter& filter, StreamCompletion completion) {
    _engine->updateFilter(filter, std::move(completion));
}

void X11Stream::setPresentation(const StreamPresentation& presentation,
                                StreamCompletion completion) {
    _engine->present(presentation, std::move(completion));
}
