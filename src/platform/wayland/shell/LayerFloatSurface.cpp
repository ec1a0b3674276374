#include "platform/wayland/shell/LayerFloatSurface.h"

#include "platform/wayland/shell/LayerShellProtocol.h"

#include <qpa/qplatformwindow.h>
#include <qpa/qwindowsysteminterface.h>
#include <QWindow>

#include <algorithm>

namespace {

uint32_t LayerFor(LayerFloatSurface::Role role, Qt::WindowFlags flags, int menus) {
    if (role != LayerFloatSurface::Role::Panel) {
        return ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;
    }
    if (!flags.testFlag(Qt::WindowStaysOnTopHint)) {
        return ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM;
    }
    return menus > 0 ? ZWLR_LAYER_SHELL_V1_LAYER_TOP : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;
}

uint32_t KeyboardFor(LayerFloatSurface::Role role) {
    switch (role) {
        case LayerFloatSurface::Role::Panel:
            return ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND;
        case LayerFloatSurface::Role::Menu:
            return ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE;
        case LayerFloatSurface::Role::Tip:
            break;
    }
    return ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
}

}  // namespace

LayerFloatSurface::LayerFloatSurface(QtWaylandClient::QWaylandWindow* window,
                                     zwlr_layer_shell_v1* shell, wl_output* output, QPoint origin,
                                     Role role)
    : QWaylandShellSurface(window), _role(role), _origin(origin) {
    QPlatformWindow* platform = platformWindow();
    _flags = platform->window()->flags();
    const QRect geometry = platform->geometry();
    _surface = zwlr_layer_shell_v1_get_layer_surface(
        shell, wlSurface(), output, LayerFor(_role, _flags, 0),
        _role == Role::Panel ? "overpane-float" : "overpane-menu");
    static const zwlr_layer_surface_v1_listener listener = {&LayerFloatSurface::configure,
                                                            &LayerFloatSurface::closed};
    zwlr_layer_surface_v1_add_listener(_surface, &listener, this);
    zwlr_layer_surface_v1_set_anchor(
        _surface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    // Other layer surfaces (panels, docks) keep their room: a float does not reserve any.
    zwlr_layer_surface_v1_set_exclusive_zone(_surface, -1);
    const uint32_t keyboard = KeyboardFor(_role);
    // Before version 4 there is no "when clicked": such a float goes without the keyboard.
    if (keyboard != ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND ||
        zwlr_layer_surface_v1_get_version(_surface) >=
            ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND_SINCE_VERSION) {
        zwlr_layer_surface_v1_set_keyboard_interactivity(_surface, keyboard);
    }
    _size = geometry.size();
    zwlr_layer_surface_v1_set_size(_surface, uint32_t(std::max(1, _size.width())),
                                   uint32_t(std::max(1, _size.height())));
    place(geometry.topLeft());  // the first commit, without a buffer, asks for a configure
}

LayerFloatSurface::~LayerFloatSurface() {
    if (_surface != nullptr) {
        zwlr_layer_surface_v1_destroy(_surface);
    }
}

void LayerFloatSurface::configure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial,
                                  uint32_t width, uint32_t height) {
    (void)surface;
    auto* self = static_cast<LayerFloatSurface*>(data);
    self->_pendingSerial = serial;
    self->_pendingSize = QSize(int(width), int(height));
    if (!self->_configured) {
        // The first configure is the expose: applied now, as the window waits for it.
        self->applyConfigure();
        QWindow* window = self->platformWindow()->window();
        const QRegion exposed =
            self->_heldExpose.isEmpty() ? QRegion(QRect(QPoint(), self->_size)) : self->_heldExpose;
        self->_heldExpose = QRegion();
        QWindowSystemInterface::handleExposeEvent(window, exposed);
    } else {
        self->applyConfigureWhenPossible();
    }
}

void LayerFloatSurface::closed(void* data, zwlr_layer_surface_v1* surface) {
    (void)surface;
    // The compositor took the surface away (its output went): the float closes as if asked.
    auto* self = static_cast<LayerFloatSurface*>(data);
    if (QWindow* window = self->platformWindow()->window()) {
        QMetaObject::invokeMethod(window, &QWindow::close, Qt::QueuedConnection);
    }
}

bool LayerFloatSurface::handleExpose(const QRegion& region) {
    if (!_configured && !region.isEmpty()) {
        _heldExpose = region;  // shown once the compositor has configured the surface
        return true;
    }
    return false;
}

void LayerFloatSurface::applyConfigure() {
    // A zero side leaves that side to the client: the size asked for stands.
    if (_pendingSize.width() > 0 && _pendingSize.height() > 0 && _pendingSize != _size) {
        _size = _pendingSize;
        resizeFromApplyConfigure(_pendingSize);
    }
    zwlr_layer_surface_v1_ack_configure(_surface, _pendingSerial);
    _configured = true;
}

void LayerFloatSurface::setWindowGeometry(const QRect& rect) {
    if (rect.size() == _size || rect.isEmpty()) {
        return;
    }
    _size = rect.size();
    zwlr_layer_surface_v1_set_size(_surface, uint32_t(_size.width()), uint32_t(_size.height()));
}

void LayerFloatSurface::setWindowPosition(const QPoint& position) {
    place(position);
}

void LayerFloatSurface::setWindowFlags(Qt::WindowFlags flags) {
    _flags = flags;  // a float kept on top, or not any more
    applyLayer();
}

void LayerFloatSurface::menuShown(bool shown) {
    _menus = std::max(0, _menus + (shown ? 1 : -1));
    applyLayer();
}

void LayerFloatSurface::applyLayer() {
    // A version 1 shell keeps the layer the surface was made in.
    if (_role == Role::Panel && zwlr_layer_surface_v1_get_version(_surface) >=
                                    ZWLR_LAYER_SURFACE_V1_SET_LAYER_SINCE_VERSION) {
        zwlr_layer_surface_v1_set_layer(_surface, LayerFor(_role, _flags, _menus));
        wl_surface_commit(wlSurface());
    }
}

void LayerFloatSurface::place(const QPoint& position) {
    // Margins from the anchored corner; the compositor keeps the surface on its output.
    const QPoint offset = position - _origin;
    zwlr_layer_surface_v1_set_margin(_surface, std::max(0, offset.y()), 0, 0,
                                     std::max(0, offset.x()));
    wl_surface_commit(wlSurface());
}
