#pragma once

#include "platform/CaptureStream.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

/// Answer of a shareable-content request: content, or an error. Runs on any thread.
using ShareableContentCompletion = std::function<void(std::optional<ShareableContent>, MaybeError)>;
/// Answer of a still capture: an image (null when none), or an error. Runs on any thread.
using StillImageCompletion = std::function<void(QImage, MaybeError)>;

/// What the user granted in the system's own source chooser: a whole monitor or a single window,
/// where the compositor showed it, and the token that grants it again without asking.
struct SystemChoice {
    /// The kinds of content a system chooser offers.
    enum class Kind { Monitor, Window };
    Kind kind = Kind::Monitor;
    std::optional<QPointF> position;  ///< global points; monitors only, when the system says
    std::optional<QSizeF> size;       ///< points, when the system says
    QString restoreToken;             ///< empty when the system grants no persistence
    QString identifier;  ///< the system's lasting name for what was granted; empty when none
};

/// Answer of a system chooser: the grant, or an error (also when the user refused). Runs on any
/// thread.
using SystemChoiceCompletion = std::function<void(std::optional<SystemChoice>, MaybeError)>;

/// One window of a desktop composition: the window and where it is drawn.
struct DesktopCompositionLayer {
    WindowID window = 0;
    QRectF rect;  ///< global points; the window's picture is scaled to fill it
};

/// A desktop for the platform to compose: black, the display's background filling the display,
/// then each layer's window in its rectangle, back to front; the viewport fills the output.
struct DesktopCompositionRequest {
    int width = 0;   ///< output pixels
    int height = 0;  ///< output pixels
    DisplayID displayID = 0;
    QRectF display;                               ///< the display's frame, global points
    QRectF viewport;                              ///< what to compose, global points
    std::vector<DesktopCompositionLayer> layers;  ///< back-most first
    bool background = false;  ///< draw the display's desktop background (else black)
};

/// The screen capture service: what can be captured, live streams, still images, permission.
class CaptureService {
  public:
    virtual ~CaptureService() = default;

    /// Fetches a snapshot of windows, displays and applications, answering asynchronously.
    virtual void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                                     ShareableContentCompletion completion) = 0;
    /// Makes a stream for a filter and configuration; it does nothing until started.
    virtual std::shared_ptr<CaptureStream> makeStream(const ContentFilter& filter,
                                                      const StreamConfiguration& configuration,
                                                      std::weak_ptr<StreamDelegate> delegate) = 0;
    /// True when still images can be taken at all (the screenshot facility exists).
    virtual bool hasStillCapture() const = 0;
    /// Takes one still image of a filter at the configuration's size, answering asynchronously.
    virtual void captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                              StillImageCompletion completion) = 0;
    /// True when composeDesktop composes on the platform side.
    virtual bool hasDesktopComposition() const { return false; }
    /// Composes a desktop in one go, answering asynchronously; without platform composition
    /// it answers a null image with an error.
    virtual void composeDesktop(const DesktopCompositionRequest& request,
                                StillImageCompletion completion) {
        (void)request;
        if (completion) {
            completion({},
                       MakeStreamError(kStreamErrorNoCaptureSource,
                                       QStringLiteral("Desktop composition is not available.")));
        }
    }
    /// True when the system has a source chooser of its own (a desktop portal's dialog).
    virtual bool hasSystemChooser() const { return false; }
    /// Lets the user choose what to share in the system's own chooser, offering every kind the
    /// system can share, and answers asynchronously with what was granted; the grant's session
    /// ends with the answer, its restore token opens it again.
    virtual void chooseWithSystemDialog(SystemChoiceCompletion completion) {
        if (completion) {
            completion(std::nullopt,
                       MakeStreamError(kStreamErrorNoCaptureSource,
                                       QStringLiteral("This desktop has no chooser of its own.")));
        }
    }
    /// True when configurations accept the no-shadow setting for single windows.
    virtual bool supportsIgnoreShadowsSingleWindow() const = 0;
    /// A count that grows whenever something on screen may have changed: a window drew, moved,
    /// appeared or went. 0 when the platform cannot say; then every frame must be looked at.
    virtual unsigned long long screenChangeCount() { return 0; }
    /// True when this process may capture the screen now; asks nothing of the user.
    virtual bool preflightScreenCaptureAccess() = 0;
    /// Asks the user for capture permission where the platform has such a prompt.
    virtual bool requestScreenCaptureAccess() = 0;
};
