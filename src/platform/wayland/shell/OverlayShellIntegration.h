#pragma once

#include <QtWaylandClient/private/qwaylandshellintegration_p.h>

#include <QHash>
#include <QPointer>
#include <QWindow>

#include <memory>

class LayerFloatSurface;
class LayerShellGlobal;

/// The toolkit's shell on Wayland: windows marked as panels (kLayerPanelProperty) become layer
/// surfaces where the compositor has the wlr layer shell, and so do their menus and tooltips;
/// every other window, and every window where the compositor has no layer shell, takes
/// xdg-shell as Qt's own integration makes it.
class OverlayShellIntegration final : public QtWaylandClient::QWaylandShellIntegration {
  public:
    OverlayShellIntegration();
    ~OverlayShellIntegration() override;

    /// Loads Qt's xdg-shell integration; false (the toolkit then tries the next shell) without.
    bool initialize(QtWaylandClient::QWaylandDisplay* display) override;
    QtWaylandClient::QWaylandShellSurface* createShellSurface(
        QtWaylandClient::QWaylandWindow* window) override;
    /// xdg-shell's resources; "ovpane-layer-shell" is the bound layer shell (null without).
    void* nativeResourceForWindow(const QByteArray& resource, QWindow* window) override;

  private:
    /// The layer shell, bound at first need (the platform is not up while initialising).
    LayerShellGlobal& layerShell();

    std::unique_ptr<QtWaylandClient::QWaylandShellIntegration> _xdg;
    std::unique_ptr<LayerShellGlobal> _layerShell;
    QHash<QWindow*, QPointer<LayerFloatSurface>> _layers;  ///< windows made layer surfaces
};
