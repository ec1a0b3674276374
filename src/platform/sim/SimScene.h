#pragma once

#include "platform/ContentFilter.h"
#include "platform/PlatformError.h"
#include "platform/SessionService.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/sim/SimModel.h"
#include "platform/sim/SimNotifier.h"
#include "platform/sim/SimPicture.h"

#include <QVariantList>
#include <map>
#include <mutex>
#include <set>

/// A window a panel made for a stream to draw its frames in.
struct SimPresentationSurface {
    WindowID parent = 0;
    QRect geometry;  ///< in the parent's pixels; empty while hidden
    QRegion shape;   ///< empty: the whole surface
};

/// The simulated window server's whole state under one lock: displays, desktops, windows in
/// stacking order, applications, session, permission and the scripted answers of the services.
/// Tests script it; the Sim services answer from it. Every member may be called from any thread.
///
/// Managed display dictionaries: with separate desktops, one per display whose "Display
/// Identifier" is its uuid; with shared desktops, one entry "Main" that holds every desktop.
class SimScene {
  public:
    /// Connection number the window server hands out while the function exists.
    static constexpr int kConnection = 0x5150;

    SimScene();

    // Displays and desktops.

    /// Adds a display (the first added is the main one) and returns its id.
    DisplayID addDisplay(SimDisplay display);
    /// Removes a display and its own desktops; false when unknown.
    bool removeDisplay(DisplayID display);
    /// Moves or resizes a display.
    bool setDisplayFrame(DisplayID display, const QRectF& frame);
    /// The displays, main first.
    std::vector<SimDisplay> displays() const;
    /// Sets whether each display has its own desktops (default: shared by all displays).
    void setScreensHaveSeparateSpaces(bool separate);
    /// Adds a desktop to a display (ignored when shared); the first one comes in front.
    SpaceID addDesktop(DisplayID display = 0, int type = 0);
    /// Every desktop, in the order added.
    std::vector<SimDesktop> desktops() const;
    /// The desktop in front on a display; 0 when none.
    SpaceID currentDesktop(DisplayID display) const;
    /// Brings a desktop to the front of its display and posts ActiveSpaceDidChange.
    bool switchToDesktop(SpaceID space);
    /// Marks a display's desktops as sliding or at rest.
    void setDisplayAnimating(DisplayID display, bool animating);

    // Windows, front first.

    /// Adds a window in front of the others of its layer; returns its id.
    WindowID addWindow(SimWindow window);
    /// The window's current state; none when it does not exist.
    std::optional<SimWindow> window(WindowID id) const;
    /// Changes a window in place (id changes are ignored); false when it does not exist.
    bool editWindow(WindowID id, const std::function<void(SimWindow&)>& change);
    /// Moves and resizes a window.
    bool setWindowBounds(WindowID id, const QRectF& bounds);
    /// Gives a window new pixels.
    bool setWindowPixels(WindowID id, const QImage& pixels);
    /// Paints a window with one colour (drops its pixels).
    bool setWindowColour(WindowID id, const QColor& colour);
    /// Minimises or restores a window.
    bool setWindowMinimised(WindowID id, bool minimised);
    /// Brings a window to the front of its layer.
    bool raiseWindow(WindowID id);
    /// Sends a window to the back of its layer.
    bool lowerWindow(WindowID id);
    /// Raises a window, makes it the active window and its application frontmost.
    bool activateWindow(WindowID id);
    /// Destroys a window; its streams stop. False when it did not exist.
    bool closeWindow(WindowID id);
    /// Window ids front first (the window list's order).
    std::vector<WindowID> windowOrder() const;
    /// True when the window is shown now: not minimised, its application not hidden, and on a
    /// desktop in front on its display (or on all desktops).
    bool isOnScreen(WindowID id) const;

    // Applications and the workspace.

    /// Adds or replaces an application; replacing one stands for another program that took over
    /// the same process id.
    void addApplication(SimApplication application);
    /// Ends an application: it leaves the workspace and its windows are destroyed. False when
    /// there was no such application.
    bool terminateApplication(ProcessID pid);
    /// The running application of that process; none when there is none.
    std::optional<WorkspaceApplication> runningApplication(ProcessID pid) const;
    /// The icon of that process's application; null when there is none.
    QImage applicationIcon(ProcessID pid) const;
    /// Hides or shows an application's windows.
    bool setApplicationHidden(ProcessID pid, bool hidden);
    /// Every application, by process id.
    std::vector<SimApplication> applications() const;
    /// When the process of that application started; none when there is none.
    std::optional<ProcessStartTime> processStartTime(ProcessID pid) const;
    /// The file the application of that process runs; empty when there is none.
    QString applicationPath(ProcessID pid) const;
    /// Makes an application frontmost (none: no application in front); posts
    /// DidActivateApplication when it changes.
    void setFrontmostApplication(std::optional<ProcessID> pid);
    /// The frontmost application.
    std::optional<WorkspaceApplication> frontmostApplication() const;
    /// Sets the desktop's appearance preference (none: the desktop cannot say) and posts
    /// ColorSchemeDidChange.
    void setPrefersDark(std::optional<bool> dark);
    /// The desktop's appearance preference.
    std::optional<bool> prefersDark() const;
    /// Sets the window with keyboard focus.
    void setActiveWindow(std::optional<WindowID> id);
    /// The window with keyboard focus.
    std::optional<WindowID> activeWindow() const;
    /// True when the application is hidden or all of its windows are minimised.
    bool isApplicationHidden(ProcessID pid) const;
    /// Sets this process's id (default: the real one).
    void setCurrentProcessID(ProcessID pid);
    /// This process's id.
    ProcessID currentProcessID() const;
    /// Sets a display's desktop picture (an empty url: none).
    void setDesktopPicture(DisplayID display, const QUrl& url);
    /// A display's desktop picture.
    std::optional<QUrl> desktopPicture(DisplayID display) const;
    /// Sets what opening a location answers (default true).
    void setOpenLocationResult(bool result);
    /// Records an opened location and answers the scripted result.
    bool openLocation(const QUrl& location);
    /// Every location opened so far, in order.
    std::vector<QUrl> openedLocations() const;
    /// Sets where the user grants screen capture (none: the desktop asks no permission).
    void setScreenCaptureSettingsLocation(std::optional<QUrl> location);
    /// Where the user grants screen capture.
    std::optional<QUrl> screenCaptureSettingsLocation() const;
    /// The process of the running application with that identifier; none when none runs.
    std::optional<ProcessID> applicationWithIdentifier(const QString& bundleIdentifier) const;
    /// Hides or shows this process's own windows (the application under test).
    void setOwnApplicationHidden(bool hidden);
    /// Posts ScreenParametersDidChange (also posted by display changes).
    void postScreenParametersChanged();

    // The application's own panels.

    /// Puts a window on every desktop, or back on the desktop in front under its centre. Windows
    /// the scene does not list (the application's own) keep only the flag. False for window 0.
    bool setOnAllDesktops(WindowID id, bool all);
    /// True when the window is on every desktop.
    bool onAllDesktops(WindowID id) const;
    /// Lets pointer input pass through a window, or not; false for window 0.
    bool setClickThrough(WindowID id, bool through);
    /// True while pointer input passes through the window.
    bool clickThrough(WindowID id) const;
    /// Sets whether a compositing manager runs (default true).
    void setCompositorActive(bool active);
    /// True when a compositing manager runs.
    bool compositorActive() const;
    /// Offers presentation surfaces to panels and lets streams draw into them (default off: the
    /// simulated streams hand every frame out).
    void setOffersPresentation(bool offers);
    /// True when surfaces and stream presentation are offered.
    bool offersPresentation() const;
    /// Makes a presentation surface in `parent`; 0 when not offered or for window 0.
    WindowID addPresentationSurface(WindowID parent);
    /// Places a surface (see PanelService::placePresentationSurface).
    void placePresentationSurface(WindowID surface, const QRect& geometry, const QRegion& shape);
    /// Forgets a surface.
    void removePresentationSurface(WindowID surface);
    /// The surfaces that exist now.
    std::map<WindowID, SimPresentationSurface> presentationSurfaces() const;

    /// Lets a system grant's `token` show `window` (a stream of that grant then shows it, and
    /// stops when it goes); window 0 forgets the token.
    void setGrantedWindow(const QString& token, WindowID window);
    /// The window a grant's token shows; none when the token grants nothing.
    std::optional<WindowID> grantedWindow(const QString& token) const;

    // Permission, session, failures.

    /// Grants or refuses screen capture.
    void setCaptureAllowed(bool allowed);
    /// True when screen capture is granted.
    bool captureAllowed() const;
    /// Changes the session; observers hear every change of the screen's availability.
    void setSessionState(SimSessionState state);
    /// The session dictionary; none without a session.
    std::optional<SessionDictionary> sessionDictionary() const;
    /// Sets the boot and login session (none: they cannot be read); one is set at first.
    void setLoginSession(std::optional<LoginSessionIdentity> login);
    /// The boot and login session.
    std::optional<LoginSessionIdentity> loginSession() const;
    /// Makes shareable-content requests fail with this error (none: answer normally).
    void setShareableContentError(std::optional<PlatformError> error);
    /// The scripted shareable-content error.
    std::optional<PlatformError> shareableContentError() const;
    /// Makes still captures available or not.
    void setStillCaptureAvailable(bool available);
    /// True when still captures are available.
    bool stillCaptureAvailable() const;
    /// Makes the configuration accept the no-shadow setting or not.
    void setSupportsIgnoreShadows(bool supported);
    /// True when the configuration accepts the no-shadow setting.
    bool supportsIgnoreShadows() const;

    // Window-server functions.

    /// Makes one function present or absent (all present by default).
    void setFunctionPresent(WindowServerFunction function, bool present);
    /// True when the function is present.
    bool provides(WindowServerFunction function) const;
    /// Replaces the managed display dictionaries with raw ones (none: derive them from the scene).
    void setManagedDisplaySpacesOverride(std::optional<QVariantList> dictionaries);
    /// The managed display dictionaries.
    QVariantList managedDisplaySpaces() const;
    /// The desktops holding a window (every desktop for a window on all desktops).
    std::vector<SpaceID> spacesForWindow(WindowID id) const;
    /// A desktop's shown windows front first, also for a desktop in the background.
    std::vector<WindowID> windowsOnDesktop(SpaceID space) const;
    /// True while the desktops of the display named by uuid (or "Main") slide.
    bool displayIdentifierAnimating(const QString& identifier) const;
    /// Scripts the result of switching a window's occlusion notices (default 0, success).
    void setOcclusionResult(WindowID id, int result);
    /// Switches a window's occlusion notices: records the state on success, counts every call.
    int switchOcclusion(WindowID id, bool enable);
    /// True while the window's occlusion notices are off.
    bool occlusionDisabled(WindowID id) const;
    /// The windows whose occlusion notices are off.
    std::set<WindowID> occlusionDisabledWindows() const;
    /// Number of occlusion switch calls so far.
    int occlusionCallCount() const;

    // Answers of the window list and the capture service.

    /// The window list, front first, with the window list's options; a layout-only list leaves
    /// the names out, as the X11 backend does.
    std::vector<WindowRow> windowRows(unsigned options, WindowID relativeTo) const;
    /// Rows of the listed windows that exist, in the given order; of the options only
    /// kWindowListOptionLayoutOnly counts.
    std::vector<WindowRow> windowDescriptions(const std::vector<WindowID>& ids,
                                              unsigned options = kWindowListOptionAll) const;
    /// The screens, main first, in window-system coordinates (origin bottom left).
    std::vector<ScreenInfo> screens() const;
    /// A display's frame; empty when unknown.
    QRectF displayBounds(DisplayID display) const;
    /// A display's uuid text; none when unknown.
    std::optional<QString> displayUUID(DisplayID display) const;
    /// The main display's id; 0 without displays.
    DisplayID mainDisplayID() const;
    /// True when each display has its own desktops.
    bool screensHaveSeparateSpaces() const;
    /// The capture service's snapshot.
    ShareableContent shareableContent(bool excludingDesktopWindows, bool onScreenOnly) const;
    /// What a filter shows now; none when its window or display is gone.
    std::optional<SimPicture> picture(const ContentFilter& filter) const;

    /// Calls `handler` (outside the lock) whenever a window is destroyed or a display removed.
    void setRemovalHandler(
        std::function<void(std::optional<WindowID>, std::optional<DisplayID>)> handler);
    /// The notices of the workspace and the session.
    SimNotifier& notifier() { return _notifier; }

  private:
    const SimDesktop* desktopLocked(SpaceID space) const;
    const SimDisplay* displayLocked(DisplayID display) const;
    bool desktopInFrontLocked(SpaceID space) const;
    bool applicationHiddenLocked(ProcessID pid) const;
    bool onScreenLocked(const SimWindow& window) const;
    std::optional<WindowID> grantedWindowLocked(const QString& token) const;
    std::vector<WindowID> orderLocked() const;
    WindowRow rowLocked(const SimWindow& window, unsigned options) const;
    ShareableWindow shareableLocked(const SimWindow& window) const;
    QVariantMap desktopDictionaryLocked(SpaceID space) const;
    SpaceID frontDesktopAtLocked(const QPointF& point) const;
    std::vector<SpaceID> spacesLocked(const SimWindow& window) const;

    mutable std::mutex _lock;
    std::vector<SimDisplay> _displays;
    std::vector<SimDesktop> _desktops;
    std::map<DisplayID, SpaceID> _current;  ///< separate desktops: in front per display
    SpaceID _sharedCurrent = 0;             ///< shared desktops: in front everywhere
    bool _separate = false;
    std::set<DisplayID> _animating;
    std::map<WindowID, SimWindow> _windows;
    std::vector<WindowID> _stack;  ///< front first; the list sorts it by layer
    std::map<ProcessID, SimApplication> _apps;
    std::optional<ProcessID> _frontmost;
    std::optional<WindowID> _active;
    ProcessID _ownPID;
    std::map<DisplayID, QUrl> _pictures;
    bool _openResult = true;
    bool _ownHidden = false;
    std::optional<QUrl> _captureSettings =
        QUrl(QStringLiteral("x-sim-settings:privacy?screen-recording"));
    std::vector<QUrl> _opened;
    std::set<WindowID> _unlistedOnAllDesktops;  ///< panels of this process the scene does not list
    bool _compositorActive = true;
    std::set<WindowID> _clickThrough;
    bool _offersPresentation = false;
    std::map<QString, WindowID> _grants;  ///< restore token to the window it shows
    std::map<WindowID, SimPresentationSurface> _surfaces;
    bool _captureAllowed = true;
    SimSessionState _session = SimSessionState::Available;
    std::optional<LoginSessionIdentity> _login =
        LoginSessionIdentity{QStringLiteral("5EB00700-0000-4000-8000-000000000001"), 1};
    std::uint64_t _launches = 0;  ///< applications started so far: each gets its own start
    std::optional<PlatformError> _shareableError;
    bool _stillCapture = true;
    bool _ignoreShadows = true;
    std::set<WindowServerFunction> _absent;
    std::optional<QVariantList> _displaysOverride;
    std::map<WindowID, int> _occlusionResults;
    std::set<WindowID> _occlusionOff;
    int _occlusionCalls = 0;
    WindowID _nextWindow = 0x400001;
    SpaceID _nextDesktop = 1;
    DisplayID _nextDisplay = 1;
    std::function<void(std::optional<WindowID>, std::optional<DisplayID>)> _removed;
    SimNotifier _notifier;
    std::optional<bool> _prefersDark;
};
