#pragma once

#include "platform/PlatformError.h"
#include "platform/PlatformTypes.h"

#include <QImage>

/// An application as the workspace knows it.
struct WorkspaceApplication {
    ProcessID processIdentifier = 0;
    QString bundleIdentifier;
    QString localizedName;
    bool hidden = false;
    bool active = false;

    bool operator==(const WorkspaceApplication&) const = default;
};

/// Workspace notices the system observes.
enum class WorkspaceEvent {
    ActiveSpaceDidChange,       ///< the desktop in front changed
    DidActivateApplication,     ///< an application came to the front
    ScreenParametersDidChange,  ///< displays were added, removed or moved
    ColorSchemeDidChange,       ///< the desktop's light or dark preference changed
    DesktopImageDidChange,      ///< a desktop picture was set
};

/// The workspace: the frontmost application, the active window, opening locations, wallpapers.
class Workspace {
  public:
    virtual ~Workspace() = default;
    /// The application in front; none when no application is in front.
    virtual std::optional<WorkspaceApplication> frontmostApplication() = 0;
    /// The window with keyboard focus; none when unknown.
    virtual std::optional<WindowID> activeWindow() = 0;
    /// True when the application of that process has all its windows hidden (minimised).
    virtual bool isApplicationHidden(ProcessID pid) = 0;
    /// Opens a location (a settings page, a web address, a file) with the desktop's handler.
    virtual bool openLocation(const QUrl& location) = 0;
    /// The desktop picture of a display; none when the platform names none.
    virtual std::optional<QUrl> desktopImageURL(DisplayID display) = 0;
    /// The running application of that process (name, WM_CLASS class, hidden); none when no such
    /// process runs or it has terminated.
    virtual std::optional<WorkspaceApplication> runningApplication(ProcessID pid) = 0;
    /// The icon the application of that process gives its windows; null when it gives none.
    virtual QImage applicationIcon(ProcessID pid) = 0;
    /// Asks the desktop whether it prefers a dark appearance; `answer` runs once on the main
    /// thread with true (dark), false (light or no preference), or none when nobody can say.
    virtual void readColorScheme(std::function<void(std::optional<bool> dark)> answer) = 0;
    /// This process's identifier, as the window server reports owners.
    virtual ProcessID currentProcessIdentifier() = 0;
    /// When that process started; none when it cannot be read (no such process, no access).
    virtual std::optional<ProcessStartTime> processStartTime(ProcessID pid) {
        (void)pid;
        return std::nullopt;
    }
    /// The file that process runs, with links resolved; empty when it cannot be read.
    virtual QString applicationPath(ProcessID pid) {
        (void)pid;
        return {};
    }

    // Sending the user to grant screen capture. A desktop whose capture needs no permission
    // (X11) has no place to send the user to and keeps these answers: it never hands off.

    /// Where the user grants this application screen capture (a settings pane); none when the
    /// desktop asks no such permission.
    virtual std::optional<QUrl> screenCaptureSettingsLocation() { return std::nullopt; }
    /// True while an application with that identifier runs.
    virtual bool isApplicationRunning(const QString& bundleIdentifier) {
        (void)bundleIdentifier;
        return false;
    }
    /// Opens a location with the named application (by itself when that application is not
    /// installed) and brings it to the front; `done` runs once on the main thread, with an
    /// error when nothing was opened.
    virtual void openLocationWithApplication(const QUrl& location, const QString& application,
                                             std::function<void(MaybeError)> done) {
        (void)location;
        (void)application;
        done(PlatformError{QStringLiteral("WorkspaceErrorDomain"), 1,
                           QStringLiteral("This desktop has no settings to open."), nullptr});
    }
    /// Brings the named application to the front; false when none runs.
    virtual bool activateApplication(const QString& bundleIdentifier) {
        (void)bundleIdentifier;
        return false;
    }
    /// Hides all of this application's windows, or shows them again, as the desktop does for a
    /// whole application.
    virtual void setCurrentApplicationHidden(bool hidden) { (void)hidden; }

    /// Calls `notice` on the main thread for each such event; returns a token.
    virtual int observe(WorkspaceEvent event, std::function<void()> notice) = 0;
    /// Stops an observation.
    virtual void removeObserver(int token) = 0;
};
