#pragma once

#include "platform/Platform.h"

#include <QProcess>
#include <QStringList>

/// A window of known colours in a child process (the ovtestwindow program).
class TestWindow {
  public:
    /// Starts the program with these arguments and waits until it reports its mapped window.
    explicit TestWindow(const QStringList& arguments);
    /// Closes the window and waits for the program to end.
    ~TestWindow();

    /// The client window, 0 when the program did not come up.
    WindowID id() const { return _id; }
    /// The program's process id.
    ProcessID pid() const { return ProcessID(_process.processId()); }

  private:
    QProcess _process;
    WindowID _id = 0;
};

/// Waits, running Qt events, until `condition` holds; false after a generous timeout.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 15000);
/// Runs xdotool with these arguments and waits for it; true when it exits with 0.
bool Xdotool(const QStringList& arguments);
/// Connects the real backend to $DISPLAY; aborts the test binary when there is no display.
std::unique_ptr<Platform> ConnectOrDie();
