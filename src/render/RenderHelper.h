#pragma once

#include "platform/WindowServer.h"

#include <QSet>
#include <functional>
#include <iosfwd>

/// Exit statuses of the render helper process.
enum RenderHelperStatus : int {
    kRenderHelperRestoredAll = 0,
    kRenderHelperInterfaceMissing = 2,
    kRenderHelperSomeNotRestored = 3,
};

/// The wanted windows of one input line: a JSON array of window numbers. Anything else (not JSON,
/// another JSON type, an empty line) is the empty set; elements that are not window numbers
/// (not whole numbers within 0..2^32-1) are ignored.
QSet<WindowID> ParseRenderTargets(const std::string& line);

/// Everything the helper touches, so that tests can run it in-process.
struct RenderHelperEnvironment {
    WindowServer* windowServer = nullptr;       ///< none: the window-server interface is missing
    std::istream* input = nullptr;              ///< the wanted lists, one per line
    std::ostream* diagnostics = nullptr;        ///< standard error
    bool verify = false;                        ///< report each request (OVPANE_VERIFY_RENDER set)
    std::function<void(double seconds)> sleep;  ///< pause between the final release rounds
};

/// Runs the render helper: keeps the listed windows rendering while covered, releases them when
/// they leave the list or the input ends, and returns the exit status.
int RunRenderingHelper(const RenderHelperEnvironment& environment);

/// The process form over a window server (none when it could not be reached): standard input
/// and error, and OVPANE_VERIFY_RENDER from the environment.
int RunRenderingHelper(WindowServer* windowServer);
