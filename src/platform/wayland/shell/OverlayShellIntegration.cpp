#include "platform/wayland/shell/OverlayShellIntegration.h"

#include "platform/PanelService.h"
#include "platform/wayland/shell/LayerFloatSurface.h"
#include "platform/wayland/shell/LayerShellGlobal.h"

#include <QtWaylandClient/private/qwaylandshellintegrationfactory_p.h>

#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#include <QCursor>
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
    // A menu made without a parent widget names no window: like Qt's own shells, it is taken
    // to belong to the window that has the focus, else the one under the pointer.
    QWindow* parent = shown != nullptr ? shown->transientParent() : nullptr;
    if (parent == nullptr && shown != nullptr && IsPopup(shown)) {
        parent = QGuiApplication::focusWindow();
        if (parent == nullptr || parent == shown) {
            parent = QGuiApplication::topLevelAt(QCursor::pos());
        }
    }
    const bool ofLayer =
        shown != nullptr && IsPopup(shown) && parent != nullptr && _layers.value(parent) != nullptr;
    zwlr_layer_shell_v1* shell = panel || ofLayer ? layerShell().shell() : nullptr;
    // Without outputs the toolkit's screen is a stand-in that has no output to ask for (and no
    // name): such a window stays an ordinary one.
    QScreen* screen = shown != nullptr ? shown->screen() : nullptr;
    if (screen != nullptr && screen->name().isEmpty()) {
        screen = nullptr;
    }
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
    if (ofLayer) {
        // The float under its menus steps aside while they show (see menuShown).
        QPointer<LayerFloatSurface> owner = _layers.value(parent);
        while (owner && owner->role() != LayerFloatSurface::Role::Panel) {
            owner = owner->owner();
        }
        surface->setOwner(owner);
        if (owner) {
            owner->menuShown(true);
            QObject::connect(surface, &QObject::destroyed, owner.data(), [owner] {
                if (owner) {
                    owner->menuShown(false);
                }
            });
        }
    }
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
