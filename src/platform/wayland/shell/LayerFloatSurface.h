#pragma once

#include <QtWaylandClient/private/qwaylandshellsurface_p.h>

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QSize>

struct wl_output;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

/// A float's window as a layer surface of the compositor: in the overlay layer, above every
/// window, while the float keeps itself on top, else in the bottom layer, under them. A menu or
/// tooltip of such a window is one too, in the overlay layer (an xdg popup could not be given a
/// layer surface as its parent through Qt's xdg-shell). It stays on the output it was made on;
/// its position there is its margins from the output's top left.
class LayerFloatSurface final : public QtWaylandClient::QWaylandShellSurface {
  public:
    /// What the surface is for: where it lies and whether it takes the keyboard.
    enum class Role {
        Panel,  ///< a float: its flags choose the layer; the keyboard when clicked
        Menu,   ///< a menu: above all, with the keyboard while it shows
        Tip,    ///< a tooltip: above all, never the keyboard
    };

    /// Gives `window` the layer role on `output` (whose top left is `origin`, global), at the
    /// window's geometry now.
    LayerFloatSurface(QtWaylandClient::QWaylandWindow* window, zwlr_layer_shell_v1* shell,
                      wl_output* output, QPoint origin, Role role);
    ~LayerFloatSurface() override;

    /// A menu or tooltip of this float opens (true) or goes (false). While one shows, the float
    /// steps down to the top layer: a compositor stacks a newer layer surface of the same layer
    /// below an older one, and the menu must lie above the float.
    void menuShown(bool shown);
    /// What the surface is for.
    Role role() const { return _role; }
    /// For a menu or tooltip, the float it belongs to (null once that has gone).
    LayerFloatSurface* owner() const { return _owner; }
    /// Sets the float a menu or tooltip belongs to.
    void setOwner(LayerFloatSurface* owner) { _owner = owner; }

    bool isExposed() const override { return _configured; }
    bool handleExpose(const QRegion& region) override;
    void applyConfigure() override;
    void setWindowGeometry(const QRect& rect) override;
    void setWindowPosition(const QPoint& position) override;
    void setWindowFlags(Qt::WindowFlags flags) override;
    bool requestActivate() override { return false; }

  private:
    static void configure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial,
                          uint32_t width, uint32_t height);
    static void closed(void* data, zwlr_layer_surface_v1* surface);
    /// Sends the margins for `position` and commits, so that a move alone takes effect.
    void place(const QPoint& position);
    /// Sends the layer the role, the float's flags and its open menus call for.
    void applyLayer();

    zwlr_layer_surface_v1* _surface = nullptr;
    const Role _role;
    Qt::WindowFlags _flags;
    int _menus = 0;
    QPointer<LayerFloatSurface> _owner;
    QPoint _origin;
    QSize _size;
    bool _configured = false;
    uint32_t _pendingSerial = 0;
    QSize _pendingSize;
    QRegion _heldExpose;
};
