#pragma once

#include "platform/CaptureService.h"
#include "platform/wayland/PortalTypes.h"

#include <QDBusConnection>

class WaylandOutputList;
class WaylandToplevelList;

/// The capture service on Wayland. The shareable content is the displays, and the windows where
/// the compositor lists them (wlr foreign-toplevel); a stream is a screen cast of the desktop
/// portal (WaylandCastStream) of a display or of a window granted in the portal's own dialog,
/// which names no window of the list. There are no still captures: the portal only
/// streams, and a one-off picture would ask the user each time.
class WaylandCaptureService final : public CaptureService {
  public:
    /// Lists `outputs` and `toplevels`; asks the portal on `bus` for streams.
    WaylandCaptureService(const WaylandOutputList& outputs, const WaylandToplevelList& toplevels,
                          QDBusConnection bus);

    /// Answers at once, on the calling thread, with the displays and the listed windows (no
    /// applications: the compositor names no window's process).
    void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                             ShareableContentCompletion completion) override;
    /// A portal stream for a display filter; for a window filter a stream that fails to start,
    /// saying why.
    std::shared_ptr<CaptureStream> makeStream(const ContentFilter& filter,
                                              const StreamConfiguration& configuration,
                                              std::weak_ptr<StreamDelegate> delegate) override;
    bool hasStillCapture() const override { return false; }
    /// Answers a null image and an error: see the class comment.
    void captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                      StillImageCompletion completion) override;
    bool supportsIgnoreShadowsSingleWindow() const override { return false; }
    /// The portal's own dialog chooses.
    bool hasSystemChooser() const override { return true; }
    /// Runs a portal session offering every kind the portal has, answers with the grant and
    /// closes the session; call on the main thread.
    void chooseWithSystemDialog(SystemChoiceCompletion completion) override;
    /// The portal asks the user when a stream starts; nothing is known before.
    bool preflightScreenCaptureAccess() override { return true; }
    bool requestScreenCaptureAccess() override { return true; }

  private:
    const WaylandOutputList& _outputs;
    const WaylandToplevelList& _toplevels;
    QDBusConnection _bus;
};

/// What a portal grant is, from the stream it started: `selectedTypes` are the kinds the user
/// could choose from. A choice of monitors only is a monitor whatever the stream claims (some
/// portals tag every stream a window); else the stream's own type, a monitor when it gives a
/// position and no type.
SystemChoice SystemChoiceFromPortal(const PortalStream& stream, const QString& restoreToken,
                                    unsigned selectedTypes);

/// The error of a window or application filter, which a Wayland portal of monitors cannot show.
PlatformError WaylandWindowCaptureError();

/// A stream that cannot be: every call reports its error. For content this backend cannot show.
class RefusedCaptureStream final : public CaptureStream {
  public:
    /// A stream reporting `error`.
    explicit RefusedCaptureStream(PlatformError error) : _error(std::move(error)) {}

    MaybeError addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                               std::shared_ptr<SerialQueue> queue) override;
    void startCapture(StreamCompletion completion) override;
    void stopCapture(StreamCompletion completion) override;
    void updateConfiguration(const StreamConfiguration& configuration,
                             StreamCompletion completion) override;
    void updateContentFilter(const ContentFilter& filter, StreamCompletion completion) override;

  private:
    PlatformError _error;
};
