#pragma once

#include "platform/CaptureStream.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

#include <mutex>
#include <vector>

class PortalScreenCast;
struct PortalCast;

/// A live stream of a monitor or a window on Wayland: a screen cast session with the desktop
/// portal (which may ask the user what to share, unless an earlier grant's restore token spares
/// it), then a PipeWireStream of the node the portal hands out. A monitor's picture is the whole
/// monitor: windows and applications cannot be left out of it. A session the user ends is
/// reported to the delegate as kStreamErrorUserStopped.
class WaylandCastStream final : public CaptureStream,
                                public StreamDelegate,
                                public std::enable_shared_from_this<WaylandCastStream> {
  public:
    /// A stream that asks the portal on `bus` for content of `sourceTypes` (a PortalSourceType
    /// mask), with `restoreToken` (may be empty).
    static std::shared_ptr<WaylandCastStream> make(QDBusConnection bus, unsigned sourceTypes,
                                                   QString restoreToken,
                                                   const StreamConfiguration& configuration,
                                                   std::weak_ptr<StreamDelegate> delegate);
    /// Ends the portal session (on the main thread) and the PipeWire stream.
    ~WaylandCastStream() override;

    MaybeError addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                               std::shared_ptr<SerialQueue> queue) override;
    void startCapture(StreamCompletion completion) override;
    void stopCapture(StreamCompletion completion) override;
    void updateConfiguration(const StreamConfiguration& configuration,
                             StreamCompletion completion) override;
    /// True: compositors copy a monitor or window for the cast when it is damaged, so a still
    /// screen sends no frame at all.
    bool sendsOnlyChanges() const override { return true; }
    /// The portal shares what the user granted: a display filter of a monitor's cast is taken
    /// as it is (the cast is the whole monitor); anything else needs another stream.
    void updateContentFilter(const ContentFilter& filter, StreamCompletion completion) override;

    // From the PipeWire stream underneath.
    void streamDidStop(CaptureStream& stream, const PlatformError& error) override;

  private:
    /// Hands the PipeWire stream's samples on as this stream's, which is the one outputs know.
    class ForwardingOutput final : public StreamOutput {
      public:
        ForwardingOutput(std::weak_ptr<StreamOutput> target, std::weak_ptr<WaylandCastStream> outer)
            : _target(std::move(target)), _outer(std::move(outer)) {}
        void streamDidOutput(CaptureStream& stream, const SampleBuffer& sample,
                             StreamOutputType type) override;

      private:
        std::weak_ptr<StreamOutput> _target;
        std::weak_ptr<WaylandCastStream> _outer;
    };
    struct Output {
        std::weak_ptr<StreamOutput> output;
        StreamOutputType type;
        std::shared_ptr<SerialQueue> queue;
        std::shared_ptr<ForwardingOutput> forwarder;  ///< once the PipeWire stream is made
    };
    enum class Phase { Idle, AskingPortal, Running, Stopped };

    WaylandCastStream(QDBusConnection bus, unsigned sourceTypes, QString restoreToken,
                      const StreamConfiguration& configuration,
                      std::weak_ptr<StreamDelegate> delegate);
    void askPortal(StreamCompletion completion);
    void portalAnswered(std::optional<PortalCast> cast, MaybeError error,
                        StreamCompletion completion);
    void portalStopped(const PlatformError& error);
    void reportStop(const PlatformError& error);

    QDBusConnection _bus;
    std::weak_ptr<StreamDelegate> _delegate;
    const unsigned _sourceTypes;

    std::mutex _lock;
    QString _restoreToken;
    StreamConfiguration _configuration;
    std::vector<Output> _outputs;
    Phase _phase = Phase::Idle;
    bool _stopReported = false;
    bool _stopRequested = false;
    PortalScreenCast* _portal = nullptr;  ///< lives on the main thread
    QDBusUnixFileDescriptor _remote;
    std::shared_ptr<CaptureStream> _pipeWire;
};
