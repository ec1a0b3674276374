// A simulated desktop on a manual clock, installed as the process's platform, with helpers to let
// queued frames and completions arrive.
#pragma once

#include "platform/Platform.h"
#include "platform/sim/SimCaptureService.h"
#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimScene.h"
#include "platform/sim/SimStream.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made = std::make_unique<SimPlatform>();
        sim = made.get();
        InstallPlatform(std::move(made));
        display = scene().addDisplay({0, QRectF(0, 0, 1600, 1000), "Built-in", {}, 1.0});
        desktop = scene().addDesktop(display);
    }
    void TearDown() override { InstallPlatform(nullptr); }

    SimScene& scene() { return sim->scene(); }
    SimCaptureService& service() { return sim->simCapture(); }
    ManualClock& clock() { return *sim->manualClock(); }

    /// Lets answers on the service's worker, frame queues and the main thread arrive.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            service().drain();
            QThread::msleep(2);
            QCoreApplication::processEvents();
        }
    }
    /// Settles until `done` holds; false after a generous wait.
    bool settleUntil(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > 10000) {
                return false;
            }
            settle();
        }
        return true;
    }
    /// Advances the clock in small steps, settling after each, so each due closure sees the
    /// answers of the ones before it.
    void advance(double seconds, double step = 0.05) {
        for (double done = 0; done < seconds - 1e-9; done += step) {
            clock().advance(std::min(step, seconds - done));
            settle();
        }
    }
    /// The newest stream of the service.
    std::shared_ptr<SimStream> lastStream() {
        auto streams = service().streams();
        return streams.empty() ? nullptr : streams.back();
    }
    /// Adds a window of another process in one colour.
    ShareableWindow addWindow(ProcessID pid, const QRectF& bounds, QColor colour) {
        scene().addApplication(
            {pid, QStringLiteral("app.%1").arg(pid), QStringLiteral("App %1").arg(pid), false});
        SimWindow w;
        w.pid = pid;
        w.title = QStringLiteral("Window of %1").arg(pid);
        w.bounds = bounds;
        w.colour = colour;
        const WindowID id = scene().addWindow(w);
        for (const ShareableWindow& s : scene().shareableContent(false, false).windows) {
            if (s.windowID == id) {
                return s;
            }
        }
        return {};
    }
    ShareableDisplay shareableDisplay() {
        return scene().shareableContent(false, false).displays.front();
    }

    SimPlatform* sim = nullptr;
    DisplayID display = 0;
    SpaceID desktop = 0;
};
