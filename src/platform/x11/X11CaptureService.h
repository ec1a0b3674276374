#pragma once

#include "platform/CaptureService.h"
#include "platform/SerialQueue.h"
#include "platform/x11/X11MonitorReader.h"
#include "platform/x11/X11ScreenChanges.h"
#include "platform/x11/X11StillCapture.h"
#include "platform/x11/X11WindowReader.h"

/// The capture service over X11: snapshots and still images answered on a worker of its own.
/// X11 has no capture permission, so access is always granted.
class X11CaptureService final : public CaptureService {
  public:
    /// Captures through `connection`, holding redirections in `redirects`; live streams open
    /// connections of their own to `displayName` (empty: $DISPLAY).
    X11CaptureService(std::shared_ptr<const X11Connection> connection,
                      std::shared_ptr<X11Redirects> redirects, QString displayName = {});
    ~X11CaptureService() override;

    void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                             ShareableContentCompletion completion) override;
    std::shared_ptr<CaptureStream> makeStream(const ContentFilter& filter,
                                              const StreamConfiguration& configuration,
                                              std::weak_ptr<StreamDelegate> delegate) override;
    bool hasStillCapture() const override { return true; }
    void captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                      StillImageCompletion completion) override;
    bool hasDesktopComposition() const override { return true; }
    void composeDesktop(const DesktopCompositionRequest& request,
                        StillImageCompletion completion) override;
    bool supportsIgnoreShadowsSingleWindow() const override { return false; }
    unsigned long long screenChangeCount() override { return _changes ? _changes->count() : 0; }
    bool preflightScreenCaptureAccess() override { return true; }
    bool requestScreenCaptureAccess() override { return true; }

    /// The still capture behind captureImage (for tests and diagnostics).
    X11StillCapture& still() { return _still; }

  private:
    QString _displayName;
    std::shared_ptr<X11Redirects> _redirects;
    X11WindowReader _windows;
    X11MonitorReader _monitors;
    X11StillCapture _still;
    std::shared_ptr<SerialQueue> _worker;
    std::unique_ptr<X11ScreenChanges> _changes;  ///< none: every frame must be looked at
};
