#pragma once

#include <QtWaylandClient/QWaylandClientExtension>

struct zwlr_layer_shell_v1;

/// The compositor's layer shell (wlr layer-shell), bound on the toolkit's own Wayland
/// connection so that the toolkit's surfaces can take a layer role. Made only once the
/// application's platform is up: binding reads the toolkit's list of globals.
class LayerShellGlobal final : public QWaylandClientExtension {
  public:
    /// Binds the global now when the compositor announced it.
    LayerShellGlobal();
    ~LayerShellGlobal() override;

    /// The bound shell; null when the compositor has none.
    zwlr_layer_shell_v1* shell() const { return _shell; }

    const struct wl_interface* extensionInterface() const override;
    void bind(struct ::wl_registry* registry, int id, int version) override;

  private:
    zwlr_layer_shell_v1* _shell = nullptr;
};
