#pragma once

#include "platform/WindowServer.h"

#include <QSet>
#include <functional>
#include <iosfwd>
#include <string>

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

/// Longest input line the helper takes; a longer one is not a list of windows.
inline constexpr std::size_t kRenderLineLimit = std::size_t(1) << 20;

/// What reading one input line gave.
enum class RenderLineRead {
    Line,     ///< a line of at most the limit, in `line` without its newline
    TooLong,  ///< a line past the limit, skipped to its end; `line` is empty
    End,      ///< no more input
};

/// Reads one line of at most `limit` bytes from `input`. The rest of a longer line is read and
/// dropped in chunks, never stored. A last line without a newline still counts as a line.
RenderLineRead ReadRenderLine(std::istream& input, std::string& line,
                              std::size_t limit = kRenderLineLimit);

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
