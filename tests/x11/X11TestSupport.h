#pragma once

#include "platform/Platform.h"
#include "platform/x11/X11CaptureService.h"

#include <gtest/gtest.h>
#include <QImage>

#include <xcb/xcb.h>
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

/// Fills a rectangle of a window with a colour as any client may, and waits until the server did.
void FillWindow(xcb_connection_t* c, WindowID window, uint32_t rgb, QRect area);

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

/// A fixture with the real backend, its capture service and a client connection of the test's
/// own; the first desktop is in front again at the end.
template <class Base = ::testing::Test>
class X11CaptureFixture : public Base {
  protected:
    void SetUp() override {
        platform = ConnectOrDie();
        service = dynamic_cast<X11CaptureService*>(&platform->capture());
        ASSERT_NE(service, nullptr);
        c = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
    }
    void TearDown() override {
        Xdotool({"set_desktop", "0"});
        if (c != nullptr) {
            xcb_disconnect(c);
        }
    }

    std::unique_ptr<Platform> platform;
    X11CaptureService* service = nullptr;
    xcb_connection_t* c = nullptr;
};
