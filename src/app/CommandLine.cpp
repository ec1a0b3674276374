#include "app/CommandLine.h"

#include "platform/BuildInfo.h"

// The two-argument forms are tested first because the size check after them sends every list that
// doesn't hold exactly one argument to the application. A new option with a value belongs above
// that check, one without a value below it.
LaunchCommand ParseLaunchCommand(const QStringList& arguments) {
    // The size is tested before front(), which must not be called on an empty list. "--open"
    // followed by "display:1" gives Open, while "--open" alone passes the later size check,
    // matches no single option and starts the application.
    if (arguments.size() == 2 && arguments.front() == QLatin1String("--open")) {
        return LaunchCommand::Open;
    }
    // The value is not looked at here, so even an empty ID selects Restore; judging the ID is left
    // to whoever carries out the command.
    if (arguments.size() == 2 && arguments.front() == QLatin1String("--restore")) {
        return LaunchCommand::Restore;
    }
    // A name with spaces has to arrive as one argument: "--save-layout" "My desk" has size 2 and
    // matches, but "--save-layout" "My" "desk" has size 3 and starts the application.
    if (arguments.size() == 2 && arguments.front() == QLatin1String("--save-layout")) {
        return LaunchCommand::SaveLayout;
    }
    if (arguments.size() == 2 && arguments.front() == QLatin1String("--open-layout")) {
        return LaunchCommand::OpenLayout;
    }
    // Catches the empty list as well as longer ones, so front() below has an element to return.
    if (arguments.size() != 1) {
        return LaunchCommand::RunApplication;
    }
    // Refers into the caller's list without copying; the list is const and outlives the call.
    const QString& only = arguments.front();
    // Since exactly one argument is left at this point, "--render-session" followed by anything
    // else starts the application instead of the helper.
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
    if (only == QLatin1String("--list-floats")) {
        return LaunchCommand::ListFloats;
    }
    if (only == QLatin1String("--list-history")) {
        return LaunchCommand::ListHistory;
    }
    if (only == QLatin1String("--list-layouts")) {
        return LaunchCommand::ListLayouts;
    }
    if (only == QLatin1String("--close-all")) {
        return LaunchCommand::CloseAll;
    }
    if (only == QLatin1String("--background")) {
        return LaunchCommand::Background;
    }
    // An unknown option or a single file name ends here.
    return LaunchCommand::RunApplication;
}

QString LaunchHelpText() {
    return QStringLiteral(
               "Usage: overpane [OPTION]\n"
               "       overpane --open SOURCE\n"
               "       overpane --restore ID\n"
               "       overpane --save-layout NAME | --open-layout NAME\n"
               "Keep a window, region, desktop, display or application in view in a small\n"
               "always-on-top float.\n"
               "\n"
               "Without an option, starts Overpane, or brings the running instance to the front.\n"
               "\n"
               "Options:\n"
               "  --list-sources    print the windows, displays and applications that can be\n"
               "                    shown, as one JSON object, and exit\n"
               "  --open SOURCE     open a float of SOURCE in the running Overpane (starting it\n"
               "                    in the background when none runs) and print the float's\n"
               "                    index; SOURCE is window:ID, display:ID,\n"
               "                    region:window:ID:X,Y,W,H (a part of the window in points\n"
               "                    from its top left), desktop:SPACE, desktop:DISPLAY:SPACE\n"
               "                    or region:display:ID:X,Y,W,H; IDs and SPACEs as listed by\n"
               "                    --list-sources. Exit status 2 when SOURCE names nothing\n"
               "  --list-floats     print the running Overpane's floats as a JSON array (empty\n"
               "                    when none runs)\n"
               "  --close-all       close every float of the running Overpane\n"
               "  --list-history    print the float history as JSON: each entry and whether it\n"
               "                    can be restored now, or why not\n"
               "  --restore ID      open a float of the history entry ID (as --list-history\n"
               "                    prints it) in the running Overpane, starting it in the\n"
               "                    background when none runs, and print the float's index.\n"
               "                    Exit status 2, with the reason, when it cannot be restored\n"
               "  --save-layout NAME\n"
               "                    keep the running Overpane's floats (source, frame, frame\n"
               "                    rate, opacity, zoom, click-through) as the layout NAME,\n"
               "                    replacing one of that name, and print how many it holds\n"
               "  --open-layout NAME\n"
               "                    bring the layout NAME back in the running Overpane\n"
               "                    (starting it in the background when none runs); floats of\n"
               "                    its sources that are open move into place. Prints the\n"
               "                    floats' indexes and each float that cannot come back, with\n"
               "                    the reason, as JSON. Exit status 2 when there is no such\n"
               "                    layout or none of its floats came back\n"
               "  --list-layouts    print the saved layouts as JSON\n"
               "  --background      start Overpane without showing its main window\n"
               "  --version         print the version and exit\n"
               "  --help            print this help and exit\n"
               "  --render-session  run the helper that keeps covered windows rendering; it reads\n"
               "                    JSON arrays of window numbers, one per line, on standard "
               "input\n"
               "\n"
               "Environment:\n"
               "  OVPANE_PLATFORM       wayland (default in a Wayland session), x11 (default\n"
               "                        elsewhere; XWayland in a Wayland session) or sim (a\n"
               "                        simulated desktop)\n"
               "  OVPANE_VERIFY_RENDER  the render helper reports each request on standard error\n"
               "  OVPANE_CAPTURE_STATS  the application prints, for each float, the frames shown,\n"
               "                        paints and their median delay each second on standard\n"
               "                        error\n"
               "\n"
               "Overpane %1\n")
        .arg(QStringLiteral(OVPANE_VERSION));
}
