#pragma once

#include "platform/ManualClock.h"
#include "platform/Platform.h"

class SimScene;
class SimCaptureService;
class SimWindowServer;
class SimSession;
class SimWorkspace;
class SimLoginItems;
class SimHotkeys;
class SimPanelService;

/// The simulated platform: a whole in-memory window server that the real application logic runs
/// against. Tests script it through `scene()` (displays, desktops, windows, session, failures),
/// `simCapture()` (streams and their failures) and `simLoginItems()`.
class SimPlatform final : public Platform {
  public:
    explicit SimPlatform(std::shared_ptr<Clock> clock = std::make_shared<ManualClock>());
    ~SimPlatform() override;

    /// A small desktop to run the application on: one display, three desktops, a few windows of
    /// a few applications and one window on all desktops, on the real clock.
    static std::unique_ptr<SimPlatform> makeDemo();

    QString name() const override;
    PlatformAbilities abilities() const override;
    CaptureService& capture() override;
    WindowServer& windowServer() override;
    SessionService& session() override;
    Workspace& workspace() override;
    LoginItemService& loginItems() override;
    HotkeyService& hotkeys() override;
    PanelService& panels() override;
    Clock& clock() override;

    /// The scene every service answers from.
    SimScene& scene() { return *_scene; }
    /// The capture service with its stream scripting.
    SimCaptureService& simCapture() { return *_capture; }
    /// The login-item service with its scripting.
    SimLoginItems& simLoginItems() { return *_loginItems; }
    /// The global shortcuts with their scripting.
    SimHotkeys& simHotkeys() { return *_hotkeys; }
    /// Makes it claim other abilities, such as a Wayland backend's; none: its own (all).
    void setAbilities(std::optional<PlatformAbilities> abilities) { _abilities = abilities; }
    /// The clock, shared.
    std::shared_ptr<Clock> sharedClock() const { return _clock; }
    /// The clock when it is a manual one; null otherwise.
    ManualClock* manualClock() const { return dynamic_cast<ManualClock*>(_clock.get()); }

  private:
    std::shared_ptr<Clock> _clock;
    std::shared_ptr<SimScene> _scene;
    std::unique_ptr<SimCaptureService> _capture;
    std::unique_ptr<SimWindowServer> _windowServer;
    std::unique_ptr<SimSession> _session;
    std::unique_ptr<SimWorkspace> _workspace;
    std::unique_ptr<SimLoginItems> _loginItems;
    std::unique_ptr<SimHotkeys> _hotkeys;
    std::unique_ptr<SimPanelService> _panels;
    std::optional<PlatformAbilities> _abilities;
};
