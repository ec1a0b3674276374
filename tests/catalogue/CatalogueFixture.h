// A simulated platform installed as the process's platform, with a window server that can be
// made to misbehave at the moments the catalogue is sensitive to.
#pragma once

#include "platform/Platform.h"
#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimScene.h"

#include <gtest/gtest.h>

#include <set>

/// Forwards to the simulated window server, with hooks: a call before each batched desktop
/// query, and windows the window list no longer describes.
class HookedWindowServer final : public WindowServer {
  public:
    explicit HookedWindowServer(WindowServer& inner) : _inner(inner) {}

    std::function<void()> beforeSpacesForWindows;
    std::set<WindowID> undescribed;
    int spacesQueries = 0;

    bool provides(WindowServerFunction f) const override { return _inner.provides(f); }
    int mainConnectionID() override { return _inner.mainConnectionID(); }
    QVariantList copyManagedDisplaySpaces(int c) override {
        return _inner.copyManagedDisplaySpaces(c);
    }
    std::optional<std::vector<std::vector<SpaceID>>> copySpacesForWindows(
        int c, int mask, const std::vector<WindowID>& windows) override {
        ++spacesQueries;
        if (beforeSpacesForWindows) {
            beforeSpacesForWindows();
        }
        return _inner.copySpacesForWindows(c, mask, windows);
    }
    std::optional<std::vector<WindowID>> copyWindowsWithOptionsAndTags(int c, int owner,
                                                                       SpaceID space,
                                                                       int options) override {
        return _inner.copyWindowsWithOptionsAndTags(c, owner, space, options);
    }
    bool managedDisplayIsAnimating(int c, const QString& identifier) override {
        return _inner.managedDisplayIsAnimating(c, identifier);
    }
    int enableWindowOcclusionNotifications(int c, WindowID w, bool enable) override {
        return _inner.enableWindowOcclusionNotifications(c, w, enable);
    }
    std::vector<WindowRow> windowList(unsigned options, WindowID relativeTo) override {
        return _inner.windowList(options, relativeTo);
    }
    std::vector<WindowRow> windowDescriptions(const std::vector<WindowID>& windows,
                                              unsigned options = kWindowListOptionAll) override {
        std::vector<WindowID> described;
        for (WindowID w : windows) {
            if (undescribed.count(w) == 0) {
                described.push_back(w);
            }
        }
        return _inner.windowDescriptions(described, options);
    }
    std::vector<ScreenInfo> screens() override { return _inner.screens(); }
    QRectF displayBounds(DisplayID d) override { return _inner.displayBounds(d); }
    std::optional<QString> displayUUID(DisplayID d) override { return _inner.displayUUID(d); }
    DisplayID mainDisplayID() override { return _inner.mainDisplayID(); }
    bool screensHaveSeparateSpaces() override { return _inner.screensHaveSeparateSpaces(); }

  private:
    WindowServer& _inner;
};

/// The simulated platform with the hooked window server in place of its own.
class CataloguePlatform final : public Platform {
  public:
    CataloguePlatform() : _server(_sim.windowServer()) {}

    SimPlatform& sim() { return _sim; }
    HookedWindowServer& hooked() { return _server; }

    QString name() const override { return QStringLiteral("sim"); }
    CaptureService& capture() override { return _sim.capture(); }
    WindowServer& windowServer() override { return _server; }
    SessionService& session() override { return _sim.session(); }
    Workspace& workspace() override { return _sim.workspace(); }
    LoginItemService& loginItems() override { return _sim.loginItems(); }
    HotkeyService& hotkeys() override { return _sim.hotkeys(); }
    PanelService& panels() override { return _sim.panels(); }
    Clock& clock() override { return _sim.clock(); }

  private:
    SimPlatform _sim;
    HookedWindowServer _server;
};

/// Installs a fresh catalogue platform for each test.
class CatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made = std::make_unique<CataloguePlatform>();
        _platform = made.get();
        InstallPlatform(std::move(made));
    }
    void TearDown() override { InstallPlatform(nullptr); }

    SimScene& scene() { return _platform->sim().scene(); }
    HookedWindowServer& server() { return _platform->hooked(); }

    /// Adds a display with the given frame (name and uuid from the id).
    DisplayID addDisplay(const QRectF& frame, const QString& name = QStringLiteral("Built-in")) {
        SimDisplay d;
        d.frame = frame;
        d.name = name;
        return scene().addDisplay(d);
    }
    /// Adds one 1440 x 900 display with two desktops, the first in front (`display`, `front`,
    /// `back`).
    void addDisplayWithTwoDesktops() {
        display = addDisplay(QRectF(0, 0, 1440, 900));
        front = scene().addDesktop(display);
        back = scene().addDesktop(display);
    }
    /// Adds an ordinary window of its own process on the listed desktops.
    WindowID addWindow(ProcessID pid, const QRectF& bounds, std::vector<SpaceID> desktops,
                       long long layer = 0) {
        SimWindow w;
        w.pid = pid;
        w.title = QStringLiteral("w%1").arg(pid);
        w.bounds = bounds;
        w.desktops = std::move(desktops);
        w.layer = layer;
        return scene().addWindow(w);
    }

    DisplayID display = 0;
    SpaceID front = 0, back = 0;

  private:
    CataloguePlatform* _platform = nullptr;
};
