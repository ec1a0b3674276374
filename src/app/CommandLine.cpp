#include "app/CommandLine.h"

#include "app/BuildInfo.h"

LaunchCommand ParseLaunchCommand(const QStringList& arguments) {
    if (arguments.size() == 2 && arguments.front() == QLatin1String("--open")) {
        return LaunchCommand::Open;
    }
    if (arguments.size() != 1) {
        return LaunchCommand::RunApplication;
    }
    const QString& only = arguments.front();
    if (only == QLatin1String("--render-session")) {
        return LaunchCommand::RenderSession;
    }
    if (only == QLatin1String("--help") || only == QLatin1String("-h")) {
        return LaunchCommand::Help;
    }
    if (only == QLatin1String("--version")) {
        return LaunchCommand::Version;
    }
    if (only == QLatin1String("--list-sources")) {
        return LaunchCommand::ListSources;
    }
    return LaunchCommand::RunApplication;
}

QString LaunchHelpText() {
    return QStringLiteral(
               "Usage: overpane [OPTION]\n"
               "       overpane --open SOURCE\n"
               "Keep a window, region, desktop, display or application in view in a small\n"
               "always-on-top float.\n"
               "\n"
               "Without an option, starts Overpane, or brings the running instance to the front.\n"
               "\n"
               "Options:\n"
               "  --list-sources    print the windows, displays and applications that can be\n"
               "                    shown, as one JSON object, and exit\n"
               "  --open SOURCE     show one source live in a window of its own; SOURCE is\n"
               "                    window:ID, display:ID or region:window:ID:X,Y,W,H (a part\n"
               "                    of the window in points from its top left); IDs as listed\n"
               "                    by --list-sources. Exit status 2 when SOURCE names nothing\n"
               "  --version         print the version and exit\n"
               "  --help            print this help and exit\n"
               "  --render-session  run the helper that keeps covered windows rendering; it reads\n"
               "                    JSON arrays of window numbers, one per line, on standard "
               "input\n"
               "\n"
               "Environment:\n"
               "  OVPANE_PLATFORM       x11 (default) or sim (a simulated desktop)\n"
               "  OVPANE_VERIFY_RENDER  the render helper reports each request on standard error\n"
               "  OVPANE_CAPTURE_STATS  --open prints frames shown and their median delay each\n"
               "                        second on standard error\n"
               "\n"
               "Overpane %1\n")
        .arg(QStringLiteral(OVPANE_VERSION));
}
