#include "platform/wayland/shell/LayerShellGlobal.h"

#include "platform/wayland/shell/LayerShellProtocol.h"

#include <algorithm>

namespace {
// Version 4 lets a surface take the keyboard when clicked; older ones still place it.
constexpr int kNewestKnownVersion = 4;
}  // namespace

LayerShellGlobal::LayerShellGlobal() : QWaylandClientExtension(kNewestKnownVersion) {
    // Queued by the base otherwise; the caller wants the answer now.
    initialize();
}

LayerShellGlobal::~LayerShellGlobal() {
    if (_shell != nullptr) {
        zwlr_layer_shell_v1_destroy(_shell);
    }
}

const struct wl_interface* LayerShellGlobal::extensionInterface() const {
    return &zwlr_layer_shell_v1_interface;
}

void LayerShellGlobal::bind(struct ::wl_registry* registry, int id, int version) {
    if (_shell != nullptr) {
        return;
    }
    const int used =
        std::min({version, kNewestKnownVersion, zwlr_layer_shell_v1_interface.version});
    setVersion(used);
    _shell = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(registry, uint32_t(id), &zwlr_layer_shell_v1_interface, uint32_t(used)));
}
