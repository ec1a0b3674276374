#pragma once

#include "platform/Platform.h"

#include <gtest/gtest.h>
#include <QImage>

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

/// Colours the test window paints in its quadrants.
inline constexpr QRgb kRed = 0xffff0000, kGreen = 0xff00ff00, kBlue = 0xff0000ff,
                      kWhite = 0xffffffff;
/// True when the pixel is within `tolerance` of the colour in every channel (scaling blends edges).
bool Near(QRgb pixel, QRgb colour, int tolerance = 8);
/// Success when the middles of the image's quadrants are opaque and near these colours.
::testing::AssertionResult QuadrantsAre(const QImage& image, QRgb tl, QRgb tr, QRgb bl, QRgb br);
