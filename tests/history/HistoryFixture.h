// A simulated desktop with private settings for the history: one display, two desktops, and
// helpers that make sources the way the picker fills them.
#pragma once

#include "capture/CaptureFixture.h"
#include "core/OVSource.h"
#include "core/TestDefaults.h"
#include "history/OVHistory.h"

#include <memory>

class HistoryTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        back = scene().addDesktop(display);
    }

    /// A new store on the test's settings, as a restart would make it.
    std::shared_ptr<OVHistory> reopen() { return std::make_shared<OVHistory>(settings.defaults()); }

    /// A window source of a window of the scene.
    std::shared_ptr<OVSource> windowSource(const ShareableWindow& window,
                                           const QRectF& crop = QRectF()) {
        auto source = std::make_shared<OVSource>();
        source->setKind(crop.isNull() ? OVSourceKind::Window : OVSourceKind::Region);
        source->setName(window.title);
        source->setWindow(window);
        source->setCrop(crop);
        source->setSize(window.frame.size());
        return source;
    }
    /// A display source, a desktop of it, or a fixed region of it.
    std::shared_ptr<OVSource> displaySource(OVSourceKind kind, SpaceID space = 0,
                                            const QRectF& crop = QRectF()) {
        auto source = std::make_shared<OVSource>();
        const ShareableDisplay shown = shareableDisplay();
        source->setKind(kind);
        source->setName(QStringLiteral("Built-in"));
        source->setDisplay(shown);
        source->setSpace(space);
        source->setCrop(crop);
        source->setSize(shown.frame.size());
        return source;
    }
    /// An application source for a process of the scene.
    std::shared_ptr<OVSource> applicationSource(ProcessID pid) {
        auto source = std::make_shared<OVSource>();
        source->setKind(OVSourceKind::Application);
        const auto app = scene().runningApplication(pid);
        source->setName(app ? app->localizedName : QString());
        source->setApplication(RunningApplication{pid, app ? app->bundleIdentifier : QString(),
                                                  app ? app->localizedName : QString()});
        source->setSize(QSizeF(1600, 1000));
        return source;
    }
    /// The window as the capture service lists it now.
    ShareableWindow listed(WindowID id) {
        for (const ShareableWindow& w : scene().shareableContent(false, false).windows) {
            if (w.windowID == id) {
                return w;
            }
        }
        return {};
    }

    ScopedTestDefaults settings;
    SpaceID back = 0;
};
