/*
 * Builds a platform around one simulated scene, which the capture, window server, session,
 * workspace and panel services share; login items and hotkeys are made without it. The scene
 * reports removed windows and displays to the capture service through a handler set at
 * construction and cleared at destruction. The demo fills such a scene with one display, three
 * desktops and six windows. The services are owned here, so references to them must not be kept
 * beyond the platform's life.
 */
#include "platform/sim/SimPlatform.h"

#include "platform/RealClock.h"
#include "platform/sim/SimCaptureService.h"
#include "platform/sim/SimHotkeys.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimPanelService.h"
#include "platform/sim/SimScene.h"
#include "platform/sim/SimSession.h"
#include "platform/sim/SimWindowServer.h"
#include "platform/sim/SimWorkspace.h"

#include <QPainter>

namespace {
// A window picture with a title bar and a few content stripes, so scaling and crops show.
QImage DemoPixels(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width(), 28), colour.darker(140));
    // The condition draws a stripe only when it ends above the bottom edge. A picture 140 high
    // gets stripes at 48, 84 and 120; the next, at 156, would not fit.
    for (int y = 48; y + 12 < size.height(); y += 36) {
        painter.fillRect(QRect(16, y, size.width() * 2 / 3, 12), colour.lighter(130));
    }
    return image;
}
}  // namespace

SimPlatform::SimPlatform(std::shared_ptr<Clock> clock)
    : _clock(std::move(clock)),
      _scene(std::make_shared<SimScene>()),
      _capture(std::make_unique<SimCaptureService>(_scene, _clock)),
      _windowServer(std::make_unique<SimWindowServer>(_scene)),
      _session(std::make_unique<SimSession>(_scene)),
      _workspace(std::make_unique<SimWorkspace>(_scene)),
      _loginItems(std::make_unique<SimLoginItems>()),
      _hotkeys(std::make_unique<SimHotkeys>()),
      _panels(std::make_unique<SimPanelService>(_scene)) {
    // A plain pointer, because the service already holds the scene: the handler must not own it in
    // return. It stays valid until the destructor clears the handler.
    SimCaptureService* capture = _capture.get();
    _scene->setRemovalHandler(
        [capture](std::optional<WindowID> window, std::optional<DisplayID> display) {
            capture->sourceRemoved(window, display);
        });
}

SimPlatform::~SimPlatform() {
    // Streams may outlive the platform and keep the scene; it must not call into a dead service.
    _scene->setRemovalHandler({});
}

std::unique_ptr<SimPlatform> SimPlatform::makeDemo() {
    auto platform = std::make_unique<SimPlatform>(std::make_shared<RealClock>());
    SimScene& scene = platform->scene();
    SimDisplay display;
    display.frame = QRectF(0, 0, 1440, 900);
    display.name = QStringLiteral("Built-in Display");
    display.scale = 2.0;
    // The scene assigns the identifier, since none was set, and the desktops below need it.
    DisplayID main = scene.addDisplay(display);
    SpaceID first = scene.addDesktop(main);
    SpaceID second = scene.addDesktop(main);
    SpaceID third = scene.addDesktop(main);

    // Applications come before windows, because the windows below leave their owner name and
    // bundle identifier empty for the scene to take from the application with the same process id.
    scene.addApplication({2101, QStringLiteral("org.example.Files"), QStringLiteral("Files")});
    scene.addApplication({2102, QStringLiteral("org.example.Editor"), QStringLiteral("Editor")});
    scene.addApplication(
        {2103, QStringLiteral("org.example.Terminal"), QStringLiteral("Terminal")});
    scene.addApplication({2104, QStringLiteral("org.example.Clock"), QStringLiteral("Clock")});

    auto add = [&scene](ProcessID pid, const char* title, QRectF bounds, QColor colour,
                        std::vector<SpaceID> desktops) {
        SimWindow window;
        window.pid = pid;
        window.title = QString::fromUtf8(title);
        window.bounds = bounds;
        window.colour = colour;
        // One pixel per point, although the display has a scale of 2: bounds of 640 by 420 give a
        // picture of 640 by 420 pixels.
        window.pixels = DemoPixels(bounds.size().toSize(), colour);
        window.desktops = std::move(desktops);
        return scene.addWindow(window);
    };
    add(2101, "Documents", QRectF(80, 90, 640, 420), QColor(70, 130, 180), {first});
    // Its identifier is kept so that this window can be activated once the scene is full.
    WindowID notes =
        add(2102, "notes.txt", QRectF(420, 220, 720, 480), QColor(240, 200, 90), {first});
    add(2103, "Terminal", QRectF(160, 160, 600, 380), QColor(40, 160, 90), {second});
    add(2102, "report.md", QRectF(600, 120, 680, 560), QColor(200, 90, 120), {second});
    add(2101, "Pictures", QRectF(240, 300, 820, 460), QColor(150, 100, 200), {third});

    // Built by hand, as `add` sets neither a layer nor the all-desktops flag.
    SimWindow sticky;
    sticky.pid = 2104;
    sticky.title = QStringLiteral("Clock");
    sticky.bounds = QRectF(1180, 40, 220, 140);
    sticky.colour = QColor(230, 120, 40);
    sticky.pixels = DemoPixels(QSize(220, 140), sticky.colour);
    sticky.layer = kFloatingWindowLevel;
    sticky.onAllDesktops = true;
    scene.addWindow(sticky);

    scene.activateWindow(notes);
    return platform;
}

QString SimPlatform::name() const {
    return QStringLiteral("sim");
}

CaptureService& SimPlatform::capture() {
    return *_capture;
}

WindowServer& SimPlatform::windowServer() {
    return *_windowServer;
}

SessionService& SimPlatform::session() {
    return *_session;
}

Workspace& SimPlatform::workspace() {
    return *_workspace;
}

LoginItemService& SimPlatform::loginItems() {
    return *_loginItems;
}

HotkeyService& SimPlatform::hotkeys() {
    return *_hotkeys;
}

PanelService& SimPlatform::panels() {
    return *_panels;
}

Clock& SimPlatform::clock() {
    return *_clock;
}

PlatformAbilities SimPlatform::abilities() const {
    // Abilities set on this platform replace the default ones entirely; the two are not merged.
    if (_abilities) {
        return *_abilities;
    }
    return WholeWindowServerAbilities(QStringLiteral("simulated window server"));
}
