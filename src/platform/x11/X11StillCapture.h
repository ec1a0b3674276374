#pragma once

#include "platform/CaptureService.h"
#include "platform/ContentFilter.h"
#include "platform/PlatformError.h"
#include "platform/StreamConfiguration.h"
#include "platform/x11/X11ImageReader.h"
#include "platform/x11/X11MonitorReader.h"
#include "platform/x11/X11NamedWindow.h"
#include "platform/x11/X11WindowReader.h"

#include <chrono>
#include <map>
#include <mutex>

/// How much still capture keeps between captures. The defaults hold about 30 windows of
/// 1920x1080 on the server (8 MB each) and the last image of every kept window at thumbnail size.
struct X11StillBounds {
    std::size_t windows = 64;                          ///< windows with a kept pixmap
    std::size_t serverBytes = std::size_t(256) << 20;  ///< X server memory of kept pixmaps
    std::size_t images = 128;                          ///< last images kept in this process
    std::size_t imageBytes = std::size_t(64) << 20;    ///< memory of those images
};

/// What still capture keeps and has read, for tests and diagnostics.
struct X11StillStatistics {
    uint64_t reads = 0;           ///< reads that moved pixels from the server
    uint64_t bytesRead = 0;       ///< pixel bytes they moved
    std::size_t keptWindows = 0;  ///< windows with a kept pixmap
    std::size_t serverBytes = 0;  ///< X server memory of those pixmaps
    std::size_t keptImages = 0;   ///< last images kept
    std::size_t imageBytes = 0;   ///< memory of those images
};

/// Takes one still image of a content filter: a window through its Composite pixmap, scaled on
/// the server, a display from the root window. A window's last named pixmap is kept, so that a
/// window the window manager has unmapped (another desktop) still shows its last look; a window
/// never seen gets a drawn placeholder; an undamaged window answers its previous image without
/// a read. Blocking; the capture service runs it on its worker.
class X11StillCapture {
  public:
    /// Captures through `connection`, holding redirections in `redirects`, keeping within `bounds`.
    X11StillCapture(std::shared_ptr<const X11Connection> connection,
                    std::shared_ptr<X11Redirects> redirects, X11StillBounds bounds = {});
    /// Frees what it keeps on the server and gives back the windows it keeps redirected.
    ~X11StillCapture();
    X11StillCapture(const X11StillCapture&) = delete;
    X11StillCapture& operator=(const X11StillCapture&) = delete;

    /// The image scaled to the configuration's size, or an error.
    std::pair<QImage, MaybeError> capture(const ContentFilter& filter,
                                          const StreamConfiguration& configuration);

    /// The desktop of `request` composed on the server from the same window pictures that
    /// `capture` answers from (live pixmap, kept pixmap, drawn placeholder) and the root's
    /// background, then read once. A window that is gone fails the whole composition.
    std::pair<QImage, MaybeError> composeDesktop(const DesktopCompositionRequest& request);

    /// Counters and sizes of what is kept.
    X11StillStatistics statistics() const;
    /// The pixmap kept for a window; 0 when none (for tests).
    xcb_pixmap_t keptPixmap(WindowID window) const;

  private:
    /// What is kept of one window between captures.
    struct Kept {
        std::unique_ptr<X11NamedWindow> named;  ///< redirect hold, last named pixmap, damage
        bool viewable = false;                  ///< the window was viewable at the last capture
        QImage image;                           ///< the last image answered
        bool placeholder = false;               ///< `image` is drawn, not read
        QString title;                          ///< the title a placeholder was drawn with
        uint64_t lastUse = 0;
    };
    struct WindowState;  ///< a window's attributes and damage, read at capture time
    /// Where a window's picture comes from now: its named pixmap (live or the last kept), else
    /// a drawn placeholder or the error.
    struct Source {
        X11NamedWindow* named = nullptr;
        bool renamed = false;  ///< named just now: the image answered before is stale
        X11ImageResult drawn;  ///< when `named` is none
    };

    X11ImageResult captureWindow(WindowID window, QSize configured);
    Source locate(WindowID window, const WindowState& w, QSize target);
    X11ImageResult captureDisplay(const ShareableDisplay& display) const;
    QRect displayArea(DisplayID display, const QRectF& frame) const;
    MaybeError drawLayer(const DesktopCompositionLayer& layer, xcb_render_picture_t canvas,
                         QSize size, const QRectF& viewport);
    WindowState readWindow(WindowID window, const Kept* kept) const;
    X11ImageResult answer(Kept& kept, X11ImageResult result);
    X11ImageResult placeholder(WindowID window, QSize size);
    X11ImageResult scaledRead(X11NamedWindow& named, QSize target) const;
    bool renderReady();
    void forget(WindowID window);
    void enforceBounds();
    void sweepGone();

    std::shared_ptr<const X11Connection> _x;
    std::shared_ptr<X11Redirects> _redirects;
    X11StillBounds _bounds;
    X11ImageReader _reader;
    X11MonitorReader _monitors;
    X11WindowReader _windows;
    xcb_atom_t _netWmIcon = XCB_ATOM_NONE;

    mutable std::mutex _lock;  ///< guards everything below
    std::optional<X11RenderFormats> _formats;
    bool _formatsQueried = false;
    uint32_t _damageRegion = 0;  ///< XFixes region that a window's damage is moved into to be seen
    std::map<WindowID, Kept> _kept;
    uint64_t _uses = 0;
    std::chrono::steady_clock::time_point _nextSweep;
};

/// One kept item as the bounds see it.
struct X11KeptUse {
    WindowID window = 0;
    uint64_t lastUse = 0;  ///< larger is more recent
    std::size_t bytes = 0;
};

/// The items to drop, least recently used first, so that at most `maxCount` items of at most
/// `maxBytes` together remain.
std::vector<WindowID> X11LeastRecentlyUsedOver(std::vector<X11KeptUse> uses, std::size_t maxCount,
                                               std::size_t maxBytes);

/// Scales a captured image to the configured pixel size; a size of 0 keeps the image's own.
QImage X11ScaleToConfiguration(const QImage& image, const StreamConfiguration& configuration);
