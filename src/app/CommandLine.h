#pragma once

#include <QString>
#include <QStringList>

/// What the process was asked to do by its arguments.
enum class LaunchCommand {
    RunApplication,  ///< the application itself (also for unknown arguments)
    RenderSession,   ///< the render helper: exactly the one argument "--render-session"
    Help,
    Version,
    ListSources,
    Open,         ///< "--open SOURCE": a float of that source in the running instance
    CloseAll,     ///< "--close-all": close every float of the running instance
    ListFloats,   ///< "--list-floats": print the running instance's floats as JSON
    Background,   ///< "--background": the application without its main window at launch
    ListHistory,  ///< "--list-history": print the float history and what can be restored
    Restore,      ///< "--restore ID": open the history entry ID in the running instance
    SaveLayout,   ///< "--save-layout NAME": keep the running instance's floats as a layout
    OpenLayout,   ///< "--open-layout NAME": bring a saved layout back in the running instance
    ListLayouts,  ///< "--list-layouts": print the saved layouts as JSON
};

/// Decides the command from the arguments after the program name. Only a single argument, or
/// "--open", "--restore", "--save-layout" or "--open-layout" with its value, selects anything
/// other than the application, so a launcher passing files or URLs still starts it.
LaunchCommand ParseLaunchCommand(const QStringList& arguments);

/// The text printed by --help.
QString LaunchHelpText();
