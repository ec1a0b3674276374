/*
 * Starts and ends the helper program that shows a window of known colours, and gives the X tests
 * their means of waiting, painting and checking pixels. A `TestWindow` reads its window id from
 * the program's first output line, and tests then use that id to capture or move the window. Since
 * the X server and the window manager act in their own time, tests poll through `WaitUntil`
 * instead of expecting results at once.
 */
#include "X11TestSupport.h"

#include "platform/x11/X11Platform.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QThread>

TestWindow::TestWindow(const QStringList& arguments) {
    QString program = qEnvironmentVariable("OVPANE_TEST_WINDOW");
    if (program.isEmpty()) {
        ADD_FAILURE() << "OVPANE_TEST_WINDOW is not set";
        return;
    }
    _process.start(program, arguments);
    if (!_process.waitForStarted(15000)) {
        ADD_FAILURE() << "cannot start " << program.toStdString();
        return;
    }
    // Ends when a full line is there, the program ends or 15 seconds pass without output. In the
    // latter cases the line does not parse and the id stays 0.
    while (!_process.canReadLine() && _process.waitForReadyRead(15000)) {
    }
    bool ok = false;
    _id = _process.readLine().trimmed().toUInt(&ok);
    if (!ok) {
        _id = 0;
        ADD_FAILURE() << "the test window did not report its id: "
                      << _process.readAllStandardError().toStdString();
    }
}

TestWindow::~TestWindow() {
    if (_process.state() != QProcess::NotRunning) {
        // Asks first and kills only after 15 seconds, so that no window is left behind for the
        // next test.
        _process.terminate();
        if (!_process.waitForFinished(15000)) {
            _process.kill();
            _process.waitForFinished(15000);
        }
    }
}

void FillWindow(xcb_connection_t* c, WindowID window, uint32_t rgb, QRect area) {
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &rgb);
    xcb_rectangle_t r{int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()),
                      uint16_t(area.height())};
    xcb_poly_fill_rectangle(c, window, gc, 1, &r);
    xcb_free_gc(c, gc);
    // Waits for a reply the server sends only after handling the fill.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    // Counts only the sleeps, so slow conditions stretch the timeout. The condition is tried once
    // more at the end, even with a timeout of 0.
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        QCoreApplication::processEvents();
        if (condition()) {
            return true;
        }
        QThread::msleep(20);
    }
    QCoreApplication::processEvents();
    return condition();
}

bool Xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

std::unique_ptr<Platform> ConnectOrDie() {
    PlatformResult result = X11Platform::connect();
    if (!result.platform) {
        std::fprintf(stderr, "%s (run the X tests under scripts/with-x.sh)\n",
                     qPrintable(result.error));
        std::exit(1);
    }
    return std::move(result.platform);
}

bool Near(QRgb pixel, QRgb colour, int tolerance) {
    // Alpha is not compared here; `QuadrantsAre` checks it separately.
    return std::abs(qRed(pixel) - qRed(colour)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

::testing::AssertionResult QuadrantsAre(const QImage& image, QRgb tl, QRgb tr, QRgb bl, QRgb br) {
    if (image.isNull()) {
        return ::testing::AssertionFailure() << "no image";
    }
    const int w = image.width(), h = image.height();
    // The middles lie far from the blended edges: a 100x80 image is probed at (25, 20), (75, 20),
    // (25, 60) and (75, 60).
    const std::pair<QPoint, QRgb> probes[] = {{{w / 4, h / 4}, tl},
                                              {{3 * w / 4, h / 4}, tr},
                                              {{w / 4, 3 * h / 4}, bl},
                                              {{3 * w / 4, 3 * h / 4}, br}};
    for (const auto& [at, colour] : probes) {
        if (!Near(image.pixel(at), colour) || qAlpha(image.pixel(at)) != 255) {
            return ::testing::AssertionFailure()
                   << "pixel at " << at.x() << "," << at.y() << " is " << std::hex
                   << image.pixel(at) << ", expected " << colour;
        }
    }
    return ::testing::AssertionSuccess();
}
