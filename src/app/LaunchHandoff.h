#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

/// What is known at launch about a screen-recording permission hand-off that may have led to it.
struct LaunchHandoffFacts {
    std::optional<QDateTime> storedHandoff;  ///< "screenSettingsHandoffDate", when stored
    QDateTime now;
    QString sender;                 ///< whole name of the program that started this one
    bool permissionPane = false;    ///< the desktop asks a screen-recording permission at all
    bool settingsRunning = false;   ///< the desktop's settings application runs
    QString frontAtLaunch;          ///< identifier of the application in front at start; "" none
    bool settingsFrontNow = false;  ///< the settings application is in front now
    bool selfFrontNow = false;      ///< this process is in front now
    bool noFrontNow = false;        ///< no application is in front now
    bool selfActive = false;        ///< this application is active
    QString ownIdentifier;          ///< this application's identifier
};

/// What a launch does about a hand-off.
struct LaunchDeferral {
    bool defer = false;  ///< the main window is not shown: the settings stay in front
    bool hideAndActivateSettings = false;  ///< hide this application, bring the settings forward
};

/// Decides whether this launch is the settings application starting Overpane again within 900
/// seconds of a hand-off: then the main window stays hidden and the settings stay in front.
/// A launch from a panel, file manager or launcher, or on a desktop without the permission, is
/// normal.
LaunchDeferral DecideLaunchDeferral(const LaunchHandoffFacts& facts);
