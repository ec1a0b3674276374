#pragma once

#include "desktop/DesktopComposition.h"

#include <QImage>
#include <QRectF>
#include <QTransform>
#include <map>
#include <optional>
#include <vector>

// The geometry of a motion frame, in display-local points with the origin at the display's top
// left (the picture is the same as measuring from the bottom left with y flipped).

/// The pixel size of a frame of `viewport` at the given scales (halves rounded away from zero);
/// none when a rectangle is empty or not finite, a scale is not above 0, or a side is under 1.
std::optional<QSize> MotionPixelSize(const QRectF& display, const QRectF& viewport, double scaleX,
                                     double scaleY);

/// Display-local points to the frame's pixels: the viewport fills `pixels`.
QTransform MotionTransform(const QRectF& viewport, const QSize& pixels);

/// Where a window with frame `rect` (global points) lies on the display (display-local points).
QRectF MotionPlace(const QRectF& rect, const QRectF& display);

/// Where a picture of `picture` size lies when it fills a display of `display` size, keeping its
/// aspect and centred (display-local points).
QRectF MotionWallpaperPlace(const QSizeF& picture, const QSizeF& display);

/// The whole pixels a layer placed at `pixels` (frame pixels) covers: its size is rounded once,
/// so a layer that moves by fractions of a pixel keeps its size and its scaled picture.
QRect MotionLayerPixels(const QRectF& pixels);

/// `image` stretched exactly to `size`, its edge pixels extended outward rather than blended
/// with nothing, so that the stretched picture has no faded border.
QImage PlaceLayer(const QImage& image, const QSize& size);

/// Composes whole-display desktop frames while a window moves: black, the wallpaper filling the
/// display, then the windows back to front at their frames. Keeps what it scaled for the previous
/// frame, so that of a window that only moved nothing is scaled again. Used from one composer's
/// frame queue only.
class OVDesktopMotionRenderer {
  public:
    /// A frame of `viewport` (display-local points) at `scaleX` × `scaleY` pixels per point; null
    /// when the geometry gives no frame or a window inside the viewport has no picture.
    QImage render(const WindowImages& surfaces, const WindowRects& rects,
                  const std::vector<WindowID>& order, const QImage& wallpaper,
                  const QRectF& display, const QRectF& viewport, double scaleX, double scaleY);

    /// How many window pictures were scaled so far, for tests and statistics.
    unsigned long long scaledLayers() const { return _scaled; }

  private:
    struct Layer {
        qint64 source = 0;  ///< the picture it was scaled from
        QImage image;
    };
    struct Backdrop {
        qint64 source = 0;
        QSizeF display;
        QRectF viewport;
        QImage image;
    };
    const QImage& backdrop(const QImage& wallpaper, const QRectF& display, const QRectF& viewport,
                           const QSize& pixels);

    std::map<WindowID, Layer> _layers;
    Backdrop _backdrop;
    unsigned long long _scaled = 0;
};
