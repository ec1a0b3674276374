#include "platform/wayland/shell/OverlayShellIntegration.h"

#include "platform/PanelService.h"
#include "platform/wayland/shell/LayerFloatSurface.h"
#include "platform/wayland/shell/LayerShellGlobal.h"

#include <QtWaylandClient/private/qwaylandshellintegrationfactory_p.h>

#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#include <QGuiApplication>
#include <QScreen>

namespace {

// Reads which QWindow a platform window is, through the one exported accessor there is.
class WindowProbe final : public QtWaylandClient::QWaylandShellSurface {
  public:
    using QWaylandShellSurface::QWaylandShellSurface;
};

QWindow* WindowOf(QtWaylandClient::QWaylandWindow* window) {
    WindowProbe probe(window);
    QPlatformWindow* platform = probe.platformWindow();
    return platform != nullptr ? platform->window() : nullptr;
}

bool IsPopup(const QWindow* window) {
    return window->type() == Qt::Popup || window->type() == Qt::ToolTip;
}

}  // namespace

OverlayShellIntegration::OverlayShellIntegration() = default;
OverlayShellIntegration::~OverlayShellIntegration() = default;

bool OverlayShellIntegration::initialize(QtWaylandClient::QWaylandDisplay* display) {
    _xdg.reset(QtWaylandClient::QWaylandShellIntegrationFactory::create(QStringLiteral("xdg-shell"),
                                                                        display));
    return _xdg != nullptr;
}

LayerShellGlobal& OverlayShellIntegration::layerShell() {
    if (!_layerShell) {
        _layerShell = std::make_unique<LayerShellGlobal>();
    }
    return *_layerShell;
}

QtWaylandClient::QWaylandShellSurface* OverlayShellIntegration::createShellSurface(
    QtWaylandClient::QWaylandWindow* window) {
    QWindow* shown = WindowOf(window);
    const bool panel = shown != nullptr && shown->property(kLayerPanelProperty).toBool();
    QWindow* parent = shown != nullptr ? shown->transientParent() : nullptr;
    const bool ofLayer =
        shown != nullptr && IsPopup(shown) && parent != nullptr && _layers.value(parent) != nullptr;
    zwlr_layer_shell_v1* shell = panel || ofLayer ? layerShell().shell() : nullptr;
    QScreen* screen = shown != nullptr ? shown->screen() : nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* output = screen != nullptr && native != nullptr
                       ? static_cast<wl_output*>(native->nativeResourceForScreen("output", screen))
                       : nullptr;
    if (shell == nullptr || output == nullptr) {
        return _xdg->createShellSurface(window);
    }
    const LayerFloatSurface::Role role = panel ? LayerFloatSurface::Role::Panel
                                         : shown->type() == Qt::ToolTip
                                             ? LayerFloatSurface::Role::Tip
                                             : LayerFloatSurface::Role::Menu;
    auto* surface =
        new LayerFloatSurface(window, shell, output, screen->geometry().topLeft(), role);
    _layers.insert(shown, surface);
    // Forgotten with the window, so that a later window at the same address starts afresh.
    QObject::connect(shown, &QObject::destroyed, surface, [this, shown] { _layers.remove(shown); });
    return surface;
}

void* OverlayShellIntegration::nativeResourceForWindow(const QByteArray& resource,
                                                       QWindow* window) {
    if (resource == "ovpane-layer-shell") {
        return layerShell().shell();
    }
    return _xdg->nativeResourceForWindow(resource, window);
}
