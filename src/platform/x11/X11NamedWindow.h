#pragma once

#include "platform/x11/X11Redirects.h"
#include "platform/x11/X11RenderFormats.h"

#include <xcb/damage.h>
#include <QRect>

/// One window composited by a stream: held redirected (counted), its off-screen pixmap named and
/// wrapped in a Render picture, and a Damage object that reports drawing into it. The last named
/// pixmap is kept while the window is hidden, so it still has a picture to show.
class X11NamedWindow {
  public:
    /// Outcome of naming the window's pixmap.
    enum class Naming {
        Named,   ///< a fresh pixmap and picture
        Hidden,  ///< the window is not viewable; the previous picture, if any, is kept
        Gone,    ///< the window no longer exists
    };

    /// A window of `connection` (the stream's own), redirected through the shared `redirects`.
    X11NamedWindow(std::shared_ptr<const X11Connection> connection,
                   std::shared_ptr<X11Redirects> redirects, const X11RenderFormats& formats,
                   xcb_window_t window);
    /// Frees the picture, pixmap and Damage object and gives up the redirect hold.
    ~X11NamedWindow();

    X11NamedWindow(const X11NamedWindow&) = delete;
    X11NamedWindow& operator=(const X11NamedWindow&) = delete;

    /// Redirects the window and starts watching its damage; an error text on failure.
    std::optional<QString> hold();
    /// Names the pixmap again (after a map or a resize) and makes its picture.
    Naming name();

    /// The window.
    xcb_window_t window() const { return _window; }
    /// The last named pixmap; 0 before the first.
    xcb_pixmap_t pixmap() const { return _pixmap; }
    /// The picture of the last named pixmap; 0 before the first.
    xcb_render_picture_t picture() const { return _picture; }
    /// Size of the named pixmap (the window with its border).
    QSize pixmapSize() const { return _pixmapSize; }
    /// Border width of the window when it was named; the contents start there.
    int border() const { return _border; }
    /// True when the window has alpha (a 32-bit visual).
    bool hasAlpha() const { return _alpha; }
    /// The Damage object watching the window.
    xcb_damage_damage_t damage() const { return _damage; }
    /// Empties the window's damage so that the next drawing reports again.
    void subtractDamage();
    /// Sets the picture's transform: destination pixel p samples the window at scale * p + offset.
    void setTransform(double scaleX, double scaleY, double offsetX, double offsetY);

  private:
    void freePicture();

    std::shared_ptr<const X11Connection> _x;
    std::shared_ptr<X11Redirects> _redirects;
    const X11RenderFormats& _formats;
    xcb_window_t _window;
    bool _held = false;
    xcb_damage_damage_t _damage = 0;
    xcb_pixmap_t _pixmap = 0;
    xcb_render_picture_t _picture = 0;
    QSize _pixmapSize;
    int _border = 0;
    bool _alpha = false;
    std::array<double, 4> _transform{};  ///< the transform last sent, to send only changes
};
