#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

/// What is known when the user activates the application again.
struct ReopenContext {
    std::optional<QDateTime> settingsHandoff;  ///< when the user was sent to grant permission
    QDateTime now;
    QString sender;  ///< whole name of the program that asked to reopen
    bool deferringSettingsLaunch = false;
    bool settingsFrontmost = false;  ///< the desktop's settings application is in front
};

/// Seconds after a permission hand-off during which a reopen may come from the settings app.
constexpr qint64 kSettingsHandoffWindowSeconds = 900;

/// True when a program of that name starts applications because the user asked: the desktop's
/// panels and docks, its file managers and its launchers.
bool IsUserLaunchSender(const QString& name);
/// True when a program of that name is the desktop's settings application.
bool IsSettingsSender(const QString& name);

/// True when a reopen should show the main window; false when it came from the system settings
/// during a recent permission hand-off and must show nothing.
bool ShouldShowMainOnReopen(const ReopenContext& context);
