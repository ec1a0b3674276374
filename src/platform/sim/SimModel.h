#pragma once

#include "platform/PlatformTypes.h"

#include <QColor>
#include <QImage>

/// A display of the simulated window server.
struct SimDisplay {
    DisplayID id = 0;  ///< 0 when added: the scene assigns one
    QRectF frame;      ///< global points, top-left origin; the first display sits at (0, 0)
    QString name;
    QString uuid;        ///< empty when added: the scene derives one from the id
    double scale = 1.0;  ///< device pixels per point
    QColor background = QColor(32, 48, 80);  ///< drawn behind the windows of display captures
};

/// A desktop (Space). With shared desktops `display` only records where it was made.
struct SimDesktop {
    SpaceID id = 0;
    DisplayID display = 0;
    QString uuid;
    int type = 0;  ///< 0 is an ordinary desktop
};

/// A simulated window: geometry, ownership, state and pixels.
struct SimWindow {
    WindowID id = 0;  ///< 0 when added: the scene assigns one
    ProcessID pid = 0;
    QString title;
    QString ownerName;         ///< empty when added: taken from the owning application
    QString bundleIdentifier;  ///< empty when added: taken from the owning application
    QRectF bounds;             ///< global points, top-left origin
    long long layer = 0;
    double alpha = 1.0;
    int sharingState = 1;  ///< 0 refuses capture
    bool minimised = false;
    bool onAllDesktops = false;
    std::vector<SpaceID> desktops;  ///< empty when added: the desktop in front under its centre
    QImage pixels;                  ///< null: painted with `colour`
    QColor colour = QColor(200, 200, 200);
};

/// An application of the simulated workspace.
struct SimApplication {
    ProcessID pid = 0;
    QString bundleIdentifier;
    QString name;
    bool hidden = false;
    QImage icon = {};   ///< null: the application gives its windows no icon
    QString path = {};  ///< the file it runs; empty: cannot be read
    /// When it started; none when added: the scene gives it a start of its own (a new one only
    /// when another program takes over the process id).
    std::optional<ProcessStartTime> started = {};
};

/// The state of the login session.
enum class SimSessionState {
    Available,     ///< unlocked, on the console
    Locked,        ///< the screen is locked
    NotOnConsole,  ///< another user's session is in front
    None,          ///< there is no session dictionary at all
};
